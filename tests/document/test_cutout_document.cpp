// The cut-out document without any window: the same marks give the engine's own selection and
// outlines, the window's effect frame and the tool's effect pictures give the same pixels, undo
// restores the selection of the restored marks, stale and failed computations never show.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "document/cutout_document.h"
#include "document_test_images.h"

namespace document {
namespace {

using document_testing::AskEngineDirectly;
using document_testing::EllipseBitmap;

constexpr int kWidth = 96;
constexpr int kHeight = 72;

// One user action on the document.
struct Stroke {
    ImagePoint from, to;
    int halfWidth;
    uint8_t mark;
};
struct Rectangle {
    ImagePoint a, b;
    uint8_t mark;
};
using Action = std::variant<Stroke, Rectangle>;

void Perform(CutoutDocument& cutout, const Action& action) {
    if (const auto* stroke = std::get_if<Stroke>(&action)) {
        cutout.AddStrokeSegment(stroke->from, stroke->to, stroke->halfWidth, stroke->mark);
        cutout.EndStroke();
    } else {
        const auto& rect = std::get<Rectangle>(action);
        cutout.AddRectangle(rect.a, rect.b, rect.mark);
    }
}

const Stroke kInside{{40, 36}, {56, 36}, 1, kForegroundMark};
const Stroke kAbove{{5, 5}, {90, 6}, 2, kBackgroundMark};
const Rectangle kCorner{{0, 60}, {15, 71}, kBackgroundMark};
const Rectangle kCentre{{44, 30}, {52, 42}, kForegroundMark};

class CutoutDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cutout_.Open(image_);
        ASSERT_TRUE(cutout_.PreSegmentNow());
    }
    const imaging::Bitmap image_ = EllipseBitmap(kWidth, kHeight);
    CutoutDocument cutout_;
};

TEST_F(CutoutDocumentTest, SelectionAndOutlinesAreTheEnginesForTheSameMarks) {
    const std::vector<std::vector<Action>> sequences = {
        {kInside},
        {kInside, kAbove},
        {kCentre, kCorner},
        {kAbove, kInside, kCorner, Stroke{{48, 20}, {48, 50}, 0, kBackgroundMark}},
        {kAbove},
    };
    // The engine's own selection: a region holding both kinds of marks taken whole, as the
    // region cut labels it (test_selection_rules.cpp checks what the default makes of it).
    cutout_.SetSplitMixedRegions(false);
    for (size_t s = 0; s < sequences.size(); ++s) {
        cutout_.ClearMarks();
        for (const Action& action : sequences[s])
            Perform(cutout_, action);
        for (const EngineTask task : {EngineTask::OutlinesOnly, EngineTask::Select}) {
            const bool outlinesOnly = task == EngineTask::OutlinesOnly;
            EngineOutcome outcome;
            const Accepted accepted = cutout_.ComputeNow(task, &outcome);
            EXPECT_EQ(accepted, outlinesOnly ? Accepted::Outlines : Accepted::Selection) << s;
            const auto direct = AskEngineDirectly(image_, cutout_.Marks(), outlinesOnly);
            EXPECT_EQ(outcome.drawnPixels, direct.pixels) << s;
            EXPECT_EQ(cutout_.Selection(), direct.selection) << s;
        }
        EXPECT_FALSE(cutout_.MarksChanged());
    }
    // The ellipse is found from strokes inside and above it.
    cutout_.ClearMarks();
    Perform(cutout_, kInside);
    Perform(cutout_, kAbove);
    cutout_.ComputeNow(EngineTask::Select);
    EXPECT_EQ(cutout_.Selection()[size_t(36) * kWidth + 48], 1);
    EXPECT_EQ(cutout_.Selection()[size_t(70) * kWidth + 2], 0);
}

