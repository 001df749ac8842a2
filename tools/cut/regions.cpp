/*
 * Passes the bitmap's pixels and size straight to the engine's PreSegment.
 */
#include "regions.h"

namespace cut {

std::optional<RegionPartition> SegmentIntoRegions(const imaging::Bitmap& image) {
    return mirrask::PreSegment(image.Data(), image.Width(), image.Height());
}

}  // namespace cut
