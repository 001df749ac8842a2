// The user's edge region as a grey picture, as quillane-cut and the Python module take it: the
// refine brush paints white, the erase brush black.
#ifndef QUILLANE_DOCUMENT_EDGE_REGION_H
#define QUILLANE_DOCUMENT_EDGE_REGION_H

#include <cstdint>
#include <span>
#include <vector>

namespace document {

// Grey levels from kSoftGreyFrom up are soft (refine::kEdgeSoft), below kHardGreyBelow hard
// (refine::kEdgeHard), anything between default (refine::kEdgeDefault).
inline constexpr uint8_t kSoftGreyFrom = 192;
inline constexpr uint8_t kHardGreyBelow = 64;

// One region value per grey level of `grey` (one byte per pixel).
std::vector<uint8_t> EdgeRegionFromGrey(std::span<const uint8_t> grey);
// The same from blue, green, red pixels, each by the mean of its three channels (rounded down).
std::vector<uint8_t> EdgeRegionFromBgr(std::span<const uint8_t> bgr);

}  // namespace document

#endif  // QUILLANE_DOCUMENT_EDGE_REGION_H
