// The refinement keeps its buffers from one call to the next and splits long loops between two
// threads: neither may change a single byte of what it gives.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "refine/alpha_matte.h"
#include "refine/colour_estimate.h"
#include "refine/refine_edge.h"
#include "refine/two_threads.h"
#include "refine_test_pictures.h"

namespace {

using refine_testing::Compose;
using refine_testing::Distance;
using refine_testing::Labels;
using refine_testing::TruePicture;

using refine_testing::kRed;
using refine_testing::kTeal;

// Four soft red discs (edges ramped over `ramp` pixels, two strands of hair running out of each)
// on teal with noise, side by side, each with a selection a little off its edge: large enough that
// the matte's groups (one per disc) and the colour sweeps are split between two threads.
struct FourDiscs {
    TruePicture picture;
    std::vector<uint8_t> selection;
    std::vector<uint8_t> marks;
};
FourDiscs MakeFourDiscs(double offset, double ramp = 5.0) {
    const int width = 640, height = 170;
    const auto nearestCentre = [](int x) { return 80.0 + 160.0 * std::floor(x / 160.0) - 0.4; };
    const double cy = 84.7, radius = 62.0;
    FourDiscs discs{Compose(
                        width, height,
                        [&](int x, int y) {
                            const double d = Distance(x, y, nearestCentre(x), cy);
                            const double disc = std::clamp((radius - d) / ramp + 0.5, 0.0, 1.0);
                            // Two strands of hair running right from each disc, 25 pixels past its
                            // edge.
                            const bool strand =
                                (y == 85 || y == 60) && x > nearestCentre(x) && d < radius + 25.0;
                            return strand ? std::max(disc, 0.5) : disc;
                        },
                        kRed, kTeal, 6.0),
                    Labels(width, height,
                           [&](int x, int y) {
                               return Distance(x, y, nearestCentre(x), cy) <= radius - offset;
                           }),
                    {}};
    discs.marks.assign(discs.selection.size(), refine::kNoMark);
    // A foreground dot in each disc and the background along the top and bottom rows.
    for (int disc = 0; disc < 4; ++disc)
        discs.marks[size_t(85) * size_t(width) + size_t(80 + 160 * disc)] = refine::kForegroundMark;
    for (int x = 0; x < width; ++x) {
        discs.marks[size_t(x)] = refine::kBackgroundMark;
        discs.marks[size_t(height - 1) * size_t(width) + size_t(x)] = refine::kBackgroundMark;
    }
    return discs;
}

void ExpectSameEdge(const refine::RefinedEdge& a, const refine::RefinedEdge& b, const char* name) {
    EXPECT_EQ(a.selection, b.selection) << name;
    EXPECT_EQ(a.alpha, b.alpha) << name;
    EXPECT_EQ(a.softPixels, b.softPixels) << name;
    EXPECT_EQ(a.foreground, b.foreground) << name;
    EXPECT_EQ(a.background, b.background) << name;
}

// Each refinement made on a fresh thread (fresh buffers), then on one thread after refinements
// of other pictures, sizes and band widths, twice: the same bytes every time. The cases cover the
// closed-form matte with its growth, split between two threads (four discs) or not (one small
// disc), the guided filter of wide bands, and a soft edge region far from the border.
TEST(RefineScratch, ReusedBuffersGiveTheBytesOfFreshOnes) {
    const FourDiscs large = MakeFourDiscs(2.0, 9.0);
    const FourDiscs shifted = MakeFourDiscs(-3.0, 9.0);
    const int width = large.picture.width;
    std::vector<uint8_t> softRegion(large.selection.size(), refine::kEdgeDefault);
    for (int y = 20; y < 40; ++y)
        for (int x = 300; x < 340; ++x)
            softRegion[size_t(y) * size_t(width) + size_t(x)] = refine::kEdgeSoft;
    struct Case {
        const char* name;
        const FourDiscs* discs;
        int bandWidth;
        bool softPainted;
    };
    const Case cases[] = {
        {"closed form, four discs", &large, 8, false},
        {"closed form, other selection", &shifted, 6, false},
        {"guided filter", &large, 20, false},
        {"soft region", &large, 8, true},
    };
    const auto refine = [&](const Case& c) {
        return refine::RefineEdge(
            c.discs->picture.View(), c.discs->marks, c.discs->selection, c.bandWidth,
            c.softPainted ? std::span<const uint8_t>(softRegion) : std::span<const uint8_t>());
    };
    std::vector<refine::RefinedEdge> fresh;
    for (const Case& c : cases)
        std::thread([&] { fresh.push_back(refine(c)); }).join();
    const TruePicture small = Compose(
        60, 50, [](int x, int y) { return Distance(x, y, 30.2, 24.9) <= 14.0 ? 1.0 : 0.0; }, kRed,
        kTeal, 8.0);
    const auto smallSelection =
        Labels(60, 50, [](int x, int y) { return Distance(x, y, 30.2, 24.9) <= 12.0; });
    const std::vector<uint8_t> smallMarks(smallSelection.size(), refine::kNoMark);
    // Twice through the cases, one after the other (each borrowing what the one before left), with
    // the small picture between the passes (much smaller pictures give the buffers back).
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < std::size(cases); ++i)
            ExpectSameEdge(refine(cases[i]), fresh[i], cases[i].name);
        refine::RefineEdge(small.View(), smallMarks, smallSelection, 5);
    }
    // The cases are what they claim: soft pixels, and more than one thread's worth of them.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_GT(fresh[i].softPixels.size(), refine::kMinSplitIterations) << cases[i].name;
}

