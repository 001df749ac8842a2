// The image view widget and its pieces: outline tracing, the composed picture, coordinates, the
// wheel and the zoom range, fitting, panning, transparency and the marks seen zoomed out.
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "ImageView.h"
#include "view/mark_overlay.h"
#include "view/picture_cache.h"
#include "view/selection_outline.h"

namespace {

// Builds a mask from text rows, one character per pixel, where '#' sets the pixel to 255 and any
// other character leaves it as constructed. The width comes from the first row, so the rows must
// be non-empty and each as long as the first.
imaging::SelectionMask MaskFrom(const std::vector<const char*>& rows) {
    imaging::SelectionMask mask(int(std::strlen(rows[0])), int(rows.size()));
    for (int y = 0; y < int(rows.size()); ++y) {
        for (int x = 0; rows[size_t(y)][x] != 0; ++x) {
            if (rows[size_t(y)][x] == '#') mask.SetPixel(x, y, 255);
        }
    }
    return mask;
}

// Each channel is derived from the coordinates and wraps at 256 (x = 40 gives 280, stored as 24),
// so neighbouring pixels differ and a pixel taken from the wrong place shows up in a comparison.
imaging::Bitmap Gradient(int width, int height) {
    imaging::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bitmap.SetPixel(x, y, {uint8_t(x * 7), uint8_t(y * 5), uint8_t(x + y)});
        }
    }
    return bitmap;
}

using Segments = std::vector<view::OutlineSegment>;

// Sends a vertical wheel turn of `delta` in angle-delta units, where 120 is one notch by Qt's
// convention. The event goes to the viewport, which is where the scroll area's view receives its
// mouse and wheel events, and sendEvent delivers it at once.
void Wheel(ImageView& view, QPoint at, int delta) {
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// Sends the key straight to the view, with no focus needed, and can flag it as auto-repeat so that
// the view's handling of repeated Space presses and releases can be driven.
void SendKey(ImageView& view, QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(&view, &event);
}

// Reads the cursor actually set on the viewport. ViewCursor() is compared separately, so a
// temporary hand cursor can be told apart from the cursor the caller asked for.
Qt::CursorShape ShownCursor(const ImageView& view) {
    return view.viewport()->cursor().shape();
}

// The screen pixels showing exactly `colour`.
std::set<std::pair<int, int>> PixelsOf(const QImage& shown, QRgb colour) {
    // Alpha is masked off on both sides, so a pixel matches on its RGB alone.
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if ((shown.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) pixels.insert({x, y});
        }
    }
    return pixels;
}

// The overlay's cells by their definition: every marked pixel of the right colour, pooled into
// cell floor((p + 0.5) * scale), foreground first.
std::vector<uint8_t> PooledByHand(const std::vector<uint8_t>& marks, const imaging::Bitmap& bitmap,
                                  double scale, QSize cells) {
    // One byte per cell, all starting at 0, meaning no mark.
    std::vector<uint8_t> pooled(size_t(cells.width() * cells.height()), 0);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint8_t mark = marks[size_t(y * bitmap.Width() + x)];
            const imaging::Rgb colour = bitmap.PixelAt(x, y);
            // Each pixel's centre is scaled and floored. At scale 0.1, pixels 0 to 9 give (p +
            // 0.5) * 0.1 below 1 and fall in cell 0, while pixel 10 gives 1.05 and starts cell 1.
            uint8_t& cell = pooled[size_t(int(std::floor((y + 0.5) * scale)) * cells.width() +
                                          int(std::floor((x + 0.5) * scale)))];
            // A foreground mark counts only on an exactly red pixel. Marks over any other colour,
            // such as 250, 0, 0, add nothing.
            if (mark == 1 && colour == imaging::Rgb{255, 0, 0}) cell = 1;
            // Background counts only on exact green and never overwrites a foreground cell, so
            // foreground wins whichever pixel of the cell comes first.
            if (mark == 2 && colour == imaging::Rgb{0, 255, 0} && cell != 1) cell = 2;
        }
    }
    // Empty cells next to a marked one ring it.
    std::vector<uint8_t> ringed = pooled;
    // Cells outside the grid count as unmarked, so rings along the border are not wrapped or read
    // out of range.
    const auto marked = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= cells.width() || j >= cells.height()) return false;
        const uint8_t cell = pooled[size_t(j * cells.width() + i)];
        return cell == 1 || cell == 2;
    };
    for (int j = 0; j < cells.height(); ++j) {
        for (int i = 0; i < cells.width(); ++i) {
            // Marked cells keep their 1 or 2 unchanged.
            if (marked(i, j)) continue;
            bool ring = false;
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di)
                    ring = ring || marked(i + di, j + dj);
            // Rings are read from `pooled`, not from `ringed`, so a ring cell never rings its own
            // neighbours and the ring stays one cell wide.
            ringed[size_t(j * cells.width() + i)] = ring ? view::kRingCell : 0;
        }
    }
    return ringed;
}

// Copies `width` bytes per scan line and drops the padding QImage adds to align each line to four
// bytes (a 10-cell row is stored in 12 bytes). It reads one byte per pixel, so it fits only an
// image with one-byte pixels.
std::vector<uint8_t> CellsOf(const QImage& image) {
    std::vector<uint8_t> cells;
    for (int y = 0; y < image.height(); ++y) {
        cells.insert(cells.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    }
    return cells;
}

}  // namespace

// Lets Segments be stored in the QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(Segments)

class ViewTest : public QObject {
    Q_OBJECT

  private slots:
    // Each segment is {x1, y1, x2, y2} on the grid of pixel corners. Horizontal segments come
    // first, grid line by grid line from the top, then vertical ones column by column from the
    // left, which is the order the edge-by-edge reference below produces.
    void outlineFollowsTheMaskBorder_data() {
        QTest::addColumn<std::vector<const char*>>("rows");
        QTest::addColumn<Segments>("expected");
        // An empty selection has no border at all.
        QTest::newRow("nothing selected") << std::vector<const char*>{"...", "..."} << Segments{};
        QTest::newRow("one pixel")
            << std::vector<const char*>{"...", ".#.", "..."}
            << Segments{{1, 1, 2, 1}, {1, 2, 2, 2}, {1, 1, 1, 2}, {2, 1, 2, 2}};
        // The outside of the mask counts as unselected, so a full mask is outlined along its own
        // edges.
        QTest::newRow("whole mask, border at the edges")
            << std::vector<const char*>{"##", "##"}
            << Segments{{0, 0, 2, 0}, {0, 2, 2, 2}, {0, 0, 0, 2}, {2, 0, 2, 2}};
        QTest::newRow("L shape joins straight runs")
            << std::vector<const char*>{"#..", "#..", "###"}
            << Segments{{0, 0, 1, 0}, {1, 2, 3, 2}, {0, 3, 3, 3},
                        {0, 0, 0, 3}, {1, 0, 1, 2}, {3, 2, 3, 3}};
        // The hole's four edges appear as separate unit segments, mixed in among the outer ones in
        // the same row-then-column order.
        QTest::newRow("hole") << std::vector<const char*>{"###", "#.#", "###"}
                              << Segments{{0, 0, 3, 0}, {1, 1, 2, 1}, {1, 2, 2, 2}, {0, 3, 3, 3},
                                          {0, 0, 0, 3}, {1, 1, 1, 2}, {2, 1, 2, 2}, {3, 0, 3, 3}};
    }

