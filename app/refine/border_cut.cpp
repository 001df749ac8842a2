#include "refine/border_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "maxflow/flow_graph.h"
#include "refine/border_band.h"

#include "refine/pixel_scratch.h"

namespace refine {

namespace {

// A colour histogram of 16 levels per channel, each sample spread over the 8 nearest bin
// centres (trilinear weights), so that colours between samples keep some likelihood.
class ColourHistogram {
  public:
    void Add(const uint8_t* bgr) {
        Spread(bgr, [&](size_t bin, float weight) { counts_[bin] += weight; });
        total_ += 1.0f;
    }
    // Negative log of the smoothed probability of the colour's bin neighbourhood.
    float Cost(const uint8_t* bgr) const {
        float density = 0.0f;
        Spread(bgr, [&](size_t bin, float weight) { density += weight * counts_[bin]; });
        return -std::log((density + kPrior) / (total_ + kPrior * float(kBins)));
    }
    float Total() const { return total_; }

  private:
    static constexpr int kLevels = 16;
    static constexpr size_t kBins = size_t(kLevels) * kLevels * kLevels;
    static constexpr float kPrior = 0.5f;

    template <typename Visit>
    static void Spread(const uint8_t* bgr, Visit&& visit) {
        std::array<int, 3> low{};
        std::array<float, 3> upper{};
        for (int c = 0; c < 3; ++c) {
            // Bin centres at 8, 24, ..., 248.
            const float position = std::clamp((float(bgr[c]) - 8.0f) / 16.0f, 0.0f, 14.999f);
            low[c] = int(position);
            upper[c] = position - float(low[c]);
        }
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

    std::vector<float> counts_ = std::vector<float>(kBins, 0.0f);
    float total_ = 0.0f;
};

float SquaredDifference(const uint8_t* a, const uint8_t* b) {
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float d = float(a[c]) - float(b[c]);
        sum += d * d;
    }
    return sum;
}

struct Step {
    int dx;
    int dy;
    float inverseLength;
};
constexpr std::array<Step, 8> kNeighbours{{{-1, -1, 0.70710678f},
                                           {0, -1, 1.0f},
                                           {1, -1, 0.70710678f},
                                           {-1, 0, 1.0f},
                                           {1, 0, 1.0f},
                                           {-1, 1, 0.70710678f},
                                           {0, 1, 1.0f},
                                           {1, 1, 0.70710678f}}};

}  // namespace

std::vector<uint8_t> CutBorderBand(const Picture& picture, std::span<const uint8_t> marks,
                                   std::span<const uint8_t> selection, int bandWidth,
                                   std::vector<uint32_t>* reach) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || marks.size() != pixelCount ||
        selection.size() != pixelCount)
        throw std::invalid_argument("picture, marks and selection differ in size");
    const int width = picture.width;
    const int height = picture.height;
    bandWidth = std::clamp(bandWidth, 1, 127);

    std::vector<uint8_t> result(pixelCount);
    std::transform(selection.begin(), selection.end(), result.begin(),
                   [](uint8_t value) { return uint8_t(value == 1 ? 1 : 0); });
    const BorderBand band = FindBorderBand(result, width, height, 2 * bandWidth);
    const auto inBand = [&](size_t pixel) {
        const uint8_t distance = band.distance[pixel];
        return distance != 0 && distance <= bandWidth;
    };
    if (reach != nullptr) {
        reach->clear();
        for (const uint32_t pixel : band.pixels) {
            if (band.distance[pixel] > bandWidth + 1) break;
            reach->push_back(pixel);
        }
    }

    // Colour models from the ring just outside the band (and the marks inside it).
    ColourHistogram selected, unselected;
    for (const uint32_t pixel : band.pixels) {
        const int mark = MarkedLabel(marks[pixel]);
        const bool ring = !inBand(pixel);
        if (!ring && mark < 0) continue;
        const bool isSelected = mark >= 0 ? mark == 1 : result[pixel] == 1;
        (isSelected ? selected : unselected).Add(picture.At(pixel));
    }
    // Marked band pixels take their mark whatever happens next.
    for (const uint32_t pixel : band.pixels) {
        if (!inBand(pixel)) break;  // nearest first: the ring follows the band
        const int mark = MarkedLabel(marks[pixel]);
        if (mark >= 0) result[pixel] = uint8_t(mark);
    }
    if (selected.Total() == 0.0f || unselected.Total() == 0.0f) return result;

    // Nodes: the band's unmarked pixels.
    std::vector<uint32_t> nodes;
    for (const uint32_t pixel : band.pixels) {
        if (!inBand(pixel)) break;
        if (MarkedLabel(marks[pixel]) < 0) nodes.push_back(pixel);
    }
    if (nodes.empty()) return result;
    // Row-major order keeps neighbouring nodes near each other in the solver's arrays.
    std::sort(nodes.begin(), nodes.end());
    const std::span<int32_t> nodeOf = PixelIndexScratch(pixelCount);
    const std::span<uint8_t> isNode = PixelFlagScratch(pixelCount);
    struct ClearNodes {
        std::span<uint8_t> isNode;
        const std::vector<uint32_t>& nodes;
        ~ClearNodes() {
            for (const uint32_t pixel : nodes)
                isNode[pixel] = 0;
        }
    } clearNodes{isNode, nodes};
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodeOf[nodes[i]] = int32_t(i);
        isNode[nodes[i]] = 1;
    }

    // Contrast: the mean squared colour difference of the band's neighbour pairs.
    double differenceSum = 0.0;
    size_t pairCount = 0;
    for (const uint32_t pixel : nodes) {
        const int x = int(pixel % size_t(width));
        const int y = int(pixel / size_t(width));
        for (const Step& step : kNeighbours) {
            const int nx = x + step.dx, ny = y + step.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            differenceSum += double(SquaredDifference(
                picture.At(pixel), picture.At(size_t(ny) * size_t(width) + size_t(nx))));
            ++pairCount;
        }
    }
    const double meanDifference = pairCount > 0 ? differenceSum / double(pairCount) : 0.0;
    const float beta = meanDifference > 0.0 ? float(1.0 / (2.0 * meanDifference)) : 0.0f;

    mirrask::FlowGraph graph(int32_t(nodes.size()), nullptr, int32_t(4 * nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i)
        graph.AddNode();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const uint32_t pixel = nodes[i];
        const uint8_t* colour = picture.At(pixel);
        // Costs of ending selected and unselected.
        float costSelected = selected.Cost(colour);
        float costUnselected = unselected.Cost(colour);
        (result[pixel] == 1 ? costUnselected : costSelected) += kKeepLabelCost;
        const int x = int(pixel % size_t(width));
        const int y = int(pixel / size_t(width));
        for (const Step& step : kNeighbours) {
            const int nx = x + step.dx, ny = y + step.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
            // Each pair of nodes once, from its first pixel.
            if (isNode[neighbour] != 0 && neighbour < pixel) continue;
            const float weight = kSmoothness * step.inverseLength *
                                 std::exp(-beta * SquaredDifference(colour, picture.At(neighbour)));
            if (isNode[neighbour] != 0) {
                graph.AddEdge(int32_t(i), nodeOf[neighbour], weight, weight);
            } else if (result[neighbour] == 1) {
                costUnselected += weight;
            } else {
                costSelected += weight;
            }
        }
        // The sink side is the selected label: a pixel there cuts its source arc.
        graph.AddTerminalWeights(int32_t(i), costSelected, costUnselected);
    }
    graph.MaxFlow();
    for (size_t i = 0; i < nodes.size(); ++i)
        result[nodes[i]] = graph.SegmentOf(int32_t(i)) == mirrask::FlowGraph::Segment::Sink ? 1 : 0;
    return result;
}

}  // namespace refine
