// The batch runner of quillane-cut as a process among processes: signals that end a batch, a
// batch whose own process dies, and batches short of file descriptors. The built program runs
// in a temporary folder; its workers are found by their program file and working folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/bitmap.h"
#include "io/image_file.h"

namespace cut {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Limits of the started program (0: none). Open files: every descriptor below `files` taken but
// the last `freeFiles`. Processes: `processes` of its user at most, the user being "nobody" when
// the tests run as root, for whom the system does not count.
struct Limits {
    int files = 0;
    int freeFiles = 0;
    int processes = 0;
    long fileSize = 0;  // bytes a file may grow to; writing past it raises SIGXFSZ
};

constexpr uid_t kNobody = 65534;

// The user whose processes a process limit counts.
uid_t LimitedUser() {
    return geteuid() == 0 ? kNobody : getuid();
}

// Processes (threads, as the limit counts them) whose real user is `user`.
int ProcessesOf(uid_t user) {
    int count = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream status(entry.path() / "status");
        uid_t real = 0;
        int threads = 0;
        bool mine = false;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:"))
                mine = std::sscanf(line.c_str(), "Uid: %u", &real) == 1 && real == user;
            if (line.starts_with("Threads:")) std::sscanf(line.c_str(), "Threads: %d", &threads);
        }
        if (mine) count += threads;
    }
    return count;
}

// The program, started in a folder with default signal actions, its output and error collected
// through one pipe.
class Program {
  public:
    Program(const std::vector<std::string>& arguments, const fs::path& folder, Limits limits = {}) {
        std::vector<std::string> words{QUILLANE_CUT_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string directory = folder.string();
        // In a sanitizer build, LeakSanitizer needs one more process at every exit, which a
        // batch that fills its process limit never leaves it: leaks are not looked for there.
        std::vector<std::string> variables;
        bool sanitizerOptions = false;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            variables.emplace_back(*variable);
            if (limits.processes > 0 && variables.back().starts_with("ASAN_OPTIONS=")) {
                variables.back() += ":detect_leaks=0";
                sanitizerOptions = true;
            }
        }
        if (limits.processes > 0 && !sanitizerOptions)
            variables.emplace_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        std::array<int, 2> pipe{-1, -1};
        if (pipe2(pipe.data(), O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only system calls from here on.
            for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
                std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(directory.c_str()) != 0) _exit(126);
            dup2(pipe[1], STDOUT_FILENO);
            dup2(pipe[1], STDERR_FILENO);
            close_range(3, ~0U, 0);
            if (limits.files > 0) {
                const rlimit limit{rlim_t(limits.files), rlim_t(limits.files)};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
                const int taken = open("/dev/null", O_RDONLY);
                for (int fd = taken + 1; fd < limits.files - limits.freeFiles; ++fd)
                    dup2(taken, fd);
            }
            if (limits.fileSize > 0) {
                const rlimit limit{rlim_t(limits.fileSize), rlim_t(limits.fileSize)};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            if (limits.processes > 0) {
                if (geteuid() == 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                    _exit(126);
                const rlimit limit{rlim_t(limits.processes), rlim_t(limits.processes)};
                if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(pipe[1]);
        output_ = pipe[0];
    }
    ~Program() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (output_ >= 0) close(output_);
    }

    pid_t Pid() const { return pid_; }

    // Collects the output to its end and returns the wait status.
    int Wait() {
        std::array<char, 4096> buffer{};
        for (ssize_t count; (count = read(output_, buffer.data(), buffer.size())) != 0;) {
            if (count > 0) text_.append(buffer.data(), size_t(count));
            if (count < 0 && errno != EINTR) break;
        }
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return status;
    }
    const std::string& Text() const { return text_; }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool waited_ = false;
    std::string text_;
};

// Processes of the program (besides `except`) whose working folder is `folder`: the workers of
// a batch started there, whoever their parent is now.
std::vector<pid_t> ProgramsIn(const fs::path& folder, pid_t except) {
    const fs::path program = fs::canonical(QUILLANE_CUT_PROGRAM);
    const fs::path place = fs::canonical(folder);
    std::vector<pid_t> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == except) continue;
        std::error_code unreadable;  // a process that ended meanwhile, or a zombie
        if (fs::read_symlink(entry.path() / "exe", unreadable) != program || unreadable) continue;
        if (fs::read_symlink(entry.path() / "cwd", unreadable) != place || unreadable) continue;
        found.push_back(pid);
    }
    return found;
}

// Polls until `done` holds, for at most a minute (a limit for a broken build, not a timing).
template <typename Condition>
bool Eventually(Condition done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class CutBatchRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        fs::create_directory(Folder() / "out");
    }
    void TearDown() override {
        // Workers that outlived their batch would go on writing into a removed folder.
        for (const pid_t pid : ProgramsIn(Folder(), 0))
            kill(pid, SIGKILL);
        Eventually([&] { return ProgramsIn(Folder(), 0).empty(); });
    }

