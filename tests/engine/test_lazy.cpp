#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine_state.h"
#include "graph_cut.h"
#include "maxflow/flow_graph.h"
#include "outlines.h"
#include "prototypes.h"
#include "region_cut.h"
#include "segmentation.h"
#include "synthetic_images.h"

namespace mirrask {
namespace {

using mirrask::testing::ObjectOnBackground;
using mirrask::testing::Picture;

// A hand-made pre-segmentation: one row of pixels, region r covering the pixels listed for it.
EngineState RowState(const std::vector<int32_t>& regionOfPixel, const std::vector<LuvColour>& means,
                     int32_t width = 0, int32_t height = 1) {
    EngineState state;
    state.width = width ? width : static_cast<int32_t>(regionOfPixel.size());
    state.height = height;
    state.pixelCount = state.width * state.height;
    state.RegionMap.assign(regionOfPixel.begin(), regionOfPixel.end());
    state.RegionMap.resize(static_cast<size_t>(state.pixelCount), 0);
    state.RegionCount = static_cast<int32_t>(means.size());
    for (const LuvColour& mean : means)
        state.RegionTable.push_back({1, mean});
    state.RegionNeighbours.Assign(std::vector<int32_t>(means.size() + 1, 0), {});
    return state;
}

TEST(Prototypes, ThresholdIsPixelCountOverTenThousand) {
    EXPECT_EQ(PrototypeThreshold(640 * 480), 30.0f);
    EXPECT_EQ(PrototypeThreshold(9999), 0.0f);
    EXPECT_EQ(PrototypeThreshold(10000), 1.0f);
    EXPECT_EQ(PrototypeThreshold(0), 0.0f);
}

TEST(Prototypes, NearestDistanceIsSquaredAndCappedByAMillion) {
    const std::vector<RegionInfo> table = {{1, {0, 0, 0}}, {1, {3, 4, 0}}, {1, {10, 0, 0}}};
    EXPECT_EQ(NearestPrototypeDistance({0, 0, 0}, {}, table), 1000000.0f);
    EXPECT_EQ(NearestPrototypeDistance({0, 0, 0}, std::vector<int32_t>{1, 2}, table), 25.0f);
    EXPECT_EQ(NearestPrototypeDistance({2000, 0, 0}, std::vector<int32_t>{0}, table), 1000000.0f);
}

TEST(Prototypes, MarkScanFollowsItsRules) {
    // Regions 0..4 with means along u; pixel i belongs to region regionOf[i].
    const std::vector<LuvColour> means = {
        {50, 0, 0}, {50, 0, 0}, {50, 0.5f, 0}, {50, 20, 0}, {50, 40, 0}};
    const EngineState state = RowState({0, 0, 1, 2, 3, 3, 4, 4}, means);
    struct Case {
        const char* name;
        std::vector<uint8_t> marks;
        std::vector<uint8_t> labels;
        std::vector<int32_t> foreground, background;
    };
    const Case cases[] = {
        {"no marks", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {}, {}},
        {"a stroke inside one region gives one prototype",
         {1, 1, 0, 0, 0, 0, 0, 0},
         {1, 0, 0, 0, 0},
         {0},
         {}},
        {"a region equal to a prototype adds nothing, a different one does (threshold 0)",
         {1, 1, 1, 1, 0, 0, 0, 0},
         {1, 1, 1, 0, 0},
         {0, 2},
         {}},
        {"values other than 1 and 2 are no marks",
         {3, 255, 0, 0, 7, 0, 0, 0},
         {0, 0, 0, 0, 0},
         {},
         {}},
        {"background first, then foreground: label 1, in both sets",
         {0, 0, 0, 0, 2, 1, 0, 0},
         {0, 0, 0, 1, 0},
         {3},
         {3}},
        {"foreground first, then background: label 1, foreground set only",
         {0, 0, 0, 0, 1, 2, 2, 0},
         {0, 0, 0, 1, 2},
         {3},
         {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkedRegions marked = ScanMarks(state, c.marks.data());
        EXPECT_EQ(marked.labels, c.labels);
        EXPECT_EQ(marked.foreground, c.foreground);
        EXPECT_EQ(marked.background, c.background);
    }
}

TEST(Prototypes, ThresholdThirtyOnA640x480Image) {
    // Squared distances 25 (not above 30) and 30.25 (above) from the first prototype.
    EngineState state = RowState({0, 1, 2}, {{50, 0, 0}, {50, 5, 0}, {50, 5.5f, 0}}, 640, 480);
    std::vector<uint8_t> marks(640 * 480, 0);
    marks[0] = marks[1] = marks[2] = 1;
    EXPECT_EQ(ScanMarks(state, marks.data()).foreground, (std::vector<int32_t>{0, 2}));
}

TEST(GraphCut, RegionTermsFromLabelsAndPrototypeDistances) {
    const EngineState state =
        RowState({0, 1, 2, 3}, {{10, 0, 0}, {20, 0, 0}, {13, 0, 0}, {90, 0, 0}});
    MarkedRegions marked;
    marked.labels = {1, 2, 0, 0};
    marked.foreground = {0};
    marked.background = {1};
    const auto terms = ComputeRegionTerms(state, marked);
    ASSERT_EQ(terms.size(), 4u);
    EXPECT_EQ(terms[0].foregroundCost, 0.0f);
    EXPECT_EQ(terms[0].backgroundCost, 1e10f);
    EXPECT_EQ(terms[1].foregroundCost, 1e10f);
    EXPECT_EQ(terms[1].backgroundCost, 0.0f);
    // dF = 9, dB = 49: leans to the foreground.
    EXPECT_EQ(terms[2].foregroundCost, float(9.0 / 58.0));
    EXPECT_EQ(terms[2].backgroundCost, float(1.0 - double(float(9.0 / 58.0))));
    EXPECT_EQ(terms[3].region, 3);

    MarkedRegions none;
    none.labels = {0, 0, 0, 0};
    for (const RegionTerm& term : ComputeRegionTerms(state, none)) {
        EXPECT_EQ(term.foregroundCost, 0.5f);
        EXPECT_EQ(term.backgroundCost, 0.5f);
    }
    // A region whose mean equals a prototype of each side: both costs 0.
    MarkedRegions tie;
    tie.labels = {0, 0, 0, 0};
    tie.foreground = {2};
    tie.background = {2};
    EXPECT_EQ(ComputeRegionTerms(state, tie)[2].foregroundCost, 0.0f);
    EXPECT_EQ(ComputeRegionTerms(state, tie)[2].backgroundCost, 0.0f);
}

// The region terms are computed eight regions at a time where the processor allows; every term
// must equal, to the bit, the one-region definition: nearest prototype distances by
// NearestPrototypeDistance, foreground cost dF / (dF + dB) in double, background cost 1 minus it.
TEST(GraphCut, RegionTermsEqualTheOneRegionDefinitionBitForBit) {
    std::srand(11);
    const auto uniform = [](float low, float high) {
        return low + (high - low) * float(std::rand()) / float(RAND_MAX);
    };
    for (int round = 0; round < 60; ++round) {
        const int32_t regionCount = 1 + round * 5 + std::rand() % 8;  // every remainder of 8
        std::vector<LuvColour> means;
        for (int32_t r = 0; r < regionCount; ++r) {
            // Coarse colours give exact ties between prototypes; wide ones every magnitude.
            means.push_back(
                round % 3 == 0
                    ? LuvColour{float(std::rand() % 4), float(std::rand() % 3), 0.0f}
                    : LuvColour{uniform(0, 100), uniform(-150, 150), uniform(-1e-3f, 1e3f)});
        }
        EngineState state = RowState(std::vector<int32_t>(1, 0), means);
        MarkedRegions marked;
        for (int32_t r = 0; r < regionCount; ++r) {
            const int roll = std::rand() % 10;
            marked.labels.push_back(roll == 0 ? 1 : roll == 1 ? 2 : 0);
            // Either side may have no prototype at all.
            if (round % 7 != 1 && std::rand() % 3 == 0) marked.foreground.push_back(r);
            if (round % 7 != 2 && std::rand() % 3 == 0) marked.background.push_back(r);
        }
        const std::vector<RegionTerm> terms = ComputeRegionTerms(state, marked);
        ASSERT_EQ(terms.size(), size_t(regionCount));
        for (int32_t r = 0; r < regionCount; ++r) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " region " << r);
            float foreground = 0.0f, background = 0.0f;
            if (marked.labels[r] == 1) {
                background = kHardCost;
            } else if (marked.labels[r] == 2) {
                foreground = kHardCost;
            } else {
                const float dF =
                    NearestPrototypeDistance(means[r], marked.foreground, state.RegionTable);
                const float dB =
                    NearestPrototypeDistance(means[r], marked.background, state.RegionTable);
                const double sum = double(dF) + double(dB);
                if (sum >= 1e-30) {
                    foreground = float(double(dF) / sum);
                    background = float(1.0 - double(foreground));
                }
            }
            EXPECT_EQ(terms[r].region, r);
            EXPECT_EQ(std::bit_cast<uint32_t>(terms[r].foregroundCost),
                      std::bit_cast<uint32_t>(foreground));
            EXPECT_EQ(std::bit_cast<uint32_t>(terms[r].backgroundCost),
                      std::bit_cast<uint32_t>(background));
        }
    }
}

TEST(GraphCut, NeighbourWeightsFallWithColourDistance) {
    EngineState state = RowState({0, 1, 2}, {{50, 0, 0}, {50, 0, 0}, {50, 0, 9.9498743f}});
    state.RegionNeighbours.Assign({0, 2, 2, 2}, {{1, 7}, {2, 7}});
    const auto terms = ComputeNeighbourTerms(state);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].lower, 0);
    EXPECT_EQ(terms[0].higher, 1);
    EXPECT_EQ(terms[0].weight, 700.0f);
    const float D = SquaredLuvDistance(state.RegionTable[0].mean, state.RegionTable[2].mean);
    EXPECT_NEAR(D, 99.0f, 1e-4f);
    EXPECT_EQ(terms[1].weight, float(700.0 / (double(D) + 1.0)));
    EXPECT_NEAR(terms[1].weight, 7.0f, 1e-5f);
}

