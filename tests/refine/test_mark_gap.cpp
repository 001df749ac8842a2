#include "refine/mark_gap.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "refine/border_band.h"
#include "refine/picture.h"

namespace {

// A picture of 40 x 30 whose left half is labelled 1: a vertical border between columns 19 and
// 20, and a band of 3 pixels around it (columns 17 to 22). Marks and free pixels vary; the gap
// must be exactly the columns between the band and the marks that the walk may enter.
TEST(MarkedGap, CoversTheUnmarkedPixelsBetweenTheBandAndMarksNearIt) {
    const int width = 40, height = 30;
    std::vector<uint8_t> labels(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 20; ++x)
            labels[size_t(y) * size_t(width) + size_t(x)] = 1;
    const refine::BorderBand band = refine::FindBorderBand(labels, width, height, 3);
    struct Case {
        const char* name;
        int markColumn;  // a background mark down this column; -1 for none
        int markReach, depth;
        int blockedColumn;  // pixels of this column are not free; -1 for none
        int first, last;    // the gap's columns (first > last: none)
    };
    const Case cases[] = {
        {"no marks", -1, 10, 20, -1, 1, 0},
        {"mark within reach", 30, 10, 20, -1, 23, 29},
        {"mark too far from the band", 38, 3, 20, -1, 1, 0},
        {"walk cut short by the depth", 30, 10, 4, -1, 23, 26},
        {"walk stopped by pixels that are not free", 30, 10, 20, 25, 23, 24},
        {"reach just enough to touch the band", 30, 7, 20, -1, 23, 29},
        {"near pixels that do not touch the band", 30, 6, 20, -1, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> marks(labels.size(), refine::kNoMark);
        if (c.markColumn >= 0)
            for (int y = 0; y < height; ++y)
                marks[size_t(y) * size_t(width) + size_t(c.markColumn)] = refine::kBackgroundMark;
        const std::function<bool(size_t)> isFree = [&](size_t pixel) {
            return int(pixel % size_t(width)) != c.blockedColumn;
        };
        const std::vector<uint32_t> gap =
            refine::MarkedGap(band, marks, c.markReach, c.depth, isFree);
        std::vector<uint32_t> expected;
        for (int y = 0; y < height; ++y)
            for (int x = c.first; x <= c.last; ++x)
                expected.push_back(uint32_t(y * width + x));
        EXPECT_EQ(gap, expected) << c.name;
    }
}

}  // namespace
