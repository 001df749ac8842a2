/*
 * Turns a job's marks into the engine's MarkMap, one byte per pixel. A marks image is read either
 * as grey mark values or as a red/green painting, and 16-bit grey values can then be laid over
 * that map. The rectangles are all checked against the image first and only then filled in their
 * order, so a failing check leaves the map as it was.
 */
#include "marks.h"

#include <algorithm>
#include <cstdint>

namespace cut {

namespace {

// Rebuilds the option as it was given, for error text; e.g. a background rectangle at 5,6 of size
// 7 by 8 reads "--bg-rect 5,6,7,8".
std::string RectText(const MarkRect& rect) {
    return std::string(rect.mark == kForegroundMark ? "--fg-rect " : "--bg-rect ") +
           std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
           std::to_string(rect.width) + "," + std::to_string(rect.height);
}

}  // namespace

// Pixels are three bytes each, in blue, green, red order. An empty alpha channel means the image
// has none, so then every pixel counts. One visible pixel with unequal channels is enough to make
// the whole image a painting.
bool IsMarkValueImage(const imaging::Bitmap& marks) {
    const uint8_t* pixels = marks.Data();
    const std::vector<uint8_t>& alpha = marks.AlphaChannel();
    const size_t count = marks.PixelCount();
    for (size_t p = 0; p < count; ++p) {
        if (!alpha.empty() && alpha[p] == 0) continue;
        const uint8_t* bgr = pixels + 3 * p;
        if (bgr[0] != bgr[1] || bgr[1] != bgr[2]) return false;
    }
    return true;
}

std::vector<uint8_t> MarkMapFromImage(const imaging::Bitmap& marks) {
    const size_t count = marks.PixelCount();
    std::vector<uint8_t> map(count, 0);
    const uint8_t* pixels = marks.Data();
    const std::vector<uint8_t>& alpha = marks.AlphaChannel();
    // Decided once for the whole image, so a grey image with a single coloured pixel is read as a
    // painting everywhere.
    const bool values = IsMarkValueImage(marks);
    for (size_t p = 0; p < count; ++p) {
        if (!alpha.empty() && alpha[p] == 0) continue;
        const uint8_t blue = pixels[3 * p], green = pixels[3 * p + 1], red = pixels[3 * p + 2];
        if (values) {
            // In a value image all three channels are equal, so blue alone carries the value; e.g.
            // grey 2 becomes background and grey 128 stays no mark.
            if (blue == kForegroundMark || blue == kBackgroundMark) map[p] = blue;
        } else if (red == 255 && green == 0 && blue == 0) {
            map[p] = kForegroundMark;
        } else if (red == 0 && green == 255 && blue == 0) {
            map[p] = kBackgroundMark;
        }
    }
    return map;
}

void AddSixteenBitMarkValues(std::vector<uint8_t>& map, std::span<const uint16_t> values) {
    // A value list of another size leaves the map untouched.
    if (values.size() != map.size()) return;
    for (size_t p = 0; p < map.size(); ++p)
        if (values[p] == kForegroundMark || values[p] == kBackgroundMark)
            map[p] = uint8_t(values[p]);
}

std::string ApplyMarkRects(std::vector<uint8_t>& map, int width, int height,
                           std::span<const MarkRect> rects) {
    for (const MarkRect& rect : rects) {
        // Summed in 64 bits so that x plus width cannot overflow int; e.g. x = -5, width 3 gives
        // right = -2, wholly left of the image.
        const int64_t right = int64_t(rect.x) + rect.width;
        const int64_t bottom = int64_t(rect.y) + rect.height;
        if (rect.width < 1 || rect.height < 1 || rect.x >= width || rect.y >= height ||
            right <= 0 || bottom <= 0) {
            return RectText(rect) + " lies outside the image (" + std::to_string(width) + " x " +
                   std::to_string(height) + ")";
        }
    }
    for (const MarkRect& rect : rects) {
        // The rectangle's last column and row, kept inside the int range; clipping is the fill's.
        const auto last = [](int start, int size) {
            // E.g. x = 10, width 5 gives last column 14; a far end beyond the int range is held at
            // INT32_MAX.
            return int(std::min<int64_t>(int64_t(start) + size - 1, INT32_MAX));
        };
        document::FillMarkRectangle({map, width, height}, {rect.x, rect.y},
                                    {last(rect.x, rect.width), last(rect.y, rect.height)},
                                    rect.mark);
    }
    return {};
}

}  // namespace cut
