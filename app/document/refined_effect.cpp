/*
 * Turns a refined edge's soft alpha and estimated colours into three kinds of picture: an effect's
 * result, a cropped object layer and a two-layer composite. Each entry first needs the image and
 * the edge to be the same size. It gets the object's alpha from ObjectAlpha, inverted when asked,
 * and its colours from ObjectColours, a three-channel copy of the image painted with the layer
 * colours. RefinedCompositeModel crops the object with SoftObjectLayer, keeps that layer's alpha
 * as softAlpha, builds the layers with BuildSoftComposite and then places them.
 * SetSoftObjectOpacity later rescales layer 1 from that kept alpha.
 */
#include "refined_effect.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "imaging/blur.h"
#include "imaging/selection_mask.h"

namespace document {

namespace {

// Adding 127 before dividing by 255 rounds to the nearest byte. For example alpha 128, over 200,
// under 0 gives (25600 + 127) / 255 = 100. The largest sum, 255 * 255 + 127, fits easily in
// unsigned.
uint8_t Blend(uint8_t alpha, uint8_t over, uint8_t under) {
    return uint8_t((unsigned(alpha) * over + unsigned(255 - alpha) * under + 127) / 255);
}

// Alpha 255 returns the value unchanged, since (255 v + 127) / 255 = v, and alpha 0 returns 0.
uint8_t Scale(uint8_t alpha, uint8_t value) {
    return uint8_t((unsigned(alpha) * value + 127) / 255);
}

// Every caller runs this before indexing edge.alpha by the image's pixels, so a size mismatch
// throws instead of reading past the alpha.
void CheckSize(const imaging::Bitmap& image, const refine::RefinedEdge& edge) {
    if (image.Width() != edge.width || image.Height() != edge.height)
        throw std::invalid_argument("image and refined edge differ in size");
}

imaging::Bitmap ObjectColours(const imaging::Bitmap& image, const refine::RefinedEdge& edge,
                              bool inverted) {
    // The copy is stripped of alpha so that Data() holds exactly three bytes per pixel, which is
    // the span length handed to PaintLayerColours.
    imaging::Bitmap colours = image;
    colours.DropAlpha();
    refine::PaintLayerColours({colours.Data(), 3 * colours.PixelCount()}, edge, inverted);
    return colours;
}

}  // namespace

std::vector<uint8_t> ObjectAlpha(const refine::RefinedEdge& edge, bool inverted) {
    // A copy, so the edge itself is never modified by the inversion.
    std::vector<uint8_t> alpha = edge.alpha;
    if (inverted)
        std::transform(alpha.begin(), alpha.end(), alpha.begin(),
                       [](uint8_t value) { return uint8_t(255 - value); });
    return alpha;
}

// An empty span passes the first all_of and counts as None.
Coverage ObjectCoverage(std::span<const uint8_t> objectAlpha) {
    const bool none =
        std::all_of(objectAlpha.begin(), objectAlpha.end(), [](uint8_t a) { return a == 0; });
    if (none) return Coverage::None;
    const bool all =
        std::all_of(objectAlpha.begin(), objectAlpha.end(), [](uint8_t a) { return a == 255; });
    return all ? Coverage::All : Coverage::Part;
}

imaging::Bitmap RefinedEffectPicture(const imaging::Bitmap& image, const refine::RefinedEdge& edge,
                                     bool inverted, const BackgroundEffect& effect,
                                     const EffectPolicy& policy) {
    CheckSize(image, edge);
    const std::vector<uint8_t> alpha = ObjectAlpha(edge, inverted);
    // The early return gives back the image untouched, its alpha channel included.
    if (policy.leaveImageWhenAllSelected && ObjectCoverage(alpha) == Coverage::All) return image;
    const imaging::Bitmap object = ObjectColours(image, edge, inverted);
    const size_t pixelCount = image.PixelCount();
    imaging::Bitmap picture = object;
    // An image without an alpha channel counts as opaque, 255 at every pixel.
    const auto imageAlpha = [&](size_t pixel) {
        return image.HasAlpha() ? image.AlphaChannel()[pixel] : uint8_t{255};
    };
    if (const auto* fill = std::get_if<FillEffect>(&effect)) {
        // The fill colour is laid out blue, green, red so that c indexes the same channel as the
        // picture's bytes.
        const uint8_t colour[3] = {fill->colour.blue, fill->colour.green, fill->colour.red};
        uint8_t* out = picture.Data();
        uint8_t* outAlpha = picture.AlphaForWriting();
        for (size_t pixel = 0; pixel < pixelCount; ++pixel) {
            for (size_t c = 0; c < 3; ++c)
                out[3 * pixel + c] = Blend(alpha[pixel], out[3 * pixel + c], colour[c]);
            // Where the object's alpha is 255 the image's own alpha is kept; where it is 0 the
            // fill's opacity takes its place.
            outAlpha[pixel] = Blend(alpha[pixel], imageAlpha(pixel), fill->opacity);
        }
    } else if (const auto* blur = std::get_if<BlurEffect>(&effect)) {
        // The blur works on its own copy, so image stays the source for the other reads.
        imaging::Bitmap blurred = image;
        imaging::BlurThroughMask(blurred, imaging::SelectionMask(image.Width(), image.Height()),
                                 blur->sigma);
        uint8_t* out = picture.Data();
        // Walks every colour byte, and k / 3 is its pixel: byte 7 belongs to pixel 2.
        for (size_t k = 0; k < 3 * pixelCount; ++k)
            out[k] = Blend(alpha[k / 3], out[k], blurred.Data()[k]);
        // picture came from the alpha-less object colours, so this is the only alpha it gets;
        // without one in the image it stays opaque.
        if (image.HasAlpha()) picture.SetAlphaChannel(image.AlphaChannel());
    } else if (std::holds_alternative<RemoveEffect>(effect)) {
        uint8_t* out = picture.Data();
        uint8_t* outAlpha = picture.AlphaForWriting();
        for (size_t pixel = 0; pixel < pixelCount; ++pixel) {
            // Only pixels of exactly zero alpha turn white; partly covered pixels keep their
            // estimated colour and get reduced alpha.
            if (alpha[pixel] == 0) std::fill_n(out + 3 * pixel, 3, uint8_t{255});
            outAlpha[pixel] = Scale(alpha[pixel], imageAlpha(pixel));
        }
    }
    picture.DropAlphaIfOpaque();
    return picture;
}

imaging::Bitmap SoftObjectLayer(const imaging::Bitmap& image, const refine::RefinedEdge& edge,
                                bool inverted) {
    CheckSize(image, edge);
    const std::vector<uint8_t> alpha = ObjectAlpha(edge, inverted);
    // The box grows to hold every pixel of non-zero object alpha.
    imaging::BoundingBox box;
    const int width = image.Width();
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < width; ++x)
            if (alpha[size_t(y) * size_t(width) + size_t(x)] != 0) box.Include(x, y);
    // No such pixel: an empty bitmap, which RefinedCompositeModel tests for.
    if (box.IsEmpty()) return {};
    const imaging::Bitmap colours = ObjectColours(image, edge, inverted);
    imaging::Bitmap layer(box.Width(), box.Height());
    uint8_t* layerAlpha = layer.AlphaForWriting();
    for (int y = 0; y < box.Height(); ++y) {
        // Copies the box's span of each colour row, three bytes per pixel, starting at column x1.
        std::copy_n(colours.Row(box.y1 + y) + 3 * size_t(box.x1), 3 * size_t(box.Width()),
                    layer.Row(y));
        for (int x = 0; x < box.Width(); ++x) {
            // pixel indexes the full image, while the layer's alpha below is indexed within the
            // box's own width.
            const size_t pixel = size_t(box.y1 + y) * size_t(width) + size_t(box.x1 + x);
            layerAlpha[size_t(y) * size_t(box.Width()) + size_t(x)] =
                Scale(alpha[pixel], image.AlphaAt(box.x1 + x, box.y1 + y));
        }
    }
    layer.DropAlphaIfOpaque();
    return layer;
}

