#include "refine/alpha_matte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "refine_test_pictures.h"

namespace {

using refine_testing::Colour;
using refine_testing::Compose;
using refine_testing::Labels;
using refine_testing::TruePicture;

using refine_testing::kRed;
using refine_testing::kTeal;

// A ramp of 6 pixels from red to teal, solved over a band of columns: whole rows of unknown
// pixels, the same with known pixels scattered through the band's flat parts (so that unknown
// pixels of one row no longer follow each other in the solver's order), and one ragged run per
// row. Every layout must recover the ramp.
TEST(ClosedFormMatte, RecoversARampWhateverTheLayoutOfTheUnknownPixels) {
    const int width = 56, height = 20, ramp = 6;
    const double start = 25.0;
    const auto trueAlpha = [&](int x, int) {
        return std::clamp((start + ramp - double(x)) / ramp, 0.0, 1.0);
    };
    const TruePicture picture = Compose(width, height, trueAlpha, kRed, kTeal);
    const auto labels = Labels(width, height, [&](int x, int) { return x < start + ramp / 2.0; });
    struct Layout {
        const char* name;
        std::function<bool(int, int)> unknown;
    };
    const Layout layouts[] = {
        {"rows", [](int x, int) { return x >= 12 && x < 46; }},
        {"scattered known",
         [&](int x, int y) {
             const bool flat = x < int(start) - 1 || x > int(start) + ramp + 1;
             return x >= 12 && x < 46 && !(flat && (x * 3 + y) % 4 == 0);
         }},
        {"ragged", [](int x, int y) { return x >= 12 + y % 5 && x < 44 - y % 3; }},
    };
    for (const Layout& layout : layouts) {
        std::vector<uint32_t> unknown;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (layout.unknown(x, y)) unknown.push_back(uint32_t(y * width + x));
        const std::vector<float> alpha =
            refine::SolveClosedFormMatte(picture.View(), labels, unknown);
        ASSERT_EQ(alpha.size(), unknown.size()) << layout.name;
        float worst = 0.0f;
        for (size_t i = 0; i < unknown.size(); ++i)
            worst = std::max(worst, std::fabs(alpha[i] - float(picture.alpha[unknown[i]])));
        EXPECT_LE(worst, 3.0f / 255.0f) << layout.name;
    }
}

TEST(ClosedFormMatte, RefusesUnknownPixelsOutOfOrderOrOutside) {
    const TruePicture picture = Compose(
        8, 8, [](int x, int) { return x < 4 ? 1.0 : 0.0; }, kRed, kTeal);
    const auto labels = Labels(8, 8, [](int x, int) { return x < 4; });
    const std::vector<uint32_t> backwards{20, 19}, outside{10, 64};
    EXPECT_THROW(refine::SolveClosedFormMatte(picture.View(), labels, backwards),
                 std::invalid_argument);
    EXPECT_THROW(refine::SolveClosedFormMatte(picture.View(), labels, outside),
                 std::invalid_argument);
    EXPECT_TRUE(refine::SolveClosedFormMatte(picture.View(), labels, {}).empty());
}

}  // namespace
