/*
 * Mark painting writes through the MarkCanvas span, one byte per pixel at row * width + column,
 * and leaves ownership of that buffer with the caller. Strokes stamp clipped squares along a
 * segment (optionally also colouring BGR pixel rows), rectangles fill clipped rows, and the mark
 * counts decide whether OneRegionWarning has anything to say.
 */
#include "marks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace document {

PixelArea PixelArea::United(const PixelArea& other) const {
    // An empty area is the identity here, so that the default {0, 0, -1, -1} does not drag the
    // union's corner to 0,0.
    if (IsEmpty()) return other;
    if (other.IsEmpty()) return *this;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}

int BrushHalfWidth(double zoomPercent, int width, int height) {
    // At 50 percent zoom this gives 2 (a 5-pixel square), at 400 percent 0 (one pixel); a NaN zoom
    // gives NaN, which cannot be clamped, so it returns 0.
    const double halfWidth = std::nearbyint(100.0 / zoomPercent);
    if (std::isnan(halfWidth)) return 0;
    return int(std::clamp(halfWidth, 0.0, double(std::max(width, height))));
}

PixelArea PaintStrokeSegment(MarkCanvas canvas, ImagePoint p1, ImagePoint p2, int halfWidth,
                             uint8_t mark, uint8_t* bgrPixels,
                             const std::function<void(const PixelArea&)>& beforeStamp) {
    const int64_t dx = int64_t(p1.x) - p2.x;
    const int64_t dy = int64_t(p1.y) - p2.y;
    // For (0,0) to (3,4) n is 5, giving six stamps one pixel apart; identical endpoints give n = 0
    // and paint nothing.
    const int64_t n = int64_t(std::nearbyint(std::sqrt(double(dx * dx + dy * dy))));
    PixelArea touched;
    if (n <= 0) return touched;
    const int h = halfWidth;
    const uint8_t* colour = mark == kForegroundMark ? kForegroundBgr : kBackgroundBgr;
    const size_t width = size_t(canvas.width);
    for (int64_t i = 0; i <= n; ++i) {
        // long double keeps the stamp positions of very long segments exact to the pixel.
        const long double sx = (static_cast<long double>(p2.x - p1.x) / n) * i + p1.x;
        const long double sy = (static_cast<long double>(p2.y - p1.y) / n) * i + p1.y;
        const int x = int(std::nearbyint(sx));
        const int y = int(std::nearbyint(sy));
        // Clipping a stamp that lies wholly off the image leaves it empty: x = -5 with h = 2 gives
        // left 0 and right -3, so it is skipped.
        const PixelArea stamp{std::max(x - h, 0), std::max(y - h, 0),
                              std::min(x + h, canvas.width - 1),
                              std::min(y + h, canvas.height - 1)};
        if (stamp.IsEmpty()) continue;
        if (beforeStamp) beforeStamp(stamp);
        for (int r = stamp.top; r <= stamp.bottom; ++r) {
            std::memset(canvas.marks.data() + size_t(r) * width + size_t(stamp.left), mark,
                        size_t(stamp.right - stamp.left + 1));
            if (bgrPixels == nullptr) continue;
            uint8_t* row = bgrPixels + 3 * size_t(r) * width;
            for (int c = stamp.left; c <= stamp.right; ++c)
                std::memcpy(row + 3 * size_t(c), colour, 3);
        }
        touched = touched.United(stamp);
    }
    return touched;
}

PixelArea FillMarkRectangle(MarkCanvas canvas, ImagePoint a, ImagePoint b, uint8_t mark) {
    // Only the rows are ordered by the swap; the columns are ordered by min and max, so corners
    // (5,9) and (2,1) fill columns 2 to 5, rows 1 to 9.
    if (a.y >= b.y) std::swap(a, b);
    const PixelArea area{std::max(std::min(a.x, b.x), 0), std::max(a.y, 0),
                         std::min(std::max(a.x, b.x), canvas.width - 1),
                         std::min(b.y, canvas.height - 1)};
    if (area.IsEmpty()) return {};
    for (int y = area.top; y <= area.bottom; ++y) {
        std::memset(canvas.marks.data() + size_t(y) * size_t(canvas.width) + size_t(area.left),
                    mark, size_t(area.right - area.left + 1));
    }
    return area;
}

MarkCounts CountMarks(std::span<const uint8_t> marks) {
    MarkCounts counts;
    for (const uint8_t mark : marks) {
        if (mark == kForegroundMark) ++counts.foreground;
        if (mark == kBackgroundMark) ++counts.background;
    }
    return counts;
}

std::string OneRegionWarning(int width, int height, const MarkCounts& counts) {
    // Either side at 3 pixels or more, or marks of only one kind, gives no warning.
    if (width >= kSmallestSideWithEdges && height >= kSmallestSideWithEdges) return {};
    if (counts.foreground == 0 || counts.background == 0) return {};
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels: below " + std::to_string(kSmallestSideWithEdges) +
           " pixels a side the engine finds no edges and sees one region, so the selection "
           "cannot follow the picture";
}

}  // namespace document
