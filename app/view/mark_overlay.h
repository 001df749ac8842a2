// MarkOverlay: the user's marks as the view shows them zoomed out. Reduced on screen, a mark one
// picture pixel wide (the outline of a computed selection's marks) falls between screen pixels
// and vanishes; the overlay pools the marks of every screen pixel's footprint, so that a screen
// pixel showing any marked pixel shows the mark's colour.
#ifndef QUILLANE_VIEW_MARK_OVERLAY_H
#define QUILLANE_VIEW_MARK_OVERLAY_H

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/mark_values.h"

namespace view {

// The marks to show and the bitmap they belong to.
struct MarkSource {
    // One byte per pixel of `bitmap`, row-major: 1 foreground, 2 background, any other value
    // no mark.
    const std::vector<uint8_t>* marks = nullptr;
    const imaging::Bitmap* bitmap = nullptr;
    // Where the bitmap's pixel (0, 0) lies on the picture.
    QPoint offset;

    // Marks and bitmap are there and agree in size.
    bool IsUsable() const {
        return marks != nullptr && bitmap != nullptr && !bitmap->IsEmpty() &&
               marks->size() >= bitmap->PixelCount();
    }
};

using imaging::kBackgroundMark;
using imaging::kForegroundMark;

// One cell per screen pixel of the picture zoomed by a scale below 1. Picture pixel p (column or
// row) falls into cell floor((p + 0.5) * scale): the cells split the picture into footprints
// without gaps or overlaps, and neighbouring pixels land in the same or neighbouring cells, so a
// connected line of marks stays connected. A cell is foreground (1) when its footprint holds a
// pixel marked foreground whose colour in the bitmap is pure red (255, 0, 0), otherwise
// background (2) when it holds one marked background whose colour is pure green (0, 255, 0),
// otherwise empty (0): marks are shown where the strokes and the engine's outlines are drawn in
// the bitmap, not where the bitmap shows something else (an effect's result). An empty cell next
// to a marked one (of the eight around it) is a ring cell (kRingCell, black), so that the marks
// stand out on a photo of their own colours.
inline constexpr uint8_t kRingCell = 3;

class MarkOverlay {
  public:
    // Forgets the overlay; the next Ensure builds it again.
    void Invalidate() { cells_ = QImage(); }
    bool IsBuiltFor(QSize pictureSize, double scale) const {
        return !cells_.isNull() && pictureSize == pictureSize_ && scale == scale_;
    }
    // Builds the overlay for a picture of `pictureSize` pixels zoomed by `scale` (0 < scale < 1)
    // unless it is already built for them. The source must be usable.
    void Ensure(const MarkSource& source, QSize pictureSize, double scale);
    // The marks or pixels of `area` (picture coordinates) changed: the cells over it are pooled
    // again. Nothing when the overlay is not built.
    void Refresh(const MarkSource& source, const QRect& area);

    // The cells, one byte each, as an 8-bit indexed image whose colour table shows 0 transparent,
    // 1 red, 2 green and 3 (kRingCell) black; cell (0, 0) lies on the picture's top-left corner.
    // Null when not built.
    const QImage& Image() const { return cells_; }

  private:
    // Empties the cells of `cellArea` and pools their footprints again.
    void Pool(const MarkSource& source, const QRect& cellArea);
    // The marks of the cells of `cellArea`, emptied before.
    void PoolMarks(const MarkSource& source, const QRect& cellArea);
    // Makes the ring cells of `cellArea` and the cells around it again.
    void Ring(const QRect& cellArea);

    QImage cells_;
    QSize pictureSize_;
    double scale_ = 0;
    // The cell of each picture column and row.
    std::vector<int> columnCell_;
    std::vector<int> rowCell_;
};

}  // namespace view

#endif  // QUILLANE_VIEW_MARK_OVERLAY_H
