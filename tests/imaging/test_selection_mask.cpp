/*
 * Tests SelectionMask, a width x height grid of byte values that starts all zero and carries a
 * bounding box alongside the values. SetPixel grows the box and drops coordinates outside the
 * grid, but writing zero never shrinks it, and raw writes through MutableRow leave it alone. Only
 * RecomputeBoundingBox rebuilds the box from the values, and IsEmpty follows the box rather than
 * the values. Invert and Deselect are checked on both values and box, and the last test compares
 * RecomputeBoundingBox with a plain scan on random masks.
 */
#include "imaging/selection_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "test_images.h"

namespace imaging {
namespace {

using testing::MaskWhere;

// Reads Width() * Height() bytes from Data(), so the comparisons below assume rows stored back to
// back with no padding.
std::vector<uint8_t> Values(const SelectionMask& mask) {
    return std::vector<uint8_t>(mask.Data(), mask.Data() + mask.Width() * mask.Height());
}

TEST(SelectionMask, StartsEmptyAndAllZero) {
    SelectionMask mask(4, 3);
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(Values(mask), std::vector<uint8_t>(12, 0));
}

TEST(SelectionMask, SetPixelGrowsTheBoxAndIgnoresOutside) {
    SelectionMask mask(6, 5);
    mask.SetPixel(-1, 0, 255);
    mask.SetPixel(6, 0, 255);
    mask.SetPixel(0, 5, 255);
    EXPECT_TRUE(mask.IsEmpty());
    mask.SetPixel(3, 1, 9);
    // The fields run left, top, right, bottom: one pixel at (3, 1) gives {3, 1, 3, 1}, and adding
    // (1, 4) widens it to {1, 1, 3, 4}.
    EXPECT_EQ(mask.Box(), (BoundingBox{3, 1, 3, 1}));
    mask.SetPixel(1, 4, 200);
    EXPECT_EQ(mask.Box(), (BoundingBox{1, 1, 3, 4}));
    EXPECT_EQ(mask.At(1, 4), 200);
    // Reading outside the grid gives 0 rather than failing.
    EXPECT_EQ(mask.At(7, 7), 0);
}

TEST(SelectionMask, WritingZeroDoesNotMakeItEmptyAgain) {
    SelectionMask mask(3, 3);
    mask.SetPixel(1, 1, 255);
    mask.SetPixel(1, 1, 0);
    EXPECT_FALSE(mask.IsEmpty());
    EXPECT_EQ(mask.Box(), (BoundingBox{1, 1, 1, 1}));
    // Only an explicit recompute shrinks the box to the values that are still non-zero, here none.
    mask.RecomputeBoundingBox();
    EXPECT_TRUE(mask.IsEmpty());
}

TEST(SelectionMask, DeselectClearsValuesAndBox) {
    SelectionMask mask = MaskWhere(4, 4, 255, [](int x, int) { return x < 2; });
    mask.Deselect();
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(Values(mask), std::vector<uint8_t>(16, 0));
}

TEST(SelectionMask, InvertingAnAllOpaqueMaskDeselects) {
    SelectionMask mask = MaskWhere(3, 2, 255, [](int, int) { return true; });
    mask.Invert();
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(Values(mask), std::vector<uint8_t>(6, 0));
}

TEST(SelectionMask, InvertingAnEmptyMaskChangesNothing) {
    SelectionMask mask(3, 2);
    mask.Invert();
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(Values(mask), std::vector<uint8_t>(6, 0));
}

TEST(SelectionMask, InvertingSwapsZeroAndNonZeroAndRecomputesTheBox) {
    // Left column 0, middle column partial values, right column 255.
    SelectionMask mask(3, 2);
    mask.SetPixel(1, 0, 7);
    mask.SetPixel(1, 1, 128);
    mask.SetPixel(2, 0, 255);
    mask.SetPixel(2, 1, 255);
    mask.Invert();
    // Values are row by row: row 0 was 0, 7, 255 and becomes 255, 0, 0, so every non-zero value,
    // partial ones included, turns to 0.
    EXPECT_EQ(Values(mask), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0}));
    EXPECT_EQ(mask.Box(), (BoundingBox{0, 0, 0, 1}));
}

TEST(SelectionMask, InvertingAnAllZeroButNonEmptyMaskSelectsEverything) {
    SelectionMask mask(3, 2);
    mask.SetPixel(2, 1, 255);
    mask.SetPixel(2, 1, 0);
    // The box still covers (2, 1), so the mask is not empty, and all six zeros become 255.
    mask.Invert();
    EXPECT_EQ(Values(mask), std::vector<uint8_t>(6, 255));
    EXPECT_EQ(mask.Box(), (BoundingBox{0, 0, 2, 1}));
}

TEST(SelectionMask, RecomputedBoxHoldsExactlyTheNonZeroValues) {
    SelectionMask mask(8, 6);
    mask.MutableRow(2)[6] = 1;
    mask.MutableRow(4)[1] = 3;
    mask.MutableRow(5)[4] = 250;
    EXPECT_TRUE(mask.IsEmpty());  // raw writes leave the box alone
    mask.RecomputeBoundingBox();
    EXPECT_EQ(mask.Box(), (BoundingBox{1, 2, 6, 5}));
}

TEST(SelectionMask, RecomputedBoxEqualsAPixelByPixelScan) {
    // Widths on both sides of the 64-byte blocks rows are searched in, values at the rows' ends
    // and at block edges, rows left empty.
    std::mt19937 random(7);
    // Widths just below, at and above multiples of 64.
    for (const int width : {1, 5, 63, 64, 65, 127, 128, 129, 300}) {
        for (int round = 0; round < 40; ++round) {
            const int height = 1 + int(random() % 6);
            SelectionMask mask(width, height);
            const int count = int(random() % 4);
            for (int i = 0; i < count; ++i) {
                // Column 0, the last column and columns 63 and 64 clamped to the width, or a
                // random column.
                const int edges[] = {0, width - 1, std::min(63, width - 1), std::min(64, width - 1),
                                     int(random() % width)};
                mask.MutableRow(int(random() % height))[edges[random() % 5]] =
                    uint8_t(1 + random() % 255);
            }
            // The expected box grows over every non-zero value that At reads.
            BoundingBox expected;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (mask.At(x, y) != 0) expected.Include(x, y);
                }
            }
            mask.RecomputeBoundingBox();
            ASSERT_EQ(mask.Box(), expected) << width << " x " << height << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace imaging
