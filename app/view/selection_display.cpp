/*
 * Produces the opaque RGB32 image shown for a selection. Each picture pixel is drawn through the
 * chosen SelectionLook with its weight. Pixels that display a mark keep their colour, and pixels
 * next to them become a contrasting ring. PaintDisplay walks the area row by row with a sliding
 * window of three rows of mark flags, so the ring test can look one pixel in every direction.
 * LookPixel and MarkRingColour work on single pixels.
 */
#include "selection_display.h"

#include <algorithm>
#include <vector>

namespace view {

namespace {

int Blend(int over, int under, int weight) {
    // Adding 127 rounds to the nearest value. Example: over 200, under 0, weight 128 gives 25727 /
    // 255 = 100. Weight 255 gives over, and weight 0 gives under.
    return (over * weight + under * (255 - weight) + 127) / 255;
}

QRgb BlendRgb(QRgb over, QRgb under, int weight) {
    return qRgb(Blend(qRed(over), qRed(under), weight), Blend(qGreen(over), qGreen(under), weight),
                Blend(qBlue(over), qBlue(under), weight));
}

}  // namespace

QRgb LookPixel(SelectionLook look, QRgb colour, int weight, int x, int y) {
    switch (look) {
        case SelectionLook::Outline:
            // The outline look ignores the weight and only makes the pixel opaque.
            return colour | 0xff000000u;
        case SelectionLook::Tint: {
            // The tint is mixed in first, then the weight chooses between the original and tinted
            // colours: weight 255 leaves the pixel as it is, and weight 0 gives the full tint.
            const QRgb tinted = BlendRgb(kTintColour, colour, kTintStrength);
            return BlendRgb(colour, tinted, weight);
        }
        case SelectionLook::OnBlack:
            return BlendRgb(colour, qRgb(0, 0, 0), weight);
        case SelectionLook::OnWhite:
            return BlendRgb(colour, qRgb(255, 255, 255), weight);
        case SelectionLook::OnCheckerboard: {
            // x and y are picture coordinates, so the checkerboard stays fixed to the picture
            // whatever window is painted.
            const bool light = ((x / kLookCheckerSquare) + (y / kLookCheckerSquare)) % 2 == 0;
            return BlendRgb(colour, light ? kLookCheckerLight : kLookCheckerDark, weight);
        }
        case SelectionLook::Mask:
            // The mask look shows the weight as grey.
            return qRgb(weight, weight, weight);
    }
    return colour;
}

QRgb MarkRingColour(QRgb colour) {
    // Rec. 601 luma, in integers.
    const int luma = (299 * qRed(colour) + 587 * qGreen(colour) + 114 * qBlue(colour)) / 1000;
    // Example: pure red has luma 299 * 255 / 1000 = 76 and gets a white ring; pure green has 149
    // and gets a black one.
    return luma >= 110 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
}

namespace {

// Whether the picture shows pixel `index` of the marks' bitmap as a mark.
bool ShowsMark(const MarkSource& marks, size_t index) {
    const uint8_t mark = (*marks.marks)[index];
    if (mark != kForegroundMark && mark != kBackgroundMark) return false;
    // The index reads the bitmap as consecutive three-byte pixels, in the same order as the marks.
    const uint8_t* bgr = marks.bitmap->Data() + 3 * index;
    // The colour tests are the same as MarkOverlay's pooling, so both views show the same marks.
    if (mark == kForegroundMark) return bgr[0] == 0 && bgr[1] == 0 && bgr[2] == 255;
    return bgr[0] == 0 && bgr[1] == 255 && bgr[2] == 0;
}

}  // namespace

void PaintDisplay(QImage& shown, const DisplaySource& source, QRect area, QPoint shownOrigin) {
    const QImage& picture = *source.picture;
    // When whole, shown holds the entire picture and is reallocated if needed. Otherwise shown is
    // a window starting at shownOrigin, and the area is cut to that window.
    const bool whole = shownOrigin == QPoint(0, 0);
    if (whole && (shown.size() != picture.size() || shown.format() != QImage::Format_RGB32))
        shown = QImage(picture.size(), QImage::Format_RGB32);
    area = area.intersected(picture.rect()).intersected(QRect(shownOrigin, shown.size()));
    // Covers a failed allocation and a window given in some other format.
    if (area.isEmpty() || shown.isNull() || shown.format() != QImage::Format_RGB32) return;
    const int width = picture.width();
    const MarkSource& marks = source.marks;
    // The marks are drawn on the picture at their bitmap's offset; only the same size counts.
    const bool withMarks = marks.IsUsable() && marks.offset == QPoint(0, 0) &&
                           marks.bitmap->Width() == width &&
                           marks.bitmap->Height() == picture.height();
    // Whether each pixel of a row (and one beyond each end of the area) shows a mark: the row
    // above, this one and the one below.
    const int left = std::max(0, area.left() - 1);
    // One column past each side of the area lets pixels on its edge see marks just outside.
    const int right = std::min(width - 1, area.right() + 1);
    const int span = right - left + 1;
    std::vector<uint8_t> rows[3];
    const auto fillRow = [&](std::vector<uint8_t>& row, int y) {
        // A row of zeros stands for "no marks" when marks are off or the row lies outside the
        // picture.
        row.assign(size_t(span), 0);
        if (!withMarks || y < 0 || y >= picture.height()) return;
        for (int x = left; x <= right; ++x)
            row[size_t(x - left)] = ShowsMark(marks, size_t(y) * size_t(width) + size_t(x));
    };
    fillRow(rows[0], area.top() - 1);
    // Before the loop, rows[0] holds the row above the area and rows[1] holds its first row.
    fillRow(rows[1], area.top());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        fillRow(rows[2], y + 1);
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        // The pointer is shifted back so that indexing by picture x lands at column x -
        // shownOrigin.x() of the window.
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y - shownOrigin.y())) - shownOrigin.x();
        const uint8_t* weights =
            source.weights != nullptr ? source.weights + size_t(y) * size_t(width) : nullptr;
        for (int x = area.left(); x <= area.right(); ++x) {
            const size_t at = size_t(x - left);
            const QRgb colour = in[x];
            // A mark pixel is drawn as it is, only made opaque.
            if (rows[1][at]) {
                out[x] = colour | 0xff000000u;
                continue;
            }
            bool nearMark = false;
            for (const std::vector<uint8_t>& row : rows) {
                // The pixel itself is known to be unmarked here, so any flag found comes from one
                // of its eight neighbours.
                nearMark = nearMark || row[at] || (at > 0 && row[at - 1]) ||
                           (at + 1 < size_t(span) && row[at + 1]);
            }
            if (nearMark) {
                out[x] = MarkRingColour(colour);
            } else if (weights == nullptr) {
                out[x] = colour | 0xff000000u;
            } else {
                out[x] = LookPixel(source.look, colour, weights[x], x, y);
            }
        }
        // After the two swaps, rows[0] holds the old current row, rows[1] the old row below, and
        // rows[2] the stale row above, which the next pass refills.
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
    }
}

}  // namespace view