    // The whole vector is compared, so both the segments and their order must match.
    void outlineFollowsTheMaskBorder() {
        QFETCH(std::vector<const char*>, rows);
        QFETCH(Segments, expected);
        QCOMPARE(view::TraceSelectionOutline(MaskFrom(rows)), expected);
    }

    // Random masks against the outline's definition, edge by edge: any non-zero value is
    // selected, the outside is not. Long runs of one value and widths on both sides of multiples
    // of eight reach the tracer's passes over eight pixels at once.
    void outlineEqualsTheEdgeByEdgeDefinition() {
        // A fixed seed makes every run draw the same 400 masks, so a failure can be repeated.
        std::mt19937 random(5);
        for (int round = 0; round < 400; ++round) {
            // Widths run from 1 to 41 and heights from 1 to 13.
            const int width = 1 + int(random() % 41), height = 1 + int(random() % 13);
            imaging::SelectionMask mask(width, height);
            std::vector<uint8_t> values(size_t(width) * size_t(height));
            // Zero appears twice, so about two fifths of runs are unselected. The values 1, 128
            // and 255 are all selected, checking that any non-zero weight counts.
            const uint8_t kinds[] = {0, 0, 1, 128, 255};
            for (size_t k = 0; k < values.size();) {
                // Even rounds use runs of 1 to 3 pixels and odd rounds use runs of up to 24. The
                // long runs make whole eight-pixel blocks of one value.
                const size_t run = 1 + random() % (round % 2 == 0 ? 3 : 24);
                const uint8_t value = kinds[random() % 5];
                for (size_t r = 0; r < run && k < values.size(); ++r, ++k)
                    values[k] = value;
            }
            // Some rows repeat the one above.
            for (int y = 1; y < height; ++y) {
                // A row equal to the one above leaves no horizontal edge between them and lets
                // vertical runs continue across both rows.
                if (random() % 3 == 0)
                    std::copy_n(&values[size_t(y - 1) * width], width, &values[size_t(y) * width]);
            }
            // Anything outside the mask reads as unselected, which puts edges on the mask's
            // border.
            const auto selected = [&](int x, int y) {
                return x >= 0 && y >= 0 && x < width && y < height &&
                       values[size_t(y) * width + x] != 0;
            };
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    mask.SetPixel(x, y, values[size_t(y) * width + x]);

            // For every horizontal grid line from 0 to height, each maximal run of x where the
            // pixel above and the pixel below differ becomes one segment. Which side is selected
            // does not matter: above "#." and below ".#" give a single segment two pixels long.
            Segments expected;
            for (int y = 0; y <= height; ++y) {
                for (int x = 0; x < width;) {
                    if (selected(x, y - 1) == selected(x, y)) {
                        ++x;
                        continue;
                    }
                    const int start = x;
                    while (x < width && selected(x, y - 1) != selected(x, y))
                        ++x;
                    expected.push_back({start, y, x, y});
                }
            }
            // The same for vertical grid lines, comparing the pixels left and right of x. All
            // horizontal segments are pushed before any vertical one.
            for (int x = 0; x <= width; ++x) {
                for (int y = 0; y < height;) {
                    if (selected(x - 1, y) == selected(x, y)) {
                        ++y;
                        continue;
                    }
                    const int start = y;
                    while (y < height && selected(x - 1, y) != selected(x, y))
                        ++y;
                    expected.push_back({x, start, x, y});
                }
            }
            // Because the tracer's result is compared whole, any difference in splitting runs or
            // in their order fails here.
            QCOMPARE(view::TraceSelectionOutline(mask), expected);
        }
    }

