#include "refine/refine_edge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "refine/border_band.h"
#include "refine/border_cut.h"
#include "refine_test_pictures.h"

namespace {

using refine::kBackgroundMark;
using refine::kForegroundMark;
using refine::kNoMark;
using refine_testing::Colour;
using refine_testing::Compose;
using refine_testing::Distance;
using refine_testing::Labels;
using refine_testing::TruePicture;

using refine_testing::kRed;
using refine_testing::kTeal;

// A red disc of radius 20 on teal, with noise, and a selection of whole "regions" whose border
// lies `offset` pixels off the true edge (inside for a positive offset).
struct OffEdgeCase {
    TruePicture picture;
    std::vector<uint8_t> trueMask;
    std::vector<uint8_t> selection;
};
OffEdgeCase DiscWithSelectionOff(double offset) {
    const int size = 80;
    const double cx = 39.3, cy = 40.6, radius = 20.0;
    OffEdgeCase c{
        Compose(
            size, size, [&](int x, int y) { return Distance(x, y, cx, cy) <= radius ? 1.0 : 0.0; },
            kRed, kTeal, 8.0),
        Labels(size, size, [&](int x, int y) { return Distance(x, y, cx, cy) <= radius; }),
        Labels(size, size,
               [&](int x, int y) { return Distance(x, y, cx, cy) <= radius - offset; })};
    return c;
}

size_t CountDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t differences = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differences += a[i] != b[i] ? 1 : 0;
    return differences;
}

TEST(BorderCut, MovesABorderThatMissesTheEdgeOntoIt) {
    for (const double offset : {3.0, -3.0}) {
        const OffEdgeCase c = DiscWithSelectionOff(offset);
        const std::vector<uint8_t> marks(c.selection.size(), kNoMark);
        const std::vector<uint8_t> refined =
            refine::CutBorderBand(c.picture.View(), marks, c.selection, 5);
        // The disc's outline is about 126 pixels long: off by 3 pixels, the selection misses
        // hundreds; the refined border may still differ on a handful of staircase pixels.
        EXPECT_GT(CountDifferences(c.selection, c.trueMask), 300u) << "offset " << offset;
        EXPECT_LT(CountDifferences(refined, c.trueMask), 12u) << "offset " << offset;
    }
}

TEST(BorderCut, KeepsEveryPixelBeyondTheBandAndEveryMark) {
    const OffEdgeCase c = DiscWithSelectionOff(3.0);
    const int width = c.picture.width;
    std::vector<uint8_t> marks(c.selection.size(), kNoMark);
    // A foreground mark on the teal just outside the true edge and a background mark on the red
    // just inside it: both in the band, both against the colours.
    const auto mark = [&](int x, int y, uint8_t value) {
        marks[size_t(y) * size_t(width) + size_t(x)] = value;
    };
    mark(59, 46, kForegroundMark);  // 20.4 from the centre: teal
    mark(19, 41, kForegroundMark);  // 20.3 from the centre: teal
    mark(39, 23, kBackgroundMark);  // 17.6 from the centre: red, outside the selection anyway
    mark(40, 58, kBackgroundMark);  // 17.4 from the centre: red
    const int bandWidth = 4;
    const std::vector<uint8_t> refined =
        refine::CutBorderBand(c.picture.View(), marks, c.selection, bandWidth);
    const refine::BorderBand band =
        refine::FindBorderBand(c.selection, c.picture.width, c.picture.height, 255);
    size_t changed = 0;
    for (size_t pixel = 0; pixel < refined.size(); ++pixel) {
        const uint8_t distance = band.distance[pixel];
        const bool inBand = distance != 0 && distance <= bandWidth;
        if (!inBand) {
            ASSERT_EQ(refined[pixel], c.selection[pixel]) << "pixel " << pixel;
        } else {
            changed += refined[pixel] != c.selection[pixel] ? 1 : 0;
        }
        if (marks[pixel] == kForegroundMark) {
            EXPECT_EQ(refined[pixel], 1) << "pixel " << pixel;
        } else if (marks[pixel] == kBackgroundMark) {
            EXPECT_EQ(refined[pixel], 0) << "pixel " << pixel;
        }
    }
    EXPECT_GT(changed, 100u);
}

