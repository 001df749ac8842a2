// The largest picture Quillane takes in or makes, the same for the window, quillane-cut and the
// Python module: 256 megapixels (a 50-megapixel photo opens, a forged or absurd header does not)
// and 65,535 pixels a side.
#ifndef QUILLANE_IMAGING_IMAGE_LIMITS_H
#define QUILLANE_IMAGING_IMAGE_LIMITS_H

#include <cstdint>

namespace imaging {

inline constexpr int64_t kMaxImagePixels = 256LL * 1024 * 1024;
inline constexpr int kMaxImageSide = 65535;

// Whether a picture of width x height is within both limits (and not empty).
constexpr bool WithinImageLimits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace imaging

#endif  // QUILLANE_IMAGING_IMAGE_LIMITS_H
