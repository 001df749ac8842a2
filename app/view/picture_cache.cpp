/*
 * Composes an image model's layers into one QImage that the view only has to scale. For a single
 * layer at (0, 0) at its own size, ComposePicture copies rows directly. Otherwise it fills the
 * background, clears every layer's rectangle to transparent and paints the layers in order with
 * QPainter. PictureRect and PictureFormat fix the picture's extent and format. RecomposeArea uses
 * them to decide whether an existing picture can be patched in place by the row copy or must be
 * composed again.
 */
#include "picture_cache.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace view {

namespace {

// One layer at (0, 0) at its own size: its pixels map one to one onto the picture.
bool IsPlainSingleLayer(const imaging::ImageModel& model) {
    if (model.LayerCount() != 1) return false;
    const imaging::Layer& layer = model.LayerAt(0);
    // Any offset or resizing sends the model down the painter path, because the pixels no longer
    // map one to one.
    return layer.x == 0 && layer.y == 0 && !layer.IsResized();
}

// Rows y0 .. y1 - 1, columns x0 .. x1 - 1 of a plain single-layer picture.
void ComposePlainRows(QImage& picture, const imaging::ImageModel& model, const QRect& area) {
    const imaging::Layer& layer = model.LayerAt(0);
    const imaging::Bitmap& bitmap = layer.bitmap;
    const uint8_t transparency = layer.transparency;
    // RGB32 means PictureFormat found no alpha channel and full transparency, so alpha is not read
    // at all.
    const bool opaque = picture.format() == QImage::Format_RGB32;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uint8_t* source = bitmap.Row(y);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        if (opaque) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const uint8_t* bgr = source + 3 * x;
                target[x] = qRgb(bgr[2], bgr[1], bgr[0]);
            }
            continue;
        }
        for (int x = area.left(); x <= area.right(); ++x) {
            const uint8_t* bgr = source + 3 * x;
            // Example: pixel alpha 200 with layer transparency 128 gives 128. The colour is
            // premultiplied to match Format_ARGB32_Premultiplied.
            const uint8_t alpha = std::min(bitmap.AlphaAt(x, y), transparency);
            target[x] = qPremultiply(qRgba(bgr[2], bgr[1], bgr[0], alpha));
        }
    }
}

}  // namespace

QImage::Format PictureFormat(const imaging::ImageModel& model) {
    if (!IsPlainSingleLayer(model)) return QImage::Format_ARGB32_Premultiplied;
    const imaging::Layer& layer = model.LayerAt(0);
    return layer.bitmap.HasAlpha() || layer.transparency < 255 ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32;
}

QRect PictureRect(const imaging::ImageModel& model) {
    QRect rect;
    for (const imaging::Layer& layer : model.Layers()) {
        // Layers with nothing to show do not widen the rectangle.
        if (layer.bitmap.IsEmpty() || layer.displayWidth <= 0 || layer.displayHeight <= 0) continue;
        // The union starts from a null rectangle. Example: layers (0, 0, 100, 80) and (-10, 5, 20,
        // 20) give (-10, 0, 110, 80).
        rect |= QRect(layer.x, layer.y, layer.displayWidth, layer.displayHeight);
    }
    return rect;
}

QImage LayerImage(const imaging::Layer& layer) {
    const imaging::Bitmap& bitmap = layer.bitmap;
    // Kept non-premultiplied; QPainter converts when drawImage draws it.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    // When allocation fails, a null image is returned without filling.
    if (image.isNull()) return image;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* source = bitmap.Row(y);
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint8_t* bgr = source + 3 * x;
            const int alpha = std::min<int>(bitmap.AlphaAt(x, y), layer.transparency);
            target[x] = qRgba(bgr[2], bgr[1], bgr[0], alpha);
        }
    }
    return image;
}

QImage ComposePicture(const imaging::ImageModel& model, const std::vector<QImage>* layerImages) {
    const QRect rect = PictureRect(model);
    // A model with no layer that has pixels yields a null image.
    if (rect.isEmpty()) return {};
    QImage picture(rect.size(), PictureFormat(model));
    // A failed allocation is returned as a null picture.
    if (picture.isNull()) return picture;
    if (IsPlainSingleLayer(model)) {
        ComposePlainRows(picture, model, picture.rect());
        return picture;
    }
    const imaging::Rgb ground = model.Background();
    picture.fill(qRgb(ground.red, ground.green, ground.blue));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Layer coordinates can be negative, so the painter is shifted to put the rectangle's top-left
    // corner at pixel (0, 0).
    painter.translate(-rect.topLeft());
    const auto shown = [](const imaging::Layer& layer) {
        return !layer.bitmap.IsEmpty() && layer.displayWidth > 0 && layer.displayHeight > 0;
    };
    // The layers are drawn over nothing, so that where they are transparent the view shows it;
    // only the corners no layer covers keep the background colour.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // In Source mode the fill replaces the background with transparent inside each shown layer,
    // instead of blending onto it.
    for (const imaging::Layer& layer : model.Layers()) {
        if (shown(layer)) {
            painter.fillRect(QRect(layer.x, layer.y, layer.displayWidth, layer.displayHeight),
                             Qt::transparent);
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The cached images are used only when there is exactly one per layer; otherwise each layer is
    // converted as it is drawn.
    const bool cached = layerImages != nullptr && layerImages->size() == size_t(model.LayerCount());
    for (int index = 0; index < model.LayerCount(); ++index) {
        const imaging::Layer& layer = model.LayerAt(index);
        if (!shown(layer)) continue;
        const QRect target(layer.x, layer.y, layer.displayWidth, layer.displayHeight);
        if (cached) {
            // drawImage stretches the image to the displayed size. With smooth transforms off, the
            // scaling is nearest-neighbour.
            painter.drawImage(target, (*layerImages)[size_t(index)]);
        } else {
            painter.drawImage(target, LayerImage(layer));
        }
    }
    return picture;
}

void RecomposeArea(QImage& picture, const imaging::ImageModel& model, const QRect& area) {
    // Patching in place is valid only when picture coordinates equal the single layer's bitmap
    // coordinates and the buffer still fits the model.
    if (picture.isNull() || picture.size() != PictureRect(model).size() ||
        picture.format() != PictureFormat(model) || !IsPlainSingleLayer(model)) {
        picture = QImage();  // the old picture goes before the new one is allocated
        picture = ComposePicture(model);
        return;
    }
    const QRect clipped = area.intersected(picture.rect());
    // Only the rows and columns inside the clipped area are written again.
    if (!clipped.isEmpty()) ComposePlainRows(picture, model, clipped);
}

}  // namespace view
