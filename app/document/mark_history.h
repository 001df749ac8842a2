// MarkHistory: the edits of one opened image's marks and selection, for undo and redo.
//
// Every stroke, rectangle, clearing of the marks, inversion of the selection and stroke of an
// edge brush is one step.
// Steps are stored as what the user did (a stroke as its path), never as copies of the mark
// map, and the marks of any point in the history are rebuilt by replaying the steps with the
// same painting functions that made them. The history is bounded: past kMaxSteps steps or
// kMaxStoredPoints stored stroke points (stored bytes of the edge region count as a point per
// segment's size), the oldest steps are folded into one base mark map.
#ifndef QUILLANE_DOCUMENT_MARK_HISTORY_H
#define QUILLANE_DOCUMENT_MARK_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "marks.h"

namespace document {

struct StrokeSegment {
    ImagePoint from;
    ImagePoint to;
    int halfWidth = 0;
};
struct MarkStroke {
    uint8_t mark = kForegroundMark;
    std::vector<StrokeSegment> segments;
};
struct MarkRectangle {
    uint8_t mark = kForegroundMark;
    ImagePoint a;
    ImagePoint b;
};
struct ClearAllMarks {
    // Whether the edge region was cleared with the marks, and what it was (null: none).
    bool edgeRegionCleared = false;
    std::shared_ptr<const std::vector<uint8_t>> edgeRegionBefore;
};
struct InvertTheSelection {};
// A stroke of an edge brush: the rectangle of the edge region it changed, with that rectangle's
// bytes (row-major) before and after. Kept as values rather than replayed, since the region may
// also be set whole; the marks do not change.
struct EdgeRegionEdit {
    PixelArea area;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
};
using EditStep =
    std::variant<MarkStroke, MarkRectangle, ClearAllMarks, InvertTheSelection, EdgeRegionEdit>;

// Paints one step into the marks (an inversion changes no mark).
void ReplayStep(const EditStep& step, MarkCanvas canvas);

class MarkHistory {
  public:
    static constexpr size_t kMaxSteps = 1000;
    static constexpr size_t kMaxStoredPoints = 4'000'000;

    struct Limits {
        size_t steps = kMaxSteps;
        size_t storedPoints = kMaxStoredPoints;
    };

    // Starts over for an image of width x height pixels, with `initialMarks` (empty for none)
    // as the marks before the first step.
    void Reset(int width, int height, std::vector<uint8_t> initialMarks = {});
    void SetLimits(Limits limits) { limits_ = limits; }

    // Adds a step after the current one; steps that were undone are dropped.
    void Record(EditStep step);
    // Adds a segment to the current step when it is a stroke of the same mark still being drawn
    // (see EndStroke); otherwise starts a new stroke step.
    void RecordStrokeSegment(uint8_t mark, const StrokeSegment& segment);
    // The stroke being drawn is finished: the next segment starts a new step.
    void EndStroke() { strokeOpen_ = false; }
    // Drops the stroke being drawn (the last step, still open); returns whether there was one.
    bool CancelOpenStroke();

    bool CanUndo() const { return applied_ > 0; }
    bool CanRedo() const { return applied_ < steps_.size(); }
    // Moves one step back or forward; returns the step passed over, or nullptr when there is
    // none.
    const EditStep* Undo();
    const EditStep* Redo();

    // The marks after the applied steps, written over all of `canvas`.
    void RebuildMarks(MarkCanvas canvas) const;
    // Whether the selection of the applied steps is inverted relative to the one computed from
    // their marks: an odd number of inversions since the last step that changed the marks.
    bool SelectionInverted() const;

    size_t StepCount() const { return steps_.size(); }

  private:
    void DropRedoSteps();
    void FoldOldestStep();
    size_t PointsOf(const EditStep& step) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> baseMarks_;  // empty: no mark
    bool baseInverted_ = false;
    std::vector<EditStep> steps_;
    size_t applied_ = 0;
    size_t storedPoints_ = 0;
    bool strokeOpen_ = false;
    Limits limits_;
};

}  // namespace document

#endif  // QUILLANE_DOCUMENT_MARK_HISTORY_H
