// The provisional selection: the region cut's energy solved over groups of regions. Ungrouped it
// must be the engine's own cut; grouped it must stay close to it, keep every mark and follow the
// regions; and the document must show it only while it is the newest answer for the marks.
#include "document/provisional_cut.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "document/cutout_document.h"
#include "document/marks.h"
#include "document_test_images.h"
#include "presegmentation.h"
#include "synthetic_images.h"

namespace document {
namespace {

using mirrask::testing::Picture;
using mirrask::testing::Shape;

// Keeps the partition and the cut from one pre-segmentation together, so Select is given the
// regionMap whose region numbers match the tables the cut was built from.
struct ProvisionalFixture {
    mirrask::RegionPartition regions;
    std::unique_ptr<ProvisionalCut> cut;
};

// Builds the cut inside PreSegment's callback from the region tables it passes. If the callback
// never runs the cut stays null, which the tests catch with ASSERT_NE. If PreSegment returns no
// partition, the regions keep their default value.
ProvisionalFixture MakeCut(const Picture& picture, int32_t groupTarget) {
    ProvisionalFixture made;
    std::optional<mirrask::RegionPartition> regions =
        mirrask::PreSegment(picture.pixels.data(), picture.width, picture.height,
                            [&](const mirrask::RegionTablesView& tables) {
                                // The pixel count is widened to int64_t before multiplying, so
                                // width times height cannot overflow int.
                                made.cut = std::make_unique<ProvisionalCut>(
                                    tables, int64_t(picture.width) * picture.height, groupTarget);
                            });
    if (regions) made.regions = std::move(*regions);
    return made;
}

// Copies the picture's bytes into a new bitmap of the same size for the calls that take a Bitmap;
// the copy assumes the bitmap's buffer holds at least as many bytes as picture.pixels.
imaging::Bitmap BitmapOf(const Picture& picture) {
    imaging::Bitmap bitmap(picture.width, picture.height);
    std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.Data());
    return bitmap;
}

// What the marks ask for.
enum class MarkSet { ObjectAndFrame, ObjectOnly, FrameOnly, None, FrameWithObjectDotOnIt };

// Writes the requested marks into an otherwise unmarked, picture-sized vector: the object mark is
// a row through the centre, and the frame is an L of background marks near the top and left edges.
std::vector<uint8_t> MakeMarks(const Picture& picture, MarkSet set) {
    const int w = picture.width, h = picture.height;
    std::vector<uint8_t> marks(picture.PixelCount(), kNoMark);
    const bool object = set == MarkSet::ObjectAndFrame || set == MarkSet::ObjectOnly ||
                        set == MarkSet::FrameWithObjectDotOnIt;
    const bool frame = set == MarkSet::ObjectAndFrame || set == MarkSet::FrameOnly ||
                       set == MarkSet::FrameWithObjectDotOnIt;
    if (object) {
        // A centred run of 2*(w/10)+1 pixels on row h/2; for 96 x 72 it covers x 39 to 57 on row
        // 36.
        for (int x = w / 2 - w / 10; x <= w / 2 + w / 10; ++x)
            marks[size_t(h / 2) * w + x] = kForegroundMark;
    }
    // Row 3 from x 2 to w-3 and column 3 from y 3 to h-4, both kept a few pixels off the border.
    if (frame) {
        for (int x = 2; x < w - 2; ++x)
            marks[size_t(3) * w + x] = kBackgroundMark;
        for (int y = 3; y < h - 3; ++y)
            marks[size_t(y) * w + 3] = kBackgroundMark;
    }
    // A foreground dot on the background stroke: a region with both kinds of marks.
    if (set == MarkSet::FrameWithObjectDotOnIt) marks[size_t(3) * w + w / 3] = kForegroundMark;
    return marks;
}

struct PictureCase {
    const char* name;
    Picture picture;
};

// Three pictures, two objects on a background and one of noise, each named for the failure
// messages.
std::vector<PictureCase> Pictures() {
    return {
        {"ellipse", mirrask::testing::ObjectOnBackground(96, 72, 7, 6)},
        {"noisy rectangle", mirrask::testing::ObjectOnBackground(80, 60, 3, 24, Shape::Rectangle)},
        {"noise", mirrask::testing::Noise(40, 30, 5)},
    };
}

constexpr MarkSet kMarkSets[] = {MarkSet::ObjectAndFrame, MarkSet::ObjectOnly, MarkSet::FrameOnly,
                                 MarkSet::None, MarkSet::FrameWithObjectDotOnIt};

// both counts pixels nonzero in both masks and either those nonzero in at least one; {1,1,0}
// against {1,0,0} gives 1/2, and two all-zero masks count as equal with 1.0.
double IntersectionOverUnion(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t both = 0, either = 0;
    for (size_t p = 0; p < a.size(); ++p) {
        both += a[p] != 0 && b[p] != 0;
        either += a[p] != 0 || b[p] != 0;
    }
    return either == 0 ? 1.0 : double(both) / double(either);
}

TEST(ProvisionalCutTest, UngroupedItIsTheEnginesCut) {
    for (const PictureCase& c : Pictures()) {
        // With INT32_MAX as the group target the test expects one group per region, and then every
        // mark set's selection to equal the engine's exactly.
        const ProvisionalFixture made = MakeCut(c.picture, INT32_MAX);
        ASSERT_NE(made.cut, nullptr) << c.name;
        EXPECT_EQ(made.cut->GroupCount(), made.cut->RegionCount()) << c.name;
        const imaging::Bitmap bitmap = BitmapOf(c.picture);
        for (MarkSet set : kMarkSets) {
            const std::vector<uint8_t> marks = MakeMarks(c.picture, set);
            const auto exact = document_testing::AskEngineDirectly(bitmap, marks, false);
            EXPECT_EQ(made.cut->Select(marks, made.regions.regionMap), exact.selection)
                << c.name << ", marks " << int(set);
        }
    }
}

TEST(ProvisionalCutTest, GroupedItStaysCloseKeepsTheMarksAndFollowsTheRegions) {
    const Picture pictures[] = {
        mirrask::testing::ObjectOnBackground(160, 120, 7, 6),
        mirrask::testing::ObjectOnBackground(150, 110, 11, 20, Shape::Rectangle),
    };
    for (const Picture& picture : pictures) {
        // A target of 40 on these larger pictures; the assertions below require at least one
        // grouping level and fewer than a quarter as many groups as regions.
        const ProvisionalFixture made = MakeCut(picture, 40);
        ASSERT_NE(made.cut, nullptr);
        // Grouping must really have taken place, or this test shows nothing.
        ASSERT_GT(made.cut->Levels(), 0);
        ASSERT_LT(made.cut->GroupCount() * 4, made.cut->RegionCount());
        const imaging::Bitmap bitmap = BitmapOf(picture);
        for (MarkSet set : {MarkSet::ObjectAndFrame, MarkSet::FrameWithObjectDotOnIt}) {
            const std::vector<uint8_t> marks = MakeMarks(picture, set);
            const std::vector<uint8_t> provisional =
                made.cut->Select(marks, made.regions.regionMap);
            const auto exact = document_testing::AskEngineDirectly(bitmap, marks, false);
            // Grouping may move the border, so only an overlap of at least 0.97 with the exact cut
            // is required.
            EXPECT_GE(IntersectionOverUnion(provisional, exact.selection), 0.97) << int(set);
            // Unmarked pixels of one region share one side: the border runs between regions.
            std::vector<int> sideOfRegion(size_t(made.regions.regionCount), -1);
            for (size_t p = 0; p < marks.size(); ++p) {
                if (marks[p] == kForegroundMark) {
                    ASSERT_EQ(provisional[p], 1) << p;
                }
                if (marks[p] == kBackgroundMark) {
                    ASSERT_EQ(provisional[p], 0) << p;
                }
                if (marks[p] != kNoMark) continue;
                int& side = sideOfRegion[size_t(made.regions.regionMap[p])];
                if (side < 0) side = provisional[p];
                ASSERT_EQ(side, provisional[p]) << "region " << made.regions.regionMap[p];
            }
        }
    }
}

// ---- The document: which provisional outcomes are shown ----

class ProvisionalDocumentTest : public ::testing::Test {
  public:
    void SetUp() override {
        document_.Open(document_testing::EllipseBitmap(64, 48));
        ASSERT_TRUE(document_.PreSegmentNow());
    }
    // One straight segment of width 1, ended at once, so each call is a complete stroke.
    void Stroke(ImagePoint from, ImagePoint to, uint8_t mark) {
        document_.AddStrokeSegment(from, to, 1, mark);
        document_.EndStroke();
    }
    EngineOutcome Run(const EngineJob& job) { return RunEngineJob(job); }

