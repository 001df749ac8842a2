// The engine's pre-segmentation of an image, as the region outputs of quillane-cut need it.
//
// The three exports of libmirrask.so keep their regions inside the library. This one step
// therefore runs the engine's pre-segmentation through presegmentation.h (the static build of the
// same engine sources) on a state of its own: the regions are exactly those the exported
// Watershed leaves behind for the same pixels. Everything else the tool does goes through the
// exports, as the window's does.
#ifndef QUILLANE_TOOLS_CUT_REGIONS_H
#define QUILLANE_TOOLS_CUT_REGIONS_H

#include <optional>

#include "imaging/bitmap.h"
#include "presegmentation.h"

namespace cut {

using mirrask::RegionPartition;

// The watershed regions of the image; nullopt when the engine refuses the image or memory runs
// out.
std::optional<RegionPartition> SegmentIntoRegions(const imaging::Bitmap& image);

}  // namespace cut

#endif  // QUILLANE_TOOLS_CUT_REGIONS_H
