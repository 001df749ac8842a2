// The uses of a refined selection: the effects, the cut-out object and the composite with the
// soft alpha and the estimated object colours of refine::RefinedEdge instead of a 0/255 mask.
//
// The object is what the refinement selected, or with `inverted` what it left (alpha 255 - a,
// the background's estimated colours as the object's). With a the object's alpha, F its
// colours (the image's own where alpha is 0 or 255), A the image's alpha and every blend
// rounded to the nearest byte in integers, (x + 127) / 255:
//   fill     colour (a F + (255 - a) C) / 255, alpha (a A + (255 - a) opacity) / 255
//   remove   colour F where a > 0 and white elsewhere, alpha a A / 255
//   blur     colour (a F + (255 - a) G) / 255 with G the whole image blurred (BlurThroughMask
//            with an empty mask), the image's alpha
// The matte is the object's soft border, so the effects' feather radius is not used. An alpha
// channel that ends up 255 everywhere is dropped.
#ifndef QUILLANE_DOCUMENT_REFINED_EFFECT_H
#define QUILLANE_DOCUMENT_REFINED_EFFECT_H

#include <cstdint>
#include <span>
#include <vector>

#include "background_effect.h"
#include "imaging/bitmap.h"
#include "imaging/image_model.h"
#include "refine/refine_edge.h"

namespace document {

// The object's alpha per pixel.
std::vector<uint8_t> ObjectAlpha(const refine::RefinedEdge& edge, bool inverted);
// How much of the image the object covers: None when every alpha is 0, All when every one is
// 255.
Coverage ObjectCoverage(std::span<const uint8_t> objectAlpha);

// The effect on `image` for the refined object, as a new picture. The policy's "leave the
// image when all is selected" applies when the object covers every pixel.
imaging::Bitmap RefinedEffectPicture(const imaging::Bitmap& image, const refine::RefinedEdge& edge,
                                     bool inverted, const BackgroundEffect& effect,
                                     const EffectPolicy& policy);

// The object alone for a composite: its colours with alpha a A / 255, cropped to the smallest
// rectangle holding every pixel of non-zero alpha. Empty when there is none.
imaging::Bitmap SoftObjectLayer(const imaging::Bitmap& image, const refine::RefinedEdge& edge,
                                bool inverted);

// The second view's composite with a soft object: layer 0 the background, layer 1 `object`
// (from SoftObjectLayer), current, movable and resizable with its aspect ratio locked, its
// mask 255 wherever its alpha is not 0.
void BuildSoftComposite(imaging::ImageModel& model, imaging::Bitmap background,
                        imaging::Bitmap object);

// Gives layer 1 the opacity: its alpha becomes `objectAlpha` (the layer's alpha as built)
// times opacity / 255, rounded.
void SetSoftObjectOpacity(imaging::ImageModel& model, std::span<const uint8_t> objectAlpha,
                          uint8_t opacity);

// The composite of the refined object of `image` over `background`, placed (as CompositeModel
// for a hard selection). Without any pixel of non-zero alpha the composite is the background
// alone.
Composite RefinedCompositeModel(imaging::Bitmap background, const imaging::Bitmap& image,
                                const refine::RefinedEdge& edge, bool inverted,
                                const ObjectPlacement& placement);

}  // namespace document

#endif  // QUILLANE_DOCUMENT_REFINED_EFFECT_H
