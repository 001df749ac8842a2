/*
 * Keeps a marks history as a base picture plus a list of edit steps and a count of those applied.
 * Undo and Redo only move that count. RebuildMarks copies the base and replays the applied steps,
 * and SelectionInverted derives the inversion the same way. When the step count or stored points
 * exceed the limits, the oldest steps are folded into the base. A stroke recorded segment by
 * segment extends the last step while it stays open.
 */
#include "mark_history.h"

#include <algorithm>
#include <type_traits>

namespace document {

namespace {

// Inversions and edge-region edits leave the marks untouched; any other step also cancels an
// inversion.
bool ChangesMarks(const EditStep& step) {
    return !std::holds_alternative<InvertTheSelection>(step) &&
           !std::holds_alternative<EdgeRegionEdit>(step);
}

}  // namespace

// Steps of other kinds, such as inversions or edge-region edits, paint nothing.
void ReplayStep(const EditStep& step, MarkCanvas canvas) {
    std::visit(
        [&](const auto& edit) {
            using Edit = std::decay_t<decltype(edit)>;
            if constexpr (std::is_same_v<Edit, MarkStroke>) {
                for (const StrokeSegment& segment : edit.segments)
                    PaintStrokeSegment(canvas, segment.from, segment.to, segment.halfWidth,
                                       edit.mark);
            } else if constexpr (std::is_same_v<Edit, MarkRectangle>) {
                FillMarkRectangle(canvas, edit.a, edit.b, edit.mark);
            } else if constexpr (std::is_same_v<Edit, ClearAllMarks>) {
                std::fill(canvas.marks.begin(), canvas.marks.end(), kNoMark);
            }
        },
        step);
}

void MarkHistory::Reset(int width, int height, std::vector<uint8_t> initialMarks) {
    width_ = width;
    height_ = height;
    baseMarks_ = std::move(initialMarks);
    baseInverted_ = false;
    steps_.clear();
    applied_ = 0;
    storedPoints_ = 0;
    strokeOpen_ = false;
}

// A step's cost against the point limit: a stroke counts its segments, edge-region bytes count as
// one plus their size in segment-sized units, and anything else counts 1.
size_t MarkHistory::PointsOf(const EditStep& step) const {
    const auto asPoints = [](size_t bytes) { return 1 + bytes / sizeof(StrokeSegment); };
    if (const auto* stroke = std::get_if<MarkStroke>(&step)) return stroke->segments.size();
    if (const auto* edit = std::get_if<EdgeRegionEdit>(&step))
        return asPoints(edit->before.size() + edit->after.size());
    if (const auto* clear = std::get_if<ClearAllMarks>(&step); clear && clear->edgeRegionBefore)
        return asPoints(clear->edgeRegionBefore->size());
    return 1;
}

// A new edit discards the undone steps here, keeping storedPoints_ in step with them.
void MarkHistory::DropRedoSteps() {
    while (steps_.size() > applied_) {
        storedPoints_ -= PointsOf(steps_.back());
        steps_.pop_back();
    }
}

// Shrinks the history without changing what it rebuilds: a marking step is painted into baseMarks_
// (first filled with kNoMark when empty) and clears the base inversion, as SelectionInverted
// would.
void MarkHistory::FoldOldestStep() {
    const EditStep& oldest = steps_.front();
    if (ChangesMarks(oldest)) {
        if (baseMarks_.empty()) baseMarks_.assign(size_t(width_) * size_t(height_), kNoMark);
        ReplayStep(oldest, {baseMarks_, width_, height_});
        baseInverted_ = false;
    } else if (std::holds_alternative<InvertTheSelection>(oldest)) {
        baseInverted_ = !baseInverted_;
    }
    storedPoints_ -= PointsOf(oldest);
    steps_.erase(steps_.begin());
    --applied_;
}

void MarkHistory::Record(EditStep step) {
    DropRedoSteps();
    strokeOpen_ = std::holds_alternative<MarkStroke>(step);
    storedPoints_ += PointsOf(step);
    steps_.push_back(std::move(step));
    applied_ = steps_.size();
    // At least one step is kept, so a single step over the point limit stays whole.
    while (steps_.size() > 1 &&
           (steps_.size() > limits_.steps || storedPoints_ > limits_.storedPoints))
        FoldOldestStep();
}

void MarkHistory::RecordStrokeSegment(uint8_t mark, const StrokeSegment& segment) {
    // The last stroke is extended only while it is open, nothing is undone and the mark matches;
    // otherwise a new stroke starts.
    if (strokeOpen_ && applied_ == steps_.size() && !steps_.empty()) {
        if (auto* stroke = std::get_if<MarkStroke>(&steps_.back());
            stroke && stroke->mark == mark) {
            stroke->segments.push_back(segment);
            ++storedPoints_;
            while (steps_.size() > 1 && storedPoints_ > limits_.storedPoints)
                FoldOldestStep();
            return;
        }
    }
    Record(MarkStroke{mark, {segment}});
}

// Removes the stroke still being drawn if it is the last applied step, and tells whether one was
// removed.
bool MarkHistory::CancelOpenStroke() {
    const bool open = strokeOpen_ && !steps_.empty() && applied_ == steps_.size() &&
                      std::holds_alternative<MarkStroke>(steps_.back());
    strokeOpen_ = false;
    if (!open) return false;
    storedPoints_ -= PointsOf(steps_.back());
    steps_.pop_back();
    applied_ = steps_.size();
    return true;
}

// Closing the stroke makes the next segment start a new step; this returns the step to reverse, or
// null when there is none.
const EditStep* MarkHistory::Undo() {
    strokeOpen_ = false;
    if (!CanUndo()) return nullptr;
    return &steps_[--applied_];
}

const EditStep* MarkHistory::Redo() {
    strokeOpen_ = false;
    if (!CanRedo()) return nullptr;
    return &steps_[applied_++];
}

// A base whose size differs from the canvas, such as empty initial marks, counts as all kNoMark.
void MarkHistory::RebuildMarks(MarkCanvas canvas) const {
    if (baseMarks_.size() == canvas.marks.size())
        std::copy(baseMarks_.begin(), baseMarks_.end(), canvas.marks.begin());
    else
        std::fill(canvas.marks.begin(), canvas.marks.end(), kNoMark);
    for (size_t i = 0; i < applied_; ++i)
        ReplayStep(steps_[i], canvas);
}

bool MarkHistory::SelectionInverted() const {
    bool inverted = baseInverted_;
    // For example, a base that is inverted, followed by an inversion, a stroke and another
    // inversion, gives true.
    for (size_t i = 0; i < applied_; ++i) {
        if (ChangesMarks(steps_[i]))
            inverted = false;
        else if (std::holds_alternative<InvertTheSelection>(steps_[i]))
            inverted = !inverted;
    }
    return inverted;
}

}  // namespace document
