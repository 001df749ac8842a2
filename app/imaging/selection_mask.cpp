#include "selection_mask.h"

#include <algorithm>
#include <stdexcept>

#include "byte_blocks.h"

namespace imaging {

void BoundingBox::Include(int x, int y) {
    if (IsEmpty()) {
        x1 = x2 = x;
        y1 = y2 = y;
        return;
    }
    x1 = std::min(x1, x);
    x2 = std::max(x2, x);
    y1 = std::min(y1, y);
    y2 = std::max(y2, y);
}

SelectionMask::SelectionMask(int width, int height) {
    Resize(width, height);
}

void SelectionMask::Resize(int width, int height) {
    if (width < 0 || height < 0) throw std::invalid_argument("SelectionMask: negative size");
    values_.assign(size_t(width) * size_t(height), 0);
    width_ = width;
    height_ = height;
    box_ = BoundingBox{};
}

void SelectionMask::Deselect() {
    std::fill(values_.begin(), values_.end(), uint8_t{0});
    box_ = BoundingBox{};
}

void SelectionMask::Invert() {
    if (IsEmpty()) return;
    if (std::all_of(values_.begin(), values_.end(), [](uint8_t v) { return v == 255; })) {
        Deselect();
        return;
    }
    for (uint8_t& v : values_)
        v = v == 0 ? 255 : 0;
    RecomputeBoundingBox();
}

namespace {

// The index of the first non-zero value of values[0, count), or count if there is none. Most
// rows of a cut-out's mask are all zero: searched a block at a time, where a byte at a time took
// about 6 ms at 13 megapixels.
size_t FirstNonZero(const uint8_t* values, size_t count) {
    size_t p = 0;
    while (p + kByteBlock <= count && !BlockHasNonZero(values + p))
        p += kByteBlock;
    while (p < count && values[p] == 0)
        ++p;
    return p;
}

// The index of the last non-zero value of values[0, count); values must hold one.
size_t LastNonZero(const uint8_t* values, size_t count) {
    size_t end = count;
    while (end >= kByteBlock && !BlockHasNonZero(values + end - kByteBlock))
        end -= kByteBlock;
    while (values[end - 1] == 0)
        --end;
    return end - 1;
}

}  // namespace

void SelectionMask::RecomputeBoundingBox() {
    BoundingBox box;
    const size_t width = size_t(width_);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = Row(y);
        const size_t first = FirstNonZero(row, width);
        if (first == width) continue;
        box.Include(int(first), y);
        box.Include(int(LastNonZero(row, width)), y);
    }
    box_ = box;
}

}  // namespace imaging
