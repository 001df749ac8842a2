// The undo history of the marks: replaying steps rebuilds exactly the marks they made, an
// inversion flips the selection only until the marks change, and the history stays bounded.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "document/mark_history.h"

namespace document {
namespace {

constexpr int kWidth = 30;
constexpr int kHeight = 20;

// Painter paints each step straight into `marks` with ReplayStep and records it, so `marks` is
// what the history must reproduce. Rebuilt hands RebuildMarks a buffer pre-filled with 9, so the
// rebuild must write every pixel rather than rely on a blank start.
struct Painter {
    std::vector<uint8_t> marks = std::vector<uint8_t>(size_t(kWidth) * kHeight, kNoMark);
    MarkHistory history;

    Painter() { history.Reset(kWidth, kHeight); }
    void Do(const EditStep& step) {
        ReplayStep(step, {marks, kWidth, kHeight});
        history.Record(step);
    }
    std::vector<uint8_t> Rebuilt() const {
        std::vector<uint8_t> rebuilt(marks.size(), 9);
        history.RebuildMarks({rebuilt, kWidth, kHeight});
        return rebuilt;
    }
};

TEST(MarkHistory, UndoAndRedoRebuildTheMarksOfEveryStep) {
    const std::vector<EditStep> steps = {
        MarkStroke{kForegroundMark, {{{2, 2}, {20, 3}, 1}, {{20, 3}, {25, 15}, 2}}},
        MarkRectangle{kBackgroundMark, {0, 0}, {29, 1}},
        InvertTheSelection{},
        MarkStroke{kBackgroundMark, {{{5, 18}, {5, 10}, 0}}},
        ClearAllMarks{},
        MarkRectangle{kForegroundMark, {10, 10}, {12, 12}},
    };
    Painter painter;
    // after[0] is the blank marks before any step, so after[k] is the marks once k steps are done.
    std::vector<std::vector<uint8_t>> after{painter.marks};
    for (const EditStep& step : steps) {
        painter.Do(step);
        after.push_back(painter.marks);
    }
    // Each level is checked before its step is undone, so levels 6 down to 1 are compared and the
    // loop ends with all six steps undone.
    for (size_t done = steps.size(); done > 0; --done) {
        EXPECT_EQ(painter.Rebuilt(), after[done]) << done;
        ASSERT_NE(painter.history.Undo(), nullptr);
    }
    EXPECT_EQ(painter.Rebuilt(), after[0]);
    EXPECT_EQ(painter.history.Undo(), nullptr);
    for (size_t done = 1; done <= steps.size(); ++done) {
        ASSERT_NE(painter.history.Redo(), nullptr);
        EXPECT_EQ(painter.Rebuilt(), after[done]) << done;
    }
    EXPECT_EQ(painter.history.Redo(), nullptr);
}

TEST(MarkHistory, ANewStepAfterUndoDropsTheStepsUndone) {
    Painter painter;
    painter.Do(MarkRectangle{kForegroundMark, {1, 1}, {3, 3}});
    painter.Do(MarkRectangle{kBackgroundMark, {5, 5}, {7, 7}});
    // Undoing the background rectangle and then recording a new step drops the undone rectangle:
    // two steps remain, there is nothing to redo, and the rebuild shows no trace of the 5..7
    // block.
    painter.history.Undo();
    painter.history.Record(MarkRectangle{kBackgroundMark, {20, 5}, {22, 7}});
    EXPECT_FALSE(painter.history.CanRedo());
    EXPECT_EQ(painter.history.StepCount(), 2u);
    std::vector<uint8_t> expected(size_t(kWidth) * kHeight, kNoMark);
    FillMarkRectangle({expected, kWidth, kHeight}, {1, 1}, {3, 3}, kForegroundMark);
    FillMarkRectangle({expected, kWidth, kHeight}, {20, 5}, {22, 7}, kBackgroundMark);
    EXPECT_EQ(painter.Rebuilt(), expected);
}

TEST(MarkHistory, SegmentsOfOneStrokeAreOneStep) {
    MarkHistory history;
    history.Reset(kWidth, kHeight);
    // The second segment has the same mark and no EndStroke came between, so it joins the first
    // segment's step.
    history.RecordStrokeSegment(kForegroundMark, {{1, 1}, {5, 1}, 0});
    history.RecordStrokeSegment(kForegroundMark, {{5, 1}, {9, 1}, 0});
    EXPECT_EQ(history.StepCount(), 1u);
    // Another mark, or the same after the stroke ended, starts a new step.
    history.RecordStrokeSegment(kBackgroundMark, {{9, 1}, {9, 5}, 0});
    history.EndStroke();
    history.RecordStrokeSegment(kBackgroundMark, {{9, 5}, {9, 9}, 0});
    EXPECT_EQ(history.StepCount(), 3u);
}

TEST(MarkHistory, AnInversionHoldsUntilTheMarksChange) {
    MarkHistory history;
    history.Reset(kWidth, kHeight);
    const auto record = [&](const EditStep& step) { history.Record(step); };
    EXPECT_FALSE(history.SelectionInverted());
    record(MarkRectangle{kForegroundMark, {1, 1}, {2, 2}});
    record(InvertTheSelection{});
    EXPECT_TRUE(history.SelectionInverted());
    // Two inversions in a row cancel.
    record(InvertTheSelection{});
    EXPECT_FALSE(history.SelectionInverted());
    record(InvertTheSelection{});
    // The third inversion is cancelled here, not by another inversion, but because this rectangle
    // changes the marks.
    record(MarkRectangle{kBackgroundMark, {5, 5}, {6, 6}});
    EXPECT_FALSE(history.SelectionInverted());
    // With the rectangle undone, three inversions follow the first rectangle, an odd number, so
    // the selection reads inverted again.
    history.Undo();
    EXPECT_TRUE(history.SelectionInverted());
    // An edge brush's stroke changes no mark: the inversion holds across it, and it is no
    // inversion either.
    record(EdgeRegionEdit{{0, 0, 0, 0}, {0}, {1}});
    EXPECT_TRUE(history.SelectionInverted());
    record(InvertTheSelection{});
    record(EdgeRegionEdit{{0, 0, 0, 0}, {1}, {0}});
    EXPECT_FALSE(history.SelectionInverted());
    // Only the first rectangle remains: the background rectangle was undone and dropped when the
    // edge edit was recorded, and the later steps change no mark. The 7 fill shows the rebuild
    // writes every pixel.
    std::vector<uint8_t> marks(size_t(kWidth * kHeight), 7);
    history.RebuildMarks({marks, kWidth, kHeight});
    std::vector<uint8_t> expected(size_t(kWidth * kHeight), kNoMark);
    FillMarkRectangle({expected, kWidth, kHeight}, {1, 1}, {2, 2}, kForegroundMark);
    EXPECT_EQ(marks, expected);
}

TEST(MarkHistory, OldStepsFoldIntoTheBaseSoTheHistoryStaysBounded) {
    Painter painter;
    // Forty steps more than the bound, plus an inversion on every seventh rectangle, force old
    // steps to fold into the base.
    const size_t total = MarkHistory::kMaxSteps + 40;
    std::vector<std::vector<uint8_t>> after{painter.marks};
    for (size_t i = 0; i < total; ++i) {
        const int x = int(i % kWidth), y = int(i / kWidth % kHeight);
        painter.Do(MarkRectangle{uint8_t(1 + i % 2), {x, y}, {x + 1, y}});
        if (i % 7 == 3) painter.Do(InvertTheSelection{});
        // An inversion leaves the marks as they were, so one entry per rectangle covers every
        // reachable state.
        after.push_back(painter.marks);
    }
    EXPECT_LE(painter.history.StepCount(), MarkHistory::kMaxSteps);
    EXPECT_EQ(painter.Rebuilt(), painter.marks);
    // Every step still held can be undone to its exact marks; the oldest ones are gone.
    size_t undone = 0;
    while (painter.history.CanUndo()) {
        painter.history.Undo();
        ++undone;
    }
    // Folded steps cannot be undone, so exactly the held steps come off.
    EXPECT_EQ(undone, painter.history.StepCount());
    const std::vector<uint8_t> oldest = painter.Rebuilt();
    // The base has absorbed at least forty rectangles, so the earliest state still reachable is no
    // longer blank, yet it must be one of the states the painter passed through.
    EXPECT_NE(oldest, after[0]);
    bool seen = false;
    for (const auto& marks : after)
        seen = seen || marks == oldest;
    EXPECT_TRUE(seen);
}

TEST(MarkHistory, LongStrokesCountTowardsTheBound) {
    MarkHistory history;
    history.Reset(kWidth, kHeight);
    history.SetLimits({.steps = 100, .storedPoints = 1000});
    // Each stroke has 501 segments, over half of the 1000 allowed, so any two strokes together
    // exceed the bound.
    const size_t segments = 501;
    for (int stroke = 0; stroke < 3; ++stroke) {
        MarkStroke step{kForegroundMark, {}};
        step.segments.assign(segments, {{stroke, 0}, {stroke, 5}, 0});
        history.Record(std::move(step));
    }
    // Three strokes of over half the bound each: only the newest fits beside nothing else.
    EXPECT_EQ(history.StepCount(), 1u);
    // The two older strokes are folded into the base, not lost: row 3 of every stroke's column
    // still holds its mark.
    std::vector<uint8_t> rebuilt(size_t(kWidth) * kHeight, 9);
    history.RebuildMarks({rebuilt, kWidth, kHeight});
    for (int stroke = 0; stroke < 3; ++stroke)
        EXPECT_EQ(rebuilt[size_t(3) * kWidth + size_t(stroke)], kForegroundMark) << stroke;
}

// Whatever the steps and however few the history keeps, undoing any number of them gives the
// marks and the inversion of the steps before: the marks replayed from nothing, the inversion an
// odd number of inversions since the last step that changed the marks. Every sequence of up to
// six steps of four kinds, under limits that fold all but one, two or three steps.
TEST(MarkHistory, UndoAfterAnySequenceRestoresThatSequencesState) {
    const std::vector<EditStep> kinds = {
        MarkRectangle{kForegroundMark, {1, 1}, {8, 6}},
        MarkRectangle{kBackgroundMark, {5, 4}, {20, 12}},
        ClearAllMarks{},
        InvertTheSelection{},
    };
    // The reference marks are replayed from blank over the first `count` steps, without any
    // history.
    const auto expectedMarks = [](const std::vector<EditStep>& steps, size_t count) {
        std::vector<uint8_t> marks(size_t(kWidth) * kHeight, kNoMark);
        for (size_t i = 0; i < count; ++i)
            ReplayStep(steps[i], {marks, kWidth, kHeight});
        return marks;
    };
    // Only the run of inversions at the end counts. For example, rectangle then three inversions
    // gives 3 at count 4, so inverted, and 2 at count 3, so not.
    const auto expectedInverted = [](const std::vector<EditStep>& steps, size_t count) {
        size_t inversions = 0;
        for (size_t i = count; i > 0 && std::holds_alternative<InvertTheSelection>(steps[i - 1]);
             --i)
            ++inversions;
        return inversions % 2 == 1;
    };
    constexpr size_t kLongest = 6;
    for (size_t keep = 1; keep <= 3; ++keep) {
        for (size_t length = 1; length <= kLongest; ++length) {
            // That gives 4^length sequences, up to 4096 at length 6.
            size_t sequences = 1;
            for (size_t i = 0; i < length; ++i)
                sequences *= kinds.size();
            for (size_t code = 0; code < sequences; ++code) {
                std::vector<EditStep> steps;
                // `code` is read as base-4 digits, least significant first. For example, length 2
                // with code 6 gives kinds[2] (ClearAllMarks) and then kinds[1] (the background
                // rectangle).
                for (size_t i = 0, rest = code; i < length; ++i, rest /= kinds.size())
                    steps.push_back(kinds[rest % kinds.size()]);
                MarkHistory history;
                history.Reset(kWidth, kHeight);
                history.SetLimits({.steps = keep, .storedPoints = MarkHistory::kMaxStoredPoints});
                for (const EditStep& step : steps)
                    history.Record(step);
                // These are the steps folded into the base. With keep 1 and length 6, at least
                // five are folded, and undo can reach no earlier than that level.
                const size_t folded = length - history.StepCount();
                // Each level from the full sequence down to the folded one is compared, then
                // undone. The break stops exactly at the base, where CanUndo must then be false.
                for (size_t applied = length;; --applied) {
                    SCOPED_TRACE("keep " + std::to_string(keep) + ", sequence " +
                                 std::to_string(code) + " of " + std::to_string(length) +
                                 ", applied " + std::to_string(applied));
                    std::vector<uint8_t> rebuilt(size_t(kWidth) * kHeight, 9);
                    history.RebuildMarks({rebuilt, kWidth, kHeight});
                    ASSERT_EQ(rebuilt, expectedMarks(steps, applied));
                    ASSERT_EQ(history.SelectionInverted(), expectedInverted(steps, applied));
                    if (applied == folded) break;
                    ASSERT_NE(history.Undo(), nullptr);
                }
                EXPECT_FALSE(history.CanUndo());
            }
        }
    }
}

}  // namespace
}  // namespace document
