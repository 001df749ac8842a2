// MarkedGap: the unmarked pixels between a band around a border and the user's marks near it.
//
// Where the user marks close to the edge, the marks say where the object and the background
// surely are, and what lies between them and the band is as uncertain as the band itself: a
// strand of hair the border cut gave to the background, or the tail of a wide soft edge. The gap
// is found by a breadth-first walk (eight neighbours) from the band's pixels through pixels that
// are outside the band, unmarked, free (as the caller says) and within `markReach` pixels
// (chessboard) of a marked pixel, at most `depth` steps from the band. Pixels far from every mark
// are never entered, so marks far from the border (the usual strokes) add nothing, and the work
// grows with the gap's size plus one pass over the band's bounding box.
#ifndef QUILLANE_REFINE_MARK_GAP_H
#define QUILLANE_REFINE_MARK_GAP_H

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "refine/border_band.h"

namespace refine {

// The gap's pixels, increasing. `band` is a band of the picture (width x height) as FindBorderBand
// gives it; `marks` one byte per pixel; `isFree(pixel)` whether the pixel may join.
std::vector<uint32_t> MarkedGap(const BorderBand& band, std::span<const uint8_t> marks,
                                int markReach, int depth,
                                const std::function<bool(size_t)>& isFree);

}  // namespace refine

#endif  // QUILLANE_REFINE_MARK_GAP_H
