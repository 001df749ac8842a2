#include "refine/mark_gap.h"

#include <algorithm>
#include <stdexcept>

#include "refine/picture.h"
#include "refine/pixel_scratch.h"

namespace refine {

std::vector<uint32_t> MarkedGap(const BorderBand& band, std::span<const uint8_t> marks,
                                int markReach, int depth,
                                const std::function<bool(size_t)>& isFree) {
    const int width = band.width, height = band.height;
    const size_t pixelCount = size_t(width) * size_t(height);
    if (marks.size() != pixelCount || band.distance.size() != pixelCount)
        throw std::invalid_argument("band and marks differ in size");
    std::vector<uint32_t> gap;
    if (band.pixels.empty() || depth <= 0) return gap;
    markReach = std::max(markReach, 0);
    // The box the walk can reach: the band's bounding box grown by the depth.
    int left = width, right = -1, top = height, bottom = -1;
    for (const uint32_t pixel : band.pixels) {
        const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    left = std::max(left - depth, 0), right = std::min(right + depth, width - 1);
    top = std::max(top - depth, 0), bottom = std::min(bottom + depth, height - 1);
    const int boxWidth = right - left + 1;

    // Near marks, within the box: first along each row (within markReach of a marked pixel of
    // the row), for the box's rows and markReach more on either side, then across rows (a row
    // within markReach that is near along itself), by counts over a sliding window of rows. The
    // thread's own arrays, every entry written before use.
    const int rowTop = std::max(top - markReach, 0);
    const int rowBottom = std::min(bottom + markReach, height - 1);
    thread_local PixelArray<uint8_t> alongRowsScratch, nearScratch;
    const std::span<uint8_t> alongRows =
        alongRowsScratch.Borrow(size_t(boxWidth) * size_t(rowBottom - rowTop + 1), false);
    const std::span<uint8_t> near =
        nearScratch.Borrow(size_t(boxWidth) * size_t(bottom - top + 1), false);
    bool anyMark = false;
    for (int y = rowTop; y <= rowBottom; ++y) {
        const uint8_t* markRow = marks.data() + size_t(y) * size_t(width);
        uint8_t* out = alongRows.data() + size_t(y - rowTop) * size_t(boxWidth);
        // Distance to the last marked pixel on the left (from beyond the box too), then the right.
        int last = -markReach - 1;
        for (int x = std::max(left - markReach, 0); x <= right; ++x) {
            if (MarkedLabel(markRow[x]) >= 0) last = x;
            if (x >= left) out[x - left] = x - last <= markReach ? 1 : 0;
        }
        int next = width + markReach + 1;
        for (int x = std::min(right + markReach, width - 1); x >= left; --x) {
            if (MarkedLabel(markRow[x]) >= 0) next = x;
            if (x <= right && next - x <= markReach) out[x - left] = 1;
        }
        for (int x = 0; x < boxWidth && !anyMark; ++x)
            anyMark = out[x] != 0;
    }
    if (!anyMark) return gap;
    std::vector<int32_t> counts(size_t(boxWidth), 0);
    const auto addRow = [&](int y, int32_t sign) {
        if (y < rowTop || y > rowBottom) return;
        const uint8_t* row = alongRows.data() + size_t(y - rowTop) * size_t(boxWidth);
        for (int x = 0; x < boxWidth; ++x)
            counts[size_t(x)] += sign * int32_t(row[x]);
    };
    for (int y = top - markReach; y < top + markReach; ++y)
        addRow(y, 1);
    for (int y = top; y <= bottom; ++y) {
        addRow(y + markReach, 1);
        addRow(y - markReach - 1, -1);
        uint8_t* out = near.data() + size_t(y - top) * size_t(boxWidth);
        for (int x = 0; x < boxWidth; ++x)
            out[x] = counts[size_t(x)] > 0 ? 1 : 0;
    }
    const auto isNear = [&](size_t pixel) {
        const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
        return near[size_t(y - top) * size_t(boxWidth) + size_t(x - left)] != 0;
    };

    // The walk, one step after the other from the band's pixels.
    const std::span<uint8_t> visited = PixelFlagScratch(pixelCount);
    const FlagsClearedOnExit clearFlags(visited, gap);
    std::vector<uint32_t> layer(band.pixels.begin(), band.pixels.end());
    for (int step = 1; step <= depth && !layer.empty(); ++step) {
        std::vector<uint32_t> next;
        for (const uint32_t pixel : layer) {
            const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                    const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
                    if (band.distance[neighbour] != 0 || visited[neighbour] != 0 ||
                        MarkedLabel(marks[neighbour]) >= 0 || !isNear(neighbour) ||
                        !isFree(neighbour))
                        continue;
                    gap.push_back(uint32_t(neighbour));
                    visited[neighbour] = 1;
                    next.push_back(uint32_t(neighbour));
                }
        }
        layer = std::move(next);
    }
    std::sort(gap.begin(), gap.end());
    return gap;
}

}  // namespace refine
