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
#include <functional>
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

// What the region cut works on besides the region map, lent to a caller for the length of one
// call: each region's mean L*u*v* colour and every adjacent pair with its count of touching pixel
// pairs, held once under its lower region (the engine's own tables, not copies).
class RegionTablesView {
  public:
    virtual ~RegionTablesView() = default;
    virtual int32_t RegionCount() const = 0;
    // Mean colour of the region: L, u, v.
    virtual void Mean(int32_t region, float luv[3]) const = 0;
    // Calls use(higher, pairCount) for every neighbour above `lower`, in ascending order.
    template <typename Use>
    void ForEachNeighbourAbove(int32_t lower, Use&& use) const {
        int32_t count = 0;
        const int32_t* higher = nullptr;
        const int32_t* pairs = nullptr;
        Neighbours(lower, &higher, &pairs, &count);
        for (int32_t k = 0; k < count; ++k)
            use(higher[k * 2], pairs[k * 2]);
    }

  protected:
    // The neighbours above `lower`: count entries of (higher region, pair count), each at a
    // stride of two int32 from *higher and *pairs.
    virtual void Neighbours(int32_t lower, const int32_t** higher, const int32_t** pairs,
                            int32_t* count) const = 0;
};

// PreSegment, handing the region tables to readTables before the state that holds them is gone
// (on the calling thread, before the region map is copied out). An exception from readTables
// (std::bad_alloc included) makes the whole call return nullopt.
std::optional<RegionPartition> PreSegment(
    const uint8_t* pixels, int32_t width, int32_t height,
    const std::function<void(const RegionTablesView&)>& readTables);

}  // namespace mirrask

#endif  // MIRRASK_PRESEGMENTATION_H
