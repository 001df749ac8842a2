/*
 * ImageView shows the model's composed picture in a scroll area at the model's zoom, with the mark
 * overlay, region tint, marching-ants outline, rubber band and layer frame painted over it. Origin
 * and Scale map picture pixels to client pixels, centring the picture while it is smaller than the
 * viewport and following the scroll bars otherwise. Update and UpdateArea recompose picture_ from
 * the model, then the mark overlay cache, the scroll ranges and shown_ (the selection look's
 * image, kept by RefreshDisplay) are brought up to date before repainting. Mouse input becomes the
 * mouseDown, mouseMove and mouseUp signals, except that presses which pan or drag a layer are
 * handled here.
 */
#include "ImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/fit_zoom.h"
#include "picture_cache.h"

namespace {

// The stripe tile is this many pixels on each side; AdvanceMarchingAnts wraps the phase within
// this period.
constexpr int kAntsPeriod = 8;          // pixels of one black and one white stripe
constexpr int kAntsIntervalMs = 150;    // marching speed of the selection outline
constexpr int kWheelNotch = 120;        // angle delta of one wheel notch
// Given in picture pixels, so the band's pen widens with the zoom; PaintRubberBand keeps it at
// least one client pixel wide.
constexpr double kRubberBandWidth = 5;  // picture pixels
constexpr int kGripSize = 7;            // client pixels, the side of a layer's resize grip

// A picture coordinate as int, rounded down, kept far inside the int range so that callers can
// compare it without overflow however extreme the zoom.
int FloorToInt(double value) {
    // Example: 3.7 gives 3, -0.2 gives -1 rather than 0, and 1e12 gives 1e9; NaN maps to half of
    // int's minimum, which lies outside every picture.
    constexpr double limit = 1e9;
    if (std::isnan(value)) return std::numeric_limits<int>::min() / 2;
    return int(std::floor(std::clamp(value, -limit, limit)));
}

// Light and dark grey squares of kCheckerSquare pixels, shown under transparent pixels.
QBrush CheckerBrush() {
    // The tile holds two squares each way: it is light where x and y fall in the same half
    // (top-left and bottom-right), and the brush repeats it.
    constexpr int side = 2 * ImageView::kCheckerSquare;
    QImage tile(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool light = (x < side / 2) == (y < side / 2);
            tile.setPixel(x, y, light ? ImageView::kCheckerLight : ImageView::kCheckerDark);
        }
    }
    return QBrush(tile);
}

// Diagonal stripes of `dark` and white; a pen with this brush draws marching ants.
QBrush AntsBrush(int phase, QRgb dark = qRgb(0, 0, 0)) {
    QImage stripes(kAntsPeriod, kAntsPeriod, QImage::Format_RGB32);
    for (int y = 0; y < kAntsPeriod; ++y) {
        for (int x = 0; x < kAntsPeriod; ++x) {
            // Each diagonal is dark for half the period; raising the phase by one moves the
            // stripes one pixel. With phase 0, pixel (3, 0) is dark; with phase 1 it turns white.
            const bool black = (x + y + phase) % kAntsPeriod < kAntsPeriod / 2;
            stripes.setPixel(x, y, black ? dark : qRgb(255, 255, 255));
        }
    }
    return QBrush(stripes);
}

}  // namespace

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Move events then arrive with no button held, so mouseMove is emitted for a hovering pointer
    // too.
    viewport()->setMouseTracking(true);
    ApplyCursor();
    // paintEvent fills every exposed pixel itself, starting with the background colour, so Qt need
    // not erase the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    checker_ = CheckerBrush();
    antsTimer_.setInterval(kAntsIntervalMs);
    connect(&antsTimer_, &QTimer::timeout, this, &ImageView::AdvanceMarchingAnts);
}

ImageView::~ImageView() = default;

// ---- Display -------------------------------------------------------------------------------

void ImageView::Update() {
    // Per-layer images are kept only when there are several layers; RecomposeLayers composes from
    // them.
    layerImages_.clear();
    if (model_->LayerCount() > 1) {
        for (const imaging::Layer& layer : model_->Layers()) {
            layerImages_.push_back(view::LayerImage(layer));
        }
    }
    pictureRect_ = view::PictureRect(*model_);
    // Composing into the existing picture saves allocating (and faulting in) a new one.
    view::RecomposeArea(picture_, *model_, pictureRect_);
    markOverlay_.Invalidate();
    UpdateScrollBars();
    // The selection's pass paints a look's picture anyway.
    if (look_ == view::SelectionLook::Outline) RefreshDisplay(picture_.rect());
    UpdateSelection();
}

