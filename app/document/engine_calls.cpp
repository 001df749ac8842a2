#include "engine_calls.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "background_effect.h"
#include "imaging/byte_blocks.h"
#include "marks.h"
#include "refine/cancel.h"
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

// The buffers RecycleOutcome keeps, all guarded by lock. `pixels` holds the image `pixelsImage`
// with outlines drawn only within the stretches `pixelsMarked` flags (EngineOutcome).
struct RecycledBuffers {
    std::mutex lock;
    std::vector<uint8_t> pixels, selection;
    ImageId pixelsImage = 0;
    std::vector<uint8_t> pixelsMarked;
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

size_t StretchCount(size_t pixelCount) {
    return (pixelCount + kMarkStretch - 1) / kMarkStretch;
}

// A copy of the image's pixels, written into the recycled buffer when it has their size. A buffer
// drawn on for this same image needs only the stretches its marks covered copied back: the
// outlines are drawn on marked pixels alone. `stretches` gets the recycled flags' storage.
std::vector<uint8_t> ImageCopy(const EngineImage& image, std::vector<uint8_t>& stretches) {
    std::vector<uint8_t> buffer;
    ImageId drawnFor = 0;
    {
        const std::lock_guard lock(Recycled().lock);
        buffer.swap(Recycled().pixels);
        stretches.swap(Recycled().pixelsMarked);
        drawnFor = std::exchange(Recycled().pixelsImage, 0);
    }
    const imaging::Bitmap& bitmap = *image.bitmap;
    const size_t pixelCount = bitmap.PixelCount();
    const uint8_t* const pixels = bitmap.Data();
    if (buffer.size() == 3 * pixelCount && drawnFor == image.id &&
        stretches.size() == StretchCount(pixelCount)) {
        for (size_t s = 0; s < stretches.size(); ++s) {
            if (stretches[s] == 0) continue;
            const size_t first = s * kMarkStretch;
            const size_t count = std::min(kMarkStretch, pixelCount - first);
            std::memcpy(buffer.data() + 3 * first, pixels + 3 * first, 3 * count);
        }
        return buffer;
    }
    if (buffer.size() != 3 * pixelCount) buffer = {};
    buffer.assign(pixels, pixels + 3 * pixelCount);
    return buffer;
}

// Before a pre-segmentation, which needs the memory more.
void LetRecycledGo() {
    std::vector<uint8_t> pixels, selection, marked;
    const std::lock_guard lock(Recycled().lock);
    Recycled().pixels.swap(pixels);
    Recycled().selection.swap(selection);
    Recycled().pixelsMarked.swap(marked);
    Recycled().pixelsImage = 0;
}

// Flags the stretches of kMarkStretch pixels that hold a mark, into `stretches` (resized), and
// tells whether a pixel marked foreground is left unselected (with a selection to check).
bool FlagMarkedStretches(const std::vector<uint8_t>& marks, const std::vector<uint8_t>* selection,
                         std::vector<uint8_t>& stretches) {
    // Whole stretches are searched by loops of a fixed size without a branch inside, which the
    // compiler vectorises; the selection is read only where there are marks.
    const size_t count = marks.size();
    stretches.resize(StretchCount(count));
    const uint8_t* const mark = marks.data();
    const uint8_t* const selected = selection ? selection->data() : nullptr;
    bool lost = false;
    for (size_t s = 0; s < stretches.size(); ++s) {
        const size_t first = s * kMarkStretch;
        uint8_t marked = 0, lostHere = 0;
        if (first + kMarkStretch <= count) {
            marked = imaging::BlockHasNonZero(mark + first);
            if (marked != 0 && selected != nullptr) {
                for (size_t k = 0; k < kMarkStretch; ++k)
                    lostHere |= uint8_t(mark[first + k] == kForegroundMark) &
                                uint8_t(selected[first + k] != 1);
            }
        } else {
            for (size_t p = first; p < count; ++p) {
                marked |= mark[p];
                if (selected != nullptr)
                    lostHere |= uint8_t(mark[p] == kForegroundMark) & uint8_t(selected[p] != 1);
            }
        }
        stretches[s] = marked != 0;
        lost = lost || lostHere != 0;
    }
    return lost;
}

// The regions RegionsOf keeps, guarded by lock (which is also held while they are made, so that
// they are made once).
struct HeldRegions {
    std::mutex lock;
    ImageId image = 0;
    std::shared_ptr<const mirrask::RegionPartition> partition;
    // Made from the same pre-segmentation's tables; null when memory ran short for it alone.
    std::shared_ptr<const ProvisionalCut> provisional;
};

HeldRegions& KeptRegions() {
    static HeldRegions regions;
    return regions;
}

// The rules on the region cut's selection in `outcome` (the job's own unless given). Exhausted
// memory raises std::bad_alloc.
void ApplySelectionRules(const EngineJob& job, EngineOutcome& outcome,
                         const SelectionRules* rules = nullptr) {
    outcome.rules = rules != nullptr ? *rules : job.rules;
    const imaging::Bitmap& bitmap = *job.image.bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    if (outcome.rules.splitMixedRegions &&
        MayHoldMixedRegion(job.marks, outcome.selection, width, height)) {
        const std::shared_ptr<const mirrask::RegionPartition> regions = RegionsOf(job.image);
        if (!regions) throw std::bad_alloc();
        SplitMixedRegions({bitmap.Bytes(), width, height}, job.marks, regions->regionMap,
                          regions->regionCount, outcome.selection);
    }
    if (outcome.rules.foregroundPartsOnly)
        KeepForegroundParts(job.marks, width, height, outcome.selection, &outcome.droppedParts);
}

}  // namespace

