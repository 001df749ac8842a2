// CutoutDocument: one cut-out, from the opened image to the pictures made from its selection.
//
// It owns the opened image, the user's marks, the last selection the engine computed, the undo
// history of the marks, and what the engine holds; it offers the workflow's operations: open
// an image, paint strokes and rectangles, compute the selection (or only the marks' outlines),
// show it on an image-view model, run the background effects and build the composite. The
// window and quillane-cut both work through it, so the same marks give the same selection and
// the same pixels. It knows nothing of widgets or threads: engine work comes as EngineJob values
// that a caller may run on another thread and hand back with Accept.
#ifndef QUILLANE_DOCUMENT_CUTOUT_DOCUMENT_H
#define QUILLANE_DOCUMENT_CUTOUT_DOCUMENT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "background_effect.h"
#include "engine_calls.h"
#include "imaging/bitmap.h"
#include "imaging/image_model.h"
#include "mark_history.h"
#include "marks.h"
#include "refine/refine_edge.h"
#include "selection_rules.h"

namespace document {

enum class PreSegmentation { None, Pending, Done, Failed };

// What Accept did with an engine outcome.
enum class Accepted {
    Selection,     // a new selection (and drawn pixels) to show
    Outlines,      // drawn pixels with the marks' outlines to show; the selection is unchanged
    PreSegmented,  // the engine holds the image now
    Stale,         // for another image, or marks that changed since: nothing to show
    Preview,       // the selection of a stroke still being drawn, to show (ShowPreview)
    OutOfMemory,   // the engine ran out of memory; the previous selection stands
    Refined,       // the refinement of the current selection, made apart: show the selection
    Provisional,   // a provisional selection of the marks, to show until the exact one comes
                   // (ShowPreview); never the document's selection
};

// What the caller must do after an undo or a redo.
enum class AfterHistoryMove {
    Nothing,          // there was no step to move over
    InvertSelection,  // only an inversion was passed over: invert the shown selection
    Recompute,        // the marks changed: compute the selection again (SelectionJob)
    ClearSelection,   // no marks are left: no selection, the opened pixels
    RefineAgain,      // only the edge region changed: the refinement follows it (as after
                      // SetEdgeRegion)
};

class CutoutDocument {
  public:
    explicit CutoutDocument(EffectPolicy policy = {}) : policy_(policy) {}
    const EffectPolicy& Policy() const { return policy_; }

    // ---- The image ----
    // Makes `image` the opened image with no marks, an empty selection and an empty history.
    // Everything is allocated before anything changes: on std::bad_alloc the document is as it
    // was. The engine does not hold the image yet (PreSegmentJob).
    void Open(imaging::Bitmap image);
    bool HasImage() const { return image_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    size_t PixelCount() const { return size_t(width_) * size_t(height_); }
    // The opened image as read (alpha included).
    const imaging::Bitmap& Image() const;
    // The opened pixels, blue, green, red per pixel (the image's rows).
    const std::vector<uint8_t>& LoadedPixels() const;
    // The opened pixels as a bitmap without alpha.
    imaging::Bitmap LoadedPixelsBitmap() const;
    ImageId Id() const { return id_; }

    // ---- Marks ----
    // One byte per pixel: kNoMark, kForegroundMark, kBackgroundMark.
    const std::vector<uint8_t>& Marks() const { return marks_; }
    // Replaces every mark at once (a marks image); the history starts over from these marks.
    void SetMarks(std::vector<uint8_t> marks);
    // One segment of a stroke (see PaintStrokeSegment), painted into `bgrPixels` too when given
    // (rows of the opened image's size). Consecutive segments of one mark form one undo step
    // until EndStroke. Returns the area touched.
    PixelArea AddStrokeSegment(ImagePoint from, ImagePoint to, int halfWidth, uint8_t mark,
                               uint8_t* bgrPixels = nullptr);
    void EndStroke();
    // Takes back the stroke being drawn: its marks go, and the pixels it painted into
    // `bgrPixels` (the same rows the segments painted, or nullptr) get their colours back.
    // Returns the area to show again; empty when no stroke was being drawn.
    PixelArea CancelStroke(uint8_t* bgrPixels);
    // Fills the closed rectangle between the corners, clipped; one undo step.
    PixelArea AddRectangle(ImagePoint a, ImagePoint b, uint8_t mark);
    // Clears every mark (one undo step) and drops the refinement; the selection is for the
    // caller to drop. With `edgeRegionToo`, the edge region goes in the same step.
    void ClearMarks(bool edgeRegionToo = false);
    // Records an inversion of the shown selection as one undo step.
    void RecordInversion();
    // Whether the marks changed since the last selection computation began.
    bool MarksChanged() const { return marksChanged_; }
    void SetMarksChanged(bool changed);
    // Counts every change of the marks; a computation's outcome names the version it computed.
    uint64_t MarksVersion() const { return marksVersion_; }

    // ---- Undo and redo ----
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }
    AfterHistoryMove Undo();
    AfterHistoryMove Redo();