TEST(GraphCut, UnconnectedRegionWithEqualCostsEndsBackground) {
    const std::vector<RegionTerm> regions = {{0, 0.0f, 0.0f}, {1, 0.5f, 0.5f}, {2, 0.2f, 0.8f}};
    EXPECT_EQ(SolveRegionCut(regions, {}), (std::vector<uint8_t>{0, 0, 1}));
}

// Runs the real pre-segmentation and cut on a picture.
struct Cut {
    std::vector<uint8_t> selection;
    std::vector<uint8_t> pixels;
};

Cut RunCut(EngineState& state, const Picture& picture, const std::vector<uint8_t>& marks) {
    Cut cut{std::vector<uint8_t>(picture.PixelCount(), 0xEE), picture.pixels};
    RunLazy(state, marks.data(), cut.pixels.data(), cut.selection.data());
    return cut;
}

void Stroke(std::vector<uint8_t>& marks, int width, int x0, int x1, int y, uint8_t mark) {
    for (int x = x0; x <= x1; ++x)
        marks[static_cast<size_t>(y) * width + x] = mark;
}

class LazyOnPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        picture = ObjectOnBackground(80, 60);
        ASSERT_EQ(RunWatershed(state, picture.pixels.data(), picture.width, picture.height), 0);
        marks.assign(picture.PixelCount(), 0);
    }
    Picture picture;
    EngineState state;
    std::vector<uint8_t> marks;
};