// Parts of the region cut that lie farther than the band from the true edge: a red disc on teal,
// with a part the region cut got wrong wholesale (a teal island taken for the object, or a red
// hole left out of it), deeper than the band reaches. Unmarked and thin, such a part is decided
// whole; with a mark of its label in it, or too thick (a square whose area passes four band widths
// times its half perimeter), only the band around it is.
TEST(BorderCut, DecidesAnUnmarkedThinPartWholeButLeavesAMarkedOrThickOneToTheBand) {
    struct Case {
        const char* name;
        double cx, cy, radius;  // the wrong part: a disc, or a square of side 2 radius + 1
        int markAt;             // a mark of the wrong part's label this far right of its middle
        bool marked;
        bool thickSquare = false;
    };
    const Case cases[] = {
        {"island", 92.0, 40.0, 12.0, 0, false},
        {"hole", 38.0, 44.0, 9.0, 0, false},
        // Marks are looked for several columns at a time: the mark in each column of a group.
        {"marked island", 92.0, 40.0, 12.0, -4, true},
        {"marked island", 92.0, 40.0, 12.0, -3, true},
        {"marked island", 92.0, 40.0, 12.0, -2, true},
        {"marked island", 92.0, 40.0, 12.0, -1, true},
        {"marked island", 92.0, 40.0, 12.0, 0, true},
        {"marked island", 92.0, 40.0, 12.0, 1, true},
        {"marked island", 92.0, 40.0, 12.0, 2, true},
        {"marked island", 92.0, 40.0, 12.0, 3, true},
        {"thick island", 95.0, 38.0, 18.0, 0, false, true},
    };
    const int width = 120, height = 80, bandWidth = 4;
    const double discX = 35.3, discY = 40.6, discRadius = 20.0;
    const auto inDisc = [&](int x, int y) { return Distance(x, y, discX, discY) <= discRadius; };
    const TruePicture picture = Compose(
        width, height, [&](int x, int y) { return inDisc(x, y) ? 1.0 : 0.0; }, kRed, kTeal, 8.0);
    const std::vector<uint8_t> truth = Labels(width, height, inDisc);
    for (const Case& c : cases) {
        const auto inPart = [&](int x, int y) {
            return c.thickSquare
                       ? std::fabs(x - c.cx) <= c.radius && std::fabs(y - c.cy) <= c.radius
                       : Distance(x, y, c.cx, c.cy) <= c.radius;
        };
        const std::vector<uint8_t> selection = Labels(width, height, [&](int x, int y) {
            return inPart(x, y) ? !inDisc(x, y) : inDisc(x, y);
        });
        // A user's strokes: foreground left of the disc's middle, background along the left edge.
        std::vector<uint8_t> marks(selection.size(), kNoMark);
        for (int x = 22; x <= 27; ++x)
            marks[size_t(40) * size_t(width) + size_t(x)] = kForegroundMark;
        for (int y = 10; y < 70; ++y)
            marks[size_t(y) * size_t(width) + 2] = kBackgroundMark;
        const size_t middle = size_t(c.cy) * size_t(width) + size_t(c.cx + c.markAt);
        if (c.marked) marks[middle] = selection[middle] == 1 ? kForegroundMark : kBackgroundMark;

        std::vector<uint32_t> reach;
        const std::vector<uint8_t> refined =
            refine::CutBorderBand(picture.View(), marks, selection, bandWidth, &reach);
        const refine::RefinedEdge edge =
            refine::RefineEdge(picture.View(), marks, selection, bandWidth);
        EXPECT_EQ(edge.selection, refined) << c.name;
        EXPECT_GT(CountDifferences(selection, truth), 250u) << c.name;
        if (c.marked || c.thickSquare) {
            // The part's core, beyond the band, keeps the region cut's label.
            const refine::BorderBand band = refine::FindBorderBand(selection, width, height, 255);
            size_t core = 0;
            for (size_t pixel = 0; pixel < selection.size(); ++pixel) {
                if (band.distance[pixel] <= bandWidth) continue;
                ASSERT_EQ(refined[pixel], selection[pixel]) << c.name << " pixel " << pixel;
                const int x = int(pixel % size_t(width)), y = int(pixel / size_t(width));
                core += inPart(x, y) ? 1 : 0;
            }
            EXPECT_GT(core, 40u) << c.name;
            continue;
        }
        EXPECT_LT(CountDifferences(refined, truth), 12u) << c.name;
        // The matte follows the refined border: opaque and transparent away from the true edge,
        // over the whole wrong part too.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (std::fabs(Distance(x, y, discX, discY) - discRadius) <= bandWidth + 1) continue;
                const size_t pixel = size_t(y) * size_t(width) + size_t(x);
                ASSERT_EQ(edge.alpha[pixel], truth[pixel] == 1 ? 255 : 0)
                    << c.name << " at " << x << ", " << y;
            }
        }
    }
}

