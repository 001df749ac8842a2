#include "batch_runner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "terminal_text.h"

namespace cut {

namespace {

constexpr int kBarWidth = 30;
const std::string kProgramPrefix = "quillane-cut: ";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(kProgramPrefix)) line.erase(0, kProgramPrefix.size());
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string SignalName(int signal) {
    if (const char* name = sigabbrev_np(signal)) return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

// ---- Signals -------------------------------------------------------------------------------

constexpr std::array kEndingSignals{SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t gEndingSignal = 0;
volatile sig_atomic_t gWakeFd = -1;  // write end of the wake pipe, -1 when there is none

extern "C" void OnSignal(int signal) {
    const int savedErrno = errno;
    if (signal != SIGCHLD && gEndingSignal == 0) gEndingSignal = signal;
    if (const int fd = gWakeFd; fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);  // a full pipe wakes too
    }
    errno = savedErrno;
}

// While it lives, the ending signals (those not ignored at the start) note themselves and every
// handled signal, SIGCHLD included, makes the wake pipe readable, so that one poll waits for
// workers' messages, workers' ends and signals at once, whichever thread a signal reaches.
class SignalWatch {
  public:
    SignalWatch() {
        gEndingSignal = 0;
        // Without a wake pipe (no file descriptor left) the wait polls a few times a second.
        if (pipe2(wake_.data(), O_CLOEXEC | O_NONBLOCK) == 0) gWakeFd = wake_[1];
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        Install(SIGCHLD, action);
        for (const int signal : kEndingSignals) {
            struct sigaction current {};
            sigaction(signal, nullptr, &current);
            if (current.sa_handler != SIG_IGN) Install(signal, action);
        }
    }
    ~SignalWatch() {
        for (const auto& [signal, previous] : previous_)
            sigaction(signal, &previous, nullptr);
        gWakeFd = -1;
        for (const int fd : wake_)
            if (fd >= 0) close(fd);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int WakeFd() const { return wake_[0]; }
    void Drain() const {
        std::array<char, 64> bytes{};
        while (wake_[0] >= 0 && read(wake_[0], bytes.data(), bytes.size()) > 0) {
        }
    }
    int EndingSignal() const { return gEndingSignal; }
    // The signals this watch handles, for a new process to give back their default actions.
    std::span<const std::pair<int, struct sigaction>> Handled() const { return previous_; }

  private:
    void Install(int signal, const struct sigaction& action) {
        struct sigaction previous {};
        if (sigaction(signal, &action, &previous) == 0) previous_.emplace_back(signal, previous);
    }

    std::array<int, 2> wake_{-1, -1};
    std::vector<std::pair<int, struct sigaction>> previous_;
};

// ---- Workers -------------------------------------------------------------------------------

struct Worker {
    size_t job = 0;
    pid_t pid = -1;
    int output = -1;  // read end of the worker's standard output and error, -1 after its end
    std::string text;
};

// Reads what the worker has written so far; closes the pipe at its end.
void ReadOutput(Worker& worker) {
    std::array<char, 4096> buffer{};
    while (worker.output >= 0) {
        const ssize_t count = read(worker.output, buffer.data(), buffer.size());
        if (count > 0) {
            worker.text.append(buffer.data(), size_t(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && errno == EAGAIN) {
            return;
        } else {
            close(worker.output);
            worker.output = -1;
        }
    }
}

// What a new process reports through its status pipe when a step before exec fails.
struct ChildFailure {
    int step;
    int error;
};
enum ChildStep : int { kStepStdin = 1, kStepRedirect, kStepExec };

// Everything the new process needs, prepared before fork: after fork it may only make system
// calls (the parent may have other threads, whose locks the child would inherit held).
struct ChildSetup {
    const char* program;
    char* const* argv;
    pid_t parent;
    sigset_t mask;  // the mask the program had before the batch
    std::span<const std::pair<int, struct sigaction>> handled;
    int output;                   // write end of the worker's output pipe
    int status;                   // write end of the status pipe
    std::array<int, 2> readEnds;  // the batch's ends of both pipes, of no use to the worker
};

[[noreturn]] void RunChild(const ChildSetup& setup) {
    auto fail = [&](int step) {
        const ChildFailure failure{step, errno};
        [[maybe_unused]] const ssize_t written = write(setup.status, &failure, sizeof failure);
        _exit(127);
    };
    // Every signal is blocked since before fork: the handlers go before any can arrive.
    for (const auto& [signal, previous] : setup.handled) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &setup.mask, nullptr);
    // The worker dies with the batch. Had the batch already died before this line, the worker
    // would have a new parent and must stop by itself.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != setup.parent) _exit(127);

    // Closed first: with few descriptors allowed, they make the room that /dev/null needs, so
    // that a batch that has room for the pipes of one worker can run it.
    for (const int end : setup.readEnds)
        close(end);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) fail(kStepStdin);
    if (dup2(input, STDIN_FILENO) < 0 || dup2(setup.output, STDOUT_FILENO) < 0 ||
        dup2(setup.output, STDERR_FILENO) < 0)
        fail(kStepRedirect);
    // Nothing else of the batch's reaches the worker; the status pipe stays open until exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        const int last = limit.rlim_cur == RLIM_INFINITY ? 65536 : int(limit.rlim_cur);
        for (int fd = 3; fd < last; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    execv(setup.program, setup.argv);
    fail(kStepExec);
    _exit(127);  // not reached
}

// Errors by which the system refuses one more process or file for now, not for good.
bool IsShortage(int error) {
    return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

struct Start {
    enum class Result { Started, Shortage, Failed } result = Result::Failed;
    Worker worker;
    std::string reason;
};

Start Refused(const std::string& what, int error) {
    Start start;
    start.result = IsShortage(error) ? Start::Result::Shortage : Start::Result::Failed;
    start.reason = "cannot start a worker (" + what + ": " + ErrorText(error) + ")";
    return start;
}

Start StartWorker(const std::string& program, const std::vector<std::string>& arguments,
                  const SignalWatch& signals) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::array<int, 2> output{-1, -1};
    std::array<int, 2> status{-1, -1};
    if (pipe2(output.data(), O_CLOEXEC) != 0) return Refused("pipe", errno);
    if (pipe2(status.data(), O_CLOEXEC) != 0) {
        const int error = errno;
        close(output[0]);
        close(output[1]);
        return Refused("pipe", error);
    }
    ChildSetup setup{program.c_str(),   argv.data(), getpid(),  {},
                     signals.Handled(), output[1],   status[1], {output[0], status[0]}};
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &setup.mask);
    const pid_t pid = fork();
    if (pid == 0) RunChild(setup);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
    close(output[1]);
    close(status[1]);
    if (pid < 0) {
        close(output[0]);
        close(status[0]);
        return Refused("fork", forkError);
    }

    ChildFailure failure{};
    ssize_t count = 0;
    do {
        count = read(status[0], &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    close(status[0]);
    if (count == ssize_t(sizeof failure)) {
        waitpid(pid, nullptr, 0);
        close(output[0]);
        const char* what = failure.step == kStepStdin      ? "open /dev/null"
                           : failure.step == kStepRedirect ? "dup2"
                                                           : "exec";
        return Refused(what, failure.error);
    }
    // Messages are read as they come, never waited for.
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    Start start;
    start.result = Start::Result::Started;
    start.worker.pid = pid;
    start.worker.output = output[0];
    return start;
}

JobOutcome OutcomeOf(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {JobState::Done, {}};
    if (WIFEXITED(status))
        return {JobState::Failed, "exit status " + std::to_string(WEXITSTATUS(status))};
    if (WIFSIGNALED(status))
        return {JobState::Failed, "the worker was ended by " + SignalName(WTERMSIG(status))};
    return {JobState::Failed, "the worker ended in an unknown way"};
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, int total)
    : stream_(stream), enabled_(enabled), total_(total) {}

void ProgressBar::Print(const std::string& line) {
    const bool redraw = drawn_;
    Clear();
    std::fprintf(stream_, "%s\n", PrintableText(line).c_str());
    if (redraw) Draw();
    std::fflush(stream_);
}

void ProgressBar::Update(int finished, int failed, int running) {
    finished_ = finished;
    failed_ = failed;
    running_ = running;
    Draw();
}

void ProgressBar::Clear() {
    if (!enabled_ || !drawn_) return;
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
}

void ProgressBar::Draw() {
    if (!enabled_) return;
    const int filled = total_ > 0 ? finished_ * kBarWidth / total_ : kBarWidth;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '.');
    std::fprintf(stream_, "\r\x1b[K[%s] %d/%d finished", bar.c_str(), finished_, total_);
    if (failed_ > 0) std::fprintf(stream_, ", %d failed", failed_);
    if (running_ > 0) std::fprintf(stream_, ", %d running", running_);
    std::fflush(stream_);
    drawn_ = true;
}

BatchOutcome RunJobs(const std::string& program, std::span<const PlannedJob> jobs, int parallel,
                     ProgressBar& progress) {
    BatchOutcome outcome;
    outcome.jobs.resize(jobs.size());
    SignalWatch signals;
    std::vector<Worker> running;
    int finished = 0, failed = 0;
    size_t next = 0;
    parallel = std::max(parallel, 1);

    auto complete = [&](size_t index, JobOutcome result, const std::string& output) {
        const std::vector<std::string> lines = Lines(output);
        for (const std::string& line : lines)
            progress.Print(kProgramPrefix + jobs[index].label + ": " + line);
        if (result.state == JobState::Failed) {
            ++failed;
            // A worker's own error line says why; otherwise say how it ended.
            const auto error = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
                return line.starts_with("error: ");
            });
            if (error != lines.end())
                result.reason = *error + " (" + result.reason + ")";
            else
                progress.Print(kProgramPrefix + jobs[index].label + ": " + result.reason);
        }
        outcome.jobs[index] = std::move(result);
        ++finished;
    };

    // Starts jobs until `parallel` run; after a shortage runs as many as the system allowed.
    auto startMore = [&] {
        while (int(running.size()) < parallel && next < jobs.size() &&
               signals.EndingSignal() == 0) {
            const size_t index = next;
            if (!jobs[index].error.empty()) {
                ++next;
                complete(index, {JobState::Failed, "error: " + jobs[index].error}, {});
                continue;
            }
            Start start = StartWorker(program, jobs[index].arguments, signals);
            if (start.result == Start::Result::Started) {
                ++next;
                start.worker.job = index;
                running.push_back(std::move(start.worker));
            } else if (start.result == Start::Result::Shortage && !running.empty()) {
                parallel = int(running.size());
                progress.Print(kProgramPrefix + "warning: " + start.reason + "; running at most " +
                               std::to_string(parallel) + " job" + (parallel == 1 ? "" : "s") +
                               " at once");
            } else {
                ++next;
                complete(index, {JobState::Failed, start.reason}, {});
            }
        }
        progress.Update(finished, failed, int(running.size()));
    };

    startMore();
    while (!running.empty() && signals.EndingSignal() == 0) {
        std::vector<pollfd> waits;
        if (signals.WakeFd() >= 0) waits.push_back({signals.WakeFd(), POLLIN, 0});
        for (const Worker& worker : running)
            if (worker.output >= 0) waits.push_back({worker.output, POLLIN, 0});
        constexpr int kPollWithoutWakePipe = 200;  // milliseconds
        poll(waits.data(), waits.size(), signals.WakeFd() >= 0 ? -1 : kPollWithoutWakePipe);
        signals.Drain();
        if (signals.EndingSignal() != 0) break;
        for (Worker& worker : running)
            ReadOutput(worker);
        bool anyEnded = false;
        for (auto worker = running.begin(); worker != running.end();) {
            int status = 0;
            if (waitpid(worker->pid, &status, WNOHANG) != worker->pid) {
                ++worker;
                continue;
            }
            ReadOutput(*worker);  // the rest; no other process holds the pipe's write end
            if (worker->output >= 0) close(worker->output);
            complete(worker->job, OutcomeOf(status), worker->text);
            worker = running.erase(worker);
            anyEnded = true;
        }
        if (anyEnded) startMore();
    }

    outcome.endingSignal = signals.EndingSignal();
    for (Worker& worker : running) {
        // A worker that ended on its own keeps its outcome, unless the same signal ended it (a
        // Ctrl-C reaches every process of the terminal's foreground group).
        int status = 0;
        const bool ended = waitpid(worker.pid, &status, WNOHANG) == worker.pid;
        if (ended && !(WIFSIGNALED(status) && WTERMSIG(status) == outcome.endingSignal)) {
            ReadOutput(worker);
            if (worker.output >= 0) close(worker.output);
            complete(worker.job, OutcomeOf(status), worker.text);
            continue;
        }
        if (!ended) {
            kill(worker.pid, SIGKILL);
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (worker.output >= 0) close(worker.output);
        outcome.jobs[worker.job] = {JobState::Killed, {}};
    }
    progress.Clear();
    return outcome;
}

int ReportSummary(std::FILE* stream, std::span<const PlannedJob> jobs,
                  const BatchOutcome& outcome) {
    auto count = [&](JobState state) {
        return size_t(std::count_if(outcome.jobs.begin(), outcome.jobs.end(),
                                    [&](const JobOutcome& job) { return job.state == state; }));
    };
    const size_t failed = count(JobState::Failed);
    std::fputs(kProgramPrefix.c_str(), stream);
    if (outcome.endingSignal != 0)
        std::fprintf(stream, "interrupted by %s: ", SignalName(outcome.endingSignal).c_str());
    std::fprintf(stream, "%zu job%s: %zu done, %zu failed", jobs.size(),
                 jobs.size() == 1 ? "" : "s", count(JobState::Done), failed);
    if (outcome.endingSignal != 0)
        std::fprintf(stream, ", %zu killed, %zu not run", count(JobState::Killed),
                     count(JobState::NotRun));
    std::fputs("\n", stream);
    for (const JobState state : {JobState::Failed, JobState::Killed, JobState::NotRun}) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            const JobOutcome& job = outcome.jobs[i];
            if (job.state != state) continue;
            if (state == JobState::Failed)
                std::fprintf(stream, "%sfailed: %s: %s\n", kProgramPrefix.c_str(),
                             PrintableText(jobs[i].label).c_str(),
                             PrintableText(job.reason).c_str());
            else
                std::fprintf(stream, "%s%s: %s\n", kProgramPrefix.c_str(),
                             state == JobState::Killed ? "killed" : "not run",
                             PrintableText(jobs[i].label).c_str());
        }
    }
    std::fflush(stream);
    if (outcome.endingSignal != 0) return kExitSignalBase + outcome.endingSignal;
    return failed == 0 ? 0 : 1;
}

}  // namespace cut
