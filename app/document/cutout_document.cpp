/*
 * Holds the cut-out state of one opened picture: the image, the user's per-pixel marks with their
 * edit history, the computed selection, the pixels dropped by the foreground-parts rule, and an
 * optional refined edge with its edge region. Each edit of the marks bumps a marks version. Engine
 * jobs are made from the current marks and carry the image id and that version, and Accept takes
 * an outcome only while these still match the document. The Show methods then write the accepted
 * state into an image-view model. Effect pictures and composites are built from the refined edge
 * when there is one, and from the plain selection otherwise.
 */
#include "cutout_document.h"

#include "refined_effect.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace document {

namespace {

bool HasSize(const imaging::Bitmap& bitmap, int width, int height) {
    return bitmap.Width() == width && bitmap.Height() == height;
}

}  // namespace

// ---- The image ----

void CutoutDocument::Open(imaging::Bitmap image) {
    const int width = image.Width();
    const int height = image.Height();
    const size_t pixelCount = image.PixelCount();
    // Every new value is built in locals before any member changes, so a failed allocation leaves
    // the state of the previous image untouched.
    auto shared = std::make_shared<const imaging::Bitmap>(std::move(image));
    std::vector<uint8_t> marks(pixelCount, kNoMark);
    std::vector<uint8_t> selection(pixelCount, 0);
    MarkHistory history;
    history.Reset(width, height);

    image_ = std::move(shared);
    width_ = width;
    height_ = height;
    // A new id makes outcomes of jobs on the previous image stale in Accept.
    id_ = NewImageId();
    marks_ = std::move(marks);
    selection_ = std::move(selection);
    droppedParts_.clear();
    refined_.reset();
    edgeRegion_.reset();
    selectionMarks_.clear();
    // Bumped so that a refinement job of the previous selection is no longer accepted.
    ++selectionVersion_;
    history_ = std::move(history);
    marksChanged_ = true;
    ++marksVersion_;
    preSegmentation_ = PreSegmentation::None;
}

const imaging::Bitmap& CutoutDocument::Image() const {
    // A static empty bitmap is returned when nothing is open, so callers always get a reference.
    static const imaging::Bitmap none;
    return image_ ? *image_ : none;
}

const std::vector<uint8_t>& CutoutDocument::LoadedPixels() const {
    return Image().Bytes();
}

imaging::Bitmap CutoutDocument::LoadedPixelsBitmap() const {
    imaging::Bitmap bitmap(width_, height_);
    // The bytes are copied unchanged into a new bitmap of the document's size, leaving the shared
    // image as it is.
    std::copy(LoadedPixels().begin(), LoadedPixels().end(), bitmap.Data());
    return bitmap;
}

// ---- Marks ----

void CutoutDocument::MarksEdited() {
    marksChanged_ = true;
    ++marksVersion_;
}

void CutoutDocument::SetMarksChanged(bool changed) {
    marksChanged_ = changed;
}

void CutoutDocument::SetMarks(std::vector<uint8_t> marks) {
    // A count of values other than the pixel count is refused before anything changes.
    if (marks.size() != PixelCount()) throw std::invalid_argument("marks of another size");
    // The history restarts from these marks, so undo cannot go back past them.
    history_.Reset(width_, height_, marks);
    marks_ = std::move(marks);
    MarksEdited();
}

