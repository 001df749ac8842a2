// Runs the jobs of a batch in parallel worker processes and reports on them.
//
// Each job runs in its own process (this program again, with the job's arguments): the engine
// keeps one state per process, and a job that fails or crashes cannot disturb the others.
//
// Workers never outlive their batch. SIGTERM, SIGINT or SIGHUP sent to the batch kills its
// running workers and starts no more (a signal that was ignored when the batch started, as
// under nohup, stays ignored); a worker whose batch process dies in any other way, SIGKILL
// included, is killed by the kernel (PR_SET_PDEATHSIG). Workers inherit no open file of the
// batch besides standard input (/dev/null), output and error.
//
// When the system refuses another worker (too many processes, too many open files, no memory
// for a new process), the batch waits for a running worker to end and from then on runs fewer
// at once; a job fails for it only when no worker is running and its own still cannot start.
#ifndef QUILLANE_TOOLS_CUT_BATCH_RUNNER_H
#define QUILLANE_TOOLS_CUT_BATCH_RUNNER_H

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "batch.h"

namespace cut {

// A one-line progress bar on a terminal, redrawn in place; silent when disabled.
class ProgressBar {
  public:
    ProgressBar(std::FILE* stream, bool enabled, int total);
    // Prints a line of text above the bar, its control characters written out (PrintableText).
    void Print(const std::string& line);
    void Update(int finished, int failed, int running);
    // Removes the bar.
    void Clear();

  private:
    void Draw();

    std::FILE* stream_;
    bool enabled_;
    int total_;
    int finished_ = 0;
    int failed_ = 0;
    int running_ = 0;
    bool drawn_ = false;
};

enum class JobState {
    NotRun,  // never started: the batch was ended first
    Done,
    Failed,
    Killed,  // running when the batch was ended
};

struct JobOutcome {
    JobState state = JobState::NotRun;
    std::string reason;  // why a failed job failed, one line
};

struct BatchOutcome {
    std::vector<JobOutcome> jobs;  // one per planned job, in plan order
    int endingSignal = 0;          // the signal that ended the batch early, 0 if none did
};

// Runs every job that can run in a worker process (`program` with the job's arguments), at
// most `parallel` at a time, in list order. Jobs that cannot run fail at once with their reason.
// Each worker's messages are printed when it ends, after the job's label; the progress bar
// counts finished jobs. Must not run twice at once in one process (it owns the signals above
// and SIGCHLD while it runs, and gives them back when it returns).
BatchOutcome RunJobs(const std::string& program, std::span<const PlannedJob> jobs, int parallel,
                     ProgressBar& progress);

// The exit status of a batch ended by a signal: 128 + the signal's number, as a shell reports a
// program killed by it.
inline constexpr int kExitSignalBase = 128;

// Prints the summary (how many jobs ran, which failed and why; after a signal, which jobs were
// killed and which never ran) and returns the exit status of the run: 0 when every job
// succeeded, kExitSignalBase + the signal after a signal, 1 otherwise.
int ReportSummary(std::FILE* stream, std::span<const PlannedJob> jobs, const BatchOutcome& outcome);

}  // namespace cut

#endif  // QUILLANE_TOOLS_CUT_BATCH_RUNNER_H
