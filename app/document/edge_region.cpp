/*
 * Turns a grey or blue, green, red picture into one edge-region value per pixel by thresholding
 * each pixel's grey level.
 */
#include "edge_region.h"

#include "refine/refine_edge.h"

namespace document {

namespace {

uint8_t RegionOfGrey(unsigned grey) {
    if (grey >= kSoftGreyFrom) return refine::kEdgeSoft;
    if (grey < kHardGreyBelow) return refine::kEdgeHard;
    return refine::kEdgeDefault;
}

}  // namespace

std::vector<uint8_t> EdgeRegionFromGrey(std::span<const uint8_t> grey) {
    std::vector<uint8_t> region(grey.size());
    for (size_t pixel = 0; pixel < grey.size(); ++pixel)
        region[pixel] = RegionOfGrey(grey[pixel]);
    return region;
}

std::vector<uint8_t> EdgeRegionFromBgr(std::span<const uint8_t> bgr) {
    // The division drops a trailing group of fewer than three bytes.
    std::vector<uint8_t> region(bgr.size() / 3);
    for (size_t pixel = 0; pixel < region.size(); ++pixel) {
        const uint8_t* colour = bgr.data() + 3 * pixel;
        // For example, channels 200, 190 and 180 average to 190, which is just under
        // kSoftGreyFrom, so the pixel is default rather than soft.
        region[pixel] = RegionOfGrey((unsigned(colour[0]) + colour[1] + colour[2]) / 3);
    }
    return region;
}

}  // namespace document
