// Editor: what a user does with one cut-out, without any widget.
//
// It owns the cut-out document and the two pictures a user sees: the image being marked (the
// opened pixels with the strokes and the engine's mark outlines, its selection, then an
// effect's result) and the composite of the object over a new background. It runs the
// gestures (a stroke, a rectangle), keeps the engine's jobs in order (one selection at a time;
// a request meanwhile waits and then computes the marks as they are by then), moves through
// the undo history, runs the effects, builds the composite and knows which picture is shown and
// saved and whether it holds work not saved yet. The window, quillane-cut and the Python module
// drive it; the window only turns its controls into these calls and shows what it reports.
#ifndef QUILLANE_EDITOR_EDITOR_H
#define QUILLANE_EDITOR_EDITOR_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "document/background_effect.h"
#include "document/cutout_document.h"
#include "document/engine_calls.h"
#include "imaging/bitmap.h"
#include "imaging/image_model.h"

namespace editor {

// Runs engine jobs, one after another in the order started, and hands each outcome to its
// `done` on the editor's thread.
class JobRunner {
  public:
    using Done = std::function<void(document::EngineOutcome&&)>;
    virtual ~JobRunner() = default;
    virtual void Start(document::EngineJob job, Done done) = 0;
};

// Runs every job at once on the caller's thread: `done` has run when Start returns.
class RunAtOnce final : public JobRunner {
  public:
    void Start(document::EngineJob job, Done done) override;
};

// What the editor tells whoever shows it.
enum class News {
    PreSegmented,           // the engine holds the image: marks can be computed
    PreSegmentOutOfMemory,  // the engine could not pre-segment the image
    SelectionShown,         // a computed selection (or the marks' outlines) is shown
    SelectionOutOfMemory,   // the engine ran out of memory; the previous selection stands
    PreviewShown,           // the selection of a stroke still being drawn is shown
    ProvisionalShown,       // a provisional selection is shown while the exact one is computed
    Refining,               // the edge of the selection shown is being refined
    RefinementShown,        // the refined edge is shown
};

class EditorListener {
  public:
    virtual ~EditorListener() = default;
    // The image's pixels in `area` changed.
    virtual void ImageAreaChanged(const document::PixelArea& area) = 0;
    // Only the image's selection changed.
    virtual void ImageSelectionChanged() = 0;
    // Anything of the image may have changed (pixels, alpha, selection, its outline shown).
    virtual void ImageChanged() = 0;
    // Anything of the composite may have changed.
    virtual void CompositeChanged() = 0;
    // The picture shown changed between the image and the composite.
    virtual void StageChanged() = 0;
    virtual void EngineBusyChanged(bool busy) = 0;
    virtual void EngineNews(News news) = 0;
    // The edge region (Editor::EdgeRegion) changed in `area`.
    virtual void EdgeRegionChanged(const document::PixelArea& area) { (void)area; }
};

// What the user is doing with the mouse.
enum class Gesture {
    None,
    Stroke,               // pressed, or drawing a stroke
    ForegroundRectangle,  // dragging a foreground rectangle
    BackgroundRectangle,  // dragging a background rectangle
};

// How dragging marks: with a brush or with rectangles.
enum class MarkingTool { Strokes, Rectangles };

// What a stroke paints instead of marks, while refining the edge: where the refined edge is soft
// (the matte decides however far from the border: hair, fur) or hard (the matte never decides).
// The left button paints it, the right button gives the pixels back to the band's rule.
enum class EdgeBrush { Off, Soft, Hard };

// Which picture is shown: the image as marked, the image with an effect's result, or the
// composite.
enum class Stage { Marking, Effect, Composite };

// What saving writes while the image shows neither an effect nor the composite: never the
// marks drawn on it.
enum class PlainSave {
    Cutout,   // the object on transparency, as removing the background makes it
    Picture,  // the image as opened
    Mask,     // the selection shown, white on black
    Matte,    // the object's alpha as grey: the refined edge's soft alpha when refining
};

// What a release did.
enum class Release {
    Ignored,          // no gesture was under way
    NothingToDo,      // the marks did not change
    NotPreSegmented,  // the image has marks but the engine does not hold it
    Computing,        // the marks are being computed
    Refining,         // an edge brush stroke ended: the edge is being refined with it
};

class Editor {
  public:
    // `runner` and `listener` must outlive the editor; no job may be running when it goes.
    Editor(JobRunner& runner, EditorListener& listener, document::EffectPolicy policy = {});
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    const document::CutoutDocument& Document() const { return document_; }
    // The image as shown and marked, and the composite (the pictures the views show).
    imaging::ImageModel& Image() { return image_; }
    const imaging::ImageModel& Image() const { return image_; }
    imaging::ImageModel& CompositePicture() { return composite_.model; }
    const imaging::ImageModel& CompositePicture() const { return composite_.model; }

