#include "huge_page_malloc.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <limits.h>
#include <unistd.h>

namespace {

constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
// Set for the restarted process only, which takes it out of its environment again.
constexpr const char* kRestartedVariable = "QUILLANE_RESTARTED_FOR_HUGE_PAGES";

}  // namespace

std::optional<std::string> TunablesWithHugePageMalloc(const char* current) {
    const std::string_view tunables = current != nullptr ? current : "";
    // GLIBC_TUNABLES is a colon-separated list of name=value.
    size_t start = 0;
    while (start <= tunables.size()) {
        const size_t end = std::min(tunables.find(':', start), tunables.size());
        const std::string_view entry = tunables.substr(start, end - start);
        if (entry.substr(0, entry.find('=')) == kTunable) return std::nullopt;
        start = end + 1;
    }
    std::string value(tunables);
    if (!value.empty()) value += ':';
    value += kTunable;
    value += "=1";
    return value;
}

void RestartWithHugePageMalloc(char* argv[]) {
#if defined(__linux__) && defined(__GLIBC__)
    // At most one restart, whatever the C library makes of the variable after it.
    if (std::getenv(kRestartedVariable) != nullptr) {
        ::unsetenv(kRestartedVariable);
        return;
    }
    const char* const before = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = TunablesWithHugePageMalloc(before);
    if (!tunables) return;
    // The program's own file, not argv[0], which may be a bare name or relative to another folder.
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return;
    program[length] = '\0';
    const std::string saved = before != nullptr ? before : "";
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    if (::setenv(kRestartedVariable, "1", 1) != 0) return;
    ::execv(program, argv);
    // Still here: the restart failed; go on as before.
    ::unsetenv(kRestartedVariable);
    if (before != nullptr) {
        ::setenv("GLIBC_TUNABLES", saved.c_str(), 1);
    } else {
        ::unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
}
