#include "editor.h"

#include <algorithm>
#include <new>
#include <utility>
#include <variant>

namespace editor {

using document::EngineTask;

void RunAtOnce::Start(document::EngineJob job, Done done) {
    done(document::RunEngineJob(job));
}

Editor::Editor(JobRunner& runner, EditorListener& listener, document::EffectPolicy policy)
    : runner_(runner), listener_(listener), document_(policy) {
    document_.SetRefinementDeferred(true);
}

// ---- The image ----

void Editor::Open(imaging::Bitmap image) {
    document::CutoutDocument opened(document_.Policy());
    // The refinement setting goes on with the next image.
    opened.SetRefinementDeferred(true);
    opened.SetEdgeRefinement(document_.EdgeRefinement());
    opened.SetForegroundPartsOnly(document_.Rules().foregroundPartsOnly);
    opened.Open(std::move(image));
    // The engine starts pre-segmenting the decoded pixels as soon as the document holds them,
    // while this thread makes the picture's copy; the user may start marking meanwhile. Should
    // the copy fail, the previous document comes back and the job's outcome is for an image no
    // document holds, so it is dropped.
    std::swap(document_, opened);
    try {
        StartJob(document_.PreSegmentJob(), false);
        image_.LoadIntoCurrentLayer(imaging::Bitmap(document_.Image()));
    } catch (const std::bad_alloc&) {
        std::swap(document_, opened);
        throw;
    }
    queuedTask_.reset();
    // Marks versions count anew with each document.
    provisionalMarksVersion_ = UINT64_MAX;
    gesture_ = Gesture::None;
    unsavedResult_ = false;
    shownEffect_.reset();
    edgeRegion_.clear();
    if (edgeBrush_ != EdgeBrush::Off) LoadEdgeRegion();
    edgeStroke_ = false;
    savedMarksVersion_ = document_.MarksVersion();
    image_.Deselect();
    image_.SetMaskDepthTo8Bits();
    SetStage(Stage::Marking);
    listener_.EngineBusyChanged(EngineBusy());
}

void Editor::SetMarks(std::vector<uint8_t> marks) {
    document_.SetMarks(std::move(marks));
}

// ---- Gestures ----

std::optional<std::pair<document::ImagePoint, document::ImagePoint>> Editor::DraggedRectangle()
    const {
    if (gesture_ != Gesture::ForegroundRectangle && gesture_ != Gesture::BackgroundRectangle)
        return std::nullopt;
    return std::pair{rectangleStart_, rectangleEnd_};
}

void Editor::Press(std::optional<document::ImagePoint> at) {
    gesture_ = Gesture::Stroke;
    // A press outside the image starts the stroke where the mouse enters it, not at the end of
    // the previous stroke.
    lastPoint_ = at;
}

void Editor::Drag(std::optional<document::ImagePoint> at, bool left, bool right,
                  int brushHalfWidth) {
    if (!at || !(left || right) || gesture_ == Gesture::None) return;
    if (!lastPoint_) {
        lastPoint_ = at;
        return;
    }
    if (edgeBrush_ != EdgeBrush::Off && tool_ == MarkingTool::Strokes) {
        if (left != right) {
            const uint8_t value = !left                           ? refine::kEdgeDefault
                                  : edgeBrush_ == EdgeBrush::Soft ? refine::kEdgeSoft
                                                                  : refine::kEdgeHard;
            PaintEdgeSegment(*lastPoint_, *at, brushHalfWidth, value);
        }
        lastPoint_ = at;
        gesture_ = Gesture::Stroke;
    } else if (tool_ == MarkingTool::Strokes) {
        if (left != right) {
            PaintSegment(*lastPoint_, *at, brushHalfWidth,
                         left ? document::kForegroundMark : document::kBackgroundMark);
        }
        lastPoint_ = at;
        gesture_ = Gesture::Stroke;
        if (livePreview_ && left != right)
            provisionalSelections_ ? RequestProvisional() : RequestPreview();
    } else if (left != right) {
        rectangleStart_ = *lastPoint_;
        rectangleEnd_ = *at;
        gesture_ = left ? Gesture::ForegroundRectangle : Gesture::BackgroundRectangle;
    }
}

void Editor::PaintSegment(document::ImagePoint from, document::ImagePoint to, int halfWidth,
                          uint8_t mark) {
    imaging::Bitmap& bitmap = image_.CurrentBitmap();
    const bool paint = bitmap.Width() == document_.Width() && bitmap.Height() == document_.Height();
    const document::PixelArea touched =
        document_.AddStrokeSegment(from, to, halfWidth, mark, paint ? bitmap.Data() : nullptr);
    if (!touched.IsEmpty()) listener_.ImageAreaChanged(touched);
    if (paint && stage_ == Stage::Effect) effectStale_ = true;
}

void Editor::PaintEdgeSegment(document::ImagePoint from, document::ImagePoint to, int halfWidth,
                              uint8_t value) {
    if (!document_.HasImage()) return;
    if (edgeRegion_.size() != document_.PixelCount()) LoadEdgeRegion();
    const document::PixelArea painted = document::PaintStrokeSegment(
        {edgeRegion_, document_.Width(), document_.Height()}, from, to, halfWidth, value);
    edgeStroke_ = true;
    edgePainted_ = edgePainted_.United(painted);
    if (!painted.IsEmpty()) listener_.EdgeRegionChanged(painted);
}

void Editor::SetEdgeBrush(EdgeBrush brush) {
    edgeBrush_ = brush;
    if (brush != EdgeBrush::Off && document_.HasImage() &&
        edgeRegion_.size() != document_.PixelCount()) {
        LoadEdgeRegion();
        EdgeRegionReplaced();
    }
}

Release Editor::ShowRefinementAgain() {
    listener_.ImageSelectionChanged();
    if (stage_ == Stage::Effect) ReapplyEffect();
    StartRefinement();
    return refineInFlight_ ? Release::Refining : Release::NothingToDo;
}

void Editor::ReloadEdgeRegion() {
    if (edgeRegion_.empty() && edgeBrush_ == EdgeBrush::Off) return;
    LoadEdgeRegion();
    EdgeRegionReplaced();
}

void Editor::LoadEdgeRegion() {
    const std::vector<uint8_t>& current = document_.EdgeRegion();
    if (current.size() == document_.PixelCount()) {
        edgeRegion_.assign(current.begin(), current.end());
    } else {
        edgeRegion_.assign(document_.PixelCount(), refine::kEdgeDefault);
    }
}

void Editor::EdgeRegionReplaced() {
    if (document_.HasImage())
        listener_.EdgeRegionChanged({0, 0, document_.Width() - 1, document_.Height() - 1});
}

void Editor::AddRectangle(document::ImagePoint a, document::ImagePoint b, uint8_t mark) {
    document_.AddRectangle(a, b, mark);
}

Release Editor::EndGesture(bool outlinesOnly) {
    if (gesture_ == Gesture::None) return Release::Ignored;
    if (edgeStroke_) {
        // The region painted becomes the document's, one undo step; its refinement follows.
        edgeStroke_ = false;
        gesture_ = Gesture::None;
        const document::PixelArea painted = edgePainted_;
        edgePainted_ = {};
        CancelRefinement();
        if (!WithinMemory(image_, [&] { document_.EditEdgeRegion(edgeRegion_, painted); })) {
            LoadEdgeRegion();
            EdgeRegionReplaced();
            listener_.EngineNews(News::SelectionOutOfMemory);
            return Release::NothingToDo;
        }
        return ShowRefinementAgain();
    }
    document_.EndStroke();
    if (gesture_ != Gesture::Stroke) {
        AddRectangle(rectangleStart_, rectangleEnd_,
                     gesture_ == Gesture::ForegroundRectangle ? document::kForegroundMark
                                                              : document::kBackgroundMark);
        gesture_ = Gesture::None;
    }
    if (!document_.MarksChanged()) return Release::NothingToDo;
    // Without an image the engine accepted, its buffers would not match: compute nothing.
    if (!EngineHoldsImage())
        return document_.HasImage() ? Release::NotPreSegmented : Release::NothingToDo;
    // Started first: it runs beside the exact cut and is shown long before it. (Undo and redo
    // ask for none: going back to marks of a recent cut costs the engine no solve.)
    if (!outlinesOnly) RequestProvisional();
    RequestSelection(outlinesOnly ? EngineTask::OutlinesOnly : EngineTask::Select);
    return Release::Computing;
}

void Editor::CancelGesture() {
    if (edgeStroke_) {
        // The region keeps what the document has.
        LoadEdgeRegion();
        edgeStroke_ = false;
        edgePainted_ = {};
        EdgeRegionReplaced();
    } else if (gesture_ == Gesture::Stroke) {
        imaging::Bitmap& bitmap = image_.CurrentBitmap();
        const bool painted =
            bitmap.Width() == document_.Width() && bitmap.Height() == document_.Height();
        const document::PixelArea area = document_.CancelStroke(painted ? bitmap.Data() : nullptr);
        if (!area.IsEmpty()) listener_.ImageAreaChanged(area);
        if (previewShown_) {
            // The stroke's previews go with it.
            document_.ShowSelection(image_);
            listener_.ImageSelectionChanged();
            previewShown_ = false;
        }
    }
    // The release that follows computes nothing.
    gesture_ = Gesture::None;
}

// ---- Marks, undo and redo ----

void Editor::Undo(bool strokeButtonsHeld) {
    if (gesture_ == Gesture::Stroke && strokeButtonsHeld) return;
    ApplyHistoryMove(document_.Undo());
}

void Editor::Redo(bool strokeButtonsHeld) {
    if (gesture_ == Gesture::Stroke && strokeButtonsHeld) return;
    ApplyHistoryMove(document_.Redo());
}

void Editor::ApplyHistoryMove(document::AfterHistoryMove after) {
    switch (after) {
        case document::AfterHistoryMove::Nothing:
            return;
        case document::AfterHistoryMove::InvertSelection:
            image_.InvertSelection();
            break;
        case document::AfterHistoryMove::ClearSelection:
            document_.RestoreLoadedPixels(image_);
            image_.Deselect();
            if (document_.SelectionInverted()) image_.InvertSelection();
            break;
        case document::AfterHistoryMove::Recompute:
            // The image shows the restored marks until their selection arrives.
            document_.RestoreLoadedPixels(image_);
            PaintMarks();
            if (EngineHoldsImage()) RequestSelection(EngineTask::Select);
            break;
        case document::AfterHistoryMove::RefineAgain:
            CancelRefinement();
            ReloadEdgeRegion();
            if (!WithinMemory(image_, [&] { document_.ShowSelection(image_); })) {
                listener_.EngineNews(News::SelectionOutOfMemory);
                return;
            }
            ShowRefinementAgain();
            return;
    }
    // An undone clearing brings the edge region back with the marks.
    ReloadEdgeRegion();
    // The effect follows what is selected now; a recomputed selection runs it again.
    if (stage_ == Stage::Effect) {
        if (after == document::AfterHistoryMove::Recompute) {
            effectStale_ = true;
        } else {
            ReapplyEffect();
        }
    }
    listener_.ImageChanged();
}

void Editor::PaintMarks() {
    imaging::Bitmap& bitmap = image_.CurrentBitmap();
    if (bitmap.Width() != document_.Width() || bitmap.Height() != document_.Height()) return;
    const std::vector<uint8_t>& marks = document_.Marks();
    uint8_t* pixels = bitmap.Data();
    for (size_t pixel = 0; pixel < marks.size(); ++pixel) {
        if (marks[pixel] == document::kForegroundMark)
            std::copy_n(document::kForegroundBgr, 3, pixels + 3 * pixel);
        else if (marks[pixel] == document::kBackgroundMark)
            std::copy_n(document::kBackgroundBgr, 3, pixels + 3 * pixel);
    }
}

void Editor::ClearMarks() {
    CancelRefinement();
    document_.ClearMarks(true);
    ReloadEdgeRegion();
    document_.RestoreLoadedPixels(image_);
    image_.SetSelectedAlpha(255);
    image_.InvertSelection();
    image_.SetSelectedAlpha(255);
    image_.Deselect();
    shownEffect_.reset();
    if (stage_ == Stage::Effect) SetStage(Stage::Marking);
    listener_.ImageChanged();
}

void Editor::InvertSelection() {
    document_.RecordInversion();
    image_.InvertSelection();
    if (stage_ == Stage::Effect) ReapplyEffect();
    listener_.ImageChanged();
}

void Editor::ShowOutline(bool shown) {
    outlineShown_ = shown;
    image_.ShowSelection(shown);
    composite_.model.ShowSelection(shown);
}

bool Editor::SetEdgeRefinement(std::optional<int> bandWidth) {
    if (bandWidth == document_.EdgeRefinement()) return true;
    return ChangeSelectionSetting([&] { document_.SetEdgeRefinement(bandWidth); });
}

bool Editor::SetForegroundPartsOnly(bool on) {
    if (on == document_.Rules().foregroundPartsOnly) return true;
    return ChangeSelectionSetting([&] { document_.SetForegroundPartsOnly(on); });
}

bool Editor::ChangeSelectionSetting(const std::function<void()>& change) {
    CancelRefinement();
    const bool done = WithinMemory(image_, [&] {
        change();
        // Only the mask changes: the outline is traced again, the picture stays.
        document_.ShowSelection(image_);
        listener_.ImageSelectionChanged();
    });
    if (stage_ == Stage::Effect) ReapplyEffect();
    StartRefinement();
    return done;
}

std::vector<uint8_t> Editor::ShownSelectionWeights() const {
    const refine::RefinedEdge* refined = document_.Refinement();
    if (refined == nullptr || previewShown_ || refined->alpha.size() != document_.PixelCount())
        return {};
    std::vector<uint8_t> weights = refined->alpha;
    if (document_.SelectionInverted()) {
        for (uint8_t& weight : weights)
            weight = uint8_t(255 - weight);
    }
    return weights;
}

void Editor::StartRefinement() {
    if (refineInFlight_ || selectionJobInFlight_ || queuedTask_ || !document_.RefinementPending())
        return;
    refineInFlight_ = true;
    refineCancel_ = std::make_shared<std::atomic<bool>>(false);
    listener_.EngineNews(News::Refining);
    document::EngineJob job = document_.RefineJob();
    job.cancel = refineCancel_;
    runner_.Start(std::move(job), [this](document::EngineOutcome&& outcome) {
        RefinementFinished(std::move(outcome));
    });
}

void Editor::CancelRefinement() {
    if (refineInFlight_ && refineCancel_) refineCancel_->store(true, std::memory_order_relaxed);
}

void Editor::RefinementFinished(document::EngineOutcome&& outcome) {
    refineInFlight_ = false;
    switch (document_.Accept(outcome)) {
        case document::Accepted::Refined:
            document_.ShowSelection(image_);
            listener_.ImageSelectionChanged();
            if (stage_ == Stage::Effect) ReapplyEffect();
            listener_.EngineNews(News::RefinementShown);
            break;
        case document::Accepted::OutOfMemory:
            listener_.EngineNews(News::SelectionOutOfMemory);
            break;
        default:
            // Made for a selection or setting that has changed since: once more for this one.
            StartRefinement();
            break;
    }
}

bool Editor::RefineNow() {
    if (!document_.RefinementPending()) return true;
    const bool done = WithinMemory(image_, [&] {
        document_.RefineNow();
        document_.ShowSelection(image_);
    });
    if (done) listener_.ImageSelectionChanged();
    return done;
}

void Editor::ReapplyEffect() {
    if (stage_ != Stage::Effect || !shownEffect_) return;
    if (document_.RefinementPending() && refineInFlight_) {
        // Made again once the refined edge arrives; saving makes it at once.
        effectStale_ = true;
        return;
    }
    const document::BackgroundEffect effect = *shownEffect_;
    ApplyEffect(effect);
}

// ---- The engine ----

bool Editor::EngineHoldsImage() const {
    // A pre-segmentation under way holds it by the time a later job runs.
    const document::PreSegmentation state = document_.PreSegmentationState();
    return document_.HasImage() && (state == document::PreSegmentation::Pending ||
                                    state == document::PreSegmentation::Done);
}

void Editor::ComputeSelection(EngineTask task) {
    if (!EngineHoldsImage()) StartJob(document_.PreSegmentJob(), false);
    RequestSelection(task);
}

void Editor::RequestSelection(EngineTask task) {
    // A refinement of the selection shown is of no use once a newer one is coming.
    if (task == EngineTask::Select) CancelRefinement();
    if (selectionJobInFlight_) {
        // The latest marks are computed when the running job ends; a selection asked for
        // meanwhile wins over outlines.
        if (queuedTask_ != EngineTask::Select) queuedTask_ = task;
        listener_.EngineBusyChanged(true);
        return;
    }
    selectionJobInFlight_ = true;
    StartJob(document_.SelectionJob(task), true);
}

void Editor::RequestPreview() {
    if (selectionJobInFlight_ || queuedTask_ || !EngineHoldsImage()) return;
    selectionJobInFlight_ = true;
    StartJob(document_.PreviewJob(), false);
}

void Editor::RequestProvisional() {
    if (!provisionalSelections_ || !EngineHoldsImage()) return;
    if (provisionalInFlight_) {
        provisionalQueued_ = true;
        return;
    }
    // These marks have had theirs (a live preview's, at the stroke's end).
    if (document_.MarksVersion() == provisionalMarksVersion_) return;
    provisionalMarksVersion_ = document_.MarksVersion();
    provisionalInFlight_ = true;
    runner_.Start(document_.ProvisionalJob(), [this](document::EngineOutcome&& outcome) {
        ProvisionalFinished(std::move(outcome));
    });
}

void Editor::ProvisionalFinished(document::EngineOutcome&& outcome) {
    provisionalInFlight_ = false;
    // Only over the marking picture: an effect's picture keeps its exact selection.
    if (document_.Accept(outcome) == document::Accepted::Provisional && stage_ == Stage::Marking) {
        document_.ShowPreview(image_, outcome);
        previewShown_ = true;
        listener_.ImageSelectionChanged();
        listener_.EngineNews(News::ProvisionalShown);
    }
    document::RecycleOutcome(std::move(outcome));
    // The marks as they are now, while they still wait for their exact selection.
    if (std::exchange(provisionalQueued_, false) &&
        (selectionJobInFlight_ || queuedTask_ || gesture_ == Gesture::Stroke))
        RequestProvisional();
}

void Editor::StartJob(document::EngineJob job, bool showBusy) {
    ++jobsInFlight_;
    if (showBusy) listener_.EngineBusyChanged(true);
    runner_.Start(std::move(job),
                  [this](document::EngineOutcome&& outcome) { JobFinished(std::move(outcome)); });
}

void Editor::JobFinished(document::EngineOutcome&& outcome) {
    --jobsInFlight_;
    const EngineTask task = outcome.task;
    if (task != EngineTask::PreSegment) selectionJobInFlight_ = false;
    const document::Accepted accepted = document_.Accept(outcome);
    switch (accepted) {
        case document::Accepted::PreSegmented:
            listener_.EngineNews(News::PreSegmented);
            break;
        case document::Accepted::Selection:
        case document::Accepted::Outlines:
            ShowOutcome(outcome);
            // The outcome's pixels are the image's with the marks' outlines: the effect is made
            // again over them, from the new selection.
            if (stage_ == Stage::Effect) ReapplyEffect();
            listener_.EngineNews(News::SelectionShown);
            break;
        case document::Accepted::OutOfMemory:
            if (previewShown_ && task == EngineTask::Select) {
                // The previous selection stands, not the provisional one of these marks.
                document_.ShowSelection(image_);
                listener_.ImageSelectionChanged();
                previewShown_ = false;
            }
            listener_.EngineNews(task == EngineTask::PreSegment ? News::PreSegmentOutOfMemory
                                                                : News::SelectionOutOfMemory);
            break;
        case document::Accepted::Preview:
            // Shown only while its stroke is still being drawn; the release computes the rest.
            if (gesture_ == Gesture::Stroke) {
                document_.ShowPreview(image_, outcome);
                listener_.ImageSelectionChanged();
                previewShown_ = true;
                listener_.EngineNews(News::PreviewShown);
            }
            break;
        case document::Accepted::Stale:
        case document::Accepted::Refined:      // refinements end in RefinementFinished
        case document::Accepted::Provisional:  // so do provisional selections, in theirs
            break;
    }
    // A provisional selection stays shown until its exact one (or newer marks') is.
    const bool provisionalWaits = provisionalSelections_ && accepted == document::Accepted::Stale;
    if (task != EngineTask::Preview && task != EngineTask::PreSegment && !provisionalWaits)
        previewShown_ = false;
    // Before the next job starts, so that it finds them.
    document::RecycleOutcome(std::move(outcome));
    if (queuedTask_ && !selectionJobInFlight_) {
        const EngineTask queued = *queuedTask_;
        queuedTask_.reset();
        if (EngineHoldsImage() && (queued != EngineTask::Select || document_.MarksChanged()))
            RequestSelection(queued);
    }
    StartRefinement();
    listener_.EngineBusyChanged(EngineBusy());
}

void Editor::ShowOutcome(const document::EngineOutcome& outcome) {
    // Only what changed is recomposed: the outlines' pixels and the selection.
    for (const document::PixelArea& changed : document_.ShowOutcome(image_, outcome))
        listener_.ImageAreaChanged(changed);
    listener_.ImageSelectionChanged();
}

// ---- Effects and the composite ----

bool Editor::WithinMemory(imaging::ImageModel& model, const std::function<void()>& step) {
    const size_t depth = model.SelectionStackDepth();
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        while (model.SelectionStackDepth() > depth)
            model.PopSelection();
        return false;
    }
}