TEST_F(LazyOnPicture, NoMarksSelectNothingAndDrawNothing) {
    const Cut cut = RunCut(state, picture, marks);
    EXPECT_EQ(cut.selection, std::vector<uint8_t>(picture.PixelCount(), 0));
    EXPECT_EQ(cut.pixels, picture.pixels);
}

TEST_F(LazyOnPicture, OneSideOnlySelectsAllOrNothing) {
    Stroke(marks, 80, 35, 45, 30, 1);
    EXPECT_EQ(RunCut(state, picture, marks).selection,
              std::vector<uint8_t>(picture.PixelCount(), 1));
    Stroke(marks, 80, 35, 45, 30, 2);
    EXPECT_EQ(RunCut(state, picture, marks).selection,
              std::vector<uint8_t>(picture.PixelCount(), 0));
}

TEST_F(LazyOnPicture, OneStrokeEachSelectsTheObjectExactly) {
    Stroke(marks, 80, 34, 46, 30, 1);
    Stroke(marks, 80, 3, 76, 4, 2);
    const Cut cut = RunCut(state, picture, marks);
    // Pixels on the object's edge lie on a gradient ridge, which joins one side by the flooding's
    // neighbour order and the noise; every other pixel is exact.
    int edgeMisses = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const size_t p = static_cast<size_t>(y) * 80 + x;
            if (cut.selection[p] == picture.inside[p]) continue;
            const bool onEdge = picture.inside[p - 1] != picture.inside[p] ||
                                picture.inside[p + 1] != picture.inside[p] ||
                                picture.inside[p - 80] != picture.inside[p] ||
                                picture.inside[p + 80] != picture.inside[p];
            EXPECT_TRUE(onEdge) << x << "," << y;
            edgeMisses += onEdge;
        }
    }
    EXPECT_LT(edgeMisses, 40);

    // The outlines drawn are exactly those ShowLines draws.
    std::vector<uint8_t> outlined = picture.pixels;
    DrawMarkOutlines(marks.data(), outlined.data(), picture.width, picture.height);
    EXPECT_EQ(cut.pixels, outlined);

    // Same marks, same answer, also after other cuts.
    EXPECT_EQ(RunCut(state, picture, marks).selection, cut.selection);
    std::vector<uint8_t> other(picture.PixelCount(), 0);
    Stroke(other, 80, 10, 20, 50, 1);
    RunCut(state, picture, other);
    const Cut again = RunCut(state, picture, marks);
    EXPECT_EQ(again.selection, cut.selection);
    EXPECT_EQ(again.pixels, cut.pixels);
}