// The matte's groups solved on one thread and on two, and each group solved on its own: the same
// alpha.
TEST(RefineThreads, MatteGroupsGiveTheSameAlphaOnOneOrTwoThreads) {
    const FourDiscs discs = MakeFourDiscs(0.0);
    const int width = discs.picture.width;
    const size_t pixelCount = discs.selection.size();
    // One group per disc: the pixels within 8 of its selection's border.
    std::vector<std::vector<uint32_t>> groups(4);
    for (size_t pixel = 0; pixel < pixelCount; ++pixel) {
        const int x = int(pixel % size_t(width)), y = int(pixel / size_t(width));
        const double d = Distance(x, y, 80.0 + 160.0 * std::floor(x / 160.0) - 0.4, 84.7);
        if (std::fabs(d - 62.0) <= 8.0) groups[size_t(x / 160)].push_back(uint32_t(pixel));
    }
    std::vector<uint8_t> alone(pixelCount, 0);
    for (const std::vector<uint32_t>& group : groups) {
        const std::vector<float> soft =
            refine::SolveClosedFormMatte(discs.picture.View(), discs.selection, group);
        for (size_t i = 0; i < group.size(); ++i)
            alone[group[i]] = uint8_t(std::nearbyint(soft[i] * 255.0f));
    }
    for (const int threads : {1, 2}) {
        std::vector<uint8_t> alpha(pixelCount, 0);
        refine::SolveMatteGroups(discs.picture.View(), discs.selection, groups, {}, alpha, threads);
        EXPECT_EQ(alpha, alone) << threads << " threads";
    }
    size_t unknown = 0;
    for (const auto& group : groups)
        unknown += group.size();
    EXPECT_GT(unknown, refine::kMinSplitIterations);
}

// The colour sweeps on one thread and on two: the same colours.
TEST(RefineThreads, LayerColoursAreTheSameOnOneOrTwoThreads) {
    const FourDiscs discs = MakeFourDiscs(0.0, 12.0);
    std::vector<uint8_t> alpha(discs.selection.size());
    std::vector<uint32_t> candidates;
    for (size_t pixel = 0; pixel < alpha.size(); ++pixel) {
        alpha[pixel] = uint8_t(std::nearbyint(discs.picture.alpha[pixel] * 255.0));
        candidates.push_back(uint32_t(pixel));
    }
    const refine::LayerColours one =
        refine::EstimateLayerColours(discs.picture.View(), alpha, candidates, 1);
    const refine::LayerColours two =
        refine::EstimateLayerColours(discs.picture.View(), alpha, candidates, 2);
    EXPECT_EQ(one.pixels, two.pixels);
    EXPECT_EQ(one.foreground, two.foreground);
    EXPECT_EQ(one.background, two.background);
    EXPECT_GT(one.pixels.size(), refine::kMinSplitIterations);
}

}  // namespace