TEST(RefineEdge, AlphaIsOpaqueDeepInsideAndTransparentFarOutside) {
    const OffEdgeCase c = DiscWithSelectionOff(2.0);
    const std::vector<uint8_t> marks(c.selection.size(), kNoMark);
    const int bandWidth = 4;
    const refine::RefinedEdge edge =
        refine::RefineEdge(c.picture.View(), marks, c.selection, bandWidth);
    const refine::BorderBand band =
        refine::FindBorderBand(c.selection, c.picture.width, c.picture.height, 255);
    size_t soft = 0;
    for (size_t pixel = 0; pixel < edge.alpha.size(); ++pixel) {
        const uint8_t distance = band.distance[pixel];
        // The refined border moves at most the band width; the matte reaches as far again.
        if (distance == 0 || distance > 2 * bandWidth) {
            ASSERT_EQ(edge.alpha[pixel], c.selection[pixel] == 1 ? 255 : 0) << "pixel " << pixel;
            ASSERT_EQ(edge.selection[pixel], c.selection[pixel]) << "pixel " << pixel;
        }
        soft += edge.alpha[pixel] != 0 && edge.alpha[pixel] != 255 ? 1 : 0;
    }
    EXPECT_EQ(edge.softPixels.size(), soft);
    EXPECT_EQ(edge.foreground.size(), 3 * soft);
    EXPECT_EQ(edge.background.size(), 3 * soft);
}

// Refinements borrow per-thread scratch arrays from each other: one made after others of
// different pictures and sizes must equal one made on a thread of its own.
TEST(RefineEdge, AnEarlierRefinementLeavesNothingBehind) {
    const auto refineOn = [](const OffEdgeCase& c, int bandWidth) {
        const std::vector<uint8_t> marks(c.selection.size(), kNoMark);
        return refine::RefineEdge(c.picture.View(), marks, c.selection, bandWidth);
    };
    const OffEdgeCase first = DiscWithSelectionOff(3.0);
    const OffEdgeCase second = DiscWithSelectionOff(-2.0);
    refine::RefinedEdge alone;
    std::thread([&] { alone = refineOn(second, 5); }).join();
    refineOn(first, 4);
    refineOn(first, 6);
    const refine::RefinedEdge after = refineOn(second, 5);
    EXPECT_EQ(after.selection, alone.selection);
    EXPECT_EQ(after.alpha, alone.alpha);
    EXPECT_EQ(after.softPixels, alone.softPixels);
    EXPECT_EQ(after.foreground, alone.foreground);
    EXPECT_FALSE(alone.softPixels.empty());
}

TEST(RefineEdge, MarkedPixelsKeepTheirMarkInSelectionAndAlpha) {
    const OffEdgeCase c = DiscWithSelectionOff(0.0);
    std::vector<uint8_t> marks(c.selection.size(), kNoMark);
    const int width = c.picture.width;
    // Marks right on the edge, against what the colours say.
    for (int x = 55; x <= 62; ++x)
        marks[size_t(41) * size_t(width) + size_t(x)] = kBackgroundMark;
    for (int x = 16; x <= 24; ++x)
        marks[size_t(40) * size_t(width) + size_t(x)] = kForegroundMark;
    const refine::RefinedEdge edge = refine::RefineEdge(c.picture.View(), marks, c.selection, 5);
    for (size_t pixel = 0; pixel < marks.size(); ++pixel) {
        if (marks[pixel] == kForegroundMark) {
            EXPECT_EQ(edge.selection[pixel], 1);
            EXPECT_EQ(edge.alpha[pixel], 255);
        } else if (marks[pixel] == kBackgroundMark) {
            EXPECT_EQ(edge.selection[pixel], 0);
            EXPECT_EQ(edge.alpha[pixel], 0);
        }
    }
}

