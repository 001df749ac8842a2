// GuidedFilterMatte: soft alpha for the pixels of a band by the guided filter of the labels
// (He, Sun and Tang), the faster matte where the band is wide.
//
// With colours c / 255 and labels p (0 or 1), for every pixel k within `radius` of an unknown
// pixel, over the square window of side 2 radius + 1 around k clipped to the picture: the
// colour mean mu_k and covariance Sigma_k, the label mean p_k and the colour-label covariance
// v_k give a_k = (Sigma_k + epsilon Id)^-1 v_k and b_k = p_k - a_k . mu_k. An unknown pixel's
// alpha is the mean over the windows holding it of a_k . c + b_k, clamped to 0 .. 1. Only
// windows near the band are visited, each in (2 radius + 1)^2 steps, so the work follows the
// band's size with no system to solve.
#ifndef QUILLANE_REFINE_GUIDED_MATTE_H
#define QUILLANE_REFINE_GUIDED_MATTE_H

#include <cstdint>
#include <span>
#include <vector>

#include "refine/picture.h"

namespace refine {

inline constexpr double kGuidedEpsilon = 1e-4;

// `labels`: 0 or 1 per pixel. `unknown`: pixel indices in increasing order. Returns one alpha
// per unknown pixel, in the same order.
std::vector<float> GuidedFilterMatte(const Picture& picture, std::span<const uint8_t> labels,
                                     std::span<const uint32_t> unknown, int radius,
                                     double epsilon = kGuidedEpsilon);

}  // namespace refine

#endif  // QUILLANE_REFINE_GUIDED_MATTE_H
