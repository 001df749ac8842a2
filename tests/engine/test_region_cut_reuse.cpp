// The kept cut graph against the frozen first-written engine: each cut of a sequence starts from
// the flow of the one before (marks added, marks taken away, prototypes changing every region's
// costs, earlier marks coming back), and every one must give exactly the sides of a fresh solve,
// and exactly the selection and pixels of the reference path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine_state.h"
#include "graph_cut.h"
#include "reference_engine.h"
#include "reference_flow_graph.h"
#include "region_cut.h"
#include "synthetic_images.h"

namespace mirrask {
namespace {

using quillane::bench::ReferenceLazy;
using quillane::bench::ReferenceSegmentation;
using quillane::bench::ReferenceWatershed;
namespace reference = quillane::bench::reference;

std::vector<uint8_t> FreshSides(const std::vector<RegionTerm>& regionTerms,
                                const std::vector<NeighbourTerm>& neighbourTerms) {
    reference::FlowGraph graph(static_cast<int32_t>(regionTerms.size()));
    for (const RegionTerm& term : regionTerms)
        graph.AddTerminalWeights(graph.AddNode(), term.foregroundCost, term.backgroundCost);
    for (const NeighbourTerm& term : neighbourTerms)
        graph.AddEdge(term.lower, term.higher, term.weight, term.weight);
    graph.MaxFlow();
    std::vector<uint8_t> sides(regionTerms.size());
    for (size_t k = 0; k < sides.size(); ++k)
        sides[k] = graph.SegmentOf(static_cast<int32_t>(k)) == reference::FlowGraph::Segment::Sink;
    return sides;
}

// Edge weights as the engine forms them: touching pairs * 100 over a squared colour distance + 1,
// ordered by lower, then higher region; a chain keeps the graph connected, random pairs add
// cycles.
std::vector<NeighbourTerm> RandomNeighbourTerms(std::mt19937& random, int32_t regionCount) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t k = 0; k + 1 < regionCount; ++k)
        pairs.emplace_back(k, k + 1 + int32_t(random() % std::min(3, regionCount - k - 1)));
    const int32_t extra = regionCount * int32_t(1 + random() % 3);
    for (int32_t k = 0; k < extra; ++k) {
        const int32_t a = int32_t(random() % regionCount);
        const int32_t b = int32_t(random() % regionCount);
        if (a != b) pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::uniform_real_distribution<float> distance(0.0f, 900.0f);
    std::vector<NeighbourTerm> terms;
    for (const auto& [a, b] : pairs) {
        const float D = random() % 8 == 0 ? distance(random) * 30.0f : distance(random);
        const int32_t count = int32_t(1 + random() % 40) * 100;
        terms.push_back({a, b, float(double(count) / (double(D) + 1.0))});
    }
    return terms;
}

// Unmarked costs as the engine forms them from two prototype distances.
RegionTerm SoftTerm(std::mt19937& random, int32_t region) {
    std::uniform_real_distribution<float> distance(0.0f, 2000.0f);
    const float dF = random() % 16 == 0 ? kNoPrototypeDistance : distance(random);
    const float dB = distance(random);
    RegionTerm term{region, 0.0f, 0.0f};
    const double sum = double(dF) + double(dB);
    if (sum >= 1e-30) {
        term.foregroundCost = float(double(dF) / sum);
        term.backgroundCost = float(1.0 - double(term.foregroundCost));
    }
    return term;
}

TEST(RegionCutReuse, EveryCutOfRandomSequencesEqualsAFreshSolve) {
    std::mt19937 random(20261213);
    int64_t cuts = 0, foregroundSides = 0, backgroundSides = 0;
    for (int graphIndex = 0; graphIndex < 2000; ++graphIndex) {
        const int32_t regionCount = int32_t(2 + random() % (graphIndex % 10 == 0 ? 600 : 80));
        const std::vector<NeighbourTerm> neighbourTerms = RandomNeighbourTerms(random, regionCount);
        // Half of the graphs number their nodes in another order than the regions.
        std::vector<int32_t> nodeOfRegion;
        if (graphIndex % 2 == 1) {
            nodeOfRegion.resize(static_cast<size_t>(regionCount));
            std::iota(nodeOfRegion.begin(), nodeOfRegion.end(), 0);
            std::shuffle(nodeOfRegion.begin(), nodeOfRegion.end(), random);
        }
        RegionCut cut(regionCount, neighbourTerms, nodeOfRegion);
        // A third of the graphs start cuts that change most costs from the coarse graph's flow,
        // half of those with the coarse graph made from the weights before any cut.
        if (graphIndex % 3 == 2) cut.SetCoarseStartNodes(2);
        if (graphIndex % 6 == 5) cut.PrepareCoarseStart();
        std::vector<uint8_t> labels(static_cast<size_t>(regionCount), 0);
        std::vector<RegionTerm> terms;
        for (int32_t k = 0; k < regionCount; ++k)
            terms.push_back(SoftTerm(random, k));
        std::vector<std::vector<RegionTerm>> history;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE("graph " + std::to_string(graphIndex) + ", step " + std::to_string(step));
            switch (random() % 5) {
                case 0:  // new prototypes: every unmarked region's costs change
                    for (int32_t k = 0; k < regionCount; ++k)
                        if (labels[k] == 0) terms[k] = SoftTerm(random, k);
                    break;
                case 1:  // back to an earlier cut (an undo)
                    if (!history.empty()) {
                        terms = history[random() % history.size()];
                        for (int32_t k = 0; k < regionCount; ++k)
                            labels[k] = terms[k].backgroundCost == kHardCost   ? 1
                                        : terms[k].foregroundCost == kHardCost ? 2
                                                                               : 0;
                    }
                    break;
                default: {  // a few regions marked or unmarked
                    const int32_t changes = int32_t(1 + random() % 4);
                    for (int32_t c = 0; c < changes; ++c) {
                        const int32_t k = int32_t(random() % regionCount);
                        labels[k] = uint8_t(random() % 3);
                        terms[k] = labels[k] == 1   ? RegionTerm{k, 0.0f, kHardCost}
                                   : labels[k] == 2 ? RegionTerm{k, kHardCost, 0.0f}
                                                    : SoftTerm(random, k);
                    }
                }
            }
            history.push_back(terms);
            const std::vector<uint8_t> sides = cut.Solve(terms);
            ASSERT_EQ(sides, FreshSides(terms, neighbourTerms));
            ++cuts;
            const auto selected = std::count(sides.begin(), sides.end(), 1);
            foregroundSides += selected;
            backgroundSides += regionCount - selected;
        }
    }
    // Both sides must be common for the comparison to mean anything.
    EXPECT_GT(foregroundSides, cuts * 5);
    EXPECT_GT(backgroundSides, cuts * 5);
}