// The window hands every outcome's buffers back for the next job to draw into: a job must write
// them whole, whatever an earlier job left there, and buffers of another image's size are not
// used.
TEST_F(CutoutDocumentTest, JobsDrawIntoRecycledBuffersAsIntoFreshOnes) {
    // Another size, whose last stretch of pixels is a partial one, and another image of this size.
    CutoutDocument larger, twin;
    larger.Open(EllipseBitmap(kWidth + 7, kHeight, 7));
    twin.Open(EllipseBitmap(kWidth, kHeight, 99));
    const std::vector<std::vector<Action>> sequences = {
        {kInside, kAbove},
        {kCentre, kCorner},
        {kAbove},
        {kInside, kAbove, kCorner},
        // A lone mark on the first pixel of a stretch of 64 (row 10, column 64), then gone.
        {kInside, Rectangle{{64, 10}, {64, 10}, kBackgroundMark}},
        {kInside}};
    const uint8_t* recycledPixels = nullptr;
    for (size_t s = 0; s < sequences.size(); ++s) {
        cutout_.ClearMarks();
        for (const Action& action : sequences[s])
            Perform(cutout_, action);
        for (const EngineTask task :
             {EngineTask::Select, EngineTask::OutlinesOnly, EngineTask::Preview}) {
            EngineOutcome outcome = RunEngineJob(
                task == EngineTask::Preview ? cutout_.PreviewJob() : cutout_.SelectionJob(task));
            ASSERT_EQ(outcome.status, EngineStatus::Done);
            if (recycledPixels != nullptr) {
                EXPECT_EQ(outcome.drawnPixels.data(), recycledPixels);
            }
            const bool outlinesOnly = task == EngineTask::OutlinesOnly;
            const auto direct = AskEngineDirectly(image_, cutout_.Marks(), outlinesOnly);
            EXPECT_EQ(outcome.drawnPixels, direct.pixels) << s;
            if (!outlinesOnly) {
                EXPECT_EQ(outcome.selection, direct.selection) << s;
            }
            recycledPixels = outcome.drawnPixels.data();
            RecycleOutcome(std::move(outcome));
        }
        // Made ahead for the image, in the buffers handed back (elsewhere the next marks' job
        // finds the last marks' outlines there).
        if (s == 1) PrepareOutcomeBuffers(cutout_.SelectionJob(EngineTask::Select).image);
        if (s == 2) {
            // Other images' jobs in between: the buffers drawn for one image are never taken for
            // another's copy, whatever its size. On the larger image, marks reaching into the
            // last stretch, then others.
            const std::vector<std::pair<CutoutDocument*, std::vector<Action>>> others = {
                {&larger, {Stroke{{60, 71}, {102, 71}, 1, kBackgroundMark}, kInside}},
                {&larger, {kAbove}},
                {&twin, {kInside, kAbove}}};
            for (const auto& [other, actions] : others) {
                other->ClearMarks();
                for (const Action& action : actions)
                    Perform(*other, action);
                EngineOutcome outcome = RunEngineJob(other->SelectionJob(EngineTask::Select));
                ASSERT_EQ(outcome.status, EngineStatus::Done);
                const auto direct = AskEngineDirectly(other->Image(), other->Marks(), false);
                EXPECT_EQ(outcome.drawnPixels, direct.pixels);
                EXPECT_EQ(outcome.selection, direct.selection);
                recycledPixels = outcome.drawnPixels.data();  // the twin's is taken next
                RecycleOutcome(std::move(outcome));
            }
        }
    }
}

TEST_F(CutoutDocumentTest, ShowingAnOutcomeReportsItsChangedPixelsInBandsOfRows) {
    Perform(cutout_, kInside);
    EngineOutcome outcome;
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select, &outcome), Accepted::Selection);
    imaging::ImageModel view;
    view.SetMaskDepthTo8Bits();
    view.LoadIntoCurrentLayer(image_);
    EXPECT_FALSE(cutout_.ShowOutcome(view, outcome).empty());  // the outlines
    EXPECT_TRUE(cutout_.ShowOutcome(view, outcome).empty());

    // Rows 4 and 10 lie close enough to share a band; row 60 is far below them.
    const auto change = [&](int x, int y) {
        outcome.drawnPixels[3 * (size_t(y) * kWidth + size_t(x)) + 1] ^= 0x5a;
    };
    change(10, 4);
    change(80, 10);
    change(30, 60);
    EXPECT_EQ(cutout_.ShowOutcome(view, outcome),
              (std::vector<PixelArea>{{10, 4, 80, 10}, {30, 60, 30, 60}}));
    EXPECT_EQ(view.CurrentBitmap().Bytes(), outcome.drawnPixels);
}

