// The pre-segmentation's regions, for the callers that show or store them: quillane-cut's region
// outputs and the Python module's regions().
//
// The three exports of libmirrask.so keep their regions to themselves. This header is the one
// way in for code outside the engine: it links the static build of the same sources
// (mirrask_static) and runs the pre-segmentation on a state of its own, so the regions are exactly
// those the exported Watershed leaves behind for the same pixels, and the exports' global state is
// never touched. Nothing outside the engine includes any other engine header but segmentation.h.
#ifndef MIRRASK_PRESEGMENTATION_H
#define MIRRASK_PRESEGMENTATION_H

#include <cstdint>
#include <optional>
#include <vector>

namespace mirrask {

struct RegionPartition {
    int32_t regionCount = 0;
    std::vector<int32_t>
        regionMap;  // region index (0 .. regionCount - 1) of every pixel, row-major
};

// The watershed regions of a PixelBuffer (blue, green, red, rows from the top, no padding);
// nullopt when the engine refuses the buffer (null, a side below 1, too many pixels) or memory
// runs out. Never throws.
std::optional<RegionPartition> PreSegment(const uint8_t* pixels, int32_t width, int32_t height);

}  // namespace mirrask

#endif  // MIRRASK_PRESEGMENTATION_H
