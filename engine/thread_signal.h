// A flag that one thread gives and others wait for.
#ifndef MIRRASK_THREAD_SIGNAL_H
#define MIRRASK_THREAD_SIGNAL_H

#include <condition_variable>
#include <mutex>

namespace mirrask {

// Given and read under its lock, so that a thread that has seen it given may destroy it at once:
// the giver is done with it by then.
class ThreadSignal {
  public:
    explicit ThreadSignal(bool given = false) : given_(given) {}

    void Give() noexcept {
        const std::lock_guard lock(mutex_);
        given_ = true;
        givenNow_.notify_all();
    }
    void Withdraw() noexcept {
        const std::lock_guard lock(mutex_);
        given_ = false;
    }
    bool Given() const noexcept {
        const std::lock_guard lock(mutex_);
        return given_;
    }
    void Await() const noexcept {
        std::unique_lock lock(mutex_);
        givenNow_.wait(lock, [this] { return given_; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable givenNow_;
    bool given_;
};

}  // namespace mirrask

#endif  // MIRRASK_THREAD_SIGNAL_H
