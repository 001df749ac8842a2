// Marks: the user's foreground and background marks, one byte per pixel (the engine's MarkMap),
// and the two ways of painting them, a stroke of square brush stamps and a rectangle.
#ifndef QUILLANE_DOCUMENT_MARKS_H
#define QUILLANE_DOCUMENT_MARKS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "imaging/mark_values.h"

namespace document {

using imaging::kBackgroundMark;
using imaging::kForegroundMark;
using imaging::kNoMark;

// Stroke colours in the bitmap's byte order blue, green, red.
inline constexpr uint8_t kForegroundBgr[3] = {0, 0, 255};
inline constexpr uint8_t kBackgroundBgr[3] = {0, 255, 0};

struct ImagePoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

// A closed rectangle of pixels (right and bottom included); empty when left > right.
struct PixelArea {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    bool IsEmpty() const { return left > right || top > bottom; }
    // The smallest area holding both.
    PixelArea United(const PixelArea& other) const;
    friend bool operator==(const PixelArea&, const PixelArea&) = default;
};

// A MarkMap and the image size it covers.
struct MarkCanvas {
    std::span<uint8_t> marks;  // width * height bytes
    int width = 0;
    int height = 0;
};

// Half the side of the square brush at a view zoom (percent): about three screen pixels wide at
// any zoom, and never wider than needed to cover the whole image.
int BrushHalfWidth(double zoomPercent, int width, int height);

// One stroke step: a square brush of half-width `halfWidth` stamped at n + 1 evenly spaced
// points of the segment p1-p2 (n its rounded length; nothing when n is 0), clipped to the image.
// Every stamped pixel gets `mark`; when `bgrPixels` is given (the image's pixel rows), it is
// painted in the mark's colour too. Returns the area touched.
// `beforeStamp`, when given, sees each stamp's area before it is painted.
PixelArea PaintStrokeSegment(MarkCanvas canvas, ImagePoint p1, ImagePoint p2, int halfWidth,
                             uint8_t mark, uint8_t* bgrPixels = nullptr,
                             const std::function<void(const PixelArea&)>& beforeStamp = {});

// Fills the closed rectangle between the corners a and b, clipped to the image, with `mark`.
// Returns the area filled.
PixelArea FillMarkRectangle(MarkCanvas canvas, ImagePoint a, ImagePoint b, uint8_t mark);

struct MarkCounts {
    size_t foreground = 0;
    size_t background = 0;
};
MarkCounts CountMarks(std::span<const uint8_t> marks);

// The engine's edge strength at a pixel needs a pixel on each side of it, across and along, so
// a picture narrower or lower than this has no edges for it: it is one region, and a selection
// from marks of both kinds is all or nothing between the marks, whatever the picture shows.
inline constexpr int kSmallestSideWithEdges = 3;
// The warning for marks of both kinds on such a picture; empty when there is nothing to warn of.
std::string OneRegionWarning(int width, int height, const MarkCounts& counts);

}  // namespace document

#endif  // QUILLANE_DOCUMENT_MARKS_H