    fs::path Folder() const { return directory_.path().toStdString(); }
    void WriteList(const std::string& text) const { std::ofstream(Folder() / "list.txt") << text; }
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder() / "out"))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // A picture large enough that blurring its background by 100 takes seconds: a dark disk on
    // a smooth light ground, so that the file stays small.
    void WriteLargePicture() const {
        constexpr int kWidth = 2400, kHeight = 1600;
        imaging::Bitmap picture(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int dx = x - kWidth / 2, dy = y - kHeight / 2;
                const bool inside = dx * dx + dy * dy < 400 * 400;
                picture.SetPixel(
                    x, y,
                    inside ? imaging::Rgb{30, 40, uint8_t(50 + x % 7)}
                           : imaging::Rgb{uint8_t(150 + x / 24), 180, uint8_t(120 + y / 16)});
            }
        ASSERT_TRUE(
            io::SaveImageFile(QString::fromStdString((Folder() / "large.png").string()), picture)
                .ok);
    }
    static std::string SlowJob(int number) {
        return "large.png --fg-rect 1100,700,200,200 --bg-rect 0,0,2400,20 --blur 100 out/" +
               std::to_string(number) + "-blur.png --cutout out/" + std::to_string(number) +
               "-cut.png --feather 100\n";
    }

    // A small picture whose jobs end quickly.
    void WriteSmallPicture() const {
        imaging::Bitmap picture(48, 36);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x)
                picture.SetPixel(x, y,
                                 x >= 16 && x < 32 ? imaging::Rgb{200, 30, 30}
                                                   : imaging::Rgb{20, 90, uint8_t(100 + y)});
        ASSERT_TRUE(
            io::SaveImageFile(QString::fromStdString((Folder() / "small.png").string()), picture)
                .ok);
    }

    QTemporaryDir directory_;
};

TEST_F(CutBatchRunner, ASignalEndsTheBatchWithItsWorkersAndTheSummarySaysWhatDidNotRun) {
    WriteLargePicture();
    WriteList(SlowJob(1) + SlowJob(2) + SlowJob(3) + SlowJob(4));
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        Program batch({"--batch", "list.txt", "--jobs", "2", "--no-progress"}, Folder());
        ASSERT_GT(batch.Pid(), 0);
        ASSERT_TRUE(Eventually([&] { return ProgramsIn(Folder(), batch.Pid()).size() == 2; }));
        ASSERT_EQ(kill(batch.Pid(), c.signal), 0);
        const int status = batch.Wait();

        // Nothing of the batch is left that could still write.
        EXPECT_EQ(ProgramsIn(Folder(), 0), std::vector<pid_t>{});
        EXPECT_EQ(Outputs(), std::vector<std::string>{});
        ASSERT_TRUE(WIFEXITED(status)) << batch.Text();
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        const std::string& text = batch.Text();
        EXPECT_TRUE(Contains(text, std::string("quillane-cut: interrupted by ") + c.name +
                                       ": 4 jobs: 0 done, 0 failed, 2 killed, 2 not run\n"))
            << text;
        for (const char* line : {"quillane-cut: killed: list.txt:1 (large.png)\n",
                                 "quillane-cut: killed: list.txt:2 (large.png)\n",
                                 "quillane-cut: not run: list.txt:3 (large.png)\n",
                                 "quillane-cut: not run: list.txt:4 (large.png)\n"})
            EXPECT_TRUE(Contains(text, line)) << line << " in:\n" << text;
    }
}

TEST_F(CutBatchRunner, WorkersDoNotOutliveABatchKilledOutright) {
    WriteLargePicture();
    WriteList(SlowJob(1) + SlowJob(2) + SlowJob(3));
    Program batch({"--batch", "list.txt", "--jobs", "2", "--no-progress"}, Folder());
    ASSERT_GT(batch.Pid(), 0);
    ASSERT_TRUE(Eventually([&] { return ProgramsIn(Folder(), batch.Pid()).size() == 2; }));
    ASSERT_EQ(kill(batch.Pid(), SIGKILL), 0);
    const int status = batch.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(Eventually([&] { return ProgramsIn(Folder(), 0).empty(); }));
    EXPECT_EQ(Outputs(), std::vector<std::string>{});
}

// Worker arguments of the small jobs: each writes its own mask.
std::string SmallJobs(int count) {
    std::string list;
    for (int n = 1; n <= count; ++n)
        list += "small.png --fg-rect 20,10,8,8 --bg-rect 0,0,48,2 --mask out/" + std::to_string(n) +
                ".png\n";
    return list;
}

