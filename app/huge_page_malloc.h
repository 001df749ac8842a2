// Large blocks from malloc backed by transparent huge pages.
//
// Opening a photo touches a few hundred megabytes of fresh memory, page by page: the decoder's
// buffers, the decoded picture, its copies for the document and the view, the engine's per-pixel
// arrays. On a virtual machine each 4 KiB page fault can cost more than the work done on the page
// (opening a 13-megapixel photo spent more time in page faults than in decoding). glibc's malloc
// asks for transparent huge pages (one fault per 2 MiB) for the blocks it maps when the tunable
// glibc.malloc.hugetlb=1 is set; glibc reads tunables only when a program starts, so the window
// program starts itself once more with it set.
#ifndef QUILLANE_APP_HUGE_PAGE_MALLOC_H
#define QUILLANE_APP_HUGE_PAGE_MALLOC_H

#include <optional>
#include <string>

// The value GLIBC_TUNABLES must be given for that, from its current value (nullptr: not set);
// nullopt when it says something about glibc.malloc.hugetlb already (as after the restart, or when
// the user chose a setting of their own).
std::optional<std::string> TunablesWithHugePageMalloc(const char* current);

// Replaces the process with the same program and arguments, GLIBC_TUNABLES set as above, when it
// needs setting. Returns only when it does not restart (nothing to set, or the restart failed),
// with the environment as it was.
void RestartWithHugePageMalloc(char* argv[]);

#endif  // QUILLANE_APP_HUGE_PAGE_MALLOC_H