    // ---- The image ----
    // Makes `image` the opened image: no marks, no selection, the image shown and the engine
    // pre-segmenting it. On std::bad_alloc (rethrown) the previous image stays as it was.
    void Open(imaging::Bitmap image);
    // Replaces every mark at once (a marks image); the history starts over from them.
    void SetMarks(std::vector<uint8_t> marks);

    // ---- Gestures ----
    void SetMarkingTool(MarkingTool tool) { tool_ = tool; }
    // A stroke follows its drag with the selection of its marks so far when the engine is idle.
    void SetLivePreview(bool on) { livePreview_ = on; }
    // With provisional selections on (off by default), the selection of every release is shown
    // provisionally at once (CutoutDocument::ProvisionalJob) until its exact one replaces it, and
    // a live preview shows provisional selections too; nothing but the exact selection is ever
    // used (effects, composites, saves wait for it, as always).
    void SetProvisionalSelections(bool on) { provisionalSelections_ = on; }
    // Whether the selection shown is not the exact one of the marks (a preview or provisional).
    bool SelectionProvisional() const { return previewShown_; }
    // Whether a provisional selection is being made (apart from EngineBusy: nothing waits for it).
    bool ProvisionalBusy() const { return provisionalInFlight_; }
    Gesture CurrentGesture() const { return gesture_; }
    // The last point of the stroke, in image coordinates (nullopt: outside the image).
    std::optional<document::ImagePoint> LastPoint() const { return lastPoint_; }
    // The rectangle being dragged: its two corners, in image coordinates.
    std::optional<std::pair<document::ImagePoint, document::ImagePoint>> DraggedRectangle() const;
    // A button pressed over the image at `at` (nullopt: outside it).
    void Press(std::optional<document::ImagePoint> at);
    // The mouse moved to `at` with these buttons held. With strokes, one button paints a segment
    // of a brush of `brushHalfWidth` from the last point; with rectangles, it drags a rectangle
    // from where the gesture entered the image.
    void Drag(std::optional<document::ImagePoint> at, bool left, bool right, int brushHalfWidth);
    // One segment of a stroke (CutoutDocument::AddStrokeSegment), painted into the image too.
    void PaintSegment(document::ImagePoint from, document::ImagePoint to, int halfWidth,
                      uint8_t mark);
    // Fills the closed rectangle between the corners, clipped to the image, into the marks.
    void AddRectangle(document::ImagePoint a, document::ImagePoint b, uint8_t mark);
    // The gesture ends: a dragged rectangle becomes marks, then the marks are computed (only
    // their outlines with `outlinesOnly`).
    Release EndGesture(bool outlinesOnly);
    // Takes back the stroke or rectangle being drawn.
    void CancelGesture();