void ImageView::UpdateArea(const QRect& area) {
    // With more than one layer an area is not recomposed on its own: the whole of Update runs
    // instead.
    if (model_->LayerCount() > 1) {
        Update();
        return;
    }
    pictureRect_ = view::PictureRect(*model_);
    const QSize before = picture_.size();
    view::RecomposeArea(picture_, *model_, area);
    // When the composed picture changed size, the overlay cache and scroll ranges are out of date,
    // and the whole picture's look is refreshed and repainted.
    if (picture_.size() != before) {
        markOverlay_.Invalidate();
        UpdateScrollBars();
        RefreshDisplay(picture_.rect());
        viewport()->update();
        return;
    }
    // The marks' ring reaches a pixel beyond them.
    RefreshDisplay(area.adjusted(-1, -1, 1, 1));
    const view::MarkSource marks = MarkOverlaySource();
    if (marks.IsUsable()) {
        markOverlay_.Refresh(marks, area);
    } else {
        // An overlay that cannot be refreshed for the area is dropped and rebuilt whole by the
        // next Ensure.
        markOverlay_.Invalidate();
    }
    // Two client pixels of margin cover the rounding of scaled area edges.
    viewport()->update(ClientRectOf(QRectF(area), 2));
}

void ImageView::UpdateSelection() {
    if (model_->HasSelection()) {
        outline_ = view::TraceSelectionOutline(model_->Mask());
    } else {
        outline_.clear();
    }
    if (look_ != view::SelectionLook::Outline) RefreshDisplay(picture_.rect());
    // The timer runs only while the outline is shown, so a hidden selection costs no periodic
    // repaints.
    if (OutlineVisible()) {
        antsTimer_.start();
    } else {
        antsTimer_.stop();
    }
    viewport()->update();
}

void ImageView::ShowSelection(bool shown) {
    model_->ShowSelection(shown);
    if (OutlineVisible()) {
        antsTimer_.start();
    } else {
        antsTimer_.stop();
    }
    viewport()->update();
}

void ImageView::SetRubberBand(QPoint corner1, QPoint corner2) {
    // The pen is centred on the band's edge; this margin (12 at scale 2, whose pen is 10) covers
    // its outer half and rounding. The old band's area is repainted before the band changes so its
    // trace is erased.
    const int margin = int(std::ceil(kRubberBandWidth * Scale())) + 2;
    if (rubberBand_) viewport()->update(ClientRectOf(QRectF(*rubberBand_), margin));
    if (corner1 == corner2) {
        rubberBand_.reset();
        return;
    }
    // The corners may come in any drag direction. QRect's corners are inclusive, so the band
    // covers both corner pixels.
    const QPoint topLeft(std::min(corner1.x(), corner2.x()), std::min(corner1.y(), corner2.y()));
    const QPoint bottomRight(std::max(corner1.x(), corner2.x()),
                             std::max(corner1.y(), corner2.y()));
    rubberBand_ = QRect(topLeft, bottomRight);
    viewport()->update(ClientRectOf(QRectF(*rubberBand_), margin));
}

void ImageView::ClearRubberBand() {
    SetRubberBand(QPoint(), QPoint());
}

void ImageView::SetViewCursor(Qt::CursorShape shape) {
    viewCursor_ = shape;
    ApplyCursor();
}

