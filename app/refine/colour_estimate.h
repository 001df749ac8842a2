// EstimateLayerColours: the object's and the background's own colours where alpha is partial.
//
// A pixel of alpha a shows I = a F + (1 - a) B. For each soft pixel (0 < alpha < 255) F and B
// minimise
//   (a F + (1 - a) B - I)^2 + sum over 4-neighbours j of w_j ((F - F_j)^2 + (B - B_j)^2),
//   w_j = kColourSmoothness + kAlphaEdgeWeight * |a - a_j|,
// each channel apart: the per-pixel 2 x 2 update of multi-level foreground estimation (Germer et
// al.), swept kColourSweeps times over the soft pixels in pixel order, each sweep using the
// values of the one before. Instead of a coarse-to-fine pyramid, F starts as the colour spread
// from the nearest opaque pixels and B from the nearest transparent ones (breadth first through
// the soft pixels), which is close already in a thin band. An opaque neighbour's F is its own
// colour and it has no B; a transparent neighbour the reverse.
#ifndef QUILLANE_REFINE_COLOUR_ESTIMATE_H
#define QUILLANE_REFINE_COLOUR_ESTIMATE_H

#include <cstdint>
#include <span>
#include <vector>

#include "refine/picture.h"

namespace refine {

inline constexpr float kColourSmoothness = 0.005f;
inline constexpr float kAlphaEdgeWeight = 0.1f;
inline constexpr int kColourSweeps = 6;

struct LayerColours {
    std::vector<uint32_t> pixels;     // the soft pixels, increasing
    std::vector<uint8_t> foreground;  // blue, green, red per soft pixel
    std::vector<uint8_t> background;
};

// `alpha` holds one value per pixel. `candidates` (increasing) holds every pixel whose alpha may
// be partial; only those are looked at. With `threads` 2, long loops over the soft pixels are
// split between two threads; the bytes are the same with any number.
LayerColours EstimateLayerColours(const Picture& picture, std::span<const uint8_t> alpha,
                                  std::span<const uint32_t> candidates, int threads = 1);

}  // namespace refine

#endif  // QUILLANE_REFINE_COLOUR_ESTIMATE_H
