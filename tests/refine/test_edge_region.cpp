// The user's edge region, the matte following thin structures past the band, and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "refine/refine_edge.h"
#include "refine_test_pictures.h"

namespace {

using refine::kEdgeDefault;
using refine::kEdgeHard;
using refine::kEdgeSoft;
using refine_testing::Compose;
using refine_testing::Distance;
using refine_testing::kRed;
using refine_testing::kTeal;
using refine_testing::Labels;
using refine_testing::TruePicture;

constexpr int kBand = 4;

// Two red discs on teal, radius 12, centres 75 pixels apart, with a soft ramp of 4 pixels;
// from the first disc a strand of hair (alpha 0.5, one pixel wide) runs 22 pixels to the right.
// The selection is the discs' true masks.
struct TwoDiscs {
    static constexpr int kWidth = 140, kHeight = 50;
    static constexpr double kFirstX = 25.3, kSecondX = 100.3, kY = 24.6, kRadius = 12.0;
    static constexpr int kStrandY = 24, kStrandFrom = 38, kStrandTo = 60;
    TruePicture picture;
    std::vector<uint8_t> selection;
    std::vector<uint8_t> marks;

    TwoDiscs() {
        const auto alphaAt = [](int x, int y) {
            const double d = std::min(Distance(x, y, kFirstX, kY), Distance(x, y, kSecondX, kY));
            double a = std::clamp(0.5 + (kRadius - d) / 4.0, 0.0, 1.0);
            if (y == kStrandY && x >= kStrandFrom && x <= kStrandTo) a = std::max(a, 0.5);
            return a;
        };
        picture = Compose(kWidth, kHeight, alphaAt, kRed, kTeal, 3.0);
        selection = Labels(kWidth, kHeight, [&](int x, int y) { return alphaAt(x, y) >= 0.75; });
        marks.assign(selection.size(), refine::kNoMark);
    }
    static size_t At(int x, int y) { return size_t(y) * size_t(kWidth) + size_t(x); }
};

bool SameEdge(const refine::RefinedEdge& a, const refine::RefinedEdge& b) {
    return a.selection == b.selection && a.alpha == b.alpha && a.softPixels == b.softPixels &&
           a.foreground == b.foreground && a.background == b.background;
}

TEST(EdgeRegion, EmptyAllDefaultAndUnknownValuesGiveTheSameBytes) {
    const TwoDiscs c;
    const refine::RefinedEdge none =
        refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand);
    for (const uint8_t value : {kEdgeDefault, uint8_t{3}, uint8_t{255}}) {
        const std::vector<uint8_t> region(c.selection.size(), value);
        EXPECT_TRUE(SameEdge(
            none, refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand, region)))
            << "region value " << int(value);
    }
}

TEST(EdgeRegion, HardPixelsKeepTheSelectionsLabelAndTheOtherDiscIsUntouched) {
    const TwoDiscs c;
    const refine::RefinedEdge plain =
        refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand);
    // Hard over the first disc's left half, its soft ramp included.
    std::vector<uint8_t> region(c.selection.size(), kEdgeDefault);
    for (int y = 0; y < TwoDiscs::kHeight; ++y)
        for (int x = 0; x <= int(TwoDiscs::kFirstX); ++x)
            region[TwoDiscs::At(x, y)] = kEdgeHard;
    const refine::RefinedEdge painted =
        refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand, region);
    size_t partialBefore = 0;
    for (size_t p = 0; p < region.size(); ++p) {
        const int x = int(p % TwoDiscs::kWidth);
        if (region[p] == kEdgeHard) {
            partialBefore += plain.alpha[p] != 0 && plain.alpha[p] != 255;
            EXPECT_EQ(painted.alpha[p], painted.selection[p] == 1 ? 255 : 0) << "pixel " << p;
        } else if (x >= 80) {
            // The second disc's band shares no window with the first's: it is solved apart.
            EXPECT_EQ(painted.alpha[p], plain.alpha[p]) << "pixel " << p;
        }
    }
    // The ramp around half a disc of radius 12, 4 pixels wide: well over 60 soft pixels.
    EXPECT_GT(partialBefore, 60u);
}