TEST(Lazy, SelectsAnObjectWithCleanEdgesExactly) {
    // Without noise both pixels of an edge's ridge have one level and each joins the side it
    // touches, so the cut follows the edges to the pixel. Only at the corners, where the gradient
    // is diagonal and lower, does a ridge pixel go by the neighbour order.
    const Picture picture = ObjectOnBackground(64, 48, 3, 0, mirrask::testing::Shape::Rectangle);
    EngineState state;
    ASSERT_EQ(RunWatershed(state, picture.pixels.data(), 64, 48), 0);
    std::vector<uint8_t> marks(picture.PixelCount(), 0);
    Stroke(marks, 64, 28, 36, 24, 1);
    Stroke(marks, 64, 2, 60, 3, 2);
    const auto selection = RunCut(state, picture, marks).selection;
    int misses = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const size_t p = static_cast<size_t>(y) * 64 + x;
            if (selection[p] == picture.inside[p]) continue;
            ++misses;
            const bool nearCorner = (std::abs(x - 16) <= 2 || std::abs(x - 47) <= 2) &&
                                    (std::abs(y - 12) <= 2 || std::abs(y - 35) <= 2);
            EXPECT_TRUE(nearCorner) << x << "," << y;
        }
    }
    EXPECT_LE(misses, 8);
}

TEST_F(LazyOnPicture, MarkedPixelsKeepTheirSideInsideARegionMarkedBothWays) {
    // Mark the same region both ways: it ends foreground as a whole, the pixels keep their marks.
    const size_t centre = 30 * 80 + 40;
    const int32_t region = state.RegionMap[centre];
    std::vector<size_t> pixelsOfRegion;
    for (size_t p = 0; p < picture.PixelCount(); ++p) {
        if (state.RegionMap[p] == region) pixelsOfRegion.push_back(p);
    }
    ASSERT_GE(pixelsOfRegion.size(), 3u);
    marks[pixelsOfRegion[0]] = 2;
    marks[pixelsOfRegion[1]] = 1;
    const Cut cut = RunCut(state, picture, marks);
    EXPECT_EQ(cut.selection[pixelsOfRegion[0]], 0);
    EXPECT_EQ(cut.selection[pixelsOfRegion[1]], 1);
    EXPECT_EQ(cut.selection[pixelsOfRegion[2]], 1);
}