namespace {

// The image's regions, and with `withProvisional` their provisional cut, made once for the last
// image asked for (the cut only where asked for: quillane-cut and the module never need it).
HeldRegions& HeldFor(const EngineImage& image, bool withProvisional,
                     std::unique_lock<std::mutex>& lock) {
    HeldRegions& held = KeptRegions();
    lock = std::unique_lock(held.lock);
    if (held.image == image.id && held.partition && (held.provisional || !withProvisional))
        return held;
    // The last image's go first: only one image's are kept.
    held.partition.reset();
    held.provisional.reset();
    held.image = 0;
    try {
        std::shared_ptr<const ProvisionalCut> cut;
        const auto readTables = [&](const mirrask::RegionTablesView& tables) {
            if (!withProvisional) return;
            try {
                cut = std::make_shared<const ProvisionalCut>(tables, image.bitmap->PixelCount());
            } catch (const std::bad_alloc&) {
                // The regions are still of use without it.
            }
        };
        std::optional<mirrask::RegionPartition> regions = mirrask::PreSegment(
            image.bitmap->Data(), image.bitmap->Width(), image.bitmap->Height(), readTables);
        if (!regions) return held;
        held.partition = std::make_shared<const mirrask::RegionPartition>(std::move(*regions));
        held.provisional = std::move(cut);
        held.image = image.id;
    } catch (const std::bad_alloc&) {
        held.provisional.reset();
    }
    return held;
}

}  // namespace

std::shared_ptr<const mirrask::RegionPartition> RegionsOf(const EngineImage& image) {
    if (!image.bitmap || image.bitmap->IsEmpty()) return nullptr;
    std::unique_lock<std::mutex> lock;
    return HeldFor(image, false, lock).partition;
}

ProvisionalInputs ProvisionalInputsOf(const EngineImage& image) {
    if (!image.bitmap || image.bitmap->IsEmpty()) return {};
    std::unique_lock<std::mutex> lock;
    const HeldRegions& held = HeldFor(image, true, lock);
    if (!held.partition || !held.provisional) return {};
    return {held.partition, held.provisional};
}

ImageId NewImageId() {
    static std::atomic<ImageId> next{1};
    return next.fetch_add(1);
}

bool EngineHoldsImage(ImageId id) {
    const std::lock_guard lock(engineLock);
    return id != 0 && heldImage == id;
}

namespace {

// A selection refined apart from the engine: it needs only the picture and the job's copies.
EngineOutcome RunRefineJob(const EngineJob& job, EngineOutcome outcome) {
    const size_t pixelCount = job.image.bitmap ? job.image.bitmap->PixelCount() : 0;
    if (job.marks.size() != pixelCount || job.selection.size() != pixelCount) return outcome;
    try {
        outcome.selection = job.selection;
        outcome.edgeRegion = job.edgeRegion;
        if (job.refineBand > 0 && SelectionCoverage(job.selection) == Coverage::Part) {
            const imaging::Bitmap& bitmap = *job.image.bitmap;
            std::span<const uint8_t> region;
            if (job.edgeRegion) region = *job.edgeRegion;
            outcome.refined = std::make_shared<const refine::RefinedEdge>(
                refine::RefineEdge({bitmap.Bytes(), bitmap.Width(), bitmap.Height()}, job.marks,
                                   job.selection, job.refineBand, region, job.cancel.get()));
        }
        outcome.status = EngineStatus::Done;
    } catch (const std::bad_alloc&) {
        outcome.selection = {};
        outcome.refined.reset();
    } catch (const refine::RefineCancelled&) {
        // Given up for newer work: an outcome without a refinement, which nothing takes.
        outcome.refined.reset();
        outcome.status = EngineStatus::Done;
    }
    return outcome;
}

// A provisional selection: no engine call, only the image's regions and their provisional cut.
EngineOutcome RunProvisionalJob(const EngineJob& job, EngineOutcome outcome) {
    const size_t pixelCount = job.image.bitmap ? job.image.bitmap->PixelCount() : 0;
    if (job.marks.size() != pixelCount || pixelCount == 0) return outcome;
    try {
        const ProvisionalInputs inputs = ProvisionalInputsOf(job.image);
        if (!inputs.cut) return outcome;
        inputs.cut->SelectInto(job.marks, inputs.regions->regionMap, outcome.selection);
        // The exact selection's rules, but the mixed regions' split only where the cut is the
        // engine's own (ungrouped): its colour models are learnt from the selection around each
        // such region, and over a grouped answer it went astray (4 MP dense strokes: IoU 0.72
        // against 0.87 without it, in 353 ms against 18).
        SelectionRules rules = job.rules;
        if (inputs.cut->GroupCount() < inputs.cut->RegionCount()) rules.splitMixedRegions = false;
        ApplySelectionRules(job, outcome, &rules);
        outcome.status = EngineStatus::Done;
    } catch (const std::bad_alloc&) {
        outcome.selection = {};
    }
    return outcome;
}

}  // namespace

