/*
 * Finds the pixels near the border between labels and their chessboard distance from it. Both
 * FindBorderBand overloads start from EmptyBand, mark each border pixel with distance 1 and append
 * it to band.pixels in increasing order, then hand the band to GrowBand, which appends one
 * breadth-first layer per further distance. band.pixels thus doubles as the growth's queue, and a
 * distance of 0 doubles as the not-yet-visited flag, so the distance array and the pixel list must
 * be filled together.
 */
#include "refine/border_band.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace refine {

namespace {

// Checks the size before anything reads `labels`; a negative side throws rather than wrapping to a
// huge size_t.
BorderBand EmptyBand(std::span<const uint8_t> labels, int width, int height) {
    if (width < 0 || height < 0 || labels.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("labels and picture size differ");
    BorderBand band;
    band.width = width;
    band.height = height;
    band.distance.assign(labels.size(), 0);
    return band;
}

void GrowBand(BorderBand& band, int limit);

}  // namespace

BorderBand FindBorderBand(std::span<const uint8_t> labels, int width, int height, int limit) {
    BorderBand band = EmptyBand(labels, width, height);
    const size_t stride = size_t(width);
    // Border pixels: each pair of 4-neighbours with different labels marks both. Eight pixels
    // at a time are skipped while they equal their right and lower neighbours, as nearly all do.
    const auto load = [](const uint8_t* bytes) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = labels.data() + size_t(y) * stride;
        const uint8_t* below = y + 1 < height ? row + stride : nullptr;
        uint8_t* distance = band.distance.data() + size_t(y) * stride;
        int x = 0;
        while (x < width) {
            // The word test at x + 1 reads bytes x + 1 .. x + 8, so at least nine pixels must
            // remain in the row.
            if (x + 9 <= width) {
                const uint64_t here = load(row + x);
                // Equal words at x and x + 1 mean bytes x .. x + 8 are all one label, so none of
                // pixels x .. x + 7 differs from its right neighbour; equal words here and below
                // clear the lower neighbours too. The last row has no lower neighbours to check.
                if (here == load(row + x + 1) && (below == nullptr || here == load(below + x))) {
                    x += 8;
                    continue;
                }
            }
            const int end = std::min(x + 8, width);
            for (; x < end; ++x) {
                // Each pixel compares only rightwards and downwards and marks both sides of a
                // change, so its left and upper comparisons are made when the earlier pixel is
                // visited.
                if (x + 1 < width && row[x] != row[x + 1]) distance[x] = distance[x + 1] = 1;
                if (below != nullptr && row[x] != below[x]) distance[x] = distance[x + stride] = 1;
            }
        }
    }
    // Collected in a separate pass, so the border pixels enter band.pixels in row-major order even
    // though the scan also marks pixels of the next row.
    for (size_t pixel = 0; pixel < band.distance.size(); ++pixel)
        if (band.distance[pixel] == 1) band.pixels.push_back(uint32_t(pixel));
    GrowBand(band, limit);
    return band;
}

BorderBand FindBorderBand(std::span<const uint8_t> labels, int width, int height, int limit,
                          std::span<const uint32_t> candidates) {
    BorderBand band = EmptyBand(labels, width, height);
    const size_t stride = size_t(width);
    // Only candidates are tested, and all four neighbours are compared because no scan visits the
    // pixel to their left or above.
    for (const uint32_t pixel : candidates) {
        if (pixel >= labels.size()) throw std::invalid_argument("candidate pixel outside");
        const int x = int(pixel % stride), y = int(pixel / stride);
        const uint8_t label = labels[pixel];
        const bool border = (x > 0 && labels[pixel - 1] != label) ||
                            (x + 1 < width && labels[pixel + 1] != label) ||
                            (y > 0 && labels[pixel - stride] != label) ||
                            (y + 1 < height && labels[pixel + stride] != label);
        // A duplicate candidate passes the test again but is listed once, because its distance is
        // already 1.
        if (border && band.distance[pixel] == 0) {
            band.distance[pixel] = 1;
            band.pixels.push_back(pixel);
        }
    }
    // Candidates may come in any order; sorting gives the same first layer as the full scan.
    std::sort(band.pixels.begin(), band.pixels.end());
    GrowBand(band, limit);
    return band;
}

namespace {

void GrowBand(BorderBand& band, int limit) {
    // Distances are stored in bytes, hence 255 at most; a limit of 1 skips the growth loop and
    // leaves only border pixels.
    limit = std::clamp(limit, 1, 255);
    const int width = band.width, height = band.height;
    const size_t stride = size_t(width);
    // Breadth-first growth by chessboard steps, one distance after the other.
    size_t layerBegin = 0;
    // [layerBegin, layerEnd) holds the pixels of distance - 1; the neighbours they reach first get
    // the next distance. With limit 3, the border layer yields layer 2 and that yields layer 3.
    for (int distance = 2; distance <= limit; ++distance) {
        const size_t layerEnd = band.pixels.size();
        // No new pixels were reached, so further layers would be empty too.
        if (layerBegin == layerEnd) break;
        for (size_t i = layerBegin; i < layerEnd; ++i) {
            const uint32_t pixel = band.pixels[i];
            const int x = int(pixel % stride);
            const int y = int(pixel / stride);
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= height) continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    if (nx < 0 || nx >= width) continue;
                    const size_t neighbour = size_t(ny) * stride + size_t(nx);
                    // A distance already set is final: breadth-first order reaches each pixel
                    // first from a nearest layer.
                    if (band.distance[neighbour] != 0) continue;
                    band.distance[neighbour] = uint8_t(distance);
                    band.pixels.push_back(uint32_t(neighbour));
                }
            }
        }
        // Row-major within the layer, so that the order depends on the labels alone.
        std::sort(band.pixels.begin() + std::ptrdiff_t(layerEnd), band.pixels.end());
        layerBegin = layerEnd;
    }
}

}  // namespace

}  // namespace refine
