// Pixel-level minimum cuts: the colour models, the edge weights and the labelling by max flow
// that every pixel cut of the cut-out shares (the border band's, and the split of a region that
// holds both kinds of marks).
//
// A cut labels its nodes (pixels) 1 (selected) or 0 so as to minimise
//   sum over nodes of their colour cost under their label
//   + sum over 8-neighbour pairs with different labels of
//     kSmoothness * exp(-beta * |colour difference|^2) / step length,
// where a pixel that is no node keeps its label and adds the weight of its pairs with nodes to
// the nodes' cost of taking the other label. In the flow graph the sink side is the selected
// label, as in the engine.
#ifndef QUILLANE_REFINE_PIXEL_CUT_H
#define QUILLANE_REFINE_PIXEL_CUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "refine/picture.h"

namespace refine {

inline constexpr float kSmoothness = 20.0f;

// A colour histogram of 16 levels per channel, each sample spread over the 8 nearest bin
// centres (trilinear weights), so that colours between samples keep some likelihood.
class ColourHistogram {
  public:
    void Add(const uint8_t* bgr);
    // Negative log of the smoothed probability of the colour's bin neighbourhood.
    float Cost(const uint8_t* bgr) const;
    float Total() const { return total_; }

    static constexpr int kLevels = 16;
    static constexpr size_t kBins = size_t(kLevels) * kLevels * kLevels;
    static constexpr float kPrior = 0.5f;

  private:
    std::vector<float> counts_ = std::vector<float>(kBins, 0.0f);
    float total_ = 0.0f;
};

float SquaredDifference(const uint8_t* a, const uint8_t* b);

struct NeighbourStep {
    int dx;
    int dy;
    float inverseLength;
};
inline constexpr std::array<NeighbourStep, 8> kNeighbourSteps{{{-1, -1, 0.70710678f},
                                                               {0, -1, 1.0f},
                                                               {1, -1, 0.70710678f},
                                                               {-1, 0, 1.0f},
                                                               {1, 0, 1.0f},
                                                               {-1, 1, 0.70710678f},
                                                               {0, 1, 1.0f},
                                                               {1, 1, 0.70710678f}}};

// Contrast: beta = 1 / (2 * mean squared colour difference) over the nodes' neighbour pairs
// (0 when there is no difference at all).
float ContrastOf(const Picture& picture, std::span<const uint32_t> nodes);

// The weight of a neighbour pair with different labels.
float PairWeight(float beta, const uint8_t* a, const uint8_t* b, float inverseLength);

// A pixel's costs of ending selected and unselected by its colour alone.
struct ColourCosts {
    float selected;
    float unselected;
};

// Labels the `nodes` (pixels in increasing order; `costs` one per node) by a minimum cut of the
// energy above; every other pixel keeps its label in `labels` (1 or 0) and enters as a fixed
// neighbour. A node pays `keepLabelCost` more for leaving the label `labels` gives it now.
void CutPixels(const Picture& picture, float beta, std::span<const uint32_t> nodes,
               std::span<const ColourCosts> costs, float keepLabelCost,
               std::vector<uint8_t>& labels);

}  // namespace refine

#endif  // QUILLANE_REFINE_PIXEL_CUT_H
