// The three exports. No exception may cross the C boundary.
#include "segmentation.h"

#include <cstring>
#include <mutex>

#include <pthread.h>

#include "engine_state.h"
#include "outlines.h"

using mirrask::EngineState;
using mirrask::GlobalEngineState;

namespace {

// Held for the length of every export. The calls are not reentrant anyway, so it is never
// contended by a correct caller; it is there so that a fork can wait for the state to be still.
std::mutex& ExportCall() {
    static std::mutex call;
    return call;
}

// A forked child has only the thread that forked: a cut graph being filled on the library's own
// thread would stay "being filled" in the child for ever, and its next call would wait for it for
// ever. So fork waits for any call in progress and for the filling to end first; the child then
// inherits a finished graph and no running thread.
void BeforeFork() {
    ExportCall().lock();
    mirrask::FinishRegionCut(GlobalEngineState());
}

void AfterFork() {
    ExportCall().unlock();
}

// Registered once, when the library is loaded (or, in the static library, linked in).
const bool forkHandlersRegistered = [] {
    return pthread_atfork(&BeforeFork, &AfterFork, &AfterFork) == 0;
}();

}  // namespace

extern "C" int32_t Watershed(const uint8_t* pixels, int32_t width, int32_t height) {
    const std::lock_guard call(ExportCall());
    EngineState& state = GlobalEngineState();
    try {
        const int32_t result = mirrask::RunWatershed(state, pixels, width, height);
        // The image's cut graph is made now, while the user looks at the picture, rather than on
        // the first stroke: its storage at once, so that a lack of memory refuses the image here,
        // and its edges on another thread, which the first Lazy waits for.
        if (result == 0) mirrask::StartRegionCut(state);
        return result;
    } catch (...) {
        // A half-built pre-segmentation must never reach Lazy: forget the image and its storage.
        state = EngineState{};
        return -1;
    }
}

extern "C" void Lazy(const uint8_t* marks, uint8_t* pixels, uint8_t* selection) {
    const std::lock_guard call(ExportCall());
    EngineState& state = GlobalEngineState();
    try {
        mirrask::RunLazy(state, marks, pixels, selection);
    } catch (...) {
        // Every allocation happens before the output pass, so the pixels are still untouched.
        if (state.pixelCount > 0) std::memset(selection, 0, static_cast<size_t>(state.pixelCount));
    }
}

extern "C" void ShowLines(const uint8_t* marks, uint8_t* pixels) {
    if (marks == nullptr || pixels == nullptr) return;
    const std::lock_guard call(ExportCall());
    EngineState& state = GlobalEngineState();
    state.pixels = pixels;
    mirrask::DrawMarkOutlines(marks, pixels, state.width, state.height);
}