TEST_F(CutBatchRunner, ABatchShortOfFilesRunsFewerJobsAtOnceAndFinishesThemAll) {
    // 14 descriptors free: the batch's own (an event descriptor, the wake pipe) leave room for
    // a few workers (each needs four while it starts and keeps one), far fewer than 24.
    constexpr int kJobs = 24;
    WriteSmallPicture();
    WriteList(SmallJobs(kJobs));
    Program batch({"--batch", "list.txt", "--jobs", std::to_string(kJobs), "--no-progress"},
                  Folder(), Limits{.files = 64, .freeFiles = 14});
    const int status = batch.Wait();
    const std::string& text = batch.Text();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_TRUE(Contains(text, "quillane-cut: 24 jobs: 24 done, 0 failed\n")) << text;
    EXPECT_TRUE(Contains(text, "quillane-cut: warning: cannot start a worker (")) << text;
    EXPECT_TRUE(Contains(text, "Too many open files); running at most ")) << text;
    EXPECT_EQ(Outputs().size(), size_t(kJobs));
}

TEST_F(CutBatchRunner, ABatchShortOfProcessesRunsFewerJobsAtOnceAndFinishesThemAll) {
    constexpr int kJobs = 12;
    WriteSmallPicture();
    WriteList(SmallJobs(kJobs));
    // Another user's batch must be able to read and write here.
    for (const fs::path& folder : {Folder(), Folder() / "out"})
        fs::permissions(folder, fs::perms::all);
    // Room for the batch and three workers, far fewer than it asks for.
    const int limit = ProcessesOf(LimitedUser()) + 4;
    Program batch({"--batch", "list.txt", "--jobs", std::to_string(kJobs), "--no-progress"},
                  Folder(), Limits{.processes = limit});
    const int status = batch.Wait();
    const std::string& text = batch.Text();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_TRUE(Contains(text, "quillane-cut: 12 jobs: 12 done, 0 failed\n")) << text;
    EXPECT_TRUE(Contains(text,
                         "quillane-cut: warning: cannot start a worker (fork: Resource "
                         "temporarily unavailable); running at most "))
        << text;
    EXPECT_EQ(Outputs().size(), size_t(kJobs));
}

// Seven descriptors free: the batch's own three and the two pipes of one worker, with none left
// for the worker's /dev/null until it closes the batch's ends of its pipes. One job runs at a
// time, and every one is done.
TEST_F(CutBatchRunner, ABatchWithRoomForOneWorkerRunsItsJobsOneAtATime) {
    WriteSmallPicture();
    WriteList(SmallJobs(4));
    Program batch({"--batch", "list.txt", "--jobs", "4", "--no-progress"}, Folder(),
                  Limits{.files = 64, .freeFiles = 7});
    const int status = batch.Wait();
    const std::string& text = batch.Text();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_TRUE(Contains(text, "quillane-cut: 4 jobs: 4 done, 0 failed\n")) << text;
    EXPECT_TRUE(Contains(text, "Too many open files); running at most 1 job at once")) << text;
    EXPECT_EQ(Outputs().size(), 4u);
}

TEST_F(CutBatchRunner, AJobFailsForWantOfFilesOnlyWhenNoWorkerRuns) {
    WriteSmallPicture();
    WriteList(SmallJobs(3));
    // Five descriptors free: the batch's own (an event descriptor, the wake pipe) leave too few
    // for the two pipes a worker needs to start.
    Program batch({"--batch", "list.txt", "--jobs", "3", "--no-progress"}, Folder(),
                  Limits{.files = 64, .freeFiles = 5});
    const int status = batch.Wait();
    const std::string& text = batch.Text();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_TRUE(Contains(text, "quillane-cut: 3 jobs: 0 done, 3 failed\n")) << text;
    for (const char* label : {"list.txt:1", "list.txt:2", "list.txt:3"})
        EXPECT_TRUE(Contains(text, std::string("quillane-cut: failed: ") + label +
                                       " (small.png): cannot start a worker (pipe: Too many "
                                       "open files)\n"))
            << label << " in:\n"
            << text;
    EXPECT_EQ(Outputs(), std::vector<std::string>{});
}

// A worker killed by a signal has failed, whatever its exit status bits hold: here each worker
// is ended by SIGXFSZ when it writes its mask past a file size limit of 16 bytes (the batch
// itself writes no file), and nothing is counted done.
TEST_F(CutBatchRunner, AWorkerEndedByASignalIsAFailedJob) {
    WriteSmallPicture();
    WriteList(SmallJobs(2));
    Program batch({"--batch", "list.txt", "--jobs", "2", "--no-progress"}, Folder(),
                  Limits{.fileSize = 16});
    const int status = batch.Wait();
    const std::string& text = batch.Text();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_TRUE(Contains(text, "quillane-cut: 2 jobs: 0 done, 2 failed\n")) << text;
    for (const char* label : {"list.txt:1", "list.txt:2"})
        EXPECT_TRUE(Contains(text, std::string("quillane-cut: failed: ") + label +
                                       " (small.png): the worker was ended by SIGXFSZ\n"))
            << label << " in:\n"
            << text;
    // No mask took its name (a killed worker's half-written temporary file may be left).
    for (const std::string& name : Outputs())
        EXPECT_FALSE(name == "1.png" || name == "2.png");
}

}  // namespace
}  // namespace cut