void ImageView::ApplyCursor() {
    // An active pan's closed hand comes first, then the open hand while Space is held, then the
    // tool's cursor.
    if (pan_) {
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else if (spaceHeld_) {
        viewport()->setCursor(Qt::OpenHandCursor);
    } else {
        viewport()->setCursor(viewCursor_);
    }
}

void ImageView::SetMarkOverlay(const std::vector<uint8_t>* marks, int width, int height) {
    // Only the pointer is kept: the vector must stay alive while it is set here.
    marks_ = marks;
    marksSize_ = QSize(width, height);
    markOverlay_.Invalidate();
    RefreshDisplay(picture_.rect());
    viewport()->update();
}

view::MarkSource ImageView::MarkOverlaySource() const {
    view::MarkSource source;
    const imaging::Layer& ground = model_->LayerAt(0);
    // Marks are shown only over a ground layer that is not resized and whose bitmap has the marks'
    // size; otherwise the source stays empty.
    if (marks_ == nullptr || ground.IsResized() || ground.bitmap.Width() != marksSize_.width() ||
        ground.bitmap.Height() != marksSize_.height()) {
        return source;
    }
    source.marks = marks_;
    source.bitmap = &ground.bitmap;
    // The offset maps the ground bitmap's pixels into the composed picture, whose top-left corner
    // is pictureRect_'s.
    source.offset = QPoint(ground.x, ground.y) - pictureRect_.topLeft();
    return source;
}

void ImageView::SetSelectionLook(view::SelectionLook look) {
    if (look == look_) return;
    look_ = look;
    RefreshDisplay(picture_.rect());
    viewport()->update();
}

void ImageView::SetSelectionWeights(const std::vector<uint8_t>* weights) {
    weights_ = weights;
}

void ImageView::SetRegionTint(const std::vector<uint8_t>* region, std::vector<QRgb> colours) {
    tintRegion_ = region;
    tintColours_ = std::move(colours);
    // The table is padded (or cut) to 256 entries, so every byte of the region indexes it, the
    // added ones transparent. The colours are premultiplied because they are written directly into
    // a premultiplied image.
    tintColours_.resize(256, 0);
    for (QRgb& colour : tintColours_)
        colour = qPremultiply(colour);
    viewport()->update();
}

void ImageView::RepaintArea(const QRect& area) {
    viewport()->update(ClientRectOf(QRectF(area), 2));
}

void ImageView::PaintRegionTint(QPainter& painter, const QRect& exposed) const {
    // The region must hold one byte per picture pixel, and the looks must apply, for its bytes to
    // line up with the pixels.
    if (tintRegion_ == nullptr || !LooksApply() ||
        tintRegion_->size() != size_t(picture_.width()) * size_t(picture_.height()))
        return;
    const double scale = Scale();
    const QPointF origin = Origin();
    const QRect onScreen =
        QRectF(origin, QSizeF(picture_.size()) * scale).toAlignedRect().intersected(exposed);
    if (onScreen.isEmpty()) return;
    // One sample per screen pixel, at its centre: the cost is the exposed area's, not the
    // picture's.
    const auto pictureIndex = [scale](int client, double originAt, int size) {
        // Screen pixels on the edge of the aligned rectangle may map a hair outside the picture;
        // the clamp keeps them on its border pixels.
        return std::clamp(FloorToInt((client + 0.5 - originAt) / scale), 0, size - 1);
    };
    // Each column's picture index is worked out once and reused for every row.
    std::vector<int> columns(size_t(onScreen.width()));
    for (int x = 0; x < onScreen.width(); ++x)
        columns[size_t(x)] = pictureIndex(onScreen.left() + x, origin.x(), picture_.width());
    QImage tint(onScreen.size(), QImage::Format_ARGB32_Premultiplied);
    bool any = false;
    for (int y = 0; y < onScreen.height(); ++y) {
        const int row = pictureIndex(onScreen.top() + y, origin.y(), picture_.height());
        const uint8_t* values = tintRegion_->data() + size_t(row) * size_t(picture_.width());
        auto* line = reinterpret_cast<QRgb*>(tint.scanLine(y));
        for (int x = 0; x < onScreen.width(); ++x) {
            line[x] = tintColours_[values[columns[size_t(x)]]];
            any = any || line[x] != 0;
        }
    }
    // A tint that is transparent everywhere is not drawn.
    if (any) painter.drawImage(onScreen.topLeft(), tint);
}

bool ImageView::LooksApply() const {
    // The looks apply only to a single RGB32 layer placed at (0, 0), where picture pixels, marks
    // and mask pixels coincide.
    return !picture_.isNull() && picture_.format() == QImage::Format_RGB32 &&
           model_->LayerCount() == 1 && pictureRect_.topLeft() == QPoint(0, 0);
}

bool ImageView::DisplayActive() const {
    return look_ != view::SelectionLook::Outline && LooksApply();
}

bool ImageView::RingAtPaint() const {
    // The outline look changes only the pixels around the marks: painted with each repaint of
    // the few pixels a view at 100 % or more shows, rather than kept for the whole picture.
    return look_ == view::SelectionLook::Outline && Scale() >= 1 && LooksApply() &&
           MarkOverlaySource().IsUsable();
}

void ImageView::RefreshDisplay(const QRect& area) {
    if (!DisplayActive()) {
        // Dropping the look's image leaves no stale one behind once the look no longer applies.
        shown_ = QImage();
        return;
    }
    view::DisplaySource source;
    source.picture = &picture_;
    source.look = look_;
    source.marks = MarkOverlaySource();
    const imaging::SelectionMask& mask = model_->Mask();
    const size_t pixels = size_t(picture_.width()) * size_t(picture_.height());
    if (model_->HasSelection()) {
        // The weights take precedence when they hold one byte per picture pixel; otherwise the
        // mask is used if it has the picture's size, and with neither nothing is weighted.
        if (weights_ != nullptr && weights_->size() == pixels) {
            source.weights = weights_->data();
        } else if (mask.Width() == picture_.width() && mask.Height() == picture_.height()) {
            source.weights = mask.Data();
        }
    }
    // A new picture size paints the whole of it.
    const QRect painted = shown_.size() == picture_.size() ? area : picture_.rect();
    view::PaintDisplay(shown_, source, painted);
}

bool ImageView::OutlineVisible() const {
    return model_->SelectionShown() && model_->HasSelection() && !outline_.empty();
}

void ImageView::AdvanceMarchingAnts() {
    // The phase steps through 0 to kAntsPeriod - 1, moving the stripes one pixel per tick.
    antsPhase_ = (antsPhase_ + 1) % kAntsPeriod;
    viewport()->update();
}

// ---- Zoom and coordinates ------------------------------------------------------------------

QPointF ImageView::Origin() const {
    const double scale = Scale();
    const QSize viewSize = viewport()->size();
    const double zoomedWidth = picture_.width() * scale;
    const double zoomedHeight = picture_.height() * scale;
    // A picture narrower than the viewport is centred on a whole pixel: 300 pixels at scale 2 in
    // an 800-wide view give x = 100. A wider one starts at minus the scroll value, also whole, so
    // PaintMarks can rely on a whole origin.
    const double x = zoomedWidth < viewSize.width()
                         ? std::floor((viewSize.width() - zoomedWidth) / 2)
                         : -double(horizontalScrollBar()->value());
    const double y = zoomedHeight < viewSize.height()
                         ? std::floor((viewSize.height() - zoomedHeight) / 2)
                         : -double(verticalScrollBar()->value());
    return {x, y};
}

int ImageView::XScr2Bmp(int x) const {
    // Flooring maps a client pixel to the picture pixel that contains it, also left of the
    // picture: -0.5 gives -1.
    return FloorToInt((x - Origin().x()) / Scale());
}

int ImageView::YScr2Bmp(int y) const {
    return FloorToInt((y - Origin().y()) / Scale());
}

QPointF ImageView::BmpToScr(QPointF point) const {
    return Origin() + point * Scale();
}

QSize ImageView::ZoomedSize(QSize size, double scale) const {
    // Rounding up gives a partly covered pixel room; the 1e9 cap keeps the conversion to int in
    // range.
    return {int(std::min(std::ceil(size.width() * scale), 1e9)),
            int(std::min(std::ceil(size.height() * scale), 1e9))};
}

void ImageView::UpdateScrollBars() {
    const QSize zoomed = ZoomedSize(picture_.size(), Scale());
    // Both bars are decided together from the room without any bar: one bar can take the room
    // that makes the other one needed, and ranges taken from a viewport that a bar shown before
    // still narrows would keep bars that the picture no longer needs.
    const QSize full = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool horizontal = zoomed.width() > full.width();
    bool vertical = zoomed.height() > full.height();
    // Example: room 800 x 600 with bars 15 wide and a zoomed picture of 810 x 590: the horizontal
    // bar is needed, leaving 585 rows, so the vertical one is needed too.
    if (horizontal && !vertical) vertical = zoomed.height() > full.height() - barHeight;
    if (vertical && !horizontal) horizontal = zoomed.width() > full.width() - barWidth;
    const int viewWidth = std::max(0, full.width() - (vertical ? barWidth : 0));
    const int viewHeight = std::max(0, full.height() - (horizontal ? barHeight : 0));
    // The range is how far the zoomed picture extends past the visible width; without a bar it is
    // 0. The page step is one screenful.
    horizontalScrollBar()->setRange(0, horizontal ? std::max(0, zoomed.width() - viewWidth) : 0);
    horizontalScrollBar()->setPageStep(viewWidth);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, vertical ? std::max(0, zoomed.height() - viewHeight) : 0);
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setSingleStep(20);
}

