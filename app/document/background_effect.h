// The four uses of a selection: fill, blur or remove the background, and the composite of the
// cut-out object over another picture. The window and quillane-cut both go through these, on the
// same image-view model operations, so the same selection gives the same pixels.
#ifndef QUILLANE_DOCUMENT_BACKGROUND_EFFECT_H
#define QUILLANE_DOCUMENT_BACKGROUND_EFFECT_H

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/colour.h"
#include "imaging/image_model.h"

namespace document {

// The background's alpha becomes `opacity` (hard border), then it is filled with `colour`
// through the selection feathered by `feather`.
struct FillEffect {
    uint8_t opacity = 255;
    double feather = 0;
    imaging::Rgb colour{};
};
// The background is blurred by a Gaussian of standard deviation `sigma`.
struct BlurEffect {
    double sigma = 0;
};
// The background becomes transparent (hard border) and white through the selection feathered
// by `feather`.
struct RemoveEffect {
    double feather = 0;
};
using BackgroundEffect = std::variant<FillEffect, BlurEffect, RemoveEffect>;

// Runs the effect on the background of the model's current selection (the model's own effect
// frame: push, invert, work, pop).
void ApplyBackgroundEffect(imaging::ImageModel& model, const BackgroundEffect& effect);

// How much of the image a selection (1 selected, anything else not) holds.
enum class Coverage { None, Part, All };
Coverage SelectionCoverage(std::span<const uint8_t> selection);

// The selection as 0/255 mask values: 255 where `selection` is 1, 0 elsewhere.
std::vector<uint8_t> SelectionMaskValues(std::span<const uint8_t> selection);

// Writes the selection into the model's mask as a computation shows it: each value as setting
// one pixel at a time would set it (1 gives 255, 0 gives 0), the bounding box recomputed but
// never smaller than the box before, then "has a selection" from the values. `selection` must
// have one byte per pixel of the mask.
void WriteSelectionToMask(imaging::ImageModel& model, std::span<const uint8_t> selection);

// The main view after a computation: one layer holding `image`, the mask 255 where `selection`
// is 1 and 0 elsewhere, the outline hidden.
imaging::ImageModel ModelWithSelection(const imaging::Bitmap& image,
                                       std::span<const uint8_t> selection);

// The second view's composite: layer 0 the background, layer 1 `object` (the opened image)
// cropped to the selection with its surround transparent, the object's layer current, movable
// and resizable with its aspect ratio locked.
void BuildComposite(imaging::ImageModel& model, imaging::Bitmap background, imaging::Bitmap object,
                    std::span<const uint8_t> selection);

// Where the cut-out object goes on the new background, as the user would place it.
struct ObjectPlacement {
    int x = 0;  // top-left corner of the object's layer on the background
    int y = 0;
    double scale = 1.0;              // displayed size = cropped size * scale, aspect ratio kept
    std::optional<uint8_t> opacity;  // the object's alpha; unset leaves it opaque
};

// Where the selection's background cannot be told apart, the window runs its effects as the
// model reads that case (an empty inverted mask means the whole image). A tool may prefer to
// leave pictures alone there.
struct EffectPolicy {
    // Every pixel selected: fill, blur and remove leave the image as it is.
    bool leaveImageWhenAllSelected = false;
    // Nothing selected: the composite is the background alone.
    bool bareBackgroundWithoutObject = false;
};

// The effect on `image` with `selection` as the object, as a new picture.
imaging::Bitmap EffectPicture(const imaging::Bitmap& image, std::span<const uint8_t> selection,
                              const BackgroundEffect& effect, const EffectPolicy& policy);

// The cut-out object over a new background, as the window shows and edits it and quillane-cut
// writes it: layer 0 the background, layer 1 the object, current, movable and resizable with its
// aspect ratio locked, selected where it shows (BuildComposite, BuildSoftComposite). Merge it
// with MergeFirstTwoLayers (MergedCompositeSize tells the merged size first); the merge does not
// read the selection. A composite of one layer is the background alone.
struct Composite {
    imaging::ImageModel model;
    // A soft object's alpha as built, which its opacity scales; empty for a hard object.
    std::vector<uint8_t> softAlpha;
};

// The composite of the selected object of `image` over `background`, placed. With the policy's
// bare background, nothing selected gives the background alone.
Composite CompositeModel(imaging::Bitmap background, const imaging::Bitmap& image,
                         std::span<const uint8_t> selection, const ObjectPlacement& placement,
                         const EffectPolicy& policy);

// Places the composite's object layer (layer 1) as the user would by dragging and resizing it
// with the aspect lock on, and gives it the opacity.
void PlaceObject(Composite& composite, const ObjectPlacement& placement);

// Gives the composite's object layer the opacity: a hard object's selected pixels take it as
// their alpha; a soft object's alpha becomes its alpha as built times opacity / 255, rounded.
// Layer 1 becomes current. Nothing without an object layer.
void SetObjectOpacity(Composite& composite, uint8_t opacity);

// The size the merged composite would have, without merging it.
struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};
PictureSize MergedCompositeSize(const imaging::ImageModel& model);

}  // namespace document

#endif  // QUILLANE_DOCUMENT_BACKGROUND_EFFECT_H
