/*
 * Builds and updates a coarse overlay of the user's marks for a zoomed-out view. Ensure sizes the
 * cell image from the picture size times the scale and fills two lookup tables that map each
 * picture column and row to its cell, then pools every cell. Refresh maps a changed picture
 * rectangle to cells through the same tables and pools only those cells. Pooling clears the cells,
 * sets foreground or background from marks whose bitmap colour matches, then rebuilds the ring
 * cells around them. Refresh and Pool depend on cells_, pictureSize_ and both tables, which Ensure
 * sets together.
 */
#include "mark_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace view {

namespace {

// The cell of each of `count` picture columns (or rows) at `scale`, at most `cells` - 1.
std::vector<int> CellTable(int count, double scale, int cells) {
    std::vector<int> table(size_t(std::max(count, 0)));
    for (int p = 0; p < count; ++p) {
        // Example at scale 0.25: pixel 5 goes to floor(5.5 * 0.25) = 1. The min keeps every entry
        // a valid cell index. The table never decreases as p grows, which Footprint's binary
        // searches need.
        table[size_t(p)] = std::min(int(std::floor((p + 0.5) * scale)), cells - 1);
    }
    return table;
}

// Picture columns (or rows) first .. end - 1 whose cells lie in `firstCell` .. `lastCell`.
std::pair<int, int> Footprint(const std::vector<int>& table, int firstCell, int lastCell) {
    // Example: the table {0, 0, 1, 1, 1, 2} with cells 1..1 gives {2, 5}. When no pixel falls in
    // the range, first and end meet and the footprint is empty.
    const auto first = std::lower_bound(table.begin(), table.end(), firstCell);
    const auto end = std::upper_bound(first, table.end(), lastCell);
    return {int(first - table.begin()), int(end - table.begin())};
}

// The first non-zero byte of [begin, end), or end. Marks are sparse: most rows are skipped
// eight bytes at a time.
const uint8_t* NextMark(const uint8_t* begin, const uint8_t* end) {
    while (end - begin >= 8) {
        uint64_t eight;
        // memcpy reads the eight bytes as one word without needing them aligned.
        std::memcpy(&eight, begin, sizeof eight);
        if (eight != 0) break;
        begin += 8;
    }
    // Handles the last bytes when fewer than eight remain, or finds the non-zero byte inside the
    // word that stopped the loop.
    while (begin != end && *begin == 0)
        ++begin;
    return begin;
}

}  // namespace

void MarkOverlay::Ensure(const MarkSource& source, QSize pictureSize, double scale) {
    // A change to the marks alone does not rebuild the overlay here; it has to come through
    // Refresh or Invalidate.
    if (IsBuiltFor(pictureSize, scale)) return;
    // The old image is released before the new one is allocated. If allocation then fails, cells_
    // stays null, so IsBuiltFor is false and Refresh does nothing.
    cells_ = QImage();
    // Example: width 10 at scale 0.25 gives ceil(2.5) = 3 columns. The max keeps at least one cell
    // for a tiny picture.
    const int columns = std::max(1, int(std::ceil(pictureSize.width() * scale)));
    const int rows = std::max(1, int(std::ceil(pictureSize.height() * scale)));
    QImage cells(columns, rows, QImage::Format_Indexed8);
    if (cells.isNull()) return;  // out of memory: no overlay rather than no view
    // The table's order matches the cell values: 0 empty, then kForegroundMark, kBackgroundMark
    // and kRingCell.
    cells.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 0)});
    cells_ = std::move(cells);
    pictureSize_ = pictureSize;
    scale_ = scale;
    columnCell_ = CellTable(pictureSize.width(), scale, columns);
    rowCell_ = CellTable(pictureSize.height(), scale, rows);
    Pool(source, cells_.rect());
}

void MarkOverlay::Refresh(const MarkSource& source, const QRect& area) {
    if (cells_.isNull()) return;
    // Clipping to the picture keeps the table lookups below in range.
    const QRect picture = area.intersected(QRect(QPoint(0, 0), pictureSize_));
    if (picture.isEmpty()) return;
    // The corner pixels' cells bound the rectangle, and because the tables never decrease, every
    // pixel in between falls inside it. Example at scale 0.25: picture columns 5..9 become cells
    // 1..2.
    const QRect cellArea(
        QPoint(columnCell_[size_t(picture.left())], rowCell_[size_t(picture.top())]),
        QPoint(columnCell_[size_t(picture.right())], rowCell_[size_t(picture.bottom())]));
    Pool(source, cellArea);
}

