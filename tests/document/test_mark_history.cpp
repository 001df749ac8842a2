// The undo history of the marks: replaying steps rebuilds exactly the marks they made, an
// inversion flips the selection only until the marks change, and the history stays bounded.
#include <gtest/gtest.h>

#include <vector>

#include "document/mark_history.h"

namespace document {
namespace {

constexpr int kWidth = 30;
constexpr int kHeight = 20;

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
    std::vector<std::vector<uint8_t>> after{painter.marks};
    for (const EditStep& step : steps) {
        painter.Do(step);
        after.push_back(painter.marks);
    }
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
    record(InvertTheSelection{});
    EXPECT_FALSE(history.SelectionInverted());
    record(InvertTheSelection{});
    record(MarkRectangle{kBackgroundMark, {5, 5}, {6, 6}});
    EXPECT_FALSE(history.SelectionInverted());
    history.Undo();
    EXPECT_TRUE(history.SelectionInverted());
}

TEST(MarkHistory, OldStepsFoldIntoTheBaseSoTheHistoryStaysBounded) {
    Painter painter;
    const size_t total = MarkHistory::kMaxSteps + 40;
    std::vector<std::vector<uint8_t>> after{painter.marks};
    for (size_t i = 0; i < total; ++i) {
        const int x = int(i % kWidth), y = int(i / kWidth % kHeight);
        painter.Do(MarkRectangle{uint8_t(1 + i % 2), {x, y}, {x + 1, y}});
        if (i % 7 == 3) painter.Do(InvertTheSelection{});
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
    EXPECT_EQ(undone, painter.history.StepCount());
    const std::vector<uint8_t> oldest = painter.Rebuilt();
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
    const size_t segments = 501;
    for (int stroke = 0; stroke < 3; ++stroke) {
        MarkStroke step{kForegroundMark, {}};
        step.segments.assign(segments, {{stroke, 0}, {stroke, 5}, 0});
        history.Record(std::move(step));
    }
    // Three strokes of over half the bound each: only the newest fits beside nothing else.
    EXPECT_EQ(history.StepCount(), 1u);
    std::vector<uint8_t> rebuilt(size_t(kWidth) * kHeight, 9);
    history.RebuildMarks({rebuilt, kWidth, kHeight});
    for (int stroke = 0; stroke < 3; ++stroke)
        EXPECT_EQ(rebuilt[size_t(3) * kWidth + size_t(stroke)], kForegroundMark) << stroke;
}

}  // namespace
}  // namespace document
