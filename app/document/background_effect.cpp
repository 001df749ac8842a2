/*
 * Turns a per-pixel selection into pictures through an image-view model. It writes the selection
 * into the model's mask, runs one of three background effects on it, or builds and places a
 * two-layer composite of the selected object over a new background. A selection holds one byte per
 * pixel, and only the value 1 means selected; mask values are 0 or 255. ModelWithSelection and
 * BuildComposite both set the mask depth before loading and end by having the model adopt the
 * mask. EffectPicture and CompositeModel check the policy's shortcuts before building anything.
 */
#include "background_effect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "imaging/background_effects.h"
#include "imaging/byte_blocks.h"
#include "imaging/layer_resize.h"
#include "refined_effect.h"

namespace document {

// Dispatches on the variant's alternative; each alternative passes its own parameters to the
// matching imaging call.
void ApplyBackgroundEffect(imaging::ImageModel& model, const BackgroundEffect& effect) {
    if (const auto* fill = std::get_if<FillEffect>(&effect)) {
        imaging::FillBackground(model, fill->opacity, fill->feather, fill->colour);
    } else if (const auto* blur = std::get_if<BlurEffect>(&effect)) {
        imaging::BlurBackground(model, blur->sigma);
    } else if (const auto* remove = std::get_if<RemoveEffect>(&effect)) {
        imaging::RemoveBackground(model, remove->feather);
    }
}

Coverage SelectionCoverage(std::span<const uint8_t> selection) {
    // Only bytes equal to 1 count, so 2 or 255 are not selected here.
    const size_t selected = size_t(std::count(selection.begin(), selection.end(), uint8_t{1}));
    // Tested before the comparison with the size, so an empty selection gives None rather than
    // All.
    if (selected == 0) return Coverage::None;
    return selected == selection.size() ? Coverage::All : Coverage::Part;
}

std::vector<uint8_t> SelectionMaskValues(std::span<const uint8_t> selection) {
    std::vector<uint8_t> values(selection.size());
    std::transform(selection.begin(), selection.end(), values.begin(),
                   [](uint8_t selected) { return selected == 1 ? uint8_t{255} : uint8_t{0}; });
    return values;
}

namespace {

// 1 gives 255, 0 gives 0, other values leave the mask value; then the box from the values.
void WriteMaskValues(imaging::SelectionMask& mask, std::span<const uint8_t> selection) {
    if (selection.size() != size_t(mask.Width()) * size_t(mask.Height()))
        throw std::invalid_argument("selection and mask differ in size");
    // 1 selects, 0 deselects, anything else keeps the mask's value. In blocks of a fixed size
    // without a branch inside, which the compiler vectorises (a third of the time at 13 MP).
    constexpr size_t kBlock = imaging::kByteBlock;
    uint8_t* const values = mask.MutableData();
    const uint8_t* const selected = selection.data();
    const size_t count = selection.size();
    const auto value = [](uint8_t selectedValue, uint8_t maskValue) {
        // Negating the 0/1 comparison gives 0x00 or 0xFF, a byte-wide mask without a branch. A
        // selection byte of 1 yields 255, a 0 yields 0, and a 2 yields the mask's existing value
        // through keep.
        const auto select = uint8_t(-uint8_t(selectedValue == 1));
        const auto keep = uint8_t(-uint8_t(selectedValue > 1));
        return uint8_t(select | (keep & maskValue));
    };
    size_t p = 0;
    // Whole blocks are built in a stack array and copied back; the tail loop below handles the
    // remaining count % kBlock bytes one at a time.
    for (; p + kBlock <= count; p += kBlock) {
        std::array<uint8_t, kBlock> block;
        for (size_t k = 0; k < kBlock; ++k)
            block[k] = value(selected[p + k], values[p + k]);
        std::memcpy(values + p, block.data(), kBlock);
    }
    for (; p < count; ++p)
        values[p] = value(selected[p], values[p]);
    // The values were written straight into the mask's data, so the box has to be recomputed from
    // them afterwards.
    mask.RecomputeBoundingBox();
}

}  // namespace

void WriteSelectionToMask(imaging::ImageModel& model, std::span<const uint8_t> selection) {
    imaging::SelectionMask& mask = model.Mask();
    const imaging::BoundingBox before = mask.Box();
    WriteMaskValues(mask, selection);
    // Setting pixels one at a time only ever grows the box: the corners of the box before are
    // set and restored so that it still holds them.
    if (!before.IsEmpty()) {
        // Only the two opposite corners are touched. Setting each one to 255 and back leaves its
        // value as it was, while the box grows to hold it again.
        for (const auto& [x, y] : {std::pair{before.x1, before.y1}, {before.x2, before.y2}}) {
            const uint8_t value = mask.At(x, y);
            mask.SetPixel(x, y, 255);
            mask.SetPixel(x, y, value);
        }
    }
    // Adopted only after both the values and the box are final.
    model.AdoptMask();
}

imaging::ImageModel ModelWithSelection(const imaging::Bitmap& image,
                                       std::span<const uint8_t> selection) {
    imaging::ImageModel model;
    // Set before loading, so the image's layer gets an 8-bit mask.
    model.SetMaskDepthTo8Bits();
    model.LoadIntoCurrentLayer(image);
    WriteSelectionToMask(model, selection);
    // The mask keeps its values; only its outline is hidden.
    model.ShowSelection(false);
    return model;
}

void BuildComposite(imaging::ImageModel& model, imaging::Bitmap background, imaging::Bitmap object,
                    std::span<const uint8_t> selection) {
    // Clears any earlier composite, so the background always lands on layer 0 and the object on
    // layer 1.
    model.RemoveAllLayersButFirst();
    model.SetMaskDepthTo8Bits();
    model.LoadIntoCurrentLayer(std::move(background));
    model.AddLayer();
    model.LoadIntoCurrentLayer(std::move(object));
    // Written without WriteSelectionToMask's corner restoring, so the box is the box of the
    // selected pixels alone, which the crop below uses.
    WriteMaskValues(model.Mask(), selection);
    model.AdoptMask();
    // The selection is pushed before the crop and popped after it, so the object's selected area
    // survives the cropping of its layer.
    model.PushSelection();
    model.CropCurrentLayerToSelection();
    model.PopSelectionAfterCrop();
    model.SetAspectLock(true);
    model.SetLayerInteractionFlags(imaging::kMoveLayers | imaging::kResizeLayers);
}

void PlaceObject(Composite& composite, const ObjectPlacement& placement) {
    // There is nothing to place when the composite is the background alone.
    if (composite.model.LayerCount() < 2) return;
    imaging::Layer& object = composite.model.LayerAt(1);
    const int width = object.bitmap.Width();
    const int height = object.bitmap.Height();
    // The size the user would reach by dragging the corner grip with the aspect lock on.
    const double scaledWidth = std::nearbyint(double(width) * placement.scale);
    // Rounded and kept between 1 and 2^30 pixels: a layer 200 wide becomes 300 at scale 1.5 and 1
    // at scale 0.
    const int targetWidth = int(std::clamp(scaledWidth, 1.0, double(1 << 30)));
    // Drags the bottom-right grip by the width difference (100 in the example) with the aspect
    // lock on, so the height follows the width; only the frame's size is used.
    const imaging::LayerFrame frame =
        imaging::ResizeLayerFrame({0, 0, width, height}, imaging::Grip::BottomRight,
                                  targetWidth - width, 0, true, width, height);
    object.x = placement.x;
    object.y = placement.y;
    object.displayWidth = frame.width;
    object.displayHeight = frame.height;
    // Left alone when unset, so the layer keeps the alpha it was built with.
    if (placement.opacity) SetObjectOpacity(composite, *placement.opacity);
}

void SetObjectOpacity(Composite& composite, uint8_t opacity) {
    imaging::ImageModel& model = composite.model;
    if (model.LayerCount() < 2) return;
    model.MakeLayerCurrent(1);
    // An empty softAlpha marks a hard object, whose selected pixels take the opacity directly; a
    // soft object goes through its stored alpha.
    if (composite.softAlpha.empty()) {
        model.SetSelectedAlpha(opacity);
    } else {
        SetSoftObjectOpacity(model, composite.softAlpha, opacity);
    }
}

imaging::Bitmap EffectPicture(const imaging::Bitmap& image, std::span<const uint8_t> selection,
                              const BackgroundEffect& effect, const EffectPolicy& policy) {
    // When the policy asks for it and every pixel is selected, the result is a copy of the
    // unchanged image.
    if (policy.leaveImageWhenAllSelected && SelectionCoverage(selection) == Coverage::All)
        return image;
    imaging::ImageModel model = ModelWithSelection(image, selection);
    ApplyBackgroundEffect(model, effect);
    // The effect was written into the current layer's bitmap, which is moved out as the result.
    return std::move(model.CurrentBitmap());
}

Composite CompositeModel(imaging::Bitmap background, const imaging::Bitmap& image,
                         std::span<const uint8_t> selection, const ObjectPlacement& placement,
                         const EffectPolicy& policy) {
    Composite composite;
    // With the policy's bare background and no pixel selected, the composite holds the background
    // as its only layer.
    if (policy.bareBackgroundWithoutObject && SelectionCoverage(selection) == Coverage::None) {
        composite.model.LoadIntoCurrentLayer(std::move(background));
        return composite;
    }
    BuildComposite(composite.model, std::move(background), image, selection);
    PlaceObject(composite, placement);
    return composite;
}

PictureSize MergedCompositeSize(const imaging::ImageModel& model) {
    if (model.LayerCount() < 2) {
        const imaging::Bitmap& only = model.LayerAt(0).bitmap;
        return {only.Width(), only.Height()};
    }
    const imaging::Layer& background = model.LayerAt(0);
    const imaging::Layer& object = model.LayerAt(1);
    // The merge's own rule: positions made non-negative, then the farthest edges.
    int64_t x0 = background.x, x1 = object.x, y0 = background.y, y1 = object.y;
    if (x0 < 0) x1 -= x0, x0 = 0;
    if (x1 < 0) x0 -= x1, x1 = 0;
    if (y0 < 0) y1 -= y0, y0 = 0;
    if (y1 < 0) y0 -= y1, y1 = 0;
    // Negative display sizes count as 0; the 64-bit sums cannot overflow int.
    const int64_t w0 = std::max(0, background.displayWidth),
                  h0 = std::max(0, background.displayHeight);
    const int64_t w1 = std::max(0, object.displayWidth), h1 = std::max(0, object.displayHeight);
    // Continuing the example with an 800x600 background at 0,0 and a 100x100 object at -50,20: the
    // width is max(50+800, 0+100) = 850 and the height is max(0+600, 20+100) = 600.
    return {std::max(x0 + w0, x1 + w1), std::max(y0 + h0, y1 + h1)};
}

}  // namespace document