EngineOutcome RunEngineJob(const EngineJob& job) {
    EngineOutcome outcome;
    outcome.task = job.task;
    outcome.imageId = job.image.id;
    outcome.marksVersion = job.marksVersion;
    outcome.status = EngineStatus::OutOfMemory;
    const size_t pixelCount = job.image.bitmap ? job.image.bitmap->PixelCount() : 0;
    if (job.task == EngineTask::Refine) return RunRefineJob(job, std::move(outcome));
    if (job.task == EngineTask::Provisional) return RunProvisionalJob(job, std::move(outcome));
    try {
        const std::lock_guard lock(engineLock);
        if (job.task == EngineTask::PreSegment) LetRecycledGo();
        if (!HoldImage(job.image, job.task == EngineTask::PreSegment)) return outcome;
        if (job.task == EngineTask::PreSegment) {
            outcome.status = EngineStatus::Done;
            return outcome;
        }
        if (job.marks.size() != pixelCount) return outcome;
        outcome.drawnPixels = ImageCopy(job.image, outcome.markedStretches);
        if (job.task == EngineTask::OutlinesOnly) {
            ShowLines(job.marks.data(), outcome.drawnPixels.data());
            FlagMarkedStretches(job.marks, nullptr, outcome.markedStretches);
        } else {
            outcome.selection = TakeRecycled(&RecycledBuffers::selection, pixelCount);
            outcome.selection.assign(pixelCount, 0);
            Lazy(job.marks.data(), outcome.drawnPixels.data(), outcome.selection.data());
            if (FlagMarkedStretches(job.marks, &outcome.selection, outcome.markedStretches)) {
                outcome.drawnPixels = {};
                outcome.selection = {};
                outcome.markedStretches = {};
                return outcome;
            }
        }
        outcome.status = EngineStatus::Done;
    } catch (const std::bad_alloc&) {
        outcome.drawnPixels = {};
        outcome.selection = {};
        outcome.markedStretches = {};
        outcome.status = EngineStatus::OutOfMemory;
        return outcome;
    }
    if (outcome.status == EngineStatus::Done &&
        (job.task == EngineTask::Select || job.task == EngineTask::Preview)) {
        try {
            ApplySelectionRules(job, outcome);
        } catch (const std::bad_alloc&) {
            outcome.drawnPixels = {};
            outcome.selection = {};
            outcome.markedStretches = {};
            outcome.droppedParts = {};
            outcome.status = EngineStatus::OutOfMemory;
            return outcome;
        }
    }
    const bool refine = job.task == EngineTask::Select && job.refineBand > 0 &&
                        outcome.status == EngineStatus::Done;
    if (refine && SelectionCoverage(outcome.selection) == Coverage::Part) {
        try {
            const imaging::Bitmap& bitmap = *job.image.bitmap;
            std::span<const uint8_t> region;
            if (job.edgeRegion) region = *job.edgeRegion;
            outcome.refined = std::make_shared<const refine::RefinedEdge>(
                refine::RefineEdge({bitmap.Bytes(), bitmap.Width(), bitmap.Height()}, job.marks,
                                   outcome.selection, job.refineBand, region));
            outcome.edgeRegion = job.edgeRegion;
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
        prepared.imageId = image.id;
        prepared.drawnPixels = ImageCopy(image, prepared.markedStretches);
        prepared.markedStretches.assign(StretchCount(pixelCount), 0);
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
    std::vector<uint8_t> marked = std::move(outcome.markedStretches);
    const std::lock_guard lock(Recycled().lock);
    // The buffers swapped out are freed as this returns, after the lock.
    if (!pixels.empty()) {
        Recycled().pixels.swap(pixels);
        Recycled().pixelsMarked.swap(marked);
        Recycled().pixelsImage = outcome.imageId;
    }
    if (!selection.empty()) Recycled().selection.swap(selection);
}

}  // namespace document
