// Splitting a loop between the calling thread and a second one, for loops whose iterations are
// independent (none reads what another writes), so that the results are the same bytes however
// the work is split.
#ifndef QUILLANE_REFINE_TWO_THREADS_H
#define QUILLANE_REFINE_TWO_THREADS_H

#include <cstddef>
#include <thread>

namespace refine {

// Loops shorter than this (soft pixels, or unknown pixels of the matte) run on the calling thread
// alone: starting a thread costs more than it saves.
inline constexpr size_t kMinSplitIterations = 8192;

// How many threads the refinement uses: two where the machine has two cores or more.
inline int RefineThreads() {
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// work(begin, end) over [0, count): with `threads` 2 or more and at least kMinSplitIterations
// iterations, the first half on the calling thread and the second on a thread of its own;
// otherwise work(0, count). `work` must not throw.
template <typename Work>
void SplitInTwo(size_t count, int threads, const Work& work) {
    if (count < kMinSplitIterations || threads < 2) {
        work(size_t{0}, count);
        return;
    }
    const size_t half = count / 2;
    std::jthread second([&] { work(half, count); });
    work(size_t{0}, half);
}

}  // namespace refine

#endif  // QUILLANE_REFINE_TWO_THREADS_H