    // ---- The engine ----
    PreSegmentation PreSegmentationState() const { return preSegmentation_; }
    // Pre-segmenting the opened image; the state is Pending until its outcome is accepted.
    EngineJob PreSegmentJob();
    // Computing the current marks: the selection (EngineTask::Select; the marks then count as
    // unchanged) or only their outlines (EngineTask::OutlinesOnly).
    EngineJob SelectionJob(EngineTask task);
    // Computing the marks so far while a stroke is still being drawn, so that the selection can
    // follow it. Its outcome is shown even when the stroke has gone on since, but never becomes
    // the document's selection: the marks still count as changed, and the stroke's end computes
    // them as usual.
    EngineJob PreviewJob() const;
    // A provisional selection of the current marks (EngineTask::Provisional: ProvisionalCut, no
    // engine call), to show at once while SelectionJob's exact one is computed, or while a
    // stroke is drawn. Like a preview it never becomes the document's selection.
    EngineJob ProvisionalJob() const;
    // Takes an outcome of one of this document's jobs. A selection becomes the document's only
    // when it is of the current image and of the current marks.
    Accepted Accept(const EngineOutcome& outcome);
    // Both at once on this thread: PreSegmentJob, run, accept. Returns whether the engine holds
    // the image.
    bool PreSegmentNow();
    // SelectionJob, run, accept. The outcome is returned for its drawn pixels.
    Accepted ComputeNow(EngineTask task, EngineOutcome* outcome = nullptr);

    // ---- The selection ----
    // The last accepted selection: 1 selected, 0 not; all 0 before any.
    const std::vector<uint8_t>& Selection() const { return selection_; }
    // Whether the selection shown should be the inverse of Selection() (see MarkHistory).
    bool SelectionInverted() const { return history_.SelectionInverted(); }
    // The selection as used: the refined one when there is one (Refinement), else Selection().
    const std::vector<uint8_t>& UsedSelection() const;
    std::vector<uint8_t> SelectionMask() const { return SelectionMaskValues(UsedSelection()); }
    Coverage SelectionCoverage() const { return document::SelectionCoverage(UsedSelection()); }
    // The object's alpha, not inverted: the refined alpha when there is one, else 255 where
    // Selection() holds a pixel and 0 elsewhere.
    std::vector<uint8_t> Alpha() const;

    // ---- What is made of the region cut's selection (selection_rules.h) ----
    // Regions holding both kinds of marks decided by their pixels: on by default. Applies to the
    // selections computed from then on; the current one stays as it is.
    void SetSplitMixedRegions(bool on) { rules_.splitMixedRegions = on; }
    // Only the parts of the selection that hold a foreground mark kept: off by default. Turning
    // it on or off applies at once to the current selection (its refinement made again) and to
    // every selection after; std::bad_alloc leaves the document as it was.
    void SetForegroundPartsOnly(bool on);
    const SelectionRules& Rules() const { return rules_; }