PixelArea CutoutDocument::AddStrokeSegment(ImagePoint from, ImagePoint to, int halfWidth,
                                           uint8_t mark, uint8_t* bgrPixels) {
    // The first segment opens the stroke. It saves the changed flag and the version for
    // CancelStroke and Accept, and sizes the touched flags only when there are pixels whose
    // colours must be kept.
    if (!strokeOpen_) {
        strokePaintedOver_.clear();
        strokeTouched_.assign(bgrPixels != nullptr ? PixelCount() : 0, false);
        strokeArea_ = {};
        strokeOpen_ = true;
        marksChangedBeforeStroke_ = marksChanged_;
        marksVersionBeforeStroke_ = marksVersion_;
    }
    const auto keepPaintedOver = [&](const PixelArea& stamp) {
        // Keeps the colour of each pixel under a stamp the first time the stroke reaches it. Later
        // stamps over the same pixel add nothing, and CancelStroke writes these colours back.
        if (bgrPixels == nullptr || strokeTouched_.size() != PixelCount()) return;
        for (int y = stamp.top; y <= stamp.bottom; ++y) {
            for (int x = stamp.left; x <= stamp.right; ++x) {
                const size_t pixel = size_t(y) * size_t(width_) + size_t(x);
                if (strokeTouched_[pixel]) continue;
                strokeTouched_[pixel] = true;
                const uint8_t* bgr = bgrPixels + 3 * pixel;
                strokePaintedOver_.push_back({pixel, {bgr[0], bgr[1], bgr[2]}});
            }
        }
    };
    const PixelArea touched = PaintStrokeSegment({marks_, width_, height_}, from, to, halfWidth,
                                                 mark, bgrPixels, keepPaintedOver);
    // A segment that touches nothing is neither recorded nor counted as an edit, so the version
    // stays the same.
    if (touched.IsEmpty()) return touched;
    strokeArea_ = strokeArea_.United(touched);
    history_.RecordStrokeSegment(mark, {from, to, halfWidth});
    MarksEdited();
    return touched;
}

void CutoutDocument::EndStroke() {
    // Closes the stroke in the history and drops the per-stroke buffers; the next segment opens a
    // new stroke.
    history_.EndStroke();
    strokeOpen_ = false;
    strokePaintedOver_ = {};
    strokeTouched_ = {};
}

PixelArea CutoutDocument::CancelStroke(uint8_t* bgrPixels) {
    if (!strokeOpen_) return {};
    const PixelArea area = strokeArea_;
    // Only a stroke that touched something, and that the history could cancel, is undone. The
    // marks are then replayed from the history rather than reversed pixel by pixel.
    if (!area.IsEmpty() && history_.CancelOpenStroke()) {
        RebuildMarksFromHistory();
        // The rebuild counted as an edit. The changed flag goes back to what it was before the
        // stroke, while the version stays bumped, so outcomes of the cancelled marks become stale.
        marksChanged_ = marksChangedBeforeStroke_;
        if (bgrPixels != nullptr) {
            for (const PaintedOver& before : strokePaintedOver_)
                std::copy(before.bgr, before.bgr + 3, bgrPixels + 3 * before.pixel);
        }
    }
    EndStroke();
    // Returns the stroke's whole area even when nothing was cancelled, so the caller can repaint
    // it.
    return area;
}

PixelArea CutoutDocument::AddRectangle(ImagePoint a, ImagePoint b, uint8_t mark) {
    const PixelArea filled = FillMarkRectangle({marks_, width_, height_}, a, b, mark);
    if (filled.IsEmpty()) return filled;
    // Recorded by its corners and mark, so RebuildMarksFromHistory can draw it again.
    history_.Record(MarkRectangle{mark, a, b});
    MarksEdited();
    return filled;
}

void CutoutDocument::ClearMarks(bool edgeRegionToo) {
    std::fill(marks_.begin(), marks_.end(), kNoMark);
    // The caller drops the selection shown; its refinement and dropped parts go with it.
    refined_.reset();
    droppedParts_.clear();
    // Recorded only when an image is open; the region before is kept in the step, so undoing the
    // clear brings it back.
    if (HasImage()) {
        ClearAllMarks step;
        if (edgeRegionToo) {
            step.edgeRegionCleared = true;
            step.edgeRegionBefore = edgeRegion_;
        }
        history_.Record(std::move(step));
    }
    if (edgeRegionToo) edgeRegion_.reset();
    // Bumped so outcomes of the cleared marks become stale; the changed flag goes false because no
    // marks are left to compute from.
    ++marksVersion_;
    marksChanged_ = false;
}

void CutoutDocument::RecordInversion() {
    if (HasImage()) history_.Record(InvertTheSelection{});
}