TEST(Lazy, LoneMarksAreSeenWhereverTheyLie) {
    // Single marked pixels at the starts and ends of 64-pixel stretches, counted from a row's
    // start and from the picture's, and in the last column: each one is weighed, keeps its side
    // and is outlined.
    constexpr int kWidth = 150;
    const Picture picture = ObjectOnBackground(kWidth, 70);
    EngineState state;
    ASSERT_EQ(RunWatershed(state, picture.pixels.data(), kWidth, 70), 0);
    const std::pair<size_t, size_t> foregroundAndBackground[] = {
        {35 * kWidth + 64, 2 * kWidth + 0},
        {34 * kWidth + 63, 3 * kWidth + 128},
        {36 * kWidth + 127, 60 * kWidth + 149},
        {35 * kWidth + 75, 64 * 3},
        {64 * 80, 68 * kWidth + 63},
        {64 * 81 - 1, 0}};
    for (const auto& [foreground, background] : foregroundAndBackground) {
        SCOPED_TRACE(::testing::Message() << foreground << ", " << background);
        std::vector<uint8_t> marks(picture.PixelCount(), 0);
        marks[foreground] = 1;
        marks[background] = 2;
        const MarkedRegions marked = ScanMarks(state, marks.data());
        EXPECT_EQ(marked.foreground, std::vector<int32_t>{state.RegionMap[foreground]});
        EXPECT_EQ(marked.background, std::vector<int32_t>{state.RegionMap[background]});
        const Cut cut = RunCut(state, picture, marks);
        EXPECT_EQ(cut.selection[foreground], 1);
        EXPECT_EQ(cut.selection[background], 0);
        std::vector<uint8_t> outlined = picture.pixels;
        DrawMarkOutlines(marks.data(), outlined.data(), kWidth, 70);
        EXPECT_EQ(cut.pixels, outlined);
        EXPECT_EQ(cut.pixels[3 * foreground + 2], 255);
        EXPECT_EQ(cut.pixels[3 * background + 1], 255);
    }
}

TEST(Lazy, BeforeAnyWatershedWritesNothing) {
    EngineState fresh;
    std::vector<uint8_t> marks(16, 1), pixels(48, 9), selection(16, 0xEE);
    RunLazy(fresh, marks.data(), pixels.data(), selection.data());
    EXPECT_EQ(pixels, std::vector<uint8_t>(48, 9));
    EXPECT_EQ(selection, std::vector<uint8_t>(16, 0xEE));
}

void* FailingAllocator(void*, std::size_t) {
    return nullptr;
}

// The cut graph is built with the pre-segmentation; without storage for it the image is refused,
// and nothing is drawn until an image is taken again.
TEST(Lazy, ExhaustedGraphStorageRefusesTheImageAndDrawsNothing) {
    const Picture picture = ObjectOnBackground(40, 30);
    ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
    std::vector<uint8_t> marks(picture.PixelCount(), 0);
    Stroke(marks, 40, 17, 23, 15, 1);
    Stroke(marks, 40, 2, 37, 2, 2);
    std::vector<uint8_t> pixels = picture.pixels;
    std::vector<uint8_t> expected(picture.PixelCount(), 0xEE);
    Lazy(marks.data(), pixels.data(), expected.data());
    ASSERT_NE(expected, std::vector<uint8_t>(picture.PixelCount(), 0));
    const std::vector<uint8_t> expectedPixels = pixels;
    pixels = picture.pixels;
    std::vector<uint8_t> selection(picture.PixelCount(), 0xEE);

    FlowGraph::SetStorageAllocatorForTesting(&FailingAllocator);
    const int32_t refused = Watershed(picture.pixels.data(), picture.width, picture.height);
    FlowGraph::SetStorageAllocatorForTesting(nullptr);
    EXPECT_EQ(refused, -1);
    Lazy(marks.data(), pixels.data(), selection.data());
    EXPECT_EQ(selection, std::vector<uint8_t>(picture.PixelCount(), 0xEE));
    EXPECT_EQ(pixels, picture.pixels);

    // The engine works again once memory is back.
    ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
    Lazy(marks.data(), pixels.data(), selection.data());
    EXPECT_EQ(selection, expected);
    EXPECT_EQ(pixels, expectedPixels);
}