void ImageView::ZoomAround(double percent, QPointF anchor, QPointF client) {
    // When the model's SetZoom returns false, scroll bars and view are left as they are.
    if (!model_->SetZoom(percent)) return;
    UpdateScrollBars();
    const double scale = Scale();
    // The scroll puts the anchor's picture point under the client point: anchor x 100 at scale 2
    // under client x 150 scrolls to 50. Scroll bars clamp values outside their range.
    horizontalScrollBar()->setValue(FloorToInt(anchor.x() * scale - client.x() + 0.5));
    verticalScrollBar()->setValue(FloorToInt(anchor.y() * scale - client.y() + 0.5));
    viewport()->update();
}

void ImageView::SetZoom(double percent) {
    const QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
    // The anchor is the picture point under the viewport's centre, which stays there through the
    // zoom.
    ZoomAround(percent, (centre - Origin()) / Scale(), centre);
}

void ImageView::Fit() {
    const imaging::Layer& ground = model_->LayerAt(0);
    const bool shown = !ground.bitmap.IsEmpty();
    const QSize size = shown ? QSize(ground.displayWidth, ground.displayHeight) : QSize();
    const QSize room = maximumViewportSize();
    double zoom = imaging::FitZoom(size.width(), size.height(), room.width(), room.height());
    // The quotient may come out a hair above the exact ratio, and the zoomed picture then one
    // pixel too big: round it down until the picture fits.
    if (!size.isEmpty() && !room.isEmpty()) {
        // Each step lowers the zoom by one representable double toward 0, for at most 1000 steps.
        for (int step = 0; step < 1000; ++step) {
            const QSize zoomed = ZoomedSize(size, zoom / 100.0);
            if (zoomed.width() <= room.width() && zoomed.height() <= room.height()) break;
            zoom = std::nextafter(zoom, 0.0);
        }
    }
    SetZoom(zoom);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void ImageView::SetZoomRange(double minPercent, double maxPercent) {
    // A NaN bound means no limit on that side; reversed bounds are swapped, the minimum is kept at
    // 0 or more and the maximum at the minimum or more.
    double low = std::isnan(minPercent) ? 0.0 : minPercent;
    double high = std::isnan(maxPercent) ? std::numeric_limits<double>::infinity() : maxPercent;
    if (low > high) std::swap(low, high);
    minZoom_ = std::max(low, 0.0);
    maxZoom_ = std::max(high, minZoom_);
}

void ImageView::ZoomStep(bool in) {
    const QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
    StepZoomAround(in, (centre - Origin()) / Scale(), centre);
}

void ImageView::StepZoomAround(bool in, QPointF anchor, QPointF client) {
    const double zoom = Zoom();
    const double stepped = std::clamp(in ? ZoomedIn(zoom) : ZoomedOut(zoom), minZoom_, maxZoom_);
    // If clamping to the zoom range leaves no step in the asked direction, nothing happens and no
    // signal goes out; the negated comparisons also stop on NaN.
    if (in ? !(stepped > zoom) : !(stepped < zoom)) return;
    if (in) {
        // The signal goes out before the zoom is applied.
        emit zoomIn(stepped);
    } else {
        emit zoomOut(stepped);
    }
    ZoomAround(stepped, anchor, client);
}

QRect ImageView::ClientRectOf(const QRectF& area, int margin) const {
    const QPointF topLeft = BmpToScr(area.topLeft());
    const QPointF bottomRight = BmpToScr(area.topLeft() + QPointF(area.width(), area.height()));
    const QRectF client(topLeft, bottomRight);
    // The area is clipped to the viewport widened by the margin, then widened by the margin again;
    // an area wholly outside it gives an empty rectangle.
    const QRect limit = viewport()->rect().adjusted(-margin, -margin, margin, margin);
    if (!client.intersects(QRectF(limit))) return {};
    return client.intersected(QRectF(limit))
        .toAlignedRect()
        .adjusted(-margin, -margin, margin, margin);
}

// ---- Painting ------------------------------------------------------------------------------

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const imaging::Rgb ground = model_->Background();
    // The background fills the whole exposed rectangle first, as an opaque paint event requires.
    painter.fillRect(exposed, QColor(ground.red, ground.green, ground.blue));
    const double scale = Scale();
    const QImage& picture = ShownPicture();
    if (!picture.isNull() && scale > 0) {
        const QPointF origin = Origin();
        if (picture_.hasAlphaChannel()) {
            const QRectF covered(origin, QSizeF(picture_.size()) * scale);
            // The checkerboard is painted only under a picture with an alpha channel, so
            // transparent pixels show it.
            painter.fillRect(covered.toAlignedRect().intersected(exposed), checker_);
        }
        // The picture pixels under the exposed rectangle, whole pixels only.
        const QRectF wanted((exposed.left() - origin.x()) / scale,
                            (exposed.top() - origin.y()) / scale, (exposed.width() + 1) / scale,
                            (exposed.height() + 1) / scale);
        const QRectF visible = wanted.intersected(QRectF(picture_.rect()));
        if (!visible.isEmpty()) {
            // Corners are inclusive: the left and top are rounded down, the right and bottom up
            // less one, so visible 2.5 to 7.25 covers pixels 2 to 7.
            const QRect source(
                QPoint(FloorToInt(visible.left()), FloorToInt(visible.top())),
                QPoint(int(std::ceil(visible.right())) - 1, int(std::ceil(visible.bottom())) - 1));
            const QRect clipped = source.intersected(picture_.rect());
            const QRectF target(origin + QPointF(clipped.topLeft()) * scale,
                                QSizeF(clipped.size()) * scale);
            painter.setClipRect(exposed);
            // Smoothing is used only when zooming out; at 100 % or more each pixel is drawn as a
            // sharp block.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
            if (RingAtPaint()) {
                QImage patch(clipped.size(), QImage::Format_RGB32);
                view::DisplaySource source;
                source.picture = &picture_;
                source.marks = MarkOverlaySource();
                // Only the clipped pixels are painted with their ring, so the cost follows what is
                // exposed, not the picture's size.
                view::PaintDisplay(patch, source, clipped, clipped.topLeft());
                painter.drawImage(target, patch);
            } else {
                painter.drawImage(target, picture, QRectF(clipped));
            }
        }
    }
    PaintRegionTint(painter, exposed);
    PaintMarks(painter, exposed);
    if (OutlineVisible()) PaintOutline(painter, exposed);
    if (rubberBand_) PaintRubberBand(painter);
    if (LayersInteractive()) PaintLayerFrame(painter);
}