// ---- Undo and redo ----

void CutoutDocument::RebuildMarksFromHistory() {
    history_.RebuildMarks({marks_, width_, height_});
    MarksEdited();
}

namespace {

AfterHistoryMove AfterMovingOver(const EditStep* step, std::span<const uint8_t> marks) {
    if (step == nullptr) return AfterHistoryMove::Nothing;
    if (std::holds_alternative<InvertTheSelection>(*step)) return AfterHistoryMove::InvertSelection;
    // After any step other than an inversion: with at least one foreground or background mark left
    // the selection is computed again, and with none it is cleared.
    const bool anyMark = std::any_of(marks.begin(), marks.end(), [](uint8_t mark) {
        return mark == kForegroundMark || mark == kBackgroundMark;
    });
    return anyMark ? AfterHistoryMove::Recompute : AfterHistoryMove::ClearSelection;
}

}  // namespace

AfterHistoryMove CutoutDocument::MovedOver(const EditStep* step, bool forward) {
    if (step == nullptr) return AfterHistoryMove::Nothing;
    if (const auto* edit = std::get_if<EdgeRegionEdit>(step)) {
        // A new vector is made rather than editing the current one in place, because the current
        // one may be shared with jobs. With no region yet, it starts from the default value at
        // every pixel.
        auto region = std::make_shared<std::vector<uint8_t>>(
            edgeRegion_ ? *edgeRegion_ : std::vector<uint8_t>(PixelCount(), refine::kEdgeDefault));
        // Redo pastes the step's after bytes over its area and undo pastes its before bytes; both
        // are row-major at the area's width.
        const std::vector<uint8_t>& bytes = forward ? edit->after : edit->before;
        const int areaWidth = edit->area.right - edit->area.left + 1;
        for (int y = edit->area.top; y <= edit->area.bottom; ++y) {
            std::copy_n(bytes.begin() + ptrdiff_t(y - edit->area.top) * areaWidth, areaWidth,
                        region->begin() + ptrdiff_t(y) * width_ + edit->area.left);
        }
        ReplaceEdgeRegion(std::move(region));
        RefineAfterSettingChanged();
        // This step leaves the marks alone; only the refinement changes.
        return AfterHistoryMove::RefineAgain;
    }
    if (const auto* clear = std::get_if<ClearAllMarks>(step); clear && clear->edgeRegionCleared)
        ReplaceEdgeRegion(forward ? nullptr : clear->edgeRegionBefore);
    // An inversion changes no marks, so no rebuild is done for it.
    if (!std::holds_alternative<InvertTheSelection>(*step)) RebuildMarksFromHistory();
    const AfterHistoryMove after = AfterMovingOver(step, marks_);
    // With no marks left to compute from, the selection and everything derived from it are dropped
    // here.
    if (after == AfterHistoryMove::ClearSelection) {
        std::fill(selection_.begin(), selection_.end(), uint8_t{0});
        refined_.reset();
        droppedParts_.clear();
        marksChanged_ = false;
    }
    return after;
}

AfterHistoryMove CutoutDocument::Undo() {
    return MovedOver(history_.Undo(), false);
}

AfterHistoryMove CutoutDocument::Redo() {
    return MovedOver(history_.Redo(), true);
}

void CutoutDocument::ReplaceEdgeRegion(std::shared_ptr<const std::vector<uint8_t>> region) {
    edgeRegion_ = std::move(region);
}

// ---- The engine ----

EngineJob CutoutDocument::PreSegmentJob() {
    // Pending only when an image is open; the job carries no marks, only the current version.
    preSegmentation_ = HasImage() ? PreSegmentation::Pending : PreSegmentation::None;
    return MakeJob(EngineTask::PreSegment, {}, marksVersion_);
}

EngineJob CutoutDocument::SelectionJob(EngineTask task) {
    EngineJob job = MakeJob(task, marks_, marksVersion_);
    // Deferred, the refinement is a job of its own after the selection is shown.
    if (task == EngineTask::Select && refineBandWidth_ && !refinementDeferred_) {
        job.refineBand = EffectiveBandWidth();
        job.edgeRegion = edgeRegion_;
    }
    // The job now covers the current marks; Accept sets the flag back if the job fails.
    if (task == EngineTask::Select) marksChanged_ = false;
    return job;
}