// Watershed leaves its cut graph to be filled in on another thread; whatever comes next, in
// whatever order and however soon, must see exactly the cut of a graph made before the call.
TEST(Lazy, RightAfterWatershedCutsAsWithAGraphMadeBeforeHand) {
    enum class Next { Lazy, ShowLinesThenLazy, RefusedWatershedThenLazy, OtherImageAndBack };
    struct Case {
        const char* name;
        Picture picture;
        Next next;
    };
    const Picture other = ObjectOnBackground(52, 44, 11);
    const Case cases[] = {
        {"object, Lazy at once", ObjectOnBackground(80, 60), Next::Lazy},
        {"noise, Lazy at once", testing::Noise(70, 50, 3), Next::Lazy},
        {"tall object, ShowLines first", ObjectOnBackground(36, 90, 5, 20),
         Next::ShowLinesThenLazy},
        {"object, a refused Watershed first", ObjectOnBackground(64, 64, 9),
         Next::RefusedWatershedThenLazy},
        {"noise, another image and back", testing::Noise(60, 40, 8), Next::OtherImageAndBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& picture = c.picture;
        std::vector<uint8_t> marks(picture.PixelCount(), 0);
        Stroke(marks, picture.width, picture.width / 3, 2 * picture.width / 3, picture.height / 2,
               1);
        Stroke(marks, picture.width, 1, picture.width - 2, 1, 2);

        EngineState madeBeforeHand;
        ASSERT_EQ(
            RunWatershed(madeBeforeHand, picture.pixels.data(), picture.width, picture.height), 0);
        PrepareRegionCut(madeBeforeHand);
        const Cut expected = RunCut(madeBeforeHand, picture, marks);
        ASSERT_NE(expected.selection, std::vector<uint8_t>(picture.PixelCount(), 0));

        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        std::vector<uint8_t> pixels = picture.pixels;
        switch (c.next) {
            case Next::Lazy:
                break;
            case Next::ShowLinesThenLazy:
                ShowLines(marks.data(), pixels.data());
                EXPECT_EQ(pixels, expected.pixels);
                pixels = picture.pixels;
                break;
            case Next::RefusedWatershedThenLazy:
                EXPECT_EQ(Watershed(nullptr, picture.width, picture.height), -1);
                EXPECT_EQ(Watershed(picture.pixels.data(), 0, picture.height), -1);
                break;
            case Next::OtherImageAndBack:
                ASSERT_EQ(Watershed(other.pixels.data(), other.width, other.height), 0);
                ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
                break;
        }
        std::vector<uint8_t> selection(picture.PixelCount(), 0xEE);
        Lazy(marks.data(), pixels.data(), selection.data());
        EXPECT_EQ(selection, expected.selection);
        EXPECT_EQ(pixels, expected.pixels);
        const EngineState& engine = GlobalEngineState();
        ASSERT_NE(engine.cut, nullptr);
        EXPECT_TRUE(engine.cut->Usable());
        EXPECT_FALSE(engine.cutFiller.Running()) << "Lazy must have waited for the graph";
    }
}

// A small picture, two strokes on it, and the cut a fresh state gives for them.
struct StrokedPicture {
    Picture picture = ObjectOnBackground(90, 70, 4);
    std::vector<uint8_t> marks;
    Cut expected;

    StrokedPicture() {
        marks.assign(picture.PixelCount(), 0);
        Stroke(marks, picture.width, 30, 60, 35, 1);
        Stroke(marks, picture.width, 2, 87, 2, 2);
        EngineState reference;
        EXPECT_EQ(RunWatershed(reference, picture.pixels.data(), picture.width, picture.height), 0);
        expected = RunCut(reference, picture, marks);
    }
};

// The state can be given up (an image refused for want of memory resets it this way) while its
// cut graph is still being filled.
TEST(Lazy, StateMovedOrDestroyedWhileItsGraphIsFilledWaitsForIt) {
    const StrokedPicture stroked;
    const Picture& picture = stroked.picture;
    const std::vector<uint8_t>& marks = stroked.marks;
    const Cut& expected = stroked.expected;

    for (int round = 0; round < 20; ++round) {
        auto filling = std::make_unique<EngineState>();
        ASSERT_EQ(RunWatershed(*filling, picture.pixels.data(), picture.width, picture.height), 0);
        StartRegionCut(*filling);
        if (round % 2 == 0) {
            filling.reset();  // destroyed at once
            continue;
        }
        EngineState moved = std::move(*filling);
        filling.reset();
        EXPECT_FALSE(moved.cutFiller.Running());
        const Cut cut = RunCut(moved, picture, marks);
        EXPECT_EQ(cut.selection, expected.selection);
        EXPECT_EQ(cut.pixels, expected.pixels);
    }
}

// A large image's first cuts need not wait for its coarse graph: they are solved while the
// filling thread makes it, and a cut whose search turns out long waits for it then. Either way
// the cuts are those of a state whose coarse graph was made before any cut.
TEST(Lazy, LargeImageCutWhileItsCoarseGraphIsMade) {
    const Picture large = testing::Noise(900, 700, 11);
    std::vector<uint8_t> across(large.PixelCount(), 0), corner(large.PixelCount(), 0);
    Stroke(across, large.width, 100, 799, 350, 1);
    Stroke(across, large.width, 100, 799, 40, 2);
    corner = across;
    Stroke(corner, large.width, 820, 880, 680, 2);
    const std::vector<const std::vector<uint8_t>*> sequence = {&across, &across, &corner, &across};

    EngineState madeBeforeHand;
    ASSERT_EQ(RunWatershed(madeBeforeHand, large.pixels.data(), large.width, large.height), 0);
    ASSERT_GE(madeBeforeHand.RegionCount, kCoarseStartNodes) << "the image must be large";
    PrepareRegionCut(madeBeforeHand);
    std::vector<Cut> expected;
    for (const std::vector<uint8_t>* marks : sequence)
        expected.push_back(RunCut(madeBeforeHand, large, *marks));

    for (int round = 0; round < 3; ++round) {
        EngineState state;
        ASSERT_EQ(RunWatershed(state, large.pixels.data(), large.width, large.height), 0);
        StartRegionCut(state);
        for (size_t step = 0; step < sequence.size(); ++step) {
            SCOPED_TRACE(step);
            const Cut cut = RunCut(state, large, *sequence[step]);
            EXPECT_EQ(cut.selection, expected[step].selection);
            EXPECT_EQ(cut.pixels, expected[step].pixels);
        }
        // Going back is answered from memory even before the filling thread has ended.
        EXPECT_EQ(state.cut->RememberedAnswers(), 2);
        FinishRegionCut(state);
        EXPECT_TRUE(state.cut->HasCoarseStart());
    }
}

// After a large image's graph the filling thread makes its coarse graph. An image given up
// meanwhile (another one opened, the state destroyed) stops that making, and the next cut is
// whole.
TEST(Lazy, LargeImageGivenUpWhileItsCoarseGraphIsMade) {
    const Picture large = testing::Noise(900, 700, 11);
    const StrokedPicture stroked;
    const Picture& picture = stroked.picture;

    for (int round = 0; round < 2; ++round) {
        auto state = std::make_unique<EngineState>();
        ASSERT_EQ(RunWatershed(*state, large.pixels.data(), large.width, large.height), 0);
        ASSERT_GE(state->RegionCount, kCoarseStartNodes) << "the image must be large";
        StartRegionCut(*state);
        if (round == 0) {
            state.reset();
            continue;
        }
        ASSERT_EQ(RunWatershed(*state, picture.pixels.data(), picture.width, picture.height), 0);
        StartRegionCut(*state);
        const Cut cut = RunCut(*state, picture, stroked.marks);
        EXPECT_EQ(cut.selection, stroked.expected.selection);
        EXPECT_EQ(cut.pixels, stroked.expected.pixels);
    }
}

}  // namespace
}  // namespace mirrask