    // The picture keeps the alpha (capped by the layer's transparency) for the screen to show
    // what lies under it.
    void pictureKeepsAlpha() {
        imaging::ImageModel model;
        imaging::Bitmap bitmap(3, 1, {200, 100, 0});
        // 51 of 255.
        bitmap.AlphaForWriting()[1] = 51;  // 20 % opaque
        bitmap.AlphaForWriting()[2] = 0;
        model.LoadIntoCurrentLayer(std::move(bitmap));
        // The picture is sized to the layer, three by one.
        QImage picture = view::ComposePicture(model);
        QCOMPARE(picture.size(), QSize(3, 1));
        QCOMPARE(picture.pixel(0, 0), qRgb(200, 100, 0));
        // Colour and alpha are checked together through QColor.
        QCOMPARE(picture.pixelColor(1, 0).rgba(), qRgba(200, 100, 0, 51));
        QCOMPARE(qAlpha(picture.pixel(2, 0)), 0);
        // The layer's transparency caps each pixel's alpha rather than scaling it: the pixel at 51
        // reads 40 afterwards, not 51 * 40 / 255 = 8.
        model.CurrentLayer().transparency = 40;
        view::RecomposeArea(picture, model, QRect(0, 0, 3, 1));
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 40);
        QCOMPARE(qAlpha(picture.pixel(1, 0)), 40);
        // Opaque again: the cheaper opaque format comes back.
        model.CurrentBitmap().DropAlpha();
        model.CurrentLayer().transparency = 255;
        view::RecomposeArea(picture, model, QRect(0, 0, 1, 1));
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        QCOMPARE(picture.pixel(2, 0), qRgb(200, 100, 0));
    }

    void layersAreComposedAtTheirPlaces() {
        imaging::ImageModel model;
        // Layer 0 is a 4 x 3 blue layer at the origin.
        model.LoadIntoCurrentLayer(imaging::Bitmap(4, 3, {0, 0, 255}));
        model.AddLayer();
        // Layer 1 is a 1 x 1 red bitmap shown stretched to 3 x 1 at (2, 1). It reaches x = 5, so
        // the picture grows to 5 x 3.
        model.CurrentLayer() = imaging::Layer::FromBitmap(imaging::Bitmap(1, 1, {255, 0, 0}));
        model.CurrentLayer().x = 2;
        model.CurrentLayer().y = 1;
        model.CurrentLayer().displayWidth = 3;
        model.CurrentLayer().displayHeight = 1;
        const QImage picture = view::ComposePicture(model);
        QCOMPARE(picture.size(), QSize(5, 3));
        QCOMPARE(picture.pixel(1, 1), qRgb(0, 0, 255));
        QCOMPARE(picture.pixel(2, 1), qRgb(255, 0, 0));
        QCOMPARE(picture.pixel(4, 1), qRgb(255, 0, 0));
        // (4, 0) lies beyond layer 0 and above layer 1, so it shows the light grey background.
        QCOMPARE(picture.pixel(4, 0), qRgb(240, 240, 240));
        // A transparent layer over nothing stays transparent; over layer 0 it shows layer 0.
        model.LayerAt(1).transparency = 0;
        const QImage seeThrough = view::ComposePicture(model);
        QCOMPARE(seeThrough.pixel(2, 1), qRgb(0, 0, 255));
        QCOMPARE(qAlpha(seeThrough.pixel(4, 1)), 0);
        QCOMPARE(seeThrough.pixel(4, 0), qRgb(240, 240, 240));
    }

    void recomposingAnAreaMatchesComposingAll() {
        imaging::ImageModel model;
        model.LoadIntoCurrentLayer(Gradient(30, 20));
        // The picture is composed once, then only the area is recomposed after the edits.
        QImage picture = view::ComposePicture(model);
        for (int y = 5; y < 9; ++y)
            model.CurrentBitmap().SetPixel(12, y, {1, 2, 3});
        // Gradient's pixel (0, 0) is black, so a stale picture still reads 0, 0, 0 there.
        model.CurrentBitmap().SetPixel(0, 0, {9, 9, 9});  // outside the area: stays stale
        // The area spans x 10 to 13 and y 5 to 8, which covers the changed column 12 but not (0,
        // 0).
        view::RecomposeArea(picture, model, QRect(10, 5, 4, 4));
        QCOMPARE(picture.pixel(12, 7), qRgb(1, 2, 3));
        QCOMPARE(picture.pixel(0, 0), qRgb(0, 0, 0));
        // After restoring (0, 0), an area recompose must leave the picture equal to a full
        // recompose.
        model.CurrentBitmap().SetPixel(0, 0, {0, 0, 0});
        QCOMPARE(picture, view::ComposePicture(model));
    }

    void coordinatesFollowZoomScrollAndCentring() {
        ImageView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Model().LoadIntoCurrentLayer(Gradient(50, 40));
        view.Update();
        // Zoom is in percent, so 100 maps one picture pixel to one screen pixel.
        view.SetZoom(100);
        // 50 x 40 centred in 200 x 100: origin (75, 30).
        QCOMPARE(view.XScr2Bmp(75), 0);
        QCOMPARE(view.XScr2Bmp(74), -1);
        QCOMPARE(view.YScr2Bmp(30 + 39), 39);
        // One past the last row maps to 40: results are not clamped to the bitmap.
        QCOMPARE(view.YScr2Bmp(30 + 40), 40);
        // At 400 % each picture pixel covers four screen pixels, so offsets 0 to 3 from a pixel's
        // corner stay in that pixel and offset 4 moves to the next.
        view.SetZoom(400);
        const QPointF corner = view.BmpToScr(QPointF(10, 10));
        QCOMPARE(view.XScr2Bmp(int(corner.x())), 10);
        QCOMPARE(view.XScr2Bmp(int(corner.x()) + 3), 10);
        QCOMPARE(view.XScr2Bmp(int(corner.x()) + 4), 11);
        // Extreme zooms stay in range.
        view.SetZoom(1e-12);
        QVERIFY(view.XScr2Bmp(0) < -1000);
        view.Fit();
        // The larger of the two is 250 because 200 / 50 = 4 but 100 / 40 = 2.5.
        QCOMPARE(view.Zoom(), 250.0);  // min(200 / 50, 100 / 40)
    }

    void wheelReportsTheZoomBeforeApplyingIt() {
        ImageView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // 400 x 300 at 100 % overflows the 200 x 100 view, so there is room to scroll and the
        // anchoring is observable.
        view.Model().LoadIntoCurrentLayer(Gradient(400, 300));
        view.Update();
        view.SetZoom(100);
        // Each report pairs the signalled zoom with the zoom at the moment of the signal, so the
        // second value shows whether the view had already changed. Zoom-outs are stored negated to
        // tell the two signals apart.
        std::vector<std::pair<double, double>> reports;  // reported zoom, zoom at that moment
        connect(&view, &ImageView::zoomIn, &view,
                [&](double zoom) { reports.emplace_back(zoom, view.Zoom()); });
        connect(&view, &ImageView::zoomOut, &view,
                [&](double zoom) { reports.emplace_back(-zoom, view.Zoom()); });
        const QPoint at(120, 50);
        const int pictureX = view.XScr2Bmp(at.x());
        // 240 is two notches, giving two steps of 1.25: 100 to 125, then 125 to 156.25.
        Wheel(view, at, 240);
        Wheel(view, at, 60);  // half a notch: nothing yet
        // The held half notch, 60, plus -180 makes exactly one notch out, so one step of 1.25 back
        // down: 156.25 to 125, reported while the zoom is still 156.25.
        Wheel(view, at, -60 - 120);
        const std::vector<std::pair<double, double>> expected{
            {125.0, 100.0}, {156.25, 125.0}, {-125.0, 156.25}};
        QCOMPARE(reports, expected);
        QCOMPARE(view.Zoom(), 125.0);
        // The picture point under the mouse stays under it.
        QCOMPARE(view.XScr2Bmp(at.x()), pictureX);
    }

    void rubberBandIsOnlyAnOverlay() {
        ImageView view;
        view.resize(100, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Model().LoadIntoCurrentLayer(imaging::Bitmap(20, 20, {10, 20, 30}));
        view.Update();
        // At 500 % the band's edges fall on distinct screen pixels.
        view.SetZoom(500);
        const imaging::Bitmap before = view.Model().CurrentBitmap();
        // The corners are inclusive, as QRect(QPoint, QPoint) treats them, giving a 7 x 5 band.
        view.SetRubberBand({2, 2}, {8, 6});
        QCOMPARE(view.RubberBand(), std::optional<QRect>(QRect(QPoint(2, 2), QPoint(8, 6))));
        const QImage shown = view.viewport()->grab().toImage();
        // (2, 4) lies on the band's left edge.
        const QPointF edge = view.BmpToScr(QPointF(2, 4));
        // Inverted on screen, untouched in the model.
        QCOMPARE(QColor(shown.pixel(edge.toPoint())).red(), 255 - 10);
        QVERIFY(view.Model().CurrentBitmap() == before);
        // Equal corners remove the band instead of making a one-pixel band.
        view.SetRubberBand({3, 3}, {3, 3});
        QVERIFY(!view.RubberBand().has_value());
    }

    void pictureGrowsWithLayersMovedLeftOrUp() {
        imaging::ImageModel model;
        model.LoadIntoCurrentLayer(imaging::Bitmap(4, 3, {0, 0, 255}));
        model.AddLayer();
        // The added layer starts two pixels left of layer 0 and one row lower, so the picture must
        // reach from x = -2 to 4 and from y = 0 to 4.
        model.CurrentLayer().x = -2;
        model.CurrentLayer().y = 1;
        QCOMPARE(view::PictureRect(model), QRect(-2, 0, 6, 4));
        const QImage picture = view::ComposePicture(model);
        // Picture pixels are offset by the rect's top-left, so picture (0, 0) is model (-2, 0).
        QCOMPARE(picture.size(), QSize(6, 4));
        QCOMPARE(picture.pixel(0, 0), qRgb(240, 240, 240));  // uncovered
        QCOMPARE(picture.pixel(0, 1), qRgb(0, 0, 0));        // the added black layer
        QCOMPARE(picture.pixel(5, 0), qRgb(0, 0, 255));      // layer 0's right column
    }

    // With layer interaction on, the left button drags the current layer, and its grips resize
    // it (keeping the bitmap's aspect ratio when locked); the picture follows.
    void layersMoveAndResizeWithTheMouse() {
        ImageView view;
        view.resize(300, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        imaging::ImageModel& model = view.Model();
        model.LoadIntoCurrentLayer(imaging::Bitmap(100, 100, {0, 0, 255}));
        model.AddLayer();
        model.CurrentLayer() = imaging::Layer::FromBitmap(imaging::Bitmap(20, 10, {255, 0, 0}));
        model.CurrentLayer().x = 10;
        model.CurrentLayer().y = 10;
        // With the aspect lock on, a resize keeps the bitmap's 2 : 1 ratio.
        model.SetAspectLock(true);
        model.SetLayerInteractionFlags(imaging::kMoveLayers | imaging::kResizeLayers);
        view.Update();
        view.SetZoom(200);
        // Resizing is enabled, so the current layer shows eight grips.
        QCOMPARE(view.LayerGrips().size(), size_t(8));

        QWidget* viewport = view.viewport();
        // (15, 15) is inside the red layer, which spans x 10 to 29 and y 10 to 19.
        const QPoint inside = view.BmpToScr(QPointF(15, 15)).toPoint();
        QTest::mousePress(viewport, Qt::LeftButton, {}, inside);
        // At 200 % a 30 x 20 screen drag is 15 x 10 picture pixels, moving the layer from (10, 10)
        // to (25, 20).
        QTest::mouseMove(viewport, inside + QPoint(30, 20));  // 15, 10 picture pixels
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, inside + QPoint(30, 20));
        QCOMPARE(model.CurrentLayer().x, 25);
        QCOMPARE(model.CurrentLayer().y, 20);
        // Layer 0 sits at the origin, so picture coordinates equal model coordinates and (26, 21)
        // is inside the moved layer.
        QCOMPARE(view.Picture().pixel(26, 21), qRgb(255, 0, 0));

        QRect corner;
        // LayerGrips gives each grip with its screen rectangle. The bottom-right one is picked to
        // drag.
        for (const auto& [grip, area] : view.LayerGrips()) {
            if (grip == imaging::Grip::BottomRight) corner = area;
        }
        QTest::mousePress(viewport, Qt::LeftButton, {}, corner.center());
        // +40 screen pixels at 200 % is +20 picture pixels: width 20 to 40. The lock then doubles
        // the height from 10 to 20, while the top-left stays put.
        QTest::mouseMove(viewport, corner.center() + QPoint(40, 0));  // 20 pixels wider
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, corner.center() + QPoint(40, 0));
        QCOMPARE(model.CurrentLayer().displayWidth, 40);
        QCOMPARE(model.CurrentLayer().displayHeight, 20);
        QCOMPARE(model.CurrentLayer().x, 25);
        // (64, 39) is the resized layer's last pixel: 25 + 40 - 1 and 20 + 20 - 1.
        QCOMPARE(view.Picture().pixel(25 + 39, 20 + 19), qRgb(255, 0, 0));

        // Outside the layer nothing moves.
        model.SetLayerInteractionFlags(imaging::kMoveLayers);
        // (90, 90) is over layer 0 only, outside the current layer.
        const QPoint outside = view.BmpToScr(QPointF(90, 90)).toPoint();
        QTest::mousePress(viewport, Qt::LeftButton, {}, outside);
        QTest::mouseMove(viewport, outside + QPoint(10, 10));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, outside + QPoint(10, 10));
        QCOMPARE(model.CurrentLayer().x, 25);
        QVERIFY(view.LayerGrips().empty());
    }

    void forwardsTheMouseAndKeys() {
        ImageView view;
        view.resize(100, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The spies capture each signal's arguments in order: button or buttons first, modifiers
        // third and the viewport position fourth.
        QSignalSpy downs(&view, &ImageView::mouseDown);
        QSignalSpy moves(&view, &ImageView::mouseMove);
        QSignalSpy ups(&view, &ImageView::mouseUp);
        QSignalSpy keys(&view, &ImageView::keyUp);
        QTest::mousePress(view.viewport(), Qt::RightButton, Qt::ControlModifier, QPoint(10, 20));
        QTest::mouseMove(view.viewport(), QPoint(30, 40));
        // The release point differs from the last move by one pixel, showing that mouseUp reports
        // the release position itself.
        QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::ControlModifier, QPoint(30, 41));
        QTest::keyRelease(&view, Qt::Key_Control);
        QCOMPARE(downs.size(), 1);
        QCOMPARE(downs[0][0].value<Qt::MouseButton>(), Qt::RightButton);
        QCOMPARE(downs[0][2].value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
        QCOMPARE(downs[0][3].toPoint(), QPoint(10, 20));
        QCOMPARE(moves.size(), 1);
        // For a move, the first argument is the set of buttons held.
        QCOMPARE(moves[0][0].value<Qt::MouseButtons>(), Qt::RightButton);
        QCOMPARE(ups.size(), 1);
        QCOMPARE(ups[0][3].toPoint(), QPoint(30, 41));
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys[0][0].toInt(), int(Qt::Key_Control));
        // The cursor the caller sets is reported back unchanged.
        view.SetViewCursor(Qt::WaitCursor);
        QCOMPARE(view.ViewCursor(), Qt::WaitCursor);
    }

    // Each row steps once from a start zoom, by the wheel and by ZoomStep alike.
    void zoomStepsStayInTheRange_data() {
        // Zooms are in percent. One step multiplies by 1.25 inward and by 0.8 outward.
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("in");
        // A zoom of exactly 0 never occurs as a step's result, so 0 is free to mean that nothing
        // happens.
        QTest::addColumn<double>("expected");  // 0: nothing happens, nothing is reported
        // NaN as a bound means no limit on that side.
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("in, inside") << 10.0 << 200.0 << 100.0 << true << 125.0;
        QTest::newRow("out, inside") << 10.0 << 200.0 << 100.0 << false << 80.0;
        // 180 * 1.25 = 225, which is held at the top bound of 200.
        QTest::newRow("in, clamped to the top") << 10.0 << 200.0 << 180.0 << true << 200.0;
        // Already at the bound, a step in the same direction is dropped and nothing is signalled.
        QTest::newRow("in at the top") << 10.0 << 200.0 << 200.0 << true << 0.0;
        QTest::newRow("out, clamped to the bottom") << 10.0 << 200.0 << 12.0 << false << 10.0;
        QTest::newRow("out at the bottom") << 10.0 << 200.0 << 10.0 << false << 0.0;
        // From outside the range, a step away from it does nothing, while a step toward it lands
        // on the nearest bound: 300 * 0.8 = 240, held at 200.
        QTest::newRow("in from above") << 10.0 << 200.0 << 300.0 << true << 0.0;
        QTest::newRow("out from above") << 10.0 << 200.0 << 300.0 << false << 200.0;
        QTest::newRow("out from below") << 10.0 << 200.0 << 5.0 << false << 0.0;
        // 5 * 1.25 = 6.25, raised to the lower bound of 10.
        QTest::newRow("in from below") << 10.0 << 200.0 << 5.0 << true << 10.0;
        // Swapped bounds act as the range 10 to 200.
        QTest::newRow("bounds swapped") << 200.0 << 10.0 << 180.0 << true << 200.0;
        QTest::newRow("no upper limit") << 10.0 << none << 1000.0 << true << 1250.0;
        // 1e-9 * 0.8 = 8e-10 with no lower bound to stop it.
        QTest::newRow("no lower limit") << none << 200.0 << 1e-9 << false << 8e-10;
    }

    void zoomStepsStayInTheRange() {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, start);
        QFETCH(bool, in);
        QFETCH(double, expected);
        ImageView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Model().LoadIntoCurrentLayer(Gradient(400, 300));
        view.Update();
        view.SetZoomRange(low, high);
        QSignalSpy ins(&view, &ImageView::zoomIn);
        QSignalSpy outs(&view, &ImageView::zoomOut);
        // `reports` refers to whichever spy the step's direction should fire.
        QSignalSpy& reports = in ? ins : outs;
        const QPoint centre(view.viewport()->width() / 2, view.viewport()->height() / 2);
        // The same row is run once by a wheel notch and once by ZoomStep, and both must behave
        // alike.
        for (const bool byWheel : {true, false}) {
            view.SetZoom(start);
            ins.clear();
            outs.clear();
            // Scrolling off the start places the centre over an arbitrary picture point, so
            // keeping it fixed is a real check.
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() / 3);
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
            // The picture point under the viewport centre before the step.
            const QPoint pictureAtCentre(view.XScr2Bmp(centre.x()), view.YScr2Bmp(centre.y()));
            if (byWheel) {
                Wheel(view, centre, in ? 120 : -120);
            } else {
                view.ZoomStep(in);
            }
            // At most one signal per step, and none when the step is dropped.
            QCOMPARE(ins.size() + outs.size(), expected > 0 ? 1 : 0);
            QCOMPARE(view.Zoom(), expected > 0 ? expected : start);
            // The signalled value is the new zoom, not the old one.
            if (expected > 0) QCOMPARE(reports[0][0].toDouble(), expected);
            // The picture point at the centre stays there (unless the picture got too small to
            // scroll).
            if (expected > 0 && view.horizontalScrollBar()->maximum() > 0 &&
                view.verticalScrollBar()->maximum() > 0) {
                QVERIFY(std::abs(view.XScr2Bmp(centre.x()) - pictureAtCentre.x()) <= 1);
                QVERIFY(std::abs(view.YScr2Bmp(centre.y()) - pictureAtCentre.y()) <= 1);
            }
        }
    }

    // A fitted picture, zoomed in before so that both bars showed, needs no scroll bar, at the
    // fitted zoom or any smaller one, and touches two sides of the view.
    void fitNeverLeavesScrollBars_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("room");
        // The room is the same for most rows, and the pictures are chosen so that their fitted
        // zooms are not round numbers.
        QTest::newRow("1601 x 397") << QSize(1601, 397) << QSize(634, 521);
        QTest::newRow("4:3 landscape, 105 x 78") << QSize(105, 78) << QSize(634, 521);
        QTest::newRow("4:3 landscape, 239 x 179") << QSize(239, 179) << QSize(634, 521);
        QTest::newRow("4:3 portrait, 134 x 179") << QSize(134, 179) << QSize(634, 521);
        QTest::newRow("13 MP shape, 1052 x 780") << QSize(1052, 780) << QSize(634, 521);
        QTest::newRow("13 MP shape portrait, 780 x 1052") << QSize(780, 1052) << QSize(634, 521);
        QTest::newRow("3:2, 1501 x 1001") << QSize(1501, 1001) << QSize(634, 521);
        // Exactly twice the room each way, so the fit is 50 % with no rounding.
        QTest::newRow("exact, 1268 x 1042") << QSize(1268, 1042) << QSize(634, 521);
        QTest::newRow("tall strip, 3 x 4000") << QSize(3, 4000) << QSize(634, 521);
        // A second room shape, with the same picture as the 13 MP row.
        QTest::newRow("wider window, 4208 x 3120 / 4") << QSize(1052, 780) << QSize(1111, 777);
    }

    void fitNeverLeavesScrollBars() {
        QFETCH(QSize, picture);
        QFETCH(QSize, room);
        ImageView view;
        view.resize(room);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Model().LoadIntoCurrentLayer(imaging::Bitmap(picture.width(), picture.height()));
        view.Update();
        // Three times the room each way: both bars show.
        view.SetZoom(300.0 * std::max(double(room.width()) / picture.width(),
                                      double(room.height()) / picture.height()));
        QCoreApplication::processEvents();  // the scroll area shows and hides its bars later
        QVERIFY(view.horizontalScrollBar()->isVisible() && view.verticalScrollBar()->isVisible());
        view.Fit();
        const double fitted = view.Zoom();
        // Both the fitted zoom and the whole percent below it must fit without bars, so a smaller
        // zoom never brings a bar back.
        for (const double zoom : {fitted, std::floor(fitted)}) {
            view.SetZoom(zoom);
            QCoreApplication::processEvents();
            QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
            QCOMPARE(view.verticalScrollBar()->maximum(), 0);
            QVERIFY(!view.horizontalScrollBar()->isVisible());
            QVERIFY(!view.verticalScrollBar()->isVisible());
            // The viewport gets the whole view, with no room taken by bars.
            QCOMPARE(view.viewport()->size(), room);
        }
        // Not rounded down further than needed: the picture fills the room one way.
        const int width = int(std::ceil(picture.width() * fitted / 100));
        const int height = int(std::ceil(picture.height() * fitted / 100));
        QVERIFY2(width == room.width() || height == room.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
    }

    void panningScrollsAndIsNotForwarded_data() {
        QTest::addColumn<bool>("withSpace");
        QTest::newRow("middle button") << false;
        QTest::newRow("Space and left button") << true;
    }

    void panningScrollsAndIsNotForwarded() {
        QFETCH(bool, withSpace);
        ImageView view;
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Model().LoadIntoCurrentLayer(Gradient(400, 300));
        view.Update();
        view.SetZoom(100);
        // A wait cursor that panning must restore, distinct from any hand cursor panning shows.
        view.SetViewCursor(Qt::WaitCursor);
        QScrollBar* horizontal = view.horizontalScrollBar();
        QScrollBar* vertical = view.verticalScrollBar();
        // Starting off zero, so the pan can move the bars both ways.
        horizontal->setValue(50);
        vertical->setValue(40);
        QSignalSpy downs(&view, &ImageView::mouseDown);
        QSignalSpy moves(&view, &ImageView::mouseMove);
        QSignalSpy ups(&view, &ImageView::mouseUp);
        QSignalSpy keys(&view, &ImageView::keyUp);
        QWidget* viewport = view.viewport();
        const Qt::MouseButton button = withSpace ? Qt::LeftButton : Qt::MiddleButton;
        if (withSpace) {
            SendKey(view, QEvent::KeyPress, Qt::Key_Space);
            // Holding Space alone shows the open hand before any button is pressed.
            QCOMPARE(ShownCursor(view), Qt::OpenHandCursor);
            // Auto-repeat sends release and press pairs while the key is down.
            SendKey(view, QEvent::KeyRelease, Qt::Key_Space, true);
            SendKey(view, QEvent::KeyPress, Qt::Key_Space, true);
            QCOMPARE(ShownCursor(view), Qt::OpenHandCursor);
        }
        const QPoint pressed(100, 80);
        // The picture point under the press, which the pan must keep under the hand.
        const QPoint underHand(view.XScr2Bmp(pressed.x()), view.YScr2Bmp(pressed.y()));
        QTest::mousePress(viewport, button, {}, pressed);
        QCOMPARE(ShownCursor(view), Qt::ClosedHandCursor);
        // Only the latest offset from the press point counts, not the sum of moves. Ending at
        // (-10, +25) scrolls from (50, 40) to (60, 15), since the picture moves with the hand.
        QTest::mouseMove(viewport, pressed + QPoint(-30, -20));
        QTest::mouseMove(viewport, pressed + QPoint(-10, 25));
        QCOMPARE(horizontal->value(), 60);
        QCOMPARE(vertical->value(), 15);
        // The picture point pressed follows the hand.
        QCOMPARE(view.XScr2Bmp(pressed.x() - 10), underHand.x());
        QCOMPARE(view.YScr2Bmp(pressed.y() + 25), underHand.y());
        // Past the end the scroll bar stops.
        QTest::mouseMove(viewport, pressed + QPoint(500, 500));
        QCOMPARE(horizontal->value(), 0);
        QCOMPARE(vertical->value(), 0);
        // A right press and release during the pan are not reported either.
        QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(viewport, button, {}, pressed + QPoint(500, 500));
        // After the button goes up, the open hand returns while Space is still held. After a
        // middle-button pan, the caller's cursor comes back.
        QCOMPARE(ShownCursor(view), withSpace ? Qt::OpenHandCursor : Qt::WaitCursor);
        if (withSpace) {
            SendKey(view, QEvent::KeyRelease, Qt::Key_Space);
            QCOMPARE(ShownCursor(view), Qt::WaitCursor);
        }
        // Panning never alters the cursor the caller set.
        QCOMPARE(view.ViewCursor(), Qt::WaitCursor);
        QCOMPARE(downs.size(), 0);
        QCOMPARE(moves.size(), 0);
        QCOMPARE(ups.size(), 0);
        // Space is not reported through keyUp either.
        QCOMPARE(keys.size(), 0);

        // Afterwards the left button marks again: its events are reported, nothing scrolls.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(viewport, QPoint(70, 50));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(70, 50));
        QCOMPARE(downs.size(), 1);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(ups.size(), 1);
        QCOMPARE(horizontal->value(), 0);
    }

    // A button pressed during a pan and held after it stays out of what is reported.
    void buttonsPressedDuringAPanStayUnreported() {
        ImageView view;
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Model().LoadIntoCurrentLayer(Gradient(400, 300));
        view.Update();
        QSignalSpy downs(&view, &ImageView::mouseDown);
        QSignalSpy moves(&view, &ImageView::mouseMove);
        QSignalSpy ups(&view, &ImageView::mouseUp);
        QWidget* viewport = view.viewport();
        // The middle button starts a pan, and the left press inside it is swallowed.
        QTest::mousePress(viewport, Qt::MiddleButton, {}, QPoint(50, 50));
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(viewport, Qt::MiddleButton, {}, QPoint(50, 50));
        // After the pan, this move is reported, but the left button, pressed during the pan, is
        // left out of the held buttons.
        QTest::mouseMove(viewport, QPoint(60, 50));  // the left button is still down
        // Its release is not reported either, so callers never see an up without a down.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(60, 50));
        QCOMPARE(downs.size(), 0);
        QCOMPARE(ups.size(), 0);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves[0][0].value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::NoButton));
        // With the right button held for a stroke, a middle press is the stroke's business.
        QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(50, 50));
        QTest::mousePress(viewport, Qt::MiddleButton, {}, QPoint(50, 50));
        QTest::mouseRelease(viewport, Qt::MiddleButton, {}, QPoint(50, 50));
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(50, 50));
        QCOMPARE(downs.size(), 2);
        QCOMPARE(ups.size(), 2);
        // Space held while the view loses the focus is let go.
        SendKey(view, QEvent::KeyPress, Qt::Key_Space);
        QFocusEvent focusOut(QEvent::FocusOut);
        QApplication::sendEvent(&view, &focusOut);
        QCOMPARE(ShownCursor(view), Qt::CrossCursor);
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(downs.size(), 3);
    }

    // Pixels with alpha below 255 show over a checkerboard fixed to the screen; opaque ones show
    // as they are, the background colour around the picture.
    void transparencyShowsOnACheckerboard_data() {
        QTest::addColumn<bool>("byLayer");
        QTest::newRow("alpha channel") << false;
        QTest::newRow("layer transparency") << true;
    }

    void transparencyShowsOnACheckerboard() {
        QFETCH(bool, byLayer);
        ImageView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Columns 0 .. 15 transparent, 16 .. 31 opaque, 32 .. 47 half transparent.
        imaging::Bitmap bitmap(48, 32, {200, 100, 0});
        const int halfAlpha = 128;
        if (!byLayer) {
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 48; ++x) {
                    // Columns 0 to 15 get alpha 0, 16 to 31 get 255 and 32 to 47 get 128.
                    bitmap.AlphaForWriting()[size_t(y * 48 + x)] =
                        x < 16 ? 0 : (x < 32 ? 255 : uint8_t(halfAlpha));
                }
            }
        }
        view.Model().LoadIntoCurrentLayer(std::move(bitmap));
        // The layer's transparency of 128 applies to every pixel of the opaque bitmap.
        if (byLayer) view.Model().CurrentLayer().transparency = uint8_t(halfAlpha);
        view.Update();
        // The checker is computed from screen coordinates, so scrolling moves the picture over a
        // checkerboard that stays put.
        const auto checker = [](int x, int y) {
            const int square = ImageView::kCheckerSquare;
            return (x / square + y / square) % 2 == 0 ? ImageView::kCheckerLight
                                                      : ImageView::kCheckerDark;
        };
        const auto expected = [&](int x, int y, int pictureX) {
            const int alpha = byLayer ? halfAlpha : (pictureX < 16 ? 0 : pictureX < 32 ? 255 : 128);
            const QRgb under = checker(x, y);
            // A linear blend over the checker colour. With alpha 128, front 200 and back b, the
            // result is (200 * 128 + b * 127) / 255.
            const auto mix = [alpha](int front, int back) {
                return (front * alpha + back * (255 - alpha)) / 255.0;
            };
            return std::array<double, 3>{mix(200, qRed(under)), mix(100, qGreen(under)),
                                         mix(0, qBlue(under))};
        };
        for (const double zoom : {100.0, 400.0}) {
            view.SetZoom(zoom);
            // Scroll 0 and 3 show that the checkerboard stays fixed to the screen rather than to
            // the picture.
            for (const int scroll : {0, 3}) {
                view.horizontalScrollBar()->setValue(scroll);
                const QImage shown = view.viewport()->grab().toImage();
                int compared = 0;
                for (int y = 0; y < shown.height(); ++y) {
                    for (int x = 0; x < shown.width(); ++x) {
                        const int pictureX = view.XScr2Bmp(x);
                        const int pictureY = view.YScr2Bmp(y);
                        const QRgb pixel = shown.pixel(x, y);
                        // Screen pixels outside the picture show the opaque grey background, with
                        // no checker.
                        if (pictureX < 0 || pictureX >= 48 || pictureY < 0 || pictureY >= 32) {
                            QCOMPARE(pixel, qRgb(240, 240, 240));
                            continue;
                        }
                        const auto want = expected(x, y, pictureX);
                        // One level of tolerance per channel allows for rounding in the blend.
                        const bool near = std::abs(qRed(pixel) - want[0]) <= 1.0 &&
                                          std::abs(qGreen(pixel) - want[1]) <= 1.0 &&
                                          std::abs(qBlue(pixel) - want[2]) <= 1.0;
                        QVERIFY2(near, qPrintable(QStringLiteral("%1 at %2, %3 zoom %4")
                                                      .arg(QColor(pixel).name())
                                                      .arg(x)
                                                      .arg(y)
                                                      .arg(zoom)));
                        ++compared;
                    }
                }
                // Every picture pixel is visible at 100 %, and at 400 % each covers several screen
                // pixels, so at least 48 * 32 pixels are checked.
                QVERIFY(compared >= 48 * 32);
            }
        }
    }

    // A 1-pixel red outline marked foreground and a green one marked background stay visible
    // at 10 %, exactly on the screen pixels whose footprints hold them; off, or where the bitmap
    // shows another colour, nothing is added; at 100 % only their contrasting ring is.
    void marksShowWhenZoomedOut() {
        constexpr int side = 400;
        ImageView view;
        view.resize(200, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        imaging::Bitmap bitmap(side, side, {128, 128, 128});
        // One byte per pixel, laid out like the bitmap: 1 is foreground, 2 is background.
        std::vector<uint8_t> marks(size_t(side * side), 0);
        const auto mark = [&](int x, int y, uint8_t value, imaging::Rgb colour) {
            bitmap.SetPixel(x, y, colour);
            marks[size_t(y * side + x)] = value;
        };
        // The outline's sides run along rows and columns 50 and 349.
        for (int i = 50; i < 350; ++i) {  // a red square outline
            mark(i, 50, 1, {255, 0, 0});
            mark(i, 349, 1, {255, 0, 0});
            mark(50, i, 1, {255, 0, 0});
            mark(349, i, 1, {255, 0, 0});
        }
        for (int i = 100; i < 300; ++i)  // a green diagonal
            mark(i, i, 2, {0, 255, 0});
        // Row 200 is marked foreground but drawn in 250, 0, 0, so the overlay must skip it. It
        // also overwrites the diagonal's pixel at (200, 200).
        for (int i = 100; i < 300; ++i)  // marked, but the bitmap shows something else
            mark(i, 200, 1, {250, 0, 0});
        // The model takes a copy of the bitmap, so later edits must be made on the model's bitmap
        // as well.
        view.Model().LoadIntoCurrentLayer(bitmap);
        view.Update();
        view.SetZoom(10);
        const QPoint origin = view.BmpToScr(QPointF(0, 0)).toPoint();
        // The same cell rule as PooledByHand at scale 0.1, shifted by where the picture sits on
        // screen.
        const auto screenOf = [&](int x, int y) {
            return std::pair<int, int>{origin.x() + int(std::floor((x + 0.5) * 0.1)),
                                       origin.y() + int(std::floor((y + 0.5) * 0.1))};
        };
        const auto expectedPixels = [&](int value, imaging::Rgb colour) {
            std::set<std::pair<int, int>> pixels;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    if (marks[size_t(y * side + x)] == value &&
                        view.Model().CurrentBitmap().PixelAt(x, y) == colour)
                        pixels.insert(screenOf(x, y));
                }
            }
            return pixels;
        };
        const auto grab = [&] { return view.viewport()->grab().toImage(); };
        const QRgb red = qRgb(255, 0, 0);
        const QRgb green = qRgb(0, 255, 0);

        QVERIFY(PixelsOf(grab(), red).empty());  // a one-pixel line vanishes at 10 %
        // The view keeps a pointer to `marks`, so later changes in place are read from the vector
        // itself.
        view.SetMarkOverlay(&marks, side, side);
        QImage shown = grab();
        QCOMPARE(PixelsOf(shown, red), expectedPixels(1, {255, 0, 0}));
        QCOMPARE(PixelsOf(shown, green), expectedPixels(2, {0, 255, 0}));
        // Each side spans pixels 50 to 349, which fall in cells 5 to 34, so 30 cells per side. The
        // four corners are shared, giving 4 * 30 - 4 = 116.
        QCOMPARE(PixelsOf(shown, red).size(), size_t(4 * 30 - 4));

        // Changed in place and announced with UpdateArea: a stroke added, part of one erased.
        for (int x = 20; x < 120; ++x)
            mark(x, 380, 1, {255, 0, 0});
        for (int y = 50; y < 350; ++y) {
            view.Model().CurrentBitmap().SetPixel(349, y, {128, 128, 128});
            marks[size_t(y * side + 349)] = 0;
        }
        for (int x = 20; x < 120; ++x)
            view.Model().CurrentBitmap().SetPixel(x, 380, {255, 0, 0});
        // Each changed rectangle is announced, the new stroke and the erased column, so the
        // overlay is refreshed there.
        view.UpdateArea(QRect(20, 380, 100, 1));
        view.UpdateArea(QRect(349, 50, 1, 300));
        shown = grab();
        QCOMPARE(PixelsOf(shown, red), expectedPixels(1, {255, 0, 0}));
        // Cell 34 on that row covers pixels 340 to 349, and only column 349 was red there, so
        // erasing it leaves no red.
        QVERIFY(PixelsOf(shown, red).count(screenOf(349, 200)) == 0);
        QVERIFY(PixelsOf(shown, red).count(screenOf(70, 380)) == 1);

        // Display only: the model's pixels are those drawn.
        QVERIFY(view.Model().CurrentBitmap().PixelAt(355, 200) == (imaging::Rgb{128, 128, 128}));

        view.SetMarkOverlay(nullptr, 0, 0);
        QVERIFY(PixelsOf(grab(), red).empty());
        // At 100 % the marks show as drawn, ringed in a contrasting colour (black on this grey,
        // white on the dark red): no other pixel changes.
        view.SetZoom(100);
        const QImage withoutOverlay = grab();
        view.SetMarkOverlay(&marks, side, side);
        const QImage ringed = grab();
        int ringPixels = 0;
        for (int y = 0; y < ringed.height(); ++y) {
            for (int x = 0; x < ringed.width(); ++x) {
                if (ringed.pixel(x, y) == withoutOverlay.pixel(x, y)) continue;
                ++ringPixels;
                QCOMPARE(ringed.pixel(x, y), view::MarkRingColour(withoutOverlay.pixel(x, y)));
            }
        }
        QVERIFY(ringPixels > 0);
        // A map of another size than the image shows nothing.
        view.SetZoom(10);
        // 200 x 800 has the same number of cells as 400 x 400, but the shape differs, so the map
        // is refused.
        view.SetMarkOverlay(&marks, side / 2, side * 2);
        QVERIFY(PixelsOf(grab(), red).empty());
    }

    // Every look but the outline shows each pixel as LookPixel makes it from the picture and the
    // selection's weight (the mask, or the soft weights given), the marks as drawn and their
    // ring; the model's pixels stay as they are.
    void selectionLooksShowTheSelectionOrItsWeights() {
        constexpr int width = 40, height = 30;
        ImageView view;
        view.resize(200, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        imaging::Bitmap bitmap(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.SetPixel(x, y, {uint8_t(6 * x), uint8_t(8 * y), uint8_t(100 + x + y)});
        std::vector<uint8_t> marks(size_t(width * height), 0);
        // Row 20 crosses into the selected square, which spans x 10 to 29, so the marks and their
        // ring cover both selected and unselected pixels.
        for (int x = 5; x < 15; ++x) {  // a red stroke on row 20
            bitmap.SetPixel(x, 20, {255, 0, 0});
            marks[size_t(20 * width + x)] = 1;
        }
        view.Model().LoadIntoCurrentLayer(bitmap);
        view.Model().SetMaskDepthTo8Bits();
        for (int y = 5; y < 25; ++y)
            for (int x = 10; x < 30; ++x)
                view.Model().SetMaskPixel(x, y, 255);
        view.Model().AdoptMask();
        std::vector<uint8_t> soft(size_t(width * height));
        // 37 steps through the byte values, so the soft weights cover the whole range and change
        // from pixel to pixel.
        for (size_t i = 0; i < soft.size(); ++i)
            soft[i] = uint8_t(i * 37 % 256);
        view.SetMarkOverlay(&marks, width, height);
        view.Update();
        const imaging::Bitmap before = view.Model().CurrentBitmap();
        // True for a marked pixel or any of its eight neighbours. The marked case is checked first
        // in the loop, so here it picks out the ring.
        const auto ringed = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height &&
                        marks[size_t((y + dy) * width + x + dx)] == 1)
                        return true;
            return false;
        };
        for (const bool withWeights : {false, true}) {
            // nullptr switches back to the mask's own weights.
            view.SetSelectionWeights(withWeights ? &soft : nullptr);
            for (int look = 0; look < view::kSelectionLookCount; ++look) {
                view.SetSelectionLook(view::SelectionLook(look));
                view.UpdateSelection();
                // Looks are shown through ShownPicture, which must keep the picture's size.
                const QImage& shown = view.ShownPicture();
                QCOMPARE(shown.size(), QSize(width, height));
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const QRgb colour = view.Picture().pixel(x, y);
                        const size_t i = size_t(y * width + x);
                        QRgb expected = 0;
                        // Precedence per pixel: the outline look shows the picture itself, then
                        // marks show as drawn, then their ring, then the look applied to the
                        // weight.
                        if (look == int(view::SelectionLook::Outline)) {
                            expected = colour;  // its ring is painted with each repaint
                        } else if (marks[i] == 1) {
                            expected = colour;
                        } else if (ringed(x, y)) {
                            expected = view::MarkRingColour(colour);
                        } else {
                            const int weight = withWeights ? soft[i] : view.Model().Mask().At(x, y);
                            expected =
                                view::LookPixel(view::SelectionLook(look), colour, weight, x, y);
                        }
                        // Shown pixels are opaque, so the expected value gets full alpha before
                        // comparing.
                        QVERIFY2(
                            shown.pixel(x, y) == (expected | 0xff000000u),
                            qPrintable(QStringLiteral("look %1 at %2,%3").arg(look).arg(x).arg(y)));
                    }
                }
            }
        }
        // The looks themselves: the mask white on black, black and white behind the object.
        const QRgb colour = qRgb(10, 200, 30);
        QCOMPARE(view::LookPixel(view::SelectionLook::Mask, colour, 255, 0, 0),
                 qRgb(255, 255, 255));
        QCOMPARE(view::LookPixel(view::SelectionLook::Mask, colour, 0, 0, 0), qRgb(0, 0, 0));
        QCOMPARE(view::LookPixel(view::SelectionLook::OnBlack, colour, 0, 0, 0), qRgb(0, 0, 0));
        QCOMPARE(view::LookPixel(view::SelectionLook::OnWhite, colour, 0, 0, 0),
                 qRgb(255, 255, 255));
        QCOMPARE(view::LookPixel(view::SelectionLook::Tint, colour, 255, 0, 0), colour);
        QVERIFY(view::LookPixel(view::SelectionLook::Tint, colour, 0, 0, 0) != colour);
        // Columns 0 and 8 fall on squares of different shade.
        QCOMPARE(view::LookPixel(view::SelectionLook::OnCheckerboard, colour, 0, 0, 0),
                 view::kLookCheckerLight);
        QCOMPARE(view::LookPixel(view::SelectionLook::OnCheckerboard, colour, 0, 8, 0),
                 view::kLookCheckerDark);
        // At weight 128 each channel is scaled by 128 / 255: 10 gives 5, 200 gives 100 and 30
        // gives 15.
        QCOMPARE(view::LookPixel(view::SelectionLook::OnBlack, colour, 128, 0, 0),
                 qRgb(5, 100, 15));
        // Display only.
        QVERIFY(view.Model().CurrentBitmap() == before);
        // With more than one layer the picture shows as it is.
        view.Model().AddLayer();
        view.Update();
        // The address comparison shows no separate look image is used once a second layer exists.
        QCOMPARE(&view.ShownPicture(), &view.Picture());
    }

    // The overlay refreshed area by area after random changes is the overlay built afresh, and
    // both are the pooling by definition; for several scales, a picture offset and bitmaps of
    // odd sizes.
    void markOverlayRefreshMatchesBuildingAfresh() {
        std::mt19937 random(17);
        // Scales from coarse to nearly one, none of which divide 97 or 61 evenly.
        for (const double scale : {0.1, 0.37, 0.5, 0.999}) {
            const int width = 97;
            const int height = 61;
            imaging::Bitmap bitmap(width, height, {9, 9, 9});
            std::vector<uint8_t> marks(size_t(width * height), 0);
            const auto scribble = [&](const QRect& area) {
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        // Mark values 0, 1 and 2 each have two of the six chances.
                        const int kind = int(random() % 6);
                        marks[size_t(y * width + x)] = uint8_t(kind % 3);
                        // 255, 0, 1 is nearly red but must not count as red. 9, 9, 9 is the
                        // bitmap's background.
                        const imaging::Rgb colours[] = {
                            {255, 0, 0}, {0, 255, 0}, {9, 9, 9}, {255, 0, 1}};
                        bitmap.SetPixel(x, y, colours[random() % 4]);
                    }
                }
            };
            // Sparse at first: most of the map stays 0, as marks do.
            for (int i = 0; i < 20; ++i)
                scribble(QRect(int(random() % width), int(random() % height), 3, 1) &
                         QRect(0, 0, width, height));
            // The source holds pointers, so both overlays see each scribble made to `marks` and
            // `bitmap`.
            const view::MarkSource source{&marks, &bitmap, QPoint(0, 0)};
            const QSize pictureSize(width, height);
            view::MarkOverlay refreshed;
            // Built once, then kept current only through Refresh with each changed area.
            refreshed.Ensure(source, pictureSize, scale);
            for (int round = 0; round < 30; ++round) {
                const QRect area = QRect(int(random() % width), int(random() % height),
                                         int(random() % 20) + 1, int(random() % 12) + 1) &
                                   QRect(0, 0, width, height);
                scribble(area);
                refreshed.Refresh(source, area);
            }
            view::MarkOverlay fresh;
            fresh.Ensure(source, pictureSize, scale);
            QVERIFY(fresh.IsBuiltFor(pictureSize, scale));
            // Cells are rounded up: at 0.37 that is ceil(35.89) = 36 by ceil(22.57) = 23. The last
            // pixel's centre, 96.5 * 0.37 = 35.7, still floors to 35, inside the grid.
            const QSize cells(int(std::ceil(width * scale)), int(std::ceil(height * scale)));
            QCOMPARE(fresh.Image().size(), cells);
            // The overlay built fresh must equal the pooling rule in PooledByHand.
            QCOMPARE(CellsOf(fresh.Image()), PooledByHand(marks, bitmap, scale, cells));
            // The overlay kept current area by area must equal the one built fresh.
            QCOMPARE(CellsOf(refreshed.Image()), CellsOf(fresh.Image()));
        }
        // A bitmap placed inside a larger picture: its cells are those of its picture pixels.
        imaging::Bitmap bitmap(4, 4, {255, 0, 0});
        std::vector<uint8_t> marks(16, 1);
        view::MarkOverlay overlay;
        // The 4 x 4 bitmap covers picture columns 10 to 13 of a 20-wide picture, at a quarter
        // scale.
        overlay.Ensure({&marks, &bitmap, QPoint(10, 0)}, QSize(20, 4), 0.25);
        // Centres 10.5 and 11.5 times 0.25 floor to cell 2, and 12.5 and 13.5 floor to cell 3.
        // Cells 2 and 3 are marked, their neighbours 1 and 4 are ring cells reading 3, and cell 0
        // stays 0.
        QCOMPARE(CellsOf(overlay.Image()), (std::vector<uint8_t>{0, 3, 1, 1, 3}));
    }
};

// Creates the application the widgets need and runs each private slot, with its _data rows, in
// turn.
QTEST_MAIN(ViewTest)
#include "test_view.moc"