EngineJob CutoutDocument::PreviewJob() const {
    return MakeJob(EngineTask::Preview, marks_, marksVersion_);
}

EngineJob CutoutDocument::ProvisionalJob() const {
    return MakeJob(EngineTask::Provisional, marks_, marksVersion_);
}

Accepted CutoutDocument::Accept(const EngineOutcome& outcome) {
    // An outcome for another image, or one arriving with no image open, is dropped whatever its
    // task.
    if (outcome.imageId != id_ || !HasImage()) return Accepted::Stale;
    if (outcome.task == EngineTask::Provisional) {
        // Of the current marks, or of a stroke still being drawn; never older than what is shown,
        // and never once the exact selection of its marks (or of newer ones) is in.
        const uint64_t version = outcome.marksVersion;
        // Suppose a stroke starts at version 10 and its segments raise it to 12. An outcome of
        // version 11 is still usable while the stroke is open. It is refused once an exact
        // selection of version 11 or later has been accepted, or after a provisional outcome of
        // version 12.
        const bool usable =
            outcome.status == EngineStatus::Done && outcome.selection.size() == selection_.size() &&
            (version == marksVersion_ || (strokeOpen_ && version > marksVersionBeforeStroke_)) &&
            (!anyExactAccepted_ || version > exactMarksVersion_) &&
            version >= provisionalMarksVersion_;
        if (!usable) return Accepted::Stale;
        provisionalMarksVersion_ = version;
        return Accepted::Provisional;
    }
    // Previews are not checked against the marks version, only against the selection's size.
    if (outcome.task == EngineTask::Preview) {
        // A preview only ever adds to what is shown; failing, it shows nothing.
        return outcome.status == EngineStatus::Done && outcome.selection.size() == selection_.size()
                   ? Accepted::Preview
                   : Accepted::Stale;
    }
    if (outcome.task == EngineTask::PreSegment) {
        const bool done = outcome.status == EngineStatus::Done;
        // A failed pre-segmentation is remembered as Failed and reported as out of memory.
        preSegmentation_ = done ? PreSegmentation::Done : PreSegmentation::Failed;
        return done ? Accepted::PreSegmented : Accepted::OutOfMemory;
    }
    if (outcome.task == EngineTask::Refine) return AcceptRefinement(outcome);
    // The remaining tasks must match the current marks exactly; anything older is dropped with no
    // effect.
    if (outcome.marksVersion != marksVersion_) return Accepted::Stale;
    if (outcome.status != EngineStatus::Done) {
        // Those marks still wait for a selection.
        if (outcome.task == EngineTask::Select) marksChanged_ = true;
        return Accepted::OutOfMemory;
    }
    // From here on the outcome is shown: no provisional selection of these marks may follow it.
    exactMarksVersion_ = outcome.marksVersion;
    anyExactAccepted_ = true;
    if (outcome.task == EngineTask::OutlinesOnly) {
        // Showing the outlines alone drops the selection: the mask goes empty with it.
        std::fill(selection_.begin(), selection_.end(), uint8_t{0});
        refined_.reset();
        droppedParts_.clear();
        return Accepted::Outlines;
    }
    if (outcome.selection.size() != selection_.size()) return Accepted::Stale;
    std::shared_ptr<const refine::RefinedEdge> refined;
    std::vector<uint8_t> changedSelection;
    std::vector<PixelRun> dropped;
    // The new selection, the dropped runs and the refinement are built in locals. Members change
    // only after this block, so running out of memory keeps the shown selection and only marks the
    // marks as still waiting.
    try {
        // The foreground-parts rule may have been turned on or off while the job ran.
        const bool sameParts = outcome.rules.foregroundPartsOnly == rules_.foregroundPartsOnly;
        if (sameParts) {
            dropped = outcome.droppedParts;
        } else {
            // The rule changed while the job ran, so the engine's dropped runs are put back and
            // the rule is applied again if it is now on. This gives the selection the current rule
            // would give.
            changedSelection = outcome.selection;
            RestoreRuns(outcome.droppedParts, changedSelection);
            if (rules_.foregroundPartsOnly)
                KeepForegroundParts(marks_, width_, height_, changedSelection, &dropped);
        }
        const std::vector<uint8_t>& selection = sameParts ? outcome.selection : changedSelection;
        // Refined with the job where the settings are still the ones it was made with.
        const bool refinedAlready = sameParts && outcome.refined && refineBandWidth_ &&
                                    outcome.refined->bandWidth == EffectiveBandWidth() &&
                                    outcome.edgeRegion == edgeRegion_;
        if (refinedAlready) {
            refined = outcome.refined;
        } else if (!refinementDeferred_) {
            // Otherwise the selection is refined here, synchronously. When refinement is deferred,
            // refined stays null for a later refine job.
            refined = Refine(selection, marks_);
        }
        // The marks this selection came from, used by later refinements and by the
        // foreground-parts rule.
        selectionMarks_ = marks_;
        ++selectionVersion_;
    } catch (const std::bad_alloc&) {
        marksChanged_ = true;
        return Accepted::OutOfMemory;
    }
    if (changedSelection.empty()) {
        // Copied into the existing buffer, which has the same size; a rebuilt selection is swapped
        // in instead.
        std::copy(outcome.selection.begin(), outcome.selection.end(), selection_.begin());
    } else {
        selection_.swap(changedSelection);
    }
    droppedParts_ = std::move(dropped);
    refined_ = std::move(refined);
    return Accepted::Selection;
}