// A soft edge of known alpha: red fading linearly into teal over `ramp` pixels.
TEST(RefineEdge, RecoversTheAlphaAndColoursOfALinearRamp) {
    for (const int ramp : {2, 5, 8}) {
        const int width = 64, height = 24;
        const double start = 27.0;
        const auto trueAlpha = [&](int x, int) {
            return std::clamp((start + ramp - double(x)) / ramp, 0.0, 1.0);
        };
        const TruePicture picture = Compose(width, height, trueAlpha, kRed, kTeal);
        // The region cut ends a pixel off the ramp's middle.
        const auto selection =
            Labels(width, height, [&](int x, int) { return x < int(start + ramp / 2.0) + 1; });
        const std::vector<uint8_t> marks(selection.size(), kNoMark);
        const refine::RefinedEdge edge = refine::RefineEdge(picture.View(), marks, selection, 6);
        int worstAlpha = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t pixel = size_t(y) * size_t(width) + size_t(x);
                const int expected = int(std::nearbyint(picture.alpha[pixel] * 255.0));
                worstAlpha = std::max(worstAlpha, std::abs(int(edge.alpha[pixel]) - expected));
            }
        }
        EXPECT_LE(worstAlpha, 3) << "ramp " << ramp;
        // Where the matte is soft, the object's colour is the red and the background's the teal.
        ASSERT_FALSE(edge.softPixels.empty()) << "ramp " << ramp;
        int worstColour = 0;
        for (size_t i = 0; i < edge.softPixels.size(); ++i) {
            const double object[3] = {kRed.blue, kRed.green, kRed.red};
            const double background[3] = {kTeal.blue, kTeal.green, kTeal.red};
            for (int c = 0; c < 3; ++c) {
                worstColour = std::max(
                    {worstColour, int(std::abs(edge.foreground[3 * i + size_t(c)] - object[c])),
                     int(std::abs(edge.background[3 * i + size_t(c)] - background[c]))});
            }
        }
        EXPECT_LE(worstColour, 4) << "ramp " << ramp;
    }
}

TEST(RefineEdge, RefusesBuffersOfAnotherSize) {
    const std::vector<uint8_t> bgr(3 * 20), labels(20), shorter(19);
    const refine::Picture picture{bgr, 5, 4};
    EXPECT_THROW(refine::RefineEdge(picture, shorter, labels, 3), std::invalid_argument);
    EXPECT_THROW(refine::RefineEdge(picture, labels, shorter, 3), std::invalid_argument);
    EXPECT_THROW(refine::RefineEdge({std::span(bgr).first(57), 5, 4}, labels, labels, 3),
                 std::invalid_argument);
}

// The default band: the longer side over 400, to the nearest pixel (halves up), 4 to 32. Worked
// out by hand for common picture sizes and at the rounding's and the clamps' edges.
TEST(RefineEdgeSettings, DefaultBandIsOnePixelPer400OfTheLongerSideToTheNearest) {
    const struct {
        int width, height, band;
    } cases[] = {
        {1920, 1080, 5},   // 4.8
        {1080, 1920, 5},   // the longer side, whichever it is
        {2560, 1440, 6},   // 6.4
        {4000, 3000, 10},  // 10
        {2999, 100, 7},    // 7.4975
        {3000, 100, 8},    // 7.5, half up
        {2600, 2600, 7},   // 6.5, half up
        {6000, 4000, 15},  // 15
        {640, 480, 4},     // 1.6, at least 4
        {1, 1, 4},         //
        {1799, 10, 4},     // 4.4975
        {1800, 10, 5},     // 4.5
        {12599, 10, 31},   // 31.4975
        {12600, 10, 32},   // 31.5
        {65535, 65535, 32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refine::DefaultBandWidth(c.width, c.height), c.band)
            << c.width << " x " << c.height;
}

// The guided filter's radius: a third of the band, truncated, 2 to 8 (band 12, radius 4, as
// the filter was tuned).
TEST(RefineEdgeSettings, GuidedRadiusIsAThirdOfTheBandFromTwoToEight) {
    const std::pair<int, int> cases[] = {{1, 2},  {6, 2},  {8, 2},  {9, 3},  {12, 4}, {17, 5},
                                         {18, 6}, {23, 7}, {24, 8}, {32, 8}, {64, 8}};
    for (const auto& [band, radius] : cases)
        EXPECT_EQ(refine::GuidedRadius(band), radius) << "band " << band;
}

}  // namespace
