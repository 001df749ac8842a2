// BorderBand: the pixels near the border of a two-label picture, with their distance from it.
//
// A pixel lies on the border when one of its four neighbours has the other label; its distance
// is 1. Every other pixel's distance is one more than that of its nearest border pixel in
// chessboard steps (eight neighbours). Only pixels up to `limit` are visited, so the work grows
// with the border's length times the limit, not with the picture's area (apart from one scan
// for the border itself).
#ifndef QUILLANE_REFINE_BORDER_BAND_H
#define QUILLANE_REFINE_BORDER_BAND_H

#include <cstdint>
#include <span>
#include <vector>

namespace refine {

struct BorderBand {
    int width = 0;
    int height = 0;
    // Per pixel: 0 beyond the limit, otherwise its distance 1 .. limit.
    std::vector<uint8_t> distance;
    // The pixels with a distance, nearest first (row-major order within one distance).
    std::vector<uint32_t> pixels;

    uint8_t DistanceAt(size_t pixel) const { return distance[pixel]; }
};

// `labels` holds one byte per pixel; any two different values count as different labels.
// `limit` is clamped to 1 .. 255. Throws std::invalid_argument for a size mismatch.
BorderBand FindBorderBand(std::span<const uint8_t> labels, int width, int height, int limit);
// The same when every border pixel is known to be among `candidates` (a band of an earlier
// labelling that differs from this one only inside it): only they are checked for the border,
// instead of the whole picture.
BorderBand FindBorderBand(std::span<const uint8_t> labels, int width, int height, int limit,
                          std::span<const uint32_t> candidates);

}  // namespace refine

#endif  // QUILLANE_REFINE_BORDER_BAND_H