EngineJob CutoutDocument::MakeJob(EngineTask task, std::vector<uint8_t> marks,
                                  uint64_t version) const {
    EngineJob job;
    job.task = task;
    // The image goes by shared pointer together with its id, so the job reads the same pixels
    // without copying them.
    job.image = {id_, image_};
    job.marks = std::move(marks);
    job.marksVersion = version;
    job.rules = rules_;
    return job;
}

bool CutoutDocument::PreSegmentNow() {
    // Runs the engine synchronously and accepts its outcome at once.
    return Accept(RunEngineJob(PreSegmentJob())) == Accepted::PreSegmented;
}

Accepted CutoutDocument::ComputeNow(EngineTask task, EngineOutcome* outcome) {
    EngineOutcome result = RunEngineJob(SelectionJob(task));
    const Accepted accepted = Accept(result);
    // The caller can take the outcome in order to show it; otherwise it goes back to
    // RecycleOutcome.
    if (outcome != nullptr) {
        *outcome = std::move(result);
    } else {
        RecycleOutcome(std::move(result));
    }
    return accepted;
}

// ---- Showing on an image-view model ----

std::vector<PixelArea> CutoutDocument::ShowOutcome(imaging::ImageModel& model,
                                                   const EngineOutcome& outcome) const {
    imaging::Bitmap& bitmap = model.CurrentBitmap();
    std::vector<PixelArea> changed;
    // Drawn pixels are copied only when the current bitmap has the document's size and they hold
    // exactly three bytes per pixel.
    if (HasSize(bitmap, width_, height_) && outcome.drawnPixels.size() == 3 * bitmap.PixelCount()) {
        // Row by row, noting the columns that differ: the outlines usually change a small part,
        // often in places far apart (a stroke's surroundings and an undone one's), which make
        // bands of their own rather than one box holding everything between them.
        const size_t rowBytes = size_t(3) * size_t(width_);
        PixelArea band;
        for (int y = 0; y < height_; ++y) {
            uint8_t* row = bitmap.Row(y);
            const uint8_t* drawn = outcome.drawnPixels.data() + size_t(y) * rowBytes;
            if (std::memcmp(row, drawn, rowBytes) == 0) continue;
            // memcmp found a difference in this row, so both scans stop inside it; only the bytes
            // from the first to the last differing one are copied.
            size_t first = 0, last = rowBytes - 1;
            while (row[first] == drawn[first])
                ++first;
            while (row[last] == drawn[last])
                --last;
            std::memcpy(row + first, drawn + first, last - first + 1);
            // Byte offsets become pixel columns by dividing by 3: bytes 30 to 65 give columns 10
            // to 21.
            const PixelArea rowChanged{int(first / 3), y, int(last / 3), y};
            // A gap of more than kUnchangedRowsBetweenBands unchanged rows closes the current
            // band. With rows 5 and 6 changed, then row 500, and a constant below 493, two areas
            // are returned.
            if (!band.IsEmpty() && y - band.bottom > kUnchangedRowsBetweenBands) {
                changed.push_back(band);
                band = rowChanged;
            } else {
                band = band.United(rowChanged);
            }
        }
        if (!band.IsEmpty()) changed.push_back(band);
    }
    // For a pre-segmentation outcome only the drawn pixels are shown; the mask stays as it is.
    if (outcome.task == EngineTask::PreSegment) return changed;
    ShowSelection(model);
    return changed;
}