void MarkOverlay::Ring(const QRect& cellArea) {
    // A change inside the area can add or remove ring cells one cell outside it, so the area grows
    // by one on each side.
    const QRect area = cellArea.adjusted(-1, -1, 1, 1).intersected(cells_.rect());
    const int last = cells_.width() - 1;
    const auto marked = [](uint8_t cell) {
        return cell == kForegroundMark || cell == kBackgroundMark;
    };
    for (int j = area.top(); j <= area.bottom(); ++j) {
        uint8_t* row = cells_.scanLine(j);
        // Rows beyond the image edge are null and skipped.
        const uint8_t* above = j > 0 ? cells_.constScanLine(j - 1) : nullptr;
        const uint8_t* below = j < cells_.height() - 1 ? cells_.constScanLine(j + 1) : nullptr;
        for (int i = area.left(); i <= area.right(); ++i) {
            // Marked cells are left as they are. Writes here only store 0 or kRingCell, which
            // marked() ignores, so rewriting cells in place does not change the tests for later
            // cells.
            if (marked(row[i])) continue;
            bool ring = false;
            for (const uint8_t* line : {above, static_cast<const uint8_t*>(row), below}) {
                if (line == nullptr) continue;
                ring = ring || marked(line[i]) || (i > 0 && marked(line[i - 1])) ||
                       (i < last && marked(line[i + 1]));
            }
            // An old ring cell that no longer touches a mark goes back to empty.
            row[i] = ring ? kRingCell : 0;
        }
    }
}

void MarkOverlay::Pool(const MarkSource& source, const QRect& cellArea) {
    for (int j = cellArea.top(); j <= cellArea.bottom(); ++j) {
        // PoolMarks only sets cells and never clears them, so marks removed since the last pooling
        // would stay without this reset.
        std::memset(cells_.scanLine(j) + cellArea.left(), 0, size_t(cellArea.width()));
    }
    PoolMarks(source, cellArea);
    // Ring must run after PoolMarks because it reads the pooled marks.
    Ring(cellArea);
}

void MarkOverlay::PoolMarks(const MarkSource& source, const QRect& cellArea) {
    // The source must be usable, as Ensure requires.
    const imaging::Bitmap& bitmap = *source.bitmap;
    const int width = bitmap.Width();
    // The footprint of the cells, in bitmap coordinates, cut to the bitmap.
    const auto [columnBegin, columnEnd] = Footprint(columnCell_, cellArea.left(), cellArea.right());
    const auto [rowBegin, rowEnd] = Footprint(rowCell_, cellArea.top(), cellArea.bottom());
    // Subtracting the offset gives bitmap coordinates, then the range is cut to the bitmap.
    // Example: offset x 4, columns 2..10, width 5 gives x from max(-2, 0) = 0 to min(6, 5) = 5.
    const int xBegin = std::max(columnBegin - source.offset.x(), 0);
    const int xEnd = std::min(columnEnd - source.offset.x(), width);
    const int yBegin = std::max(rowBegin - source.offset.y(), 0);
    const int yEnd = std::min(rowEnd - source.offset.y(), bitmap.Height());
    if (xBegin >= xEnd) return;
    for (int y = yBegin; y < yEnd; ++y) {
        // The marks hold one byte per bitmap pixel, so a row starts at y times the width.
        const uint8_t* marks = source.marks->data() + size_t(y) * size_t(width);
        const uint8_t* pixels = bitmap.Row(y);
        // y plus the offset is a picture row inside rowBegin..rowEnd, so the table lookup is in
        // range.
        uint8_t* cells = cells_.scanLine(rowCell_[size_t(y + source.offset.y())]);
        const uint8_t* end = marks + xEnd;
        for (const uint8_t* mark = NextMark(marks + xBegin, end); mark != end;
             mark = NextMark(mark + 1, end)) {
            const int x = int(mark - marks);
            // Bitmap pixels take three bytes each, stored blue, green, red.
            const uint8_t* bgr = pixels + 3 * x;
            uint8_t& cell = cells[columnCell_[size_t(x + source.offset.x())]];
            // A foreground mark counts only where the bitmap shows pure red.
            if (*mark == kForegroundMark && bgr[0] == 0 && bgr[1] == 0 && bgr[2] == 255) {
                cell = kForegroundMark;
            } else if (*mark == kBackgroundMark && bgr[0] == 0 && bgr[1] == 255 && bgr[2] == 0 &&
                       cell != kForegroundMark) {
                cell = kBackgroundMark;
            }
        }
    }
}

}  // namespace view
