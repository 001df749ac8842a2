#include "refine/border_band.h"

#include <algorithm>
#include <stdexcept>

namespace refine {

BorderBand FindBorderBand(std::span<const uint8_t> labels, int width, int height, int limit) {
    if (width < 0 || height < 0 || labels.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("labels and picture size differ");
    limit = std::clamp(limit, 1, 255);
    BorderBand band;
    band.width = width;
    band.height = height;
    band.distance.assign(labels.size(), 0);
    const size_t stride = size_t(width);
    // Border pixels: each pair of 4-neighbours with different labels marks both.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = labels.data() + size_t(y) * stride;
        const uint8_t* below = y + 1 < height ? row + stride : nullptr;
        uint8_t* distance = band.distance.data() + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width && row[x] != row[x + 1]) distance[x] = distance[x + 1] = 1;
            if (below != nullptr && row[x] != below[x]) distance[x] = distance[x + stride] = 1;
        }
    }
    for (size_t pixel = 0; pixel < band.distance.size(); ++pixel)
        if (band.distance[pixel] == 1) band.pixels.push_back(uint32_t(pixel));
    // Breadth-first growth by chessboard steps, one distance after the other.
    size_t layerBegin = 0;
    for (int distance = 2; distance <= limit; ++distance) {
        const size_t layerEnd = band.pixels.size();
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
    return band;
}

}  // namespace refine
