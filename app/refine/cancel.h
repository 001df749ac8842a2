// Stopping a refinement that is no longer wanted: the caller sets a flag, the refinement checks
// it between its steps and within its long loops and gives up by throwing RefineCancelled.
#ifndef QUILLANE_REFINE_CANCEL_H
#define QUILLANE_REFINE_CANCEL_H

#include <atomic>
#include <stdexcept>

namespace refine {

class RefineCancelled : public std::runtime_error {
  public:
    RefineCancelled() : std::runtime_error("edge refinement cancelled") {}
};

// Throws RefineCancelled when `cancel` is given and set.
inline void ThrowIfCancelled(const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw RefineCancelled();
}

}  // namespace refine

#endif  // QUILLANE_REFINE_CANCEL_H