void Editor::SetStage(Stage stage) {
    if (stage == stage_) return;
    stage_ = stage;
    listener_.StageChanged();
}

bool Editor::ApplyEffect(const document::BackgroundEffect& effect) {
    // Removing shows the outline whatever the setting says: the background is white then.
    const bool outline = outlineShown_ || std::holds_alternative<document::RemoveEffect>(effect);
    // An effect uses the refined edge when refining is on, never the edge before it.
    if (!RefineNow()) return false;
    shownEffect_ = effect;
    effectStale_ = false;
    const bool done = WithinMemory(image_, [&] {
        document_.RestoreLoadedPixels(image_);
        image_.ShowSelection(false);
        document_.RunBackgroundEffect(image_, effect);
        unsavedResult_ = true;
        image_.ShowSelection(outline);
    });
    if (done) SetStage(Stage::Effect);
    listener_.ImageChanged();
    return done;
}

void Editor::BackToImage() {
    SetStage(Stage::Marking);
    shownEffect_.reset();
    image_.ShowSelection(false);
    document_.RestoreLoadedPixels(image_);
    // Back to the opened image: whatever an effect made is given up, and its alpha.
    unsavedResult_ = false;
    image_.SetSelectedAlpha(255);
    image_.InvertSelection();
    image_.SetSelectedAlpha(255);
    image_.InvertSelection();
    image_.ShowSelection(outlineShown_);
    listener_.ImageChanged();
}