    CutoutDocument document_;
};

TEST_F(ProvisionalDocumentTest, OnlyTheNewestAnswerForTheMarksIsShown) {
    Stroke({20, 24}, {40, 24}, kForegroundMark);
    Stroke({2, 2}, {60, 2}, kBackgroundMark);
    // Taken before any provisional outcome, to show that accepting one leaves the document's
    // selection alone.
    const std::vector<uint8_t> before = document_.Selection();

    // Of the current marks, before their exact selection: shown, never the document's.
    const EngineOutcome current = Run(document_.ProvisionalJob());
    ASSERT_EQ(current.status, EngineStatus::Done);
    EXPECT_EQ(document_.Accept(current), Accepted::Provisional);
    EXPECT_EQ(document_.Selection(), before);
    // The marks still wait for their exact selection after a provisional outcome has been shown.
    EXPECT_TRUE(document_.MarksChanged());

    struct Case {
        const char* what;
        std::function<EngineOutcome(ProvisionalDocumentTest&)> make;
    };
    // Each case makes a provisional outcome and then changes the document so that outcome is no
    // longer the newest answer for its marks.
    const Case stale[] = {
        {"marks changed since",
         [](ProvisionalDocumentTest& t) {
             EngineOutcome old = t.Run(t.document_.ProvisionalJob());
             t.Stroke({2, 46}, {60, 46}, kBackgroundMark);
             return old;
         }},
        {"the exact selection of its marks is in",
         [](ProvisionalDocumentTest& t) {
             EngineOutcome provisional = t.Run(t.document_.ProvisionalJob());
             // The exact selection for the same marks is accepted, so the provisional one made
             // earlier must be refused.
             EXPECT_EQ(t.document_.ComputeNow(EngineTask::Select), Accepted::Selection);
             return provisional;
         }},
        {"of the marks before a stroke now being drawn",
         [](ProvisionalDocumentTest& t) {
             t.Stroke({2, 40}, {60, 40}, kBackgroundMark);
             EngineOutcome old = t.Run(t.document_.ProvisionalJob());
             // A new stroke is begun but not ended, so the outcome belongs to marks from before
             // it; contrast the next test, where outcomes of the stroke being drawn are shown.
             t.document_.AddStrokeSegment({2, 44}, {30, 44}, 1, kBackgroundMark);
             return old;
         }},
        {"of another image",
         [](ProvisionalDocumentTest& t) {
             EngineOutcome old = t.Run(t.document_.ProvisionalJob());
             // Another picture of the same size is opened and pre-segmented before the old outcome
             // is offered.
             t.document_.Open(document_testing::EllipseBitmap(64, 48, 9));
             EXPECT_TRUE(t.document_.PreSegmentNow());
             return old;
         }},
    };
    for (const Case& c : stale) {
        // SetUp reopens the picture so each case starts from a fresh document with one foreground
        // stroke.
        SetUp();
        Stroke({20, 24}, {40, 24}, kForegroundMark);
        const EngineOutcome outcome = c.make(*this);
        const std::vector<uint8_t> selection = document_.Selection();
        EXPECT_EQ(document_.Accept(outcome), Accepted::Stale) << c.what;
        // A stale outcome must leave the shown selection exactly as it was.
        EXPECT_EQ(document_.Selection(), selection) << c.what;
        // Closes the stroke the third case leaves open before the next case reopens the picture.
        document_.EndStroke();
    }
}

TEST_F(ProvisionalDocumentTest, WhileAStrokeIsDrawnItsMarksSoFarAreShownInOrder) {
    Stroke({2, 2}, {60, 2}, kBackgroundMark);
    document_.AddStrokeSegment({20, 24}, {30, 24}, 1, kForegroundMark);
    // Two jobs are made during one stroke, the second after more of it was drawn; a third segment
    // then makes both older than the marks.
    const EngineOutcome first = Run(document_.ProvisionalJob());
    document_.AddStrokeSegment({30, 24}, {40, 24}, 1, kForegroundMark);
    const EngineOutcome second = Run(document_.ProvisionalJob());
    document_.AddStrokeSegment({40, 24}, {44, 26}, 1, kForegroundMark);
    // Older than the marks but of this stroke: shown; then never an older one after a newer.
    EXPECT_EQ(document_.Accept(second), Accepted::Provisional);
    EXPECT_EQ(document_.Accept(first), Accepted::Stale);
    document_.EndStroke();
}

}  // namespace
}  // namespace document