void ImageView::PaintMarks(QPainter& painter, const QRect& exposed) {
    const double scale = Scale();
    // The mark cells are drawn only below 100 %; otherwise nothing is drawn here.
    if (picture_.isNull() || !(scale > 0 && scale < 1)) return;
    const view::MarkSource marks = MarkOverlaySource();
    if (!marks.IsUsable()) return;
    markOverlay_.Ensure(marks, picture_.size(), scale);
    const QImage& cells = markOverlay_.Image();
    if (cells.isNull()) return;
    // Cell (0, 0) lies on the screen pixel of the picture's top-left corner; the origin is whole.
    const QPoint origin = Origin().toPoint();
    const QRect shown = QRect(origin, cells.size()).intersected(exposed);
    if (shown.isEmpty()) return;
    painter.drawImage(shown.topLeft(), cells, shown.translated(-origin));
}

void ImageView::PaintOutline(QPainter& painter, const QRect& clip) const {
    const imaging::Layer& layer = model_->CurrentLayer();
    if (layer.bitmap.IsEmpty()) return;
    const double scale = Scale();
    const QPointF origin = Origin();
    // A resized layer is shown at its display size, not its bitmap size; outline segments are in
    // bitmap pixels and are scaled by the ratio.
    const double scaleX = scale * layer.displayWidth / layer.bitmap.Width();
    const double scaleY = scale * layer.displayHeight / layer.bitmap.Height();
    const double left = origin.x() + (layer.x - pictureRect_.left()) * scale;
    const double top = origin.y() + (layer.y - pictureRect_.top()) * scale;
    // The clip is widened by one pixel so that lines running along its edge still count.
    const QRect bounds = clip.adjusted(-1, -1, 1, 1);

    QVector<QLine> lines;
    for (const view::OutlineSegment& segment : outline_) {
        const int x1 = FloorToInt(left + segment.x1 * scaleX);
        const int y1 = FloorToInt(top + segment.y1 * scaleY);
        const int x2 = FloorToInt(left + segment.x2 * scaleX);
        const int y2 = FloorToInt(top + segment.y2 * scaleY);
        // A segment whose bounding box lies wholly outside the widened clip is skipped.
        if (std::max(x1, x2) < bounds.left() || std::min(x1, x2) > bounds.right() ||
            std::max(y1, y2) < bounds.top() || std::min(y1, y2) > bounds.bottom()) {
            continue;
        }
        lines.append(QLine(x1, y1, x2, y2));
    }
    if (lines.isEmpty()) return;
    // Without antialiasing the one-pixel pen stays on whole pixels and the stripes stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A light blue for a provisional selection: it reads apart from the exact one's black.
    const QRgb dark = provisionalOutline_ ? qRgb(110, 170, 255) : qRgb(0, 0, 0);
    painter.setPen(QPen(AntsBrush(antsPhase_, dark), 1));
    painter.drawLines(lines);
}