void Editor::DropCompositeObject() {
    composite_.model.RemoveAllLayersButFirst();
    composite_.softAlpha.clear();
    listener_.CompositeChanged();
}

bool Editor::MakeComposite(imaging::Bitmap background) {
    if (!document_.HasImage()) return false;
    if (!RefineNow()) return false;
    try {
        composite_ = document_.CompositeModel(std::move(background), {});
    } catch (const std::bad_alloc&) {
        return false;
    }
    PlaceObjectToFit(composite_);
    composite_.model.ShowSelection(outlineShown_);
    unsavedResult_ = true;
    SetStage(Stage::Composite);
    listener_.CompositeChanged();
    return true;
}

void Editor::PlaceObjectToFit(document::Composite& composite) {
    imaging::ImageModel& model = composite.model;
    if (model.LayerCount() != 2) return;
    const imaging::Layer& background = model.LayerAt(0);
    const imaging::Layer& object = model.LayerAt(1);
    if (object.bitmap.IsEmpty() || background.bitmap.IsEmpty()) return;
    // Never enlarged; made smaller only as far as the background needs.
    const double scale = std::min({1.0, double(background.displayWidth) / object.bitmap.Width(),
                                   double(background.displayHeight) / object.bitmap.Height()});
    document::PlaceObject(composite, {0, 0, scale, std::nullopt});
    const imaging::Layer& placed = model.LayerAt(1);
    document::PlaceObject(
        composite, {(background.displayWidth - placed.displayWidth) / 2,
                    (background.displayHeight - placed.displayHeight) / 2, scale, std::nullopt});
}

