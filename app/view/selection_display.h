// SelectionDisplay: the picture as the view shows it with a selection look and the marks kept
// in sight. Display only: the model's pixels are never touched, so what is saved is not changed
// by how it is shown.
#ifndef QUILLANE_VIEW_SELECTION_DISPLAY_H
#define QUILLANE_VIEW_SELECTION_DISPLAY_H

#include <QImage>
#include <QRect>
#include <cstdint>

#include "mark_overlay.h"

namespace view {

// How the selection shows on the picture.
enum class SelectionLook {
    Outline,         // the picture as it is, with the outline only
    Tint,            // what is left out is tinted
    OnBlack,         // the object over black
    OnWhite,         // the object over white
    OnCheckerboard,  // the object over grey squares: transparency as saved
    Mask,            // the selection itself, white on black (grey where the edge is soft)
};
inline constexpr int kSelectionLookCount = 6;

// The colour what is left out is tinted with, and by how much (of 255).
inline constexpr QRgb kTintColour = 0xff2040a0;
inline constexpr int kTintStrength = 150;
// The checkerboard's squares, picture pixels.
inline constexpr int kLookCheckerSquare = 8;
inline constexpr QRgb kLookCheckerLight = 0xffcccccc;
inline constexpr QRgb kLookCheckerDark = 0xff999999;

// What a pixel of the look shows, for the picture's colour `colour` selected by `weight`
// (0 .. 255, 255 fully selected) at picture pixel (x, y).
QRgb LookPixel(SelectionLook look, QRgb colour, int weight, int x, int y);

// The contrasting colour of the ring around the marks over a pixel of `colour`: black over light
// pixels, white over dark ones.
QRgb MarkRingColour(QRgb colour);

// The inputs of a shown picture.
struct DisplaySource {
    // The composed picture (one opaque layer at its own size, QImage::Format_RGB32).
    const QImage* picture = nullptr;
    SelectionLook look = SelectionLook::Outline;
    // One weight per pixel, row-major (the selection's soft alpha or its mask), or nullptr for
    // no selection: every look then shows the picture as it is.
    const uint8_t* weights = nullptr;
    // The marks; a pixel shows as a mark where the bitmap has the mark's colour (as MarkOverlay
    // pools them). Unusable marks draw no ring.
    MarkSource marks;
};

// Paints `area` (picture coordinates, clipped to the picture) of `shown` from `source`: each
// pixel as LookPixel gives it, except the marks' pixels, which keep their colour, and the
// unmarked pixels next to a mark (the eight around it), which take MarkRingColour so that the
// marks stand out on any photo. Picture pixel p goes to pixel p - `shownOrigin` of `shown`; with
// the origin at (0, 0), `shown` is (re)allocated to the picture's size when it differs, else the
// caller gives it the size of the area (a patch painted just before it is drawn).
void PaintDisplay(QImage& shown, const DisplaySource& source, QRect area,
                  QPoint shownOrigin = QPoint(0, 0));

}  // namespace view

#endif  // QUILLANE_VIEW_SELECTION_DISPLAY_H