    // ---- Marks, undo and redo ----
    // Undo and redo do nothing while `strokeButtonsHeld` says a stroke is being drawn.
    void Undo(bool strokeButtonsHeld = false);
    void Redo(bool strokeButtonsHeld = false);
    // Clears every mark and the selection (one undo step).
    void ClearMarks();
    // Inverts the selection shown (one undo step).
    void InvertSelection();
    // Whether the selection's outline shows on both pictures.
    void ShowOutline(bool shown);
    // Edge refinement (see CutoutDocument::SetEdgeRefinement), made after each selection is
    // shown, as a job of its own (EngineTask::Refine), so that it never holds a selection up: a
    // newer selection makes it stale and it is made again for that one. What must use it now
    // (an effect, a save) makes it at once. Returns false when memory ran out; the document and
    // the picture are then as they were.
    bool SetEdgeRefinement(std::optional<int> bandWidth);
    // Only the parts of the selection that a foreground mark reaches (see
    // CutoutDocument::SetForegroundPartsOnly): applies to the selection shown at once. Returns
    // false when memory ran out; the document and the picture are then as they were.
    bool SetForegroundPartsOnly(bool on);
    // Whether a refinement job is under way.
    bool Refining() const { return refineInFlight_; }
    // While not Off, strokes paint the edge region (refine::kEdgeSoft, refine::kEdgeHard) and
    // leave the marks alone; the region is the document's (CutoutDocument::SetEdgeRegion) from
    // each stroke's release on, and is cleared with the marks and by a new image. Choosing a
    // brush makes EdgeRegion the document's region, to be shown while painting.
    void SetEdgeBrush(EdgeBrush brush);
    EdgeBrush CurrentEdgeBrush() const { return edgeBrush_; }
    // The edge region as painted, one byte per pixel (empty before any edge brush stroke); the
    // same vector object for the editor's life, so that a view may keep a pointer to it.
    const std::vector<uint8_t>& EdgeRegion() const { return edgeRegion_; }
    // The selection's weights as shown (the refined alpha, inverted with the selection), for a
    // view that shows the soft edge; empty without a refinement shown.
    std::vector<uint8_t> ShownSelectionWeights() const;

    // ---- The engine ----
    bool EngineHoldsImage() const;
    // Whether engine work is under way or waiting to start.
    bool EngineBusy() const { return jobsInFlight_ > 0 || queuedTask_.has_value(); }
    // Computes the marks now (a release's work without a gesture); with RunAtOnce, the
    // selection is the document's when this returns.
    void ComputeSelection(document::EngineTask task = document::EngineTask::Select);

    // ---- Effects and the composite ----
    Stage CurrentStage() const { return stage_; }
    // The effect on the image's background, from the opened pixels. Returns false when memory
    // ran out (the picture is then the opened image).
    bool ApplyEffect(const document::BackgroundEffect& effect);
    // The image again, as opened with its selection, and the marking stage.
    void BackToImage();
    // Drops the composite's object, leaving its background.
    void DropCompositeObject();
    // The composite of the object over `background` becomes the picture shown, the object in
    // the middle of the background, made smaller where it would not fit (PlaceObjectToFit).
    // Returns false when memory ran out (the composite is then as it was).
    bool MakeComposite(imaging::Bitmap background);
    void SetObjectOpacity(uint8_t opacity);
    // Merges the composite's object into its background. Returns false when memory ran out.
    bool MergeComposite();
    // Leaves the composite for the image, as it is.
    void LeaveComposite();

    // ---- Saving ----
    // The picture to save: an effect's result, the composite (merged first), or while the image
    // shows neither, what `plain` says (a cut-out with the edge feathered by `cutoutFeather`).
    // Empty before any image; nullptr when memory ran out.
    const imaging::Bitmap* PictureToSave(PlainSave plain = PlainSave::Cutout,
                                         double cutoutFeather = 0);
    // The picture shown holds an effect's result or a composite not saved since.
    bool HasUnsavedResult() const { return unsavedResult_; }
    // Closing or opening another image would lose work: a result not saved, or marks made since
    // the image was opened or last saved.
    bool HasUnsavedWork() const;
    void Saved();

