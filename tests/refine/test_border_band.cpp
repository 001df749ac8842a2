#include "refine/border_band.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "refine_test_pictures.h"

namespace {

using refine::FindBorderBand;
using refine_testing::Labels;

// A 3 x 3 block selected in the middle of a 11 x 9 picture: the block's pixels and their outer
// 4-neighbours are on the border; the rest counts chessboard steps from them.
TEST(BorderBand, DistancesCountChessboardStepsFromBothSidesOfTheBorder) {
    const int width = 11, height = 9;
    const auto labels =
        Labels(width, height, [](int x, int y) { return x >= 4 && x <= 6 && y >= 3 && y <= 5; });
    const refine::BorderBand band = FindBorderBand(labels, width, height, 3);
    struct Case {
        int x, y, distance;
    };
    const Case cases[] = {
        {5, 4, 2},   // the block's centre: one step from its own border pixels
        {4, 3, 1},   // a corner of the block
        {3, 4, 1},   // left of the block, 4-neighbour of it
        {3, 2, 2},   // diagonal to the corner: not a border pixel itself
        {1, 4, 3},   // three columns left of the block
        {0, 4, 0},   // beyond the limit
        {5, 0, 3},   // three rows above the block
        {10, 8, 0},  // far corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(band.distance[size_t(c.y * width + c.x)], c.distance)
            << "at " << c.x << "," << c.y;
    }
    size_t withDistance = 0;
    for (uint8_t d : band.distance)
        withDistance += d != 0 ? 1 : 0;
    EXPECT_EQ(band.pixels.size(), withDistance);
    for (size_t i = 1; i < band.pixels.size(); ++i)
        EXPECT_LE(band.distance[band.pixels[i - 1]], band.distance[band.pixels[i]]);
}

// A labelling that differs from another only within that one's band has its border among the
// band's pixels: looking there alone gives the same band as a scan of the whole picture.
TEST(BorderBand, CandidatesFromAnEarlierBandGiveTheSameBand) {
    const int width = 40, height = 30;
    const auto before = Labels(width, height, [](int x, int y) {
        return (x - 20) * (x - 20) + (y - 15) * (y - 15) < 100;
    });
    const refine::BorderBand earlier = FindBorderBand(before, width, height, 4);
    std::vector<uint8_t> after = before;
    for (const uint32_t pixel : earlier.pixels) {
        // Changes within 3 of the old border, some inside and some outside it.
        if (earlier.distance[pixel] <= 3 && pixel % 7 < 3) after[pixel] = 1 - after[pixel];
    }
    ASSERT_NE(after, before);
    std::vector<uint32_t> candidates;
    for (const uint32_t pixel : earlier.pixels)
        if (earlier.distance[pixel] <= 4) candidates.push_back(pixel);
    for (const int limit : {1, 3, 6}) {
        const refine::BorderBand scanned = FindBorderBand(after, width, height, limit);
        const refine::BorderBand looked = FindBorderBand(after, width, height, limit, candidates);
        EXPECT_EQ(looked.distance, scanned.distance) << "limit " << limit;
        EXPECT_EQ(looked.pixels, scanned.pixels) << "limit " << limit;
    }
}

// The scan for the border takes rows in steps of several pixels: a single odd pixel anywhere (any
// column, the last one and the last row included, on a width that is no multiple of the step)
// puts exactly itself and its 4-neighbours on the border.
TEST(BorderBand, FindsASinglePixelAnywhere) {
    const int width = 21, height = 5;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const auto labels =
                Labels(width, height, [&](int x, int y) { return x == px && y == py; });
            const refine::BorderBand band = FindBorderBand(labels, width, height, 1);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool expected = std::abs(x - px) + std::abs(y - py) <= 1;
                    ASSERT_EQ(band.distance[size_t(y * width + x)], expected ? 1 : 0)
                        << "pixel " << px << "," << py << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(BorderBand, UniformLabelsHaveNoBorder) {
    const std::vector<uint8_t> labels(20, 1);
    const refine::BorderBand band = FindBorderBand(labels, 5, 4, 10);
    EXPECT_TRUE(band.pixels.empty());
    EXPECT_THROW(FindBorderBand(labels, 5, 5, 10), std::invalid_argument);
}

}  // namespace