void CutoutDocument::ShowPreview(imaging::ImageModel& model, const EngineOutcome& outcome) const {
    const bool shown =
        outcome.task == EngineTask::Preview || outcome.task == EngineTask::Provisional;
    // Other tasks, and selections of another size, leave the model untouched.
    if (!shown || outcome.selection.size() != selection_.size()) return;
    ShowSelectionValues(model, outcome.selection);
}

void CutoutDocument::ShowSelection(imaging::ImageModel& model) const {
    ShowSelectionValues(model, UsedSelection());
}

void CutoutDocument::ShowSelectionValues(imaging::ImageModel& model,
                                         std::span<const uint8_t> selection) const {
    const imaging::SelectionMask& mask = model.Mask();
    // A mask of another size cannot take the values, so the model only adopts its mask as it
    // stands.
    if (mask.Width() == width_ && mask.Height() == height_) {
        WriteSelectionToMask(model, selection);
    } else {
        model.AdoptMask();
    }
    // An inverted selection is inverted on the mask after the values are written.
    if (SelectionInverted()) model.InvertSelection();
}

void CutoutDocument::RestoreLoadedPixels(imaging::ImageModel& model) const {
    imaging::Bitmap& bitmap = model.CurrentBitmap();
    // Does nothing when no image is open or when the bitmap's size differs from the document's.
    if (!HasImage() || !HasSize(bitmap, width_, height_)) return;
    std::copy(LoadedPixels().begin(), LoadedPixels().end(), bitmap.Data());
}

// ---- Pictures from the selection ----

void CutoutDocument::RunBackgroundEffect(imaging::ImageModel& model,
                                         const BackgroundEffect& effect) const {
    imaging::Bitmap& bitmap = model.CurrentBitmap();
    // With a refined edge, the effect is computed from the loaded image and the result replaces
    // the whole bitmap.
    if (refined_ && HasSize(bitmap, width_, height_)) {
        bitmap = EffectPicture(effect);
        return;
    }
    // The loaded pixels are restored first, so anything drawn into the bitmap, such as an
    // outcome's drawn pixels, stays out of the effect.
    RestoreLoadedPixels(model);
    ApplyBackgroundEffect(model, effect);
}

imaging::Bitmap CutoutDocument::EffectPicture(const BackgroundEffect& effect) const {
    if (refined_)
        return RefinedEffectPicture(Image(), *refined_, SelectionInverted(), effect, policy_);
    return document::EffectPicture(Image(), selection_, effect, policy_);
}

Composite CutoutDocument::CompositeModel(imaging::Bitmap background,
                                         const ObjectPlacement& placement) const {
    if (refined_)
        return RefinedCompositeModel(std::move(background), Image(), *refined_, SelectionInverted(),
                                     placement);
    return document::CompositeModel(std::move(background), Image(), selection_, placement, policy_);
}

// ---- Edge refinement ----