  private:
    void StartJob(document::EngineJob job, bool showBusy);
    void RequestSelection(document::EngineTask task);
    void RequestPreview();
    // Starts a provisional selection of the current marks, or queues one while another runs.
    void RequestProvisional();
    void ProvisionalFinished(document::EngineOutcome&& outcome);
    void JobFinished(document::EngineOutcome&& outcome);
    void ShowOutcome(const document::EngineOutcome& outcome);
    void ApplyHistoryMove(document::AfterHistoryMove after);
    // Starts refining the selection shown when it waits for it and nothing newer is coming.
    void StartRefinement();
    // A change of what the selection shown is made from (`change` on the document), shown, with
    // the effect and the refinement following. Returns false when memory ran out.
    bool ChangeSelectionSetting(const std::function<void()>& change);
    // Gives up a refinement under way: a newer selection or setting makes it stale.
    void CancelRefinement();
    // One segment of an edge brush stroke.
    // After the edge region changed: the selection shown again, the effect run again, and a
    // refinement started.
    Release ShowRefinementAgain();
    // LoadEdgeRegion and EdgeRegionReplaced, when the region is shown or was painted.
    void ReloadEdgeRegion();
    // Makes edgeRegion_ the document's region, all pixels default where it has none.
    void LoadEdgeRegion();
    // The edge region changed everywhere (reloaded, cleared).
    void EdgeRegionReplaced();
    void PaintEdgeSegment(document::ImagePoint from, document::ImagePoint to, int halfWidth,
                          uint8_t value);
    void RefinementFinished(document::EngineOutcome&& outcome);
    // Makes the refinement now when the selection waits for one (before an effect or a save).
    bool RefineNow();
    // The effect shown again, from the selection as it is now.
    void ReapplyEffect();
    // The object layer of `composite` in the middle of its background, at its own size or as
    // much smaller as the background needs to hold it whole.
    static void PlaceObjectToFit(document::Composite& composite);
    // Paints the marks into the image in their colours, as the strokes painted them.
    void PaintMarks();
    void SetStage(Stage stage);
    imaging::Bitmap PlainPicture(PlainSave plain, double cutoutFeather) const;
    // Runs a step that may run out of memory; on std::bad_alloc the model's selection stack goes
    // back to its depth before. Returns whether the step completed.
    static bool WithinMemory(imaging::ImageModel& model, const std::function<void()>& step);

    JobRunner& runner_;
    EditorListener& listener_;
    document::CutoutDocument document_;
    imaging::ImageModel image_;
    document::Composite composite_;
    Stage stage_ = Stage::Marking;
    bool unsavedResult_ = false;
    // The marks' version when the image was opened or last saved.
    uint64_t savedMarksVersion_ = 0;
    // What PictureToSave made when the image shows no effect.
    imaging::Bitmap plainPicture_;
    bool outlineShown_ = true;
    // The effect the image shows (Stage::Effect), run again when the selection changes.
    std::optional<document::BackgroundEffect> shownEffect_;
    // The effect's picture holds strokes painted since, or an older selection.
    bool effectStale_ = false;
    bool refineInFlight_ = false;
    std::shared_ptr<std::atomic<bool>> refineCancel_;
    EdgeBrush edgeBrush_ = EdgeBrush::Off;
    std::vector<uint8_t> edgeRegion_;
    // What the edge stroke being drawn changed.
    document::PixelArea edgePainted_;
    bool edgeStroke_ = false;

    MarkingTool tool_ = MarkingTool::Strokes;
    bool livePreview_ = false;
    Gesture gesture_ = Gesture::None;
    std::optional<document::ImagePoint> lastPoint_;
    document::ImagePoint rectangleStart_;
    document::ImagePoint rectangleEnd_;

    int jobsInFlight_ = 0;
    bool selectionJobInFlight_ = false;
    std::optional<document::EngineTask> queuedTask_;
    // Whether the image shows a preview's selection rather than the document's.
    bool previewShown_ = false;
    bool provisionalSelections_ = false;
    bool provisionalInFlight_ = false;
    bool provisionalQueued_ = false;
    // The marks version of the last provisional selection started.
    uint64_t provisionalMarksVersion_ = UINT64_MAX;
};

}  // namespace editor

#endif  // QUILLANE_EDITOR_EDITOR_H