    // ---- Edge refinement ----
    // Off (nullopt) by default. On, every selection the document accepts with part of the
    // image selected is refined: refine::RefineEdge with the selection's marks and the band width
    // given (refine::DefaultBandWidth of the image for 0), run by the selection job on the
    // engine's thread, or on accepting it when the setting changed meanwhile. Showing, the
    // effects, the composite and the alpha then use the refined selection, its alpha and its
    // object colours. Turning it on or changing the band width refines the current selection at
    // once; std::bad_alloc leaves the document as it was.
    void SetEdgeRefinement(std::optional<int> bandWidth);
    std::optional<int> EdgeRefinement() const { return refineBandWidth_; }
    // Deferred (off by default), a selection is accepted and shown unrefined at once, and
    // changing the setting refines nothing at once: the refinement comes from RefineJob, run
    // on any thread while the user goes on, and is taken by Accept only while the selection,
    // its marks and the band width are still those it was made from. RefineNow makes it on
    // this thread, for what must use it now (an effect, a save).
    void SetRefinementDeferred(bool deferred) { refinementDeferred_ = deferred; }
    bool RefinementDeferred() const { return refinementDeferred_; }
    // Refining is on and the selection holds part of the image, but is not refined yet.
    bool RefinementPending() const;
    EngineJob RefineJob() const;
    // std::bad_alloc leaves the document as it was.
    void RefineNow();
    // The user's edge region: one byte per pixel, refine::kEdgeSoft where the matte decides the
    // alpha however far from the border (the refine brush), refine::kEdgeHard where it never
    // does (the erase brush), refine::kEdgeDefault (or any other value) where the band around
    // the border decides. Empty (the default, and after Open) is all default. Setting it refines
    // the current selection again at once, as SetEdgeRefinement does, and every later refinement
    // uses it. Throws std::invalid_argument when it is neither empty nor of the image's size;
    // std::bad_alloc leaves the document as it was.
    void SetEdgeRegion(std::vector<uint8_t> region);
    // The same as one undo step (an edge brush's stroke): `region` differs from the current one
    // only inside `changed`.
    void EditEdgeRegion(std::vector<uint8_t> region, PixelArea changed);
    const std::vector<uint8_t>& EdgeRegion() const;
    // The band width refining uses for the opened image.
    int EffectiveBandWidth() const;
    // The refinement of the current selection; nullptr when refining is off or the selection
    // holds no pixel or every pixel.
    const refine::RefinedEdge* Refinement() const { return refined_.get(); }

    // ---- Showing on an image-view model ----
    // Puts an accepted outcome on the model of the opened image: its drawn pixels into the
    // model's bitmap (when it has the image's size) and the selection into the mask (empty after
    // outlines alone), inverted when the history says so.
    // Returns the pixels whose colour changed, so that a view need only recompose those: bands
    // of rows from top to bottom, each the smallest area holding its rows' changes, apart where
    // more than kUnchangedRowsBetweenBands rows between them are unchanged.
    std::vector<PixelArea> ShowOutcome(imaging::ImageModel& model,
                                       const EngineOutcome& outcome) const;
    static constexpr int kUnchangedRowsBetweenBands = 16;
    // Puts a preview's or a provisional selection into the model's mask (inverted when the
    // history says so), leaving the bitmap with the stroke as it is painted.
    void ShowPreview(imaging::ImageModel& model, const EngineOutcome& outcome) const;
    // Writes the selection used (UsedSelection) into the model's mask as ShowOutcome does,
    // inverted when the history says so, leaving its pixels alone; also puts it back after
    // previews.
    void ShowSelection(imaging::ImageModel& model) const;
    // Copies the opened pixels into the model's bitmap when it has the image's size.
    void RestoreLoadedPixels(imaging::ImageModel& model) const;

