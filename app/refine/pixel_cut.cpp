/*
 * Builds and solves the pixel-level minimum cut. SpreadOverBins gives a colour trilinear weights
 * over its eight surrounding histogram bins, used both to fill a ColourHistogram and to score a
 * colour against it. ContrastOf sets beta from the nodes' neighbour differences. CutPixels turns
 * the nodes' colour costs, PairWeight edges and fixed non-node neighbours into a flow graph whose
 * sink side becomes label 1. It borrows the thread's index and flag arrays and clears its flags on
 * every exit.
 */
#include "refine/pixel_cut.h"

#include <algorithm>
#include <cmath>

#include "maxflow/flow_graph.h"
#include "refine/pixel_scratch.h"

namespace refine {

namespace {

// Calls visit(bin, weight) for the eight bins around the colour, with weights summing to 1.
// Example: channel value 32 gives position 1.5, so low 1 and upper 0.5, half to the bin centred at
// 24 and half to 40. Values at or below 8 sit wholly on bin 0, and the clamp to 14.999 keeps low +
// 1 at most 15 for 255.
template <typename Visit>
void SpreadOverBins(const uint8_t* bgr, Visit&& visit) {
    constexpr int kLevels = ColourHistogram::kLevels;
    std::array<int, 3> low{};
    std::array<float, 3> upper{};
    for (int c = 0; c < 3; ++c) {
        // Bin centres at 8, 24, ..., 248.
        const float position = std::clamp((float(bgr[c]) - 8.0f) / 16.0f, 0.0f, 14.999f);
        low[c] = int(position);
        upper[c] = position - float(low[c]);
    }
    // Bit c of corner picks the lower or upper level of channel c; blue is the most significant
    // digit of the bin index, red the least.
    for (int corner = 0; corner < 8; ++corner) {
        float weight = 1.0f;
        size_t bin = 0;
        for (int c = 0; c < 3; ++c) {
            const bool up = (corner >> c & 1) != 0;
            weight *= up ? upper[c] : 1.0f - upper[c];
            bin = bin * kLevels + size_t(low[c] + (up ? 1 : 0));
        }
        visit(bin, weight);
    }
}

}  // namespace

void ColourHistogram::Add(const uint8_t* bgr) {
    SpreadOverBins(bgr, [&](size_t bin, float weight) { counts_[bin] += weight; });
    total_ += 1.0f;
}

float ColourHistogram::Cost(const uint8_t* bgr) const {
    float density = 0.0f;
    SpreadOverBins(bgr, [&](size_t bin, float weight) { density += weight * counts_[bin]; });
    // kPrior added to every bin keeps the cost finite for colours never added; an empty histogram
    // gives log(4096), about 8.32, for any colour.
    return -std::log((density + kPrior) / (total_ + kPrior * float(kBins)));
}

float SquaredDifference(const uint8_t* a, const uint8_t* b) {
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float d = float(a[c]) - float(b[c]);
        sum += d * d;
    }
    return sum;
}

// A pair of two nodes is counted from both ends, and pairs with a non-node neighbour count too.
float ContrastOf(const Picture& picture, std::span<const uint32_t> nodes) {
    const int width = picture.width, height = picture.height;
    double differenceSum = 0.0;
    size_t pairCount = 0;
    for (const uint32_t pixel : nodes) {
        const int x = int(pixel % size_t(width));
        const int y = int(pixel / size_t(width));
        for (const NeighbourStep& step : kNeighbourSteps) {
            const int nx = x + step.dx, ny = y + step.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            differenceSum += double(SquaredDifference(
                picture.At(pixel), picture.At(size_t(ny) * size_t(width) + size_t(nx))));
            ++pairCount;
        }
    }
    const double meanDifference = pairCount > 0 ? differenceSum / double(pairCount) : 0.0;
    // Example: a mean squared difference of 50 gives beta 0.01. A flat area gives 0, which makes
    // every pair weight kSmoothness times its inverse length.
    return meanDifference > 0.0 ? float(1.0 / (2.0 * meanDifference)) : 0.0f;
}

float PairWeight(float beta, const uint8_t* a, const uint8_t* b, float inverseLength) {
    // Identical colours give 20 for a straight step and about 14.14 for a diagonal; the weight
    // falls as the colours differ.
    return kSmoothness * inverseLength * std::exp(-beta * SquaredDifference(a, b));
}

void CutPixels(const Picture& picture, float beta, std::span<const uint32_t> nodes,
               std::span<const ColourCosts> costs, float keepLabelCost,
               std::vector<uint8_t>& labels) {
    if (nodes.empty()) return;
    const int width = picture.width, height = picture.height;
    const size_t pixelCount = picture.PixelCount();
    // nodeOf is written for every node before it is read, so its stale contents are never used.
    const std::span<int32_t> nodeOf = PixelIndexScratch(pixelCount);
    const std::span<uint8_t> isNode = PixelFlagScratch(pixelCount);
    struct ClearNodes {
        std::span<uint8_t> isNode;
        std::span<const uint32_t> nodes;
        ~ClearNodes() {
            for (const uint32_t pixel : nodes)
                isNode[pixel] = 0;
        }
    } clearNodes{isNode, nodes};
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodeOf[nodes[i]] = int32_t(i);
        isNode[nodes[i]] = 1;
    }

    // Only pairs with a later node neighbour become edges: at most four per node (right and the
    // three below), the bound that 4 * count matches.
    mirrask::FlowGraph graph(int32_t(nodes.size()), nullptr, int32_t(4 * nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i)
        graph.AddNode();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const uint32_t pixel = nodes[i];
        const uint8_t* colour = picture.At(pixel);
        float costSelected = costs[i].selected;
        // A node now labelled 1 pays keepLabelCost more for ending unselected; any other label
        // pays it for ending selected.
        float costUnselected = costs[i].unselected;
        (labels[pixel] == 1 ? costUnselected : costSelected) += keepLabelCost;
        const int x = int(pixel % size_t(width));
        const int y = int(pixel / size_t(width));
        for (const NeighbourStep& step : kNeighbourSteps) {
            const int nx = x + step.dx, ny = y + step.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
            // Each pair of nodes once, from its first pixel.
            if (isNode[neighbour] != 0 && neighbour < pixel) continue;
            const float weight =
                PairWeight(beta, colour, picture.At(neighbour), step.inverseLength);
            // A non-node neighbour keeps its label, so the pair's weight is charged to this node's
            // cost of taking the other label.
            if (isNode[neighbour] != 0) {
                graph.AddEdge(int32_t(i), nodeOf[neighbour], weight, weight);
            } else if (labels[neighbour] == 1) {
                costUnselected += weight;
            } else {
                costSelected += weight;
            }
        }
        // The sink side is the selected label: a pixel there cuts its source arc.
        graph.AddTerminalWeights(int32_t(i), costSelected, costUnselected);
    }
    graph.MaxFlow();
    // Sink side becomes label 1 and source side 0; only the nodes' entries are overwritten.
    for (size_t i = 0; i < nodes.size(); ++i)
        labels[nodes[i]] = graph.SegmentOf(int32_t(i)) == mirrask::FlowGraph::Segment::Sink ? 1 : 0;
}

}  // namespace refine