TEST_F(CutoutDocumentTest, WindowFrameAndToolPictureGiveTheSamePixels) {
    Perform(cutout_, kInside);
    Perform(cutout_, kAbove);
    EngineOutcome outcome;
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select, &outcome), Accepted::Selection);
    const std::vector<BackgroundEffect> effects = {FillEffect{140, 3.0, {10, 200, 30}},
                                                   BlurEffect{2.5}, RemoveEffect{2.0}};
    for (const BackgroundEffect& effect : effects) {
        // The window: the image shown with its outlines and the computed mask, then the frame.
        imaging::ImageModel view;
        view.SetMaskDepthTo8Bits();
        view.LoadIntoCurrentLayer(image_);
        cutout_.ShowOutcome(view, outcome);
        ASSERT_NE(view.CurrentBitmap().Bytes(), image_.Bytes());  // the outlines are drawn
        cutout_.RunBackgroundEffect(view, effect);
        const imaging::Bitmap picture = cutout_.EffectPicture(effect);
        EXPECT_EQ(view.CurrentBitmap(), picture) << effect.index();
        EXPECT_NE(picture, image_) << effect.index();
        // The selection afterwards is the one before.
        EXPECT_EQ(view.Mask().Data()[size_t(36) * kWidth + 48], 255);
    }
}

TEST_F(CutoutDocumentTest, UndoGivesTheSelectionOfTheRestoredMarks) {
    Perform(cutout_, kInside);
    cutout_.ComputeNow(EngineTask::Select);
    const std::vector<uint8_t> marksOfFirst = cutout_.Marks();
    const std::vector<uint8_t> selectionOfFirst = cutout_.Selection();
    Perform(cutout_, kAbove);
    cutout_.ComputeNow(EngineTask::Select);
    const std::vector<uint8_t> selectionOfBoth = cutout_.Selection();
    ASSERT_NE(selectionOfFirst, selectionOfBoth);
    cutout_.RecordInversion();

    EXPECT_EQ(cutout_.Undo(), AfterHistoryMove::InvertSelection);
    EXPECT_FALSE(cutout_.SelectionInverted());
    EXPECT_EQ(cutout_.Undo(), AfterHistoryMove::Recompute);
    EXPECT_EQ(cutout_.Marks(), marksOfFirst);
    EXPECT_TRUE(cutout_.MarksChanged());
    cutout_.ComputeNow(EngineTask::Select);
    EXPECT_EQ(cutout_.Selection(), selectionOfFirst);

    EXPECT_EQ(cutout_.Undo(), AfterHistoryMove::ClearSelection);
    EXPECT_EQ(CountMarks(cutout_.Marks()).foreground, 0u);
    EXPECT_EQ(cutout_.SelectionCoverage(), Coverage::None);
    EXPECT_EQ(cutout_.Undo(), AfterHistoryMove::Nothing);

    EXPECT_EQ(cutout_.Redo(), AfterHistoryMove::Recompute);
    EXPECT_EQ(cutout_.Redo(), AfterHistoryMove::Recompute);
    cutout_.ComputeNow(EngineTask::Select);
    EXPECT_EQ(cutout_.Selection(), selectionOfBoth);
    EXPECT_EQ(cutout_.Redo(), AfterHistoryMove::InvertSelection);
    EXPECT_TRUE(cutout_.SelectionInverted());
    EXPECT_EQ(cutout_.Redo(), AfterHistoryMove::Nothing);
}

