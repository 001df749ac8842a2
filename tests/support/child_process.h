// Runs part of a test in a forked child process: for what must not touch the test process
// itself (a memory limit, a system-call filter, another user) or may hang (a FIFO).
#ifndef QUILLANE_TESTS_SUPPORT_CHILD_PROCESS_H
#define QUILLANE_TESTS_SUPPORT_CHILD_PROCESS_H

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

struct ChildOutcome {
    bool exited = false;  // by _exit, not by a signal (a crash, or the alarm)
    int status = -1;      // the exit status when exited, else the signal
};

// Runs `body` in a child process that is ended by SIGALRM after `seconds`; the child exits with
// what `body` returns, without running the parent's atexit handlers or destructors.
inline ChildOutcome RunInChild(const std::function<int()>& body, unsigned seconds = 60) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        alarm(seconds);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}

// The process's current address-space size in bytes (VmSize), 0 when unknown.
inline size_t AddressSpaceSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Caps the address space at what is mapped now plus `headroom` bytes (relative, so that the
// libraries and a sanitizer's reserved shadow memory do not count).
inline bool LimitAddressSpace(size_t headroom) {
    const size_t current = AddressSpaceSize();
    if (current == 0) return false;
    const rlimit limit{current + headroom, current + headroom};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace testing_support

#endif  // QUILLANE_TESTS_SUPPORT_CHILD_PROCESS_H