void BuildSoftComposite(imaging::ImageModel& model, imaging::Bitmap background,
                        imaging::Bitmap object) {
    // Layers left over from an earlier composite go first. The background is loaded before
    // AddLayer, so it stays layer 0 and the object becomes current as layer 1.
    model.RemoveAllLayersButFirst();
    model.SetMaskDepthTo8Bits();
    model.LoadIntoCurrentLayer(std::move(background));
    model.AddLayer();
    model.LoadIntoCurrentLayer(std::move(object));
    imaging::SelectionMask& mask = model.Mask();
    const imaging::Bitmap& layer = model.CurrentBitmap();
    // The mask is written from the layer just loaded, so it covers the object's own size.
    for (int y = 0; y < layer.Height(); ++y)
        for (int x = 0; x < layer.Width(); ++x)
            mask.MutableRow(y)[x] = layer.AlphaAt(x, y) != 0 ? 255 : 0;
    // The rows were written directly, so the mask's box is recomputed before the model adopts it.
    mask.RecomputeBoundingBox();
    model.AdoptMask();
    model.SetAspectLock(true);
    model.SetLayerInteractionFlags(imaging::kMoveLayers | imaging::kResizeLayers);
}

void SetSoftObjectOpacity(imaging::ImageModel& model, std::span<const uint8_t> objectAlpha,
                          uint8_t opacity) {
    imaging::Bitmap& object = model.LayerAt(1).bitmap;
    // Throws before writing when the sizes differ, for example when the layer has been merged or
    // replaced since it was built.
    if (objectAlpha.size() != object.PixelCount())
        throw std::invalid_argument("object alpha of another size");
    uint8_t* alpha = object.AlphaForWriting();
    // Scaling from the kept alpha rather than the layer's current alpha means repeated calls do
    // not compound: opacity 128 followed by 255 brings back the original alpha.
    for (size_t pixel = 0; pixel < objectAlpha.size(); ++pixel)
        alpha[pixel] = Scale(opacity, objectAlpha[pixel]);
}

Composite RefinedCompositeModel(imaging::Bitmap background, const imaging::Bitmap& image,
                                const refine::RefinedEdge& edge, bool inverted,
                                const ObjectPlacement& placement) {
    Composite composite;
    imaging::Bitmap object = SoftObjectLayer(image, edge, inverted);
    // Nothing selected: the composite is the background alone, with no second layer and an empty
    // softAlpha.
    if (object.IsEmpty()) {
        composite.model.LoadIntoCurrentLayer(std::move(background));
        return composite;
    }
    // A layer whose alpha was dropped as opaque still gets an explicit 255 per pixel, so
    // SetSoftObjectOpacity always has a full-size alpha to scale.
    composite.softAlpha =
        object.HasAlpha() ? object.AlphaChannel() : std::vector<uint8_t>(object.PixelCount(), 255);
    BuildSoftComposite(composite.model, std::move(background), std::move(object));
    PlaceObject(composite, placement);
    return composite;
}

}  // namespace document
