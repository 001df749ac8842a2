// The inputs every refinement step reads: the picture, the user's marks and a selection.
#ifndef QUILLANE_REFINE_PICTURE_H
#define QUILLANE_REFINE_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/mark_values.h"

namespace refine {

using imaging::kBackgroundMark;
using imaging::kForegroundMark;
using imaging::kNoMark;

struct Picture {
    std::span<const uint8_t> bgr;  // blue, green, red per pixel, rows from the top, no padding
    int width = 0;
    int height = 0;

    size_t PixelCount() const { return size_t(width) * size_t(height); }
    const uint8_t* At(size_t pixel) const { return bgr.data() + 3 * pixel; }
};

// A pixel's label where a mark forces one: 1 for a foreground mark, 0 for a background mark,
// -1 for none.
inline int MarkedLabel(uint8_t mark) {
    return mark == kForegroundMark ? 1 : mark == kBackgroundMark ? 0 : -1;
}

}  // namespace refine

#endif  // QUILLANE_REFINE_PICTURE_H