void ImageView::SetProvisionalOutline(bool provisional) {
    if (provisional == provisionalOutline_) return;
    provisionalOutline_ = provisional;
    viewport()->update();
}

void ImageView::PaintRubberBand(QPainter& painter) const {
    const double scale = Scale();
    // One is added to the bottom-right corner so the band covers that pixel too.
    const QRectF area(QPointF(rubberBand_->topLeft()),
                      QPointF(rubberBand_->bottomRight()) + QPointF(1, 1));
    const QRectF client(BmpToScr(area.topLeft()), BmpToScr(area.bottomRight()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // This mode inverts the pixels under the pen, so the band stands out on any colour; the pen's
    // colour has no effect.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    QPen pen(Qt::black, std::max(1.0, kRubberBandWidth * scale));
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(client);
    painter.restore();
}

// ---- Events --------------------------------------------------------------------------------

void ImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport's size.
    UpdateScrollBars();
}

void ImageView::scrollContentsBy(int, int) {
    // Origin reads the scroll values when painting, so repainting the whole viewport is enough.
    viewport()->update();
}

bool ImageView::IsPanButton(Qt::MouseButton button, Qt::MouseButtons held) const {
    // With another button held, the press belongs to what that button does.
    if (held != button) return false;
    // Panning takes the middle button, or the left one while Space is held.
    return button == Qt::MiddleButton || (button == Qt::LeftButton && spaceHeld_);
}

void ImageView::ContinuePan(QPoint client) {
    // The offset is measured from the press and the scroll values saved then, so moves do not add
    // up rounding.
    const QPoint dragged = client - pan_->pressedAt;
    horizontalScrollBar()->setValue(pan_->scrollAtPress.x() - dragged.x());
    verticalScrollBar()->setValue(pan_->scrollAtPress.y() - dragged.y());
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPoint client = event->position().toPoint();
    if (pan_) {
        // Buttons pressed during a pan are swallowed: their releases are eaten too and they are
        // left out of emitted button states.
        swallowedButtons_ |= event->button();
        return;
    }
    if (IsPanButton(event->button(), event->buttons())) {
        pan_ = Pan{event->button(), client,
                   QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value())};
        ApplyCursor();
        return;
    }
    // A left press may start a layer drag, and mouseDown is emitted either way.
    if (event->button() == Qt::LeftButton) StartLayerDrag(client);
    emit mouseDown(event->button(), event->buttons() & ~swallowedButtons_, event->modifiers(),
                   client);
}

