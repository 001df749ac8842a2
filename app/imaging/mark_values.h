// The values of a mark map (one byte per pixel, row-major, the engine's MarkMap): what the user
// painted at each pixel. The document stores marks this way, the refinement reads them and the
// view shows them; any other value counts as no mark.
#ifndef QUILLANE_IMAGING_MARK_VALUES_H
#define QUILLANE_IMAGING_MARK_VALUES_H

#include <cstdint>

namespace imaging {

inline constexpr uint8_t kNoMark = 0;
inline constexpr uint8_t kForegroundMark = 1;
inline constexpr uint8_t kBackgroundMark = 2;

}  // namespace imaging

#endif  // QUILLANE_IMAGING_MARK_VALUES_H