    // ---- Pictures from the selection ----
    // The effect frame on the model showing the opened image: the opened pixels restored, the
    // effect run on the background of the model's selection.
    void RunBackgroundEffect(imaging::ImageModel& model, const BackgroundEffect& effect) const;
    // The effect on the opened image with the selection, as a new picture. With a refinement,
    // RefinedEffectPicture for the object shown (inverted when the history says so); the
    // effect frame on a model then shows this same picture.
    imaging::Bitmap EffectPicture(const BackgroundEffect& effect) const;
    // The composite of the object over `background`, as the user would place it: with a
    // refinement its soft layer (RefinedCompositeModel, inverted when the history says so), else
    // the opened image cropped to Selection() (the composite takes the object as computed).
    Composite CompositeModel(imaging::Bitmap background, const ObjectPlacement& placement) const;

  private:
    // The selection values into the model's mask when it has the image's size (else the mask is
    // adopted as it is), inverted when the history says so.
    void ShowSelectionValues(imaging::ImageModel& model, std::span<const uint8_t> selection) const;

    void MarksEdited();
    void RebuildMarksFromHistory();
    // The refinement of `selection` with the current marks, or nullptr when refining is off or
    // there is no border to refine.
    std::shared_ptr<const refine::RefinedEdge> Refine(std::span<const uint8_t> selection,
                                                      std::span<const uint8_t> marks) const;
    // The marks the selection was computed from (the current ones before any selection).
    const std::vector<uint8_t>& SelectionMarks() const;
    Accepted AcceptRefinement(const EngineOutcome& outcome);
    // A job for this image with the selection rules, `marks` and the version that names them.
    EngineJob MakeJob(EngineTask task, std::vector<uint8_t> marks, uint64_t version) const;
    // The current selection refined again after a setting of the refinement changed (dropped,
    // when deferred).
    void RefineAfterSettingChanged();
    // The marks, selection and edge region after the history moved over `step` (nullptr: it did
    // not move), forward (redo) or back.
    AfterHistoryMove MovedOver(const EditStep* step, bool forward);
    // Sets the edge region without refining (null: none).
    void ReplaceEdgeRegion(std::shared_ptr<const std::vector<uint8_t>> region);

    EffectPolicy policy_;
    std::shared_ptr<const imaging::Bitmap> image_;
    int width_ = 0;
    int height_ = 0;
    ImageId id_ = 0;
    std::vector<uint8_t> marks_;
    std::vector<uint8_t> selection_;
    std::optional<int> refineBandWidth_;
    SelectionRules rules_;
    // The parts the foreground-parts rule cleared from selection_ (empty with the rule off).
    std::vector<PixelRun> droppedParts_;
    std::shared_ptr<const refine::RefinedEdge> refined_;
    bool refinementDeferred_ = false;
    // Counts the selections accepted (and the marks they were computed from).
    uint64_t selectionVersion_ = 0;
    // Shared with the jobs that refine with it; null when empty.
    std::shared_ptr<const std::vector<uint8_t>> edgeRegion_;
    // The marks the selection was computed from, which its refinement keeps.
    std::vector<uint8_t> selectionMarks_;
    MarkHistory history_;
    // What the stroke being drawn painted over: each pixel's colour before it, first touch only.
    struct PaintedOver {
        size_t pixel;
        uint8_t bgr[3];
    };
    std::vector<PaintedOver> strokePaintedOver_;
    std::vector<bool> strokeTouched_;
    PixelArea strokeArea_;
    bool strokeOpen_ = false;
    bool marksChangedBeforeStroke_ = false;
    bool marksChanged_ = false;
    uint64_t marksVersion_ = 0;
    // The marks version of the last exact selection (or outlines) accepted, and of the last
    // provisional selection accepted: a provisional one is taken only when newer than both.
    uint64_t exactMarksVersion_ = 0;
    uint64_t provisionalMarksVersion_ = 0;
    bool anyExactAccepted_ = false;
    // The marks version when the stroke being drawn began.
    uint64_t marksVersionBeforeStroke_ = 0;
    PreSegmentation preSegmentation_ = PreSegmentation::None;
};

}  // namespace document

#endif  // QUILLANE_DOCUMENT_CUTOUT_DOCUMENT_H
