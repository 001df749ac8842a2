// Engine calls: the one place that calls the engine's Watershed, Lazy and ShowLines.
//
// The engine keeps one process-wide image and is not reentrant. Every call here takes one lock,
// so calls from any thread run one at a time, and remembers which opened image the engine
// holds: a job for another image pre-segments that image again first. A job carries everything
// it needs (a snapshot of the marks, the shared pixels), so it can run on a worker thread while
// its document goes on changing.
#ifndef QUILLANE_DOCUMENT_ENGINE_CALLS_H
#define QUILLANE_DOCUMENT_ENGINE_CALLS_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/byte_blocks.h"
#include "presegmentation.h"
#include "provisional_cut.h"
#include "refine/refine_edge.h"
#include "selection_rules.h"

namespace document {

// Names one opened image for the life of the process: every opening gets a new one.
using ImageId = uint64_t;
ImageId NewImageId();

// The opened image; the engine reads its rows of blue, green, red (the bitmap's own layout).
struct EngineImage {
    ImageId id = 0;
    std::shared_ptr<const imaging::Bitmap> bitmap;
};

enum class EngineTask {
    PreSegment,    // Watershed alone
    Select,        // Lazy: the selection and the outlines of the marks
    OutlinesOnly,  // ShowLines: the outlines of the marks alone
    Preview,       // Lazy on the marks of a stroke still being drawn: shown, never kept
    Refine,        // refine::RefineEdge of a selection already computed; no engine call
    Provisional,   // ProvisionalCut of the marks: shown until the exact selection comes; no engine
                   // call
};

struct EngineJob {
    EngineTask task = EngineTask::PreSegment;
    EngineImage image;
    std::vector<uint8_t> marks;  // the marks to compute, a snapshot (empty for PreSegment)
    uint64_t marksVersion = 0;   // the document's marks version when the snapshot was taken
    // What is done with the region cut's selection (Select and Preview), before any refinement.
    SelectionRules rules;
    // Above 0 (Select only): the selection is refined too (refine::RefineEdge with the marks and
    // this band width) where it holds part of the image, off the caller's thread.
    int refineBand = 0;
    // Refine only: the selection to refine (its marks are `marks`), and a flag that, once set,
    // makes the job give up (its outcome then holds no refinement).
    std::vector<uint8_t> selection;
    std::shared_ptr<std::atomic<bool>> cancel;
    // The user's edge region for the refinement (refine::kEdgeSoft, kEdgeHard per pixel), a
    // snapshot shared with the document; null for none.
    std::shared_ptr<const std::vector<uint8_t>> edgeRegion = nullptr;
};

enum class EngineStatus {
    Done,
    OutOfMemory,  // the engine ran out of memory; nothing it returned may be used
};

inline constexpr size_t kMarkStretch = imaging::kByteBlock;

struct EngineOutcome {
    EngineTask task = EngineTask::PreSegment;
    ImageId imageId = 0;
    uint64_t marksVersion = 0;
    EngineStatus status = EngineStatus::Done;
    std::vector<uint8_t> drawnPixels;  // the image with the outlines of the marks drawn
    // 1 selected, 0 not (Select and Preview, rules applied; Refine: the one refined).
    std::vector<uint8_t> selection;
    SelectionRules rules;  // the rules the selection was made with
    // With rules.foregroundPartsOnly: the runs of selected pixels that rule cleared.
    std::vector<PixelRun> droppedParts;
    // Per stretch of kMarkStretch pixels in raster order, 1 where the marks drawn hold any: only
    // there can drawnPixels differ from the image (outlines are drawn on marked pixels).
    std::vector<uint8_t> markedStretches;
    // The selection refined when the job asked for it and part of the image is selected.
    std::shared_ptr<const refine::RefinedEdge> refined;
    // The edge region it was refined with (the job's).
    std::shared_ptr<const std::vector<uint8_t>> edgeRegion = nullptr;
};

// Runs the job to its end; safe from any thread (a Refine job does not wait for the engine). A
// selection's rules (SelectionRules) are applied after the engine's lock is released; splitting
// mixed regions reads the image's regions (RegionsOf), made the first time a selection may hold
// one. Never throws: running out of memory, in the engine, for the job's own buffers or in the
// refinement, comes back as EngineStatus::OutOfMemory. The refinement runs after the engine's
// lock is released.
//
// The engine answers exhausted memory in Lazy with an all-0 selection, which would pass for a
// result; a pixel marked foreground is always selected in a real result, so a foreground mark
// left unselected is reported as OutOfMemory.
EngineOutcome RunEngineJob(const EngineJob& job);

// Whether the engine holds the image now (its last pre-segmentation succeeded).
bool EngineHoldsImage(ImageId id);

// Hands an outcome's pixel and selection buffers back, once shown, for the next job to write
// into. Every job needs a copy of the image to draw the outlines on, and a block that large,
// obtained anew each time, is fresh memory: touching its pages can cost more than the cut (on
// a virtual machine, 65 to 90 ms to copy a 13-megapixel image there, against 3 to 15 ms into
// pages already touched, and 15 to 25 ms for an undo's cut). One buffer of each kind is kept, and
// used only by a job whose image has the same size; a pre-segmentation lets them go. A job for
// the image the pixels were drawn for copies back only the stretches their marks covered
// (markedStretches), so the outcome must come back as its job left it.
void RecycleOutcome(EngineOutcome&& outcome) noexcept;
// Makes those buffers for the image ahead of the first job (a copy of its pixels, an empty
// selection), so that the first stroke does not pay for fresh memory either; for a thread that
// is free once the image has been pre-segmented. Without memory for them, nothing is made.
void PrepareOutcomeBuffers(const EngineImage& image) noexcept;

// The engine's pre-segmentation of the image (the regions the exported Watershed keeps to
// itself, made again by the static build of the same engine): kept for the last image asked
// for, made when another is. nullptr when memory runs out. Safe from any thread.
std::shared_ptr<const mirrask::RegionPartition> RegionsOf(const EngineImage& image);

// The image's regions and their provisional cut, made together from one pre-segmentation (the
// regions again when RegionsOf made them without it); both null when memory ran out for either.
// Safe from any thread.
struct ProvisionalInputs {
    std::shared_ptr<const mirrask::RegionPartition> regions;
    std::shared_ptr<const ProvisionalCut> cut;
};
ProvisionalInputs ProvisionalInputsOf(const EngineImage& image);

}  // namespace document

#endif  // QUILLANE_DOCUMENT_ENGINE_CALLS_H