// Horizontal runs of marks, as a brush would leave them.
void Stroke(std::vector<uint8_t>& marks, int32_t width, int32_t x0, int32_t x1, int32_t y,
            uint8_t mark) {
    for (int32_t x = x0; x <= x1; ++x)
        marks[static_cast<size_t>(y) * width + x] = mark;
}

TEST(RegionCutReuse, LazySequencesOnPicturesEqualTheReferencePath) {
    std::mt19937 random(4242);
    int64_t remembered = 0;
    for (int pictureIndex = 0; pictureIndex < 24; ++pictureIndex) {
        const int32_t width = int32_t(40 + random() % 60), height = int32_t(30 + random() % 50);
        const testing::Picture picture =
            pictureIndex % 3 == 2
                ? testing::Noise(width, height, uint32_t(pictureIndex))
                : testing::ObjectOnBackground(width, height, uint32_t(pictureIndex),
                                              int(2 + random() % 30));
        EngineState state;
        ASSERT_EQ(RunWatershed(state, picture.pixels.data(), width, height), 0);
        PrepareRegionCut(state);
        if (pictureIndex % 3 == 1) state.cut->SetCoarseStartNodes(2);
        if (pictureIndex % 6 == 4) state.cut->PrepareCoarseStart();
        const ReferenceSegmentation segmentation =
            ReferenceWatershed(picture.pixels.data(), width, height);

        std::vector<uint8_t> marks(picture.PixelCount(), 0);
        std::vector<std::vector<uint8_t>> history;
        for (int step = 0; step < 16; ++step) {
            SCOPED_TRACE("picture " + std::to_string(pictureIndex) + ", step " +
                         std::to_string(step));
            if (!history.empty() && random() % 4 == 0) {
                marks = history[random() % history.size()];  // undo or redo
            } else if (random() % 10 == 0) {
                std::fill(marks.begin(), marks.end(), 0);
            } else {
                const int32_t y = int32_t(random() % height);
                const int32_t x0 = int32_t(random() % width);
                const int32_t x1 = std::min(width - 1, x0 + int32_t(random() % (width / 2)));
                Stroke(marks, width, x0, x1, y, uint8_t(1 + random() % 3));  // 3: erased
            }
            history.push_back(marks);
            std::vector<uint8_t> pixels = picture.pixels, expectedPixels = picture.pixels;
            std::vector<uint8_t> selection(picture.PixelCount(), 9),
                expectedSelection(picture.PixelCount(), 9);
            RunLazy(state, marks.data(), pixels.data(), selection.data());
            ReferenceLazy(segmentation, marks.data(), expectedPixels.data(),
                          expectedSelection.data());
            ASSERT_EQ(selection, expectedSelection);
            ASSERT_EQ(pixels, expectedPixels);
        }
        remembered += state.cut->RememberedAnswers();
    }
    EXPECT_GT(remembered, 0) << "the remembered cuts must be exercised too";
}

}  // namespace
}  // namespace mirrask