const std::vector<uint8_t>& CutoutDocument::UsedSelection() const {
    return refined_ ? refined_->selection : selection_;
}

std::vector<uint8_t> CutoutDocument::Alpha() const {
    if (refined_) return refined_->alpha;
    return SelectionMaskValues(selection_);
}

int CutoutDocument::EffectiveBandWidth() const {
    // Unset or 0 gives the default for the image's size; a positive request is kept between
    // kMinBandWidth and kMaxBandWidth.
    const int requested = refineBandWidth_.value_or(0);
    return requested > 0 ? std::clamp(requested, refine::kMinBandWidth, refine::kMaxBandWidth)
                         : refine::DefaultBandWidth(width_, height_);
}

std::shared_ptr<const refine::RefinedEdge> CutoutDocument::Refine(
    std::span<const uint8_t> selection, std::span<const uint8_t> marks) const {
    // There is no refinement when it is turned off, when no image is open, or when all or none of
    // the pixels are selected.
    if (!refineBandWidth_ || !HasImage() ||
        document::SelectionCoverage(selection) != Coverage::Part)
        return nullptr;
    std::span<const uint8_t> region;
    // With no edge region the span stays empty.
    if (edgeRegion_) region = *edgeRegion_;
    return std::make_shared<const refine::RefinedEdge>(refine::RefineEdge(
        {LoadedPixels(), width_, height_}, marks, selection, EffectiveBandWidth(), region));
}

const std::vector<uint8_t>& CutoutDocument::EdgeRegion() const {
    // An empty vector is returned when there is no region.
    static const std::vector<uint8_t> kNone;
    return edgeRegion_ ? *edgeRegion_ : kNone;
}

void CutoutDocument::SetEdgeRegion(std::vector<uint8_t> region) {
    // An empty region means none; any other region must have one byte per pixel.
    if (!region.empty() && region.size() != PixelCount())
        throw std::invalid_argument("the edge region and the image differ in size");
    std::shared_ptr<const std::vector<uint8_t>> before = edgeRegion_;
    edgeRegion_ =
        region.empty() ? nullptr : std::make_shared<const std::vector<uint8_t>>(std::move(region));
    // The refinement runs with the new region; if it throws, the previous region is put back
    // before rethrowing.
    try {
        RefineAfterSettingChanged();
    } catch (...) {
        edgeRegion_ = std::move(before);
        throw;
    }
}

void CutoutDocument::EditEdgeRegion(std::vector<uint8_t> region, PixelArea changed) {
    if (region.size() != PixelCount())
        throw std::invalid_argument("the edge region and the image differ in size");
    // The changed area is clipped to the image, and nothing is recorded if nothing is left of it.
    changed.left = std::max(changed.left, 0);
    changed.top = std::max(changed.top, 0);
    changed.right = std::min(changed.right, width_ - 1);
    changed.bottom = std::min(changed.bottom, height_ - 1);
    if (changed.IsEmpty()) return;
    EdgeRegionEdit edit;
    edit.area = changed;
    const int areaWidth = changed.right - changed.left + 1;
    const size_t areaBytes = size_t(areaWidth) * size_t(changed.bottom - changed.top + 1);
    edit.before.reserve(areaBytes);
    edit.after.reserve(areaBytes);
    for (int y = changed.top; y <= changed.bottom; ++y) {
        const size_t start = size_t(y) * size_t(width_) + size_t(changed.left);
        for (size_t i = start; i < start + size_t(areaWidth); ++i) {
            // Where there is no region yet, the before bytes take the default value.
            edit.before.push_back(edgeRegion_ ? (*edgeRegion_)[i] : refine::kEdgeDefault);
            edit.after.push_back(region[i]);
        }
    }
    // An edit that changes no byte inside the area is not recorded.
    if (edit.before == edit.after) return;
    SetEdgeRegion(std::move(region));
    // Recorded only after SetEdgeRegion has succeeded, so a failed refinement leaves no step
    // behind.
    history_.Record(std::move(edit));
}