void Editor::SetObjectOpacity(uint8_t opacity) {
    if (composite_.model.LayerCount() < 2) return;
    unsavedResult_ = true;
    document::SetObjectOpacity(composite_, opacity);
    listener_.CompositeChanged();
}

bool Editor::MergeComposite() {
    imaging::ImageModel& model = composite_.model;
    if (model.LayerCount() != 2) return false;
    model.Deselect();
    const bool merged = WithinMemory(model, [&] { model.MergeFirstTwoLayers(); });
    model.MakeLayerCurrent(0);
    if (merged) composite_.softAlpha.clear();
    listener_.CompositeChanged();
    return merged;
}

void Editor::LeaveComposite() {
    unsavedResult_ = false;
    SetStage(Stage::Marking);
}

// ---- Saving ----

imaging::Bitmap Editor::PlainPicture(PlainSave plain, double cutoutFeather) const {
    switch (plain) {
        case PlainSave::Picture:
            return document_.Image();
        case PlainSave::Mask: {
            // The selection as shown, inverted or not.
            const imaging::SelectionMask& mask = image_.Mask();
            imaging::Bitmap picture(document_.Width(), document_.Height());
            for (int y = 0; y < picture.Height(); ++y) {
                uint8_t* row = picture.Row(y);
                for (int x = 0; x < picture.Width(); ++x) {
                    const uint8_t value = mask.IsEmpty() ? 0 : mask.At(x, y);
                    std::fill_n(row + 3 * size_t(x), 3, value);
                }
            }
            return picture;
        }
        case PlainSave::Matte: {
            // The alpha of the object shown (the inverse when the selection is inverted).
            const std::vector<uint8_t> alpha = document_.Alpha();
            const bool inverted = document_.SelectionInverted();
            imaging::Bitmap picture(document_.Width(), document_.Height());
            uint8_t* bytes = picture.Data();
            for (size_t pixel = 0; pixel < alpha.size(); ++pixel)
                std::fill_n(bytes + 3 * pixel, 3,
                            uint8_t(inverted ? 255 - alpha[pixel] : alpha[pixel]));
            return picture;
        }
        case PlainSave::Cutout:
        default: {
            // What removing the background would show, on a copy of the image.
            imaging::ImageModel copy = image_;
            document_.RunBackgroundEffect(copy, document::RemoveEffect{cutoutFeather});
            return std::move(copy.CurrentBitmap());
        }
    }
}

