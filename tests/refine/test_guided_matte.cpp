#include "refine/guided_matte.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "refine/refine_edge.h"
#include "refine_test_pictures.h"

namespace {

using refine_testing::Colour;
using refine_testing::Compose;
using refine_testing::Labels;
using refine_testing::TruePicture;

using refine_testing::kRed;
using refine_testing::kTeal;

// Red left of column 20, teal from it on. With the labels on the colour edge the guided filter
// keeps the edge hard; with labels two columns too far it gives those teal columns less than the
// labels say, and the red ones all of it.
TEST(GuidedMatte, KeepsAColourEdgeAndPullsWrongLabelsTowardsIt) {
    const int width = 40, height = 16;
    const TruePicture picture = Compose(
        width, height, [](int x, int) { return x < 20 ? 1.0 : 0.0; }, kRed, kTeal, 2.0);
    std::vector<uint32_t> unknown;
    for (int y = 0; y < height; ++y)
        for (int x = 14; x < 30; ++x)
            unknown.push_back(uint32_t(y * width + x));
    for (const int labelEdge : {20, 22}) {
        const auto labels = Labels(width, height, [&](int x, int) { return x < labelEdge; });
        const std::vector<float> alpha =
            refine::GuidedFilterMatte(picture.View(), labels, unknown, 3);
        ASSERT_EQ(alpha.size(), unknown.size());
        for (size_t i = 0; i < unknown.size(); ++i) {
            const int x = int(unknown[i] % uint32_t(width));
            if (x < 20) {
                EXPECT_GT(alpha[i], 0.95f) << "column " << x << ", labels to " << labelEdge;
            } else if (x < labelEdge) {
                EXPECT_LT(alpha[i], 0.7f) << "column " << x << ", labels to " << labelEdge;
            } else if (labelEdge == 20) {
                EXPECT_LT(alpha[i], 0.05f) << "column " << x << ", labels to " << labelEdge;
            }
        }
        EXPECT_THROW(
            refine::GuidedFilterMatte(picture.View(), std::span(labels).first(10), unknown, 3),
            std::invalid_argument);
    }
}

// Above kMaxClosedFormBand the refinement takes the guided filter: still opaque deep inside,
// transparent far outside, and soft only near the edge.
TEST(GuidedMatte, WideBandsRefineWithIt) {
    const int size = 200;
    constexpr double kRadius = 70, kCentreX = 100.2, kCentreY = 99.7;
    const TruePicture picture = Compose(
        size, size,
        [](int x, int y) {
            return refine_testing::Distance(x, y, kCentreX, kCentreY) <= kRadius ? 1.0 : 0.0;
        },
        kRed, kTeal, 6.0);
    const auto selection = Labels(size, size, [](int x, int y) {
        return refine_testing::Distance(x, y, kCentreX, kCentreY) <= kRadius - 3;
    });
    const std::vector<uint8_t> marks(selection.size(), refine::kNoMark);
    const int band = refine::kMaxClosedFormBand + 2;
    const refine::RefinedEdge edge = refine::RefineEdge(picture.View(), marks, selection, band);
    size_t soft = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const size_t pixel = size_t(y) * size + size_t(x);
            const double distance = refine_testing::Distance(x, y, kCentreX, kCentreY);
            if (distance < kRadius - 2 * band - 4) {
                ASSERT_EQ(edge.alpha[pixel], 255);
            } else if (distance > kRadius + 2 * band + 4) {
                ASSERT_EQ(edge.alpha[pixel], 0);
            }
            // The refined border lies on the edge.
            if (std::abs(distance - kRadius) > 3) {
                ASSERT_EQ(edge.selection[pixel], distance < kRadius ? 1 : 0);
            }
            soft += edge.alpha[pixel] != 0 && edge.alpha[pixel] != 255 ? 1 : 0;
        }
    EXPECT_GT(soft, 0u);
}

}  // namespace
