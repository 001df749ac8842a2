#include "engine_calls.h"

#include <atomic>
#include <mutex>
#include <new>

#include "background_effect.h"
#include "marks.h"
#include "segmentation.h"

namespace document {

namespace {

std::mutex engineLock;
ImageId heldImage = 0;  // guarded by engineLock; 0 when the engine holds no opened image

// Pre-segments the image unless the engine holds it already. Needs engineLock.
bool HoldImage(const EngineImage& image, bool again) {
    if (!again && heldImage == image.id) return true;
    heldImage = 0;
    if (!image.bitmap || image.bitmap->IsEmpty()) return false;
    const imaging::Bitmap& bitmap = *image.bitmap;
    if (Watershed(bitmap.Data(), bitmap.Width(), bitmap.Height()) != 0) return false;
    heldImage = image.id;
    return true;
}

// The buffers RecycleOutcome keeps.
struct RecycledBuffers {
    std::mutex lock;
    std::vector<uint8_t> pixels, selection;  // guarded by lock
};

RecycledBuffers& Recycled() {
    static RecycledBuffers buffers;
    return buffers;
}

// A recycled buffer of exactly this size, or an empty one; either way the one kept is let go.
std::vector<uint8_t> TakeRecycled(std::vector<uint8_t> RecycledBuffers::*kind, size_t size) {
    std::vector<uint8_t> buffer;
    {
        const std::lock_guard lock(Recycled().lock);
        buffer.swap(Recycled().*kind);
    }
    if (buffer.size() != size) buffer = {};
    return buffer;
}

// Before a pre-segmentation, which needs the memory more.
void LetRecycledGo() {
    std::vector<uint8_t> pixels, selection;
    const std::lock_guard lock(Recycled().lock);
    Recycled().pixels.swap(pixels);
    Recycled().selection.swap(selection);
}

bool ForegroundMarkLost(const std::vector<uint8_t>& marks, const std::vector<uint8_t>& selection) {
    // Blocks of a fixed size without a branch inside, which the compiler vectorises: a byte at a
    // time took 4 ms at 13 megapixels, this about 1.
    constexpr size_t kBlock = 64;
    const size_t count = marks.size();
    const uint8_t* const mark = marks.data();
    const uint8_t* const selected = selection.data();
    size_t p = 0;
    for (; p + kBlock <= count; p += kBlock) {
        uint8_t lost = 0;
        for (size_t k = 0; k < kBlock; ++k)
            lost |= uint8_t(mark[p + k] == kForegroundMark) & uint8_t(selected[p + k] != 1);
        if (lost != 0) return true;
    }
    for (; p < count; ++p) {
        if (mark[p] == kForegroundMark && selected[p] != 1) return true;
    }
    return false;
}

}  // namespace

ImageId NewImageId() {
    static std::atomic<ImageId> next{1};
    return next.fetch_add(1);
}

bool EngineHoldsImage(ImageId id) {
    const std::lock_guard lock(engineLock);
    return id != 0 && heldImage == id;
}

EngineOutcome RunEngineJob(const EngineJob& job) {
    EngineOutcome outcome;
    outcome.task = job.task;
    outcome.imageId = job.image.id;
    outcome.marksVersion = job.marksVersion;
    outcome.status = EngineStatus::OutOfMemory;
    const size_t pixelCount = job.image.bitmap ? job.image.bitmap->PixelCount() : 0;
    try {
        const std::lock_guard lock(engineLock);
        if (job.task == EngineTask::PreSegment) LetRecycledGo();
        if (!HoldImage(job.image, job.task == EngineTask::PreSegment)) return outcome;
        if (job.task == EngineTask::PreSegment) {
            outcome.status = EngineStatus::Done;
            return outcome;
        }
        if (job.marks.size() != pixelCount) return outcome;
        const uint8_t* pixels = job.image.bitmap->Data();
        outcome.drawnPixels = TakeRecycled(&RecycledBuffers::pixels, 3 * pixelCount);
        outcome.drawnPixels.assign(pixels, pixels + 3 * pixelCount);
        if (job.task == EngineTask::OutlinesOnly) {
            ShowLines(job.marks.data(), outcome.drawnPixels.data());
        } else {
            outcome.selection = TakeRecycled(&RecycledBuffers::selection, pixelCount);
            outcome.selection.assign(pixelCount, 0);
            Lazy(job.marks.data(), outcome.drawnPixels.data(), outcome.selection.data());
            if (ForegroundMarkLost(job.marks, outcome.selection)) {
                outcome.drawnPixels = {};
                outcome.selection = {};
                return outcome;
            }
        }
        outcome.status = EngineStatus::Done;
    } catch (const std::bad_alloc&) {
        outcome.drawnPixels = {};
        outcome.selection = {};
        outcome.status = EngineStatus::OutOfMemory;
        return outcome;
    }
    const bool refine = job.task == EngineTask::Select && job.refineBand > 0 &&
                        outcome.status == EngineStatus::Done;
    if (refine && SelectionCoverage(outcome.selection) == Coverage::Part) {
        try {
            const imaging::Bitmap& bitmap = *job.image.bitmap;
            outcome.refined = std::make_shared<const refine::RefinedEdge>(
                refine::RefineEdge({bitmap.Bytes(), bitmap.Width(), bitmap.Height()}, job.marks,
                                   outcome.selection, job.refineBand));
        } catch (const std::bad_alloc&) {
            outcome.drawnPixels = {};
            outcome.selection = {};
            outcome.status = EngineStatus::OutOfMemory;
        }
    }
    return outcome;
}

void PrepareOutcomeBuffers(const EngineImage& image) noexcept {
    if (!image.bitmap || image.bitmap->IsEmpty()) return;
    const size_t pixelCount = image.bitmap->PixelCount();
    try {
        EngineOutcome prepared;
        prepared.drawnPixels = TakeRecycled(&RecycledBuffers::pixels, 3 * pixelCount);
        prepared.drawnPixels.assign(image.bitmap->Data(), image.bitmap->Data() + 3 * pixelCount);
        prepared.selection = TakeRecycled(&RecycledBuffers::selection, pixelCount);
        prepared.selection.assign(pixelCount, 0);
        RecycleOutcome(std::move(prepared));
    } catch (const std::bad_alloc&) {
        // The first job obtains them then, or reports the lack of memory.
    }
}

void RecycleOutcome(EngineOutcome&& outcome) noexcept {
    std::vector<uint8_t> pixels = std::move(outcome.drawnPixels);
    std::vector<uint8_t> selection = std::move(outcome.selection);
    const std::lock_guard lock(Recycled().lock);
    // The buffers swapped out are freed as this returns, after the lock.
    if (!pixels.empty()) Recycled().pixels.swap(pixels);
    if (!selection.empty()) Recycled().selection.swap(selection);
}

}  // namespace document