TEST(EdgeRegion, SoftPixelsFarFromTheBorderAreMattedAndMarksOutrankThem) {
    const TwoDiscs c;
    // Without the region the strand fades out a few pixels past the band: paint its far part
    // soft (with a pixel of teal either side), and put a background mark on one of those.
    std::vector<uint8_t> region(c.selection.size(), kEdgeDefault);
    std::vector<uint8_t> marks = c.marks;
    for (int y = TwoDiscs::kStrandY - 1; y <= TwoDiscs::kStrandY + 1; ++y)
        for (int x = 40; x <= TwoDiscs::kStrandTo + 1; ++x)
            region[TwoDiscs::At(x, y)] = kEdgeSoft;
    const size_t marked = TwoDiscs::At(55, TwoDiscs::kStrandY + 1);
    marks[marked] = refine::kBackgroundMark;
    const refine::RefinedEdge plain =
        refine::RefineEdge(c.picture.View(), marks, c.selection, kBand);
    const refine::RefinedEdge painted =
        refine::RefineEdge(c.picture.View(), marks, c.selection, kBand, region);
    for (int x = 50; x < TwoDiscs::kStrandTo; ++x) {
        const size_t strand = TwoDiscs::At(x, TwoDiscs::kStrandY);
        EXPECT_EQ(plain.alpha[strand], 0) << "strand pixel " << x;
        EXPECT_GE(painted.alpha[strand], 80) << "strand pixel " << x;
        EXPECT_LE(painted.alpha[strand], 175) << "strand pixel " << x;
    }
    EXPECT_EQ(painted.alpha[marked], 0);
    // Beside the strand, the teal stays transparent.
    EXPECT_LE(painted.alpha[TwoDiscs::At(52, TwoDiscs::kStrandY - 1)], 25);
    // The other disc is as without the region.
    for (int y = 0; y < TwoDiscs::kHeight; ++y)
        for (int x = 80; x < TwoDiscs::kWidth; ++x)
            EXPECT_EQ(painted.alpha[TwoDiscs::At(x, y)], plain.alpha[TwoDiscs::At(x, y)]);
}

TEST(EdgeRegion, RefusesARegionOfAnotherSize) {
    const TwoDiscs c;
    const std::vector<uint8_t> region(c.selection.size() - 1, kEdgeSoft);
    EXPECT_THROW(refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand, region),
                 std::invalid_argument);
}

TEST(ClosedFormMatte, FollowsAStrandOfHairPastTheBand) {
    const TwoDiscs c;
    const refine::RefinedEdge edge =
        refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand);
    // The strand leaves the disc's ramp at about x = 39; the band ends 4 pixels beyond the
    // selection's border (x = 37), where pixels were held transparent before: the strand is
    // followed on past it.
    for (int x = 42; x <= 45; ++x) {
        const uint8_t a = edge.alpha[TwoDiscs::At(x, TwoDiscs::kStrandY)];
        EXPECT_GE(a, 30) << "strand pixel " << x;
        EXPECT_LE(a, 185) << "strand pixel " << x;
    }
    EXPECT_LE(edge.alpha[TwoDiscs::At(44, TwoDiscs::kStrandY + 2)], 20);
}

TEST(RefineEdge, StopsWhenCancelledAndAnUnsetFlagChangesNothing) {
    const TwoDiscs c;
    std::atomic<bool> cancel{true};
    EXPECT_THROW(refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand, {}, &cancel),
                 refine::RefineCancelled);
    cancel = false;
    EXPECT_TRUE(
        SameEdge(refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand, {}, &cancel),
                 refine::RefineEdge(c.picture.View(), c.marks, c.selection, kBand)));
}

}  // namespace