void CutoutDocument::RefineAfterSettingChanged() {
    // Deferred, the refinement is a job of its own.
    if (refinementDeferred_) {
        refined_.reset();
        return;
    }
    // Refined from the current selection and the marks it came from.
    refined_ = Refine(selection_, SelectionMarks());
}

bool CutoutDocument::RefinementPending() const {
    // True when refinement is on and an image has a partial selection but no refined edge yet.
    return refineBandWidth_ && !refined_ && HasImage() &&
           document::SelectionCoverage(selection_) == Coverage::Part;
}

EngineJob CutoutDocument::RefineJob() const {
    // Named by the selection's version: the refinement is of that selection with its marks.
    EngineJob job = MakeJob(EngineTask::Refine, SelectionMarks(), selectionVersion_);
    // 0 when refinement is off.
    job.refineBand = refineBandWidth_ ? EffectiveBandWidth() : 0;
    job.edgeRegion = edgeRegion_;
    // The selection goes with the job, so AcceptRefinement can check that it is still the one
    // shown.
    job.selection = selection_;
    return job;
}

const std::vector<uint8_t>& CutoutDocument::SelectionMarks() const {
    // Falls back to the current marks until a selection has been accepted after opening, because
    // Open clears selectionMarks_.
    return selectionMarks_.size() == selection_.size() ? selectionMarks_ : marks_;
}

Accepted CutoutDocument::AcceptRefinement(const EngineOutcome& outcome) {
    // Only the refinement of what is shown now, as the setting asks now.
    const bool current =
        outcome.status == EngineStatus::Done && outcome.refined && RefinementPending() &&
        outcome.refined->bandWidth == EffectiveBandWidth() && outcome.edgeRegion == edgeRegion_ &&
        outcome.selection == selection_ && outcome.refined->selection.size() == selection_.size();
    // A refinement that finished but is outdated is stale; one that failed is reported as out of
    // memory.
    if (!current)
        return outcome.status == EngineStatus::Done ? Accepted::Stale : Accepted::OutOfMemory;
    // The job's version is the selection version it was made from, so any later change to the
    // selection makes it stale.
    if (outcome.marksVersion != selectionVersion_) return Accepted::Stale;
    refined_ = outcome.refined;
    return Accepted::Refined;
}

void CutoutDocument::RefineNow() {
    if (RefinementPending()) refined_ = Refine(selection_, SelectionMarks());
}

void CutoutDocument::SetForegroundPartsOnly(bool on) {
    if (on == rules_.foregroundPartsOnly) return;
    std::vector<uint8_t> selection = selection_;
    std::vector<PixelRun> dropped;
    const std::vector<uint8_t>& marks =
        selectionMarks_.size() == selection_.size() ? selectionMarks_ : marks_;
    // Turning the rule on drops parts of the selection according to the marks and keeps the
    // dropped runs. Turning it off puts the earlier dropped runs back and keeps none.
    if (on) {
        KeepForegroundParts(marks, width_, height_, selection, &dropped);
    } else {
        RestoreRuns(droppedParts_, selection);
    }
    // Deferred, the new selection is refined by a job of its own.
    std::shared_ptr<const refine::RefinedEdge> refined =
        refinementDeferred_ ? nullptr : Refine(selection, marks);
    // Everything above was computed before any member changed, so a throwing refinement leaves the
    // rule and the selection as they were.
    rules_.foregroundPartsOnly = on;
    selection_ = std::move(selection);
    droppedParts_ = std::move(dropped);
    refined_ = std::move(refined);
    // Bumped so a refinement job made from the previous selection is stale.
    ++selectionVersion_;
}

void CutoutDocument::SetEdgeRefinement(std::optional<int> bandWidth) {
    const std::optional<int> before = refineBandWidth_;
    refineBandWidth_ = bandWidth;
    // The setting is put back if refining with it throws. With nullopt, Refine returns null, so
    // the refined edge is dropped.
    try {
        RefineAfterSettingChanged();
    } catch (...) {
        refineBandWidth_ = before;
        throw;
    }
}

}  // namespace document