TEST_F(CutoutDocumentTest, OutcomesOfOlderMarksOrAnotherImageAreStale) {
    Perform(cutout_, kInside);
    Perform(cutout_, kAbove);
    const EngineJob job = cutout_.SelectionJob(EngineTask::Select);
    EXPECT_FALSE(cutout_.MarksChanged());
    // The user goes on marking while the job runs.
    Perform(cutout_, kCorner);
    const EngineOutcome outcome = RunEngineJob(job);
    EXPECT_EQ(cutout_.Accept(outcome), Accepted::Stale);
    EXPECT_EQ(cutout_.SelectionCoverage(), Coverage::None);
    EXPECT_TRUE(cutout_.MarksChanged());

    CutoutDocument other;
    other.Open(EllipseBitmap(kWidth, kHeight, 99));
    EngineOutcome foreign = RunEngineJob(cutout_.SelectionJob(EngineTask::Select));
    EXPECT_EQ(other.Accept(foreign), Accepted::Stale);
    // Reopening makes a new image: the outcome of the old one is stale too.
    cutout_.Open(image_);
    EXPECT_EQ(cutout_.Accept(foreign), Accepted::Stale);
}

// Whatever changes the marks while a job runs, the job's outcome is of older marks: it never
// becomes the selection (after a reset, the old selection would come back).
TEST_F(CutoutDocumentTest, EveryChangeOfTheMarksWhileAJobRunsMakesItsOutcomeStale) {
    const struct {
        const char* name;
        std::function<void(CutoutDocument&)> edit;
    } edits[] = {
        {"stroke", [](CutoutDocument& cutout) { Perform(cutout, kAbove); }},
        {"rectangle", [](CutoutDocument& cutout) { Perform(cutout, kCorner); }},
        {"reset", [](CutoutDocument& cutout) { cutout.ClearMarks(); }},
        {"undo", [](CutoutDocument& cutout) { cutout.Undo(); }},
        {"undo, redo",
         [](CutoutDocument& cutout) {
             cutout.Undo();
             cutout.Redo();
         }},
        {"the same marks set again",
         [](CutoutDocument& cutout) {
             const std::vector<uint8_t> marks = cutout.Marks();
             cutout.SetMarks(marks);
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        CutoutDocument cutout;
        cutout.Open(image_);
        ASSERT_TRUE(cutout.PreSegmentNow());
        Perform(cutout, kInside);
        Perform(cutout, kCentre);
        const EngineJob job = cutout.SelectionJob(EngineTask::Select);
        const uint64_t version = cutout.MarksVersion();
        e.edit(cutout);
        EXPECT_NE(cutout.MarksVersion(), version);
        EXPECT_EQ(cutout.Accept(RunEngineJob(job)), Accepted::Stale);
        EXPECT_EQ(cutout.SelectionCoverage(), Coverage::None);
    }
}

TEST_F(CutoutDocumentTest, APreviewIsShownButNeverKept) {
    Perform(cutout_, kAbove);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    const std::vector<uint8_t> selectionBefore = cutout_.Selection();
    imaging::ImageModel view;
    view.SetMaskDepthTo8Bits();
    view.LoadIntoCurrentLayer(image_);
    cutout_.ShowSelection(view);
    const std::vector<uint8_t> maskBefore(view.Mask().Data(),
                                          view.Mask().Data() + view.Mask().Width() * kHeight);

    // A stroke under way: its preview is of the marks so far, shown even though the stroke has
    // gone on since, and leaves the document's selection and the pending computation alone.
    cutout_.AddStrokeSegment(kInside.from, kInside.to, kInside.halfWidth, kInside.mark);
    const EngineOutcome preview = RunEngineJob(cutout_.PreviewJob());
    cutout_.AddStrokeSegment(kInside.to, {60, 40}, kInside.halfWidth, kInside.mark);
    ASSERT_EQ(cutout_.Accept(preview), Accepted::Preview);
    EXPECT_EQ(cutout_.Selection(), selectionBefore);
    EXPECT_TRUE(cutout_.MarksChanged());
    const imaging::Bitmap pixelsDuringStroke = view.CurrentBitmap();
    cutout_.ShowPreview(view, preview);
    EXPECT_EQ(view.CurrentBitmap(), pixelsDuringStroke);  // the painted stroke stays
    EXPECT_EQ(view.Mask().Data()[size_t(36) * kWidth + 48], 255);
    EXPECT_EQ(std::vector<uint8_t>(view.Mask().Data(),
                                   view.Mask().Data() + view.Mask().Width() * kHeight),
              SelectionMaskValues(preview.selection));

    // Taken back, the document's own selection shows again; ended, the stroke is computed.
    cutout_.ShowSelection(view);
    EXPECT_EQ(std::vector<uint8_t>(view.Mask().Data(),
                                   view.Mask().Data() + view.Mask().Width() * kHeight),
              maskBefore);
    cutout_.EndStroke();
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    EXPECT_EQ(cutout_.Selection(), AskEngineDirectly(image_, cutout_.Marks(), false).selection);

    // A preview of another image shows nothing.
    CutoutDocument other;
    other.Open(EllipseBitmap(kWidth, kHeight, 99));
    EXPECT_EQ(other.Accept(preview), Accepted::Stale);
}

TEST_F(CutoutDocumentTest, DocumentsTakeTurnsWithTheOneEngine) {
    CutoutDocument second;
    const imaging::Bitmap otherImage = EllipseBitmap(kHeight, kWidth, 3);  // another size
    second.Open(otherImage);
    Perform(cutout_, kInside);
    Perform(cutout_, kAbove);
    Perform(second, Stroke{{36, 48}, {36, 50}, 1, kForegroundMark});
    Perform(second, Rectangle{{0, 0}, {71, 3}, kBackgroundMark});
    for (int round = 0; round < 2; ++round) {
        // Each computation pre-segments its own image again when the engine holds the other.
        ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
        EXPECT_EQ(cutout_.Selection(), AskEngineDirectly(image_, cutout_.Marks(), false).selection);
        second.SetMarksChanged(true);
        ASSERT_EQ(second.ComputeNow(EngineTask::Select), Accepted::Selection);
        EXPECT_EQ(second.Selection(),
                  AskEngineDirectly(otherImage, second.Marks(), false).selection);
        EXPECT_TRUE(EngineHoldsImage(second.Id()));
        EXPECT_FALSE(EngineHoldsImage(cutout_.Id()));
    }
}

// Virtual memory this process has mapped, in bytes.
size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// When memory runs out inside the engine's selection computation, the engine leaves an all-0
// selection that looks like a result; the document must report it and keep its selection.
TEST(CutoutDocumentMemory, EngineOutOfMemoryInTheSelectionIsReportedNotShown) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps far more than an address space limit allows";
#endif
    // Noise makes many small regions, so the graph cut needs much more than the two maps the
    // document allocates for the outcome.
    const mirrask::testing::Picture noise = mirrask::testing::Noise(1200, 1000, 5);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        imaging::Bitmap image(noise.width, noise.height);
        std::copy(noise.pixels.begin(), noise.pixels.end(), image.Data());
        CutoutDocument cutout;
        cutout.Open(image);
        if (!cutout.PreSegmentNow()) _exit(10);
        cutout.AddRectangle({0, 100}, {1199, 140}, kForegroundMark);
        cutout.AddRectangle({0, 800}, {1199, 840}, kBackgroundMark);
        const std::vector<uint8_t> before = cutout.Selection();
        // Room for the job's copy of the marks, the outcome's drawn pixels and selection, and
        // little more: the engine's own work for the cut cannot get its memory.
        const size_t room = 5 * cutout.PixelCount() + (1u << 20);
        const rlimit limit{MappedBytes() + room, MappedBytes() + room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        const Accepted accepted = cutout.ComputeNow(EngineTask::Select);
        if (accepted != Accepted::OutOfMemory) _exit(12);
        if (cutout.Selection() != before || !cutout.MarksChanged()) _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 pre-segmentation failed, 11 no limit, 12 the failure "
                                         "was taken for a result, 13 the selection changed";
}

}  // namespace
}  // namespace document