// A double click is a second press.
void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint client = event->position().toPoint();
    if (pan_) {
        ContinuePan(client);
        return;
    }
    const Qt::MouseButtons buttons = event->buttons() & ~swallowedButtons_;
    if (layerDrag_ && (buttons & Qt::LeftButton)) ContinueLayerDrag(client);
    emit mouseMove(buttons, event->modifiers(), client);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Only the release of the button that started the pan ends it.
    if (pan_ && event->button() == pan_->button) {
        pan_.reset();
        ApplyCursor();
        return;
    }
    if (pan_ || (swallowedButtons_ & event->button())) {
        swallowedButtons_ &= ~event->button();
        return;
    }
    if (event->button() == Qt::LeftButton) layerDrag_.reset();
    emit mouseUp(event->button(), event->buttons() & ~swallowedButtons_, event->modifiers(),
                 event->position().toPoint());
}

void ImageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeats and a second press while Space is already held change nothing.
    if (!event->isAutoRepeat() && !spaceHeld_) {
        spaceHeld_ = true;
        ApplyCursor();
    }
}

void ImageView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        event->accept();
        if (!event->isAutoRepeat() && spaceHeld_) {
            spaceHeld_ = false;
            ApplyCursor();
        }
        return;
    }
    // keyUp is emitted once per real release, never for auto-repeats or Space.
    if (!event->isAutoRepeat()) emit keyUp(event->key(), event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

// The release of a Space held while the focus leaves goes elsewhere.
void ImageView::focusOutEvent(QFocusEvent* event) {
    if (spaceHeld_) {
        spaceHeld_ = false;
        ApplyCursor();
    }
    QAbstractScrollArea::focusOutEvent(event);
}

void ImageView::wheelEvent(QWheelEvent* event) {
    const QPointF client = event->position();
    // The anchor is taken once, so that several notches do not add up rounding of the scroll.
    const QPointF anchor = (client - Origin()) / Scale();
    // Deltas add up, so high-resolution wheels that send parts of a notch still zoom: 60 and 60
    // make one step in, and -150 makes one step out and leaves -30 for later.
    wheelRemainder_ += event->angleDelta().y();
    while (std::abs(wheelRemainder_) >= kWheelNotch) {
        const bool in = wheelRemainder_ > 0;
        wheelRemainder_ += in ? -kWheelNotch : kWheelNotch;
        StepZoomAround(in, anchor, client);
    }
    event->accept();
}

// ---- Moving and resizing layers ------------------------------------------------------------

bool ImageView::LayersInteractive() const {
    return model_->LayerCount() > 1 &&
           model_->LayerInteractionFlags() != imaging::kNoLayerInteraction;
}

std::vector<std::pair<imaging::Grip, QRect>> ImageView::LayerGrips() const {
    // Grips exist only when layers may be resized.
    if (!LayersInteractive() || !(model_->LayerInteractionFlags() & imaging::kResizeLayers))
        return {};
    const imaging::Layer& layer = model_->CurrentLayer();
    const QPointF topLeft = BmpToScr(QPointF(layer.x, layer.y));
    const QPointF bottomRight =
        BmpToScr(QPointF(layer.x + layer.displayWidth, layer.y + layer.displayHeight));
    const double left = topLeft.x();
    const double right = bottomRight.x();
    const double top = topLeft.y();
    const double bottom = bottomRight.y();
    const double middleX = (left + right) / 2;
    const double middleY = (top + bottom) / 2;
    // Each grip is a kGripSize square centred on its point: left edge at the floor minus 3.
    const auto grip = [](double x, double y) {
        return QRect(FloorToInt(x) - kGripSize / 2, FloorToInt(y) - kGripSize / 2, kGripSize,
                     kGripSize);
    };
    using imaging::Grip;
    // StartLayerDrag tests the grips in this order, so where squares of a small layer overlap, the
    // earlier grip wins.
    return {{Grip::TopLeft, grip(left, top)},         {Grip::Top, grip(middleX, top)},
            {Grip::TopRight, grip(right, top)},       {Grip::Right, grip(right, middleY)},
            {Grip::BottomRight, grip(right, bottom)}, {Grip::Bottom, grip(middleX, bottom)},
            {Grip::BottomLeft, grip(left, bottom)},   {Grip::Left, grip(left, middleY)}};
}

bool ImageView::StartLayerDrag(QPoint client) {
    if (!LayersInteractive()) return false;
    const imaging::Layer& layer = model_->CurrentLayer();
    LayerDrag drag;
    drag.start = {layer.x, layer.y, layer.displayWidth, layer.displayHeight};
    drag.pressedAt = client;
    // Grips are tested before the frame, so a press on a grip resizes even where it also lies
    // inside the layer.
    for (const auto& [grip, area] : LayerGrips()) {
        if (area.contains(client)) {
            drag.resize = true;
            drag.grip = grip;
            layerDrag_ = drag;
            return true;
        }
    }
    const QRect frame(layer.x, layer.y, layer.displayWidth, layer.displayHeight);
    // A move starts only where moving is allowed and the press, in picture pixels, falls inside
    // the layer's frame.
    if ((model_->LayerInteractionFlags() & imaging::kMoveLayers) &&
        frame.contains(XScr2Bmp(client.x()), YScr2Bmp(client.y()))) {
        layerDrag_ = drag;
        return true;
    }
    return false;
}

void ImageView::ContinueLayerDrag(QPoint client) {
    const double scale = Scale();
    // The drag is measured from the press in picture pixels, rounded to the nearest, and applied
    // to the frame at the press, so rounding does not add up over moves.
    const int dx = FloorToInt((client.x() - layerDrag_->pressedAt.x()) / scale + 0.5);
    const int dy = FloorToInt((client.y() - layerDrag_->pressedAt.y()) / scale + 0.5);
    imaging::Layer& layer = model_->CurrentLayer();
    imaging::LayerFrame frame = layerDrag_->start;
    if (layerDrag_->resize) {
        frame = imaging::ResizeLayerFrame(frame, layerDrag_->grip, dx, dy, model_->AspectLocked(),
                                          layer.bitmap.Width(), layer.bitmap.Height());
    } else {
        frame.x += dx;
        frame.y += dy;
    }
    // A frame that did not change skips the costly recomposition.
    if (frame == imaging::LayerFrame{layer.x, layer.y, layer.displayWidth, layer.displayHeight}) {
        return;
    }
    layer.x = frame.x;
    layer.y = frame.y;
    layer.displayWidth = frame.width;
    layer.displayHeight = frame.height;
    RecomposeLayers();
}

void ImageView::RecomposeLayers() {
    pictureRect_ = view::PictureRect(*model_);
    // The old picture is released before the new one is composed, so both are not held at once.
    picture_ = QImage();
    picture_ = view::ComposePicture(*model_, &layerImages_);
    markOverlay_.Invalidate();
    RefreshDisplay(picture_.rect());
    UpdateScrollBars();
    viewport()->update();
}

void ImageView::PaintLayerFrame(QPainter& painter) const {
    const imaging::Layer& layer = model_->CurrentLayer();
    const QRectF frame(
        BmpToScr(QPointF(layer.x, layer.y)),
        BmpToScr(QPointF(layer.x + layer.displayWidth, layer.y + layer.displayHeight)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AntsBrush(0), 1));
    // The frame and grips are drawn one pixel smaller on the right and bottom, because an aliased
    // one-pixel pen draws a rectangle one pixel wider and taller.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    for (const auto& [grip, area] : LayerGrips())
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}
