// ImageView: the image view widget. It shows an imaging::ImageModel (the layers composed, their
// transparent parts on a checkerboard, the model's background colour around them, the selection
// outline, a rubber band, the marks when zoomed out) at the model's zoom with scroll bars, pans
// with the middle button or with Space and the left button, and forwards the other mouse events,
// the keys and the wheel; every rule about the image lives in the model and in the window that
// drives it.
#ifndef QUILLANE_VIEW_IMAGEVIEW_H
#define QUILLANE_VIEW_IMAGEVIEW_H

#include <QAbstractScrollArea>
#include <QBrush>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/image_model.h"
#include "imaging/layer_resize.h"
#include "mark_overlay.h"
#include "selection_display.h"
#include "selection_outline.h"

class ImageView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    imaging::ImageModel& Model() { return *model_; }
    const imaging::ImageModel& Model() const { return *model_; }
    // Shows `model` (owned by the caller, who keeps it alive while shown) instead of the view's
    // own; nullptr goes back to the view's own. Call Update afterwards.
    void ShowModel(imaging::ImageModel* model) { model_ = model != nullptr ? model : &ownModel_; }

    // ---- Display ---------------------------------------------------------------------------

    // Rebuilds the whole display from the model (pixels, alpha, layers, mask, whether the
    // selection is shown) and repaints.
    void Update();
    // Only the pixels of `area` (picture coordinates) changed: recomposes and repaints that part.
    void UpdateArea(const QRect& area);
    // Only the model's mask changed: traces the selection outline again and repaints, without
    // recomposing the picture.
    void UpdateSelection();
    // The outline of a provisional selection is drawn light (blue and white ants) instead of
    // black and white, so that it reads apart from the exact one; takes effect with the next
    // repaint.
    void SetProvisionalOutline(bool provisional);
    bool ProvisionalOutline() const { return provisionalOutline_; }
    // Shows or hides the selection outline (the model's flag) and repaints; the mask is unchanged.
    void ShowSelection(bool shown);
    // The rubber band: the outline of the rectangle spanning the pixels `corner1` to `corner2`
    // (picture coordinates, both included), 5 picture pixels wide, drawn inverted over the
    // picture; never part of the model's pixels. Equal corners show nothing.
    void SetRubberBand(QPoint corner1, QPoint corner2);
    void ClearRubberBand();
    std::optional<QRect> RubberBand() const { return rubberBand_; }
    // The cursor shown over the picture; takes effect at once, except while Space is held or the
    // view pans: the hand shows then, and this cursor comes back after.
    void SetViewCursor(Qt::CursorShape shape);
    // The cursor last set with SetViewCursor (the hand shown while panning is not reported).
    Qt::CursorShape ViewCursor() const { return viewCursor_; }
    // Shows the marks at least one screen pixel wide when zoomed out. `marks` is one byte per
    // pixel of layer 0's bitmap, `width` x `height`, row-major (1 foreground, 2 background), owned
    // by the caller, who changes it in place and then calls UpdateArea or Update; nullptr switches
    // the overlay off. Below 100 % every screen pixel whose footprint holds a pixel marked 1 whose
    // bitmap colour is pure red (255, 0, 0) shows pure red, otherwise one marked 2 whose colour is
    // pure green (0, 255, 0) pure green (MarkOverlay): strokes and the engine's mark outlines keep
    // showing at any zoom. At 100 % and above nothing changes. Display only: the model's pixels
    // are never touched. Nothing shows while the size differs from layer 0's bitmap or layer 0 is
    // shown at another size than its own; call again when the map is resized.
    void SetMarkOverlay(const std::vector<uint8_t>* marks, int width, int height);
    // How the selection shows (view::SelectionLook) while the model shows one opaque layer at
    // its own size; with more layers or transparency the picture shows as it is. Marks drawn in
    // layer 0 (SetMarkOverlay) keep their colours in every look and get a ring of contrasting
    // colour (view::PaintDisplay). Display only.
    void SetSelectionLook(view::SelectionLook look);
    view::SelectionLook SelectionLook() const { return look_; }
    // The selection's weights the looks show, one byte per pixel of layer 0 (255 selected),
    // owned by the caller, who calls UpdateSelection after changing it; nullptr (or a size that
    // does not fit) shows the model's mask instead.
    void SetSelectionWeights(const std::vector<uint8_t>* weights);
    // A tint over the picture (the parts of an edge region painted with a brush): one byte per
    // pixel of layer 0, owned by the caller, who calls RepaintArea after changing it; each
    // pixel is drawn blended with colours[value] (ARGB, its alpha the blend; a value past the
    // table, or a transparent colour, draws nothing). Shown while the model shows one opaque
    // layer at its own size and the map has its size; nullptr switches it off. Display only.
    void SetRegionTint(const std::vector<uint8_t>* region, std::vector<QRgb> colours);
    // Paints `area` (picture coordinates) again without recomposing the picture: for what is
    // drawn over it (the region tint).
    void RepaintArea(const QRect& area);
    // The picture as painted, before scaling, with a look other than the outline: Picture()
    // with the look and the marks' ring; else Picture() (the outline look rings the marks as it
    // paints, at 100 % and above).
    const QImage& ShownPicture() const { return DisplayActive() ? shown_ : picture_; }
    // The selection outline as last traced, in the current layer's pixel coordinates.
    const std::vector<view::OutlineSegment>& SelectionOutline() const { return outline_; }
    // The composed picture as painted before scaling (for tests and screenshots): layer-0
    // coordinates shifted to PictureRect, alpha kept (view::ComposePicture; premultiplied where
    // the picture has transparency, so read colours with pixelColor there). On screen, pixels
    // with alpha below 255 are blended over a light and dark grey checkerboard of
    // kCheckerSquare-pixel squares fixed to the viewport (they do not scroll with the picture).
    const QImage& Picture() const { return picture_; }
    static constexpr int kCheckerSquare = 8;
    static constexpr QRgb kCheckerLight = 0xffcccccc;
    static constexpr QRgb kCheckerDark = 0xff999999;

    // ---- Zoom and coordinates --------------------------------------------------------------

    double Zoom() const { return model_->Zoom(); }
    // Sets the model's zoom (a value not above 0, or equal to the zoom, does nothing), keeps the
    // picture point at the viewport's centre in place and repaints.
    void SetZoom(double percent);
    // Zooms so that the whole of layer 0 (the image, or the background) fits the view; small
    // pictures are enlarged. The zoom is imaging::FitZoom for the view's full size without scroll
    // bars, lowered where floating-point rounding would make the zoomed picture a pixel too big:
    // a fitted layer 0 never needs a scroll bar, nor does any smaller zoom.
    void Fit();
    // Client (viewport) coordinates to picture column / row (layer-0 coordinates) at the current
    // zoom and scroll position, rounded down; the result may lie outside the picture.
    int XScr2Bmp(int x) const;
    int YScr2Bmp(int y) const;
    // Picture coordinates to client coordinates (the top-left corner of the pixel for integers).
    QPointF BmpToScr(QPointF point) const;

    // One wheel notch zooms in by 5/4 or out by 4/5.
    static double ZoomedIn(double zoom) { return zoom * 5.0 / 4.0; }
    static double ZoomedOut(double zoom) { return zoom * 4.0 / 5.0; }

    // The range of zooms, in percent, that the wheel and ZoomStep reach: a step's new zoom is
    // clamped into it, and a step that would then not move the zoom in its own direction (at the
    // end of the range, or from a zoom outside it towards outside) does nothing and reports
    // nothing. The bounds may come in either order; a NaN or non-positive lower bound means no
    // lower limit, a NaN upper bound none above. By default there is no limit. SetZoom and Fit
    // are not limited.
    void SetZoomRange(double minPercent, double maxPercent);
    double MinZoom() const { return minZoom_; }
    double MaxZoom() const { return maxZoom_; }
    // One wheel notch in (ZoomedIn) or out (ZoomedOut), clamped to the zoom range, keeping the
    // picture point at the viewport's centre in place; reports zoomIn or zoomOut first, as the
    // wheel does.
    void ZoomStep(bool in);

    // Where the current layer's resize grips sit, in client coordinates (while the model allows
    // moving or resizing layers and has more than one layer).
    std::vector<std::pair<imaging::Grip, QRect>> LayerGrips() const;

  signals:
    // Mouse events over the viewport, client coordinates; `buttons` are those held after the
    // event, as Qt reports them, less any button whose press went to panning.
    //
    // Panning takes the middle button, or the left button while Space is held (pressed while the
    // view has the focus), when no other button is held: dragging scrolls the view by the
    // distance dragged, under a closed-hand cursor (an open hand while Space is held). The
    // press, the moves and the release of a pan are not reported, nor are the presses and
    // releases of other buttons during it. The pan lasts until its button is released, even if
    // Space is released first.
    void mouseDown(Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers, QPoint position);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position);
    void mouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                 QPoint position);
    // A key released (auto-repeat releases are not reported). Space is the view's own pan key
    // and is never reported.
    void keyUp(int key, Qt::KeyboardModifiers modifiers);
    // Sent before the view applies a zoom it changes by itself (the wheel, ZoomStep), with the
    // new zoom.
    void zoomIn(double newZoom);
    void zoomOut(double newZoom);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // A layer being moved or resized with the mouse.
    struct LayerDrag {
        bool resize = false;
        imaging::Grip grip = imaging::Grip::BottomRight;
        imaging::LayerFrame start;
        QPoint pressedAt;
    };

    // A drag that scrolls the view.
    struct Pan {
        Qt::MouseButton button = Qt::MiddleButton;
        QPoint pressedAt;
        QPoint scrollAtPress;
    };

    double Scale() const { return model_->Zoom() / 100.0; }
    // The client position of the picture's top-left pixel.
    QPointF Origin() const;
    bool LayersInteractive() const;
    // Starts moving or resizing the current layer when the press hits it or a grip.
    bool StartLayerDrag(QPoint client);
    void ContinueLayerDrag(QPoint client);
    void RecomposeLayers();
    void PaintLayerFrame(QPainter& painter) const;
    // Applies a zoom keeping the picture point `anchor` at client point `client`.
    void ZoomAround(double percent, QPointF anchor, QPointF client);
    // One notch of the wheel within the zoom range, keeping the picture point `anchor` at client
    // point `client`.
    void StepZoomAround(bool in, QPointF anchor, QPointF client);
    // The picture's size on screen at `scale`, whole pixels (partly covered ones count).
    QSize ZoomedSize(QSize size, double scale) const;
    void UpdateScrollBars();
    bool IsPanButton(Qt::MouseButton button, Qt::MouseButtons held) const;
    void ContinuePan(QPoint client);
    // Shows the hand while Space is held or a pan runs, the view's cursor otherwise.
    void ApplyCursor();
    // The marks' source when the overlay is on and fits layer 0; its marks are null otherwise.
    view::MarkSource MarkOverlaySource() const;
    void PaintMarks(QPainter& painter, const QRect& exposed);
    // Client rectangle covered by `area` (picture coordinates), grown by `margin` pixels.
    QRect ClientRectOf(const QRectF& area, int margin) const;
    void PaintOutline(QPainter& painter, const QRect& clip) const;
    void PaintRegionTint(QPainter& painter, const QRect& exposed) const;
    void PaintRubberBand(QPainter& painter) const;
    bool OutlineVisible() const;
    // Whether the model shows what the looks apply to: one opaque layer at its own size.
    bool LooksApply() const;
    // Whether the picture is painted through shown_ (a look other than the outline).
    bool DisplayActive() const;
    // Whether each repaint rings the marks of the pixels it shows (the outline look, zoomed in).
    bool RingAtPaint() const;
    // Paints `area` of shown_ again, or forgets it when the display is not active.
    void RefreshDisplay(const QRect& area);
    void AdvanceMarchingAnts();

    imaging::ImageModel ownModel_;
    imaging::ImageModel* model_ = &ownModel_;
    QImage picture_;
    // The picture's extent in layer-0 coordinates; picture_ pixel (0, 0) is its top-left.
    QRect pictureRect_;
    // Each layer converted for drawing, kept while several layers are shown, so that moving one
    // only composes them again.
    std::vector<QImage> layerImages_;
    std::optional<LayerDrag> layerDrag_;
    std::vector<view::OutlineSegment> outline_;
    std::optional<QRect> rubberBand_;
    QTimer antsTimer_;
    int antsPhase_ = 0;
    int wheelRemainder_ = 0;
    double minZoom_ = 0;
    double maxZoom_ = std::numeric_limits<double>::infinity();
    Qt::CursorShape viewCursor_ = Qt::CrossCursor;
    bool spaceHeld_ = false;
    std::optional<Pan> pan_;
    // Buttons pressed during a pan: their releases and their part in `buttons` are not reported.
    Qt::MouseButtons swallowedButtons_;
    const std::vector<uint8_t>* marks_ = nullptr;
    QSize marksSize_;
    view::MarkOverlay markOverlay_;
    QBrush checker_;
    view::SelectionLook look_ = view::SelectionLook::Outline;
    bool provisionalOutline_ = false;
    const std::vector<uint8_t>* weights_ = nullptr;
    QImage shown_;
    const std::vector<uint8_t>* tintRegion_ = nullptr;
    std::vector<QRgb> tintColours_;
};

#endif  // QUILLANE_VIEW_IMAGEVIEW_H