bool Editor::HasUnsavedWork() const {
    if (unsavedResult_) return true;
    if (document_.MarksVersion() == savedMarksVersion_) return false;
    const document::MarkCounts counts = document::CountMarks(document_.Marks());
    return counts.foreground + counts.background > 0;
}

void Editor::Saved() {
    unsavedResult_ = false;
    savedMarksVersion_ = document_.MarksVersion();
}

const imaging::Bitmap* Editor::PictureToSave(PlainSave plain, double cutoutFeather) {
    if (!document_.HasImage()) return &image_.CurrentBitmap();
    // Saved pictures use the refined edge when refining is on.
    if (stage_ != Stage::Composite && !RefineNow()) return nullptr;
    if (stage_ == Stage::Effect) {
        // Never the strokes painted on the effect's picture, nor an older selection's effect.
        if (effectStale_) ReapplyEffect();
        return &image_.CurrentBitmap();
    }
    if (stage_ == Stage::Marking) {
        try {
            plainPicture_ = PlainPicture(plain, cutoutFeather);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return &plainPicture_;
    }
    imaging::ImageModel& model = composite_.model;
    if (model.LayerCount() == 2) {
        // The composite stays merged, as after merging it by hand, with its selection kept.
        if (!WithinMemory(model, [&] { model.MergeFirstTwoLayers(); })) return nullptr;
        composite_.softAlpha.clear();
        listener_.CompositeChanged();
    }
    return &model.CurrentBitmap();
}

}  // namespace editor
