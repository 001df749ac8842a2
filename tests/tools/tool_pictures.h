// The pictures quillane-cut makes from an image and a selection: the cut-out document's effect
// pictures and composite with the tool's policy (pictures left alone where there is no
// background, the bare background where there is no object), under the names the tests use.
#ifndef QUILLANE_TESTS_TOOLS_TOOL_PICTURES_H
#define QUILLANE_TESTS_TOOLS_TOOL_PICTURES_H

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cut_options.h"
#include "document/background_effect.h"
#include "imaging/bitmap.h"

namespace cut {

using document::Coverage;
using document::SelectionCoverage;
using document::SelectionMaskValues;
using imaging::Bitmap;
using imaging::Rgb;

inline Bitmap RemoveBackground(const Bitmap& image, const std::vector<uint8_t>& selection,
                               double feather) {
    return document::EffectPicture(image, selection, document::RemoveEffect{feather},
                                   kToolEffectPolicy);
}
inline Bitmap FillBackground(const Bitmap& image, const std::vector<uint8_t>& selection, Rgb colour,
                             uint8_t opacity, double feather) {
    return document::EffectPicture(image, selection, document::FillEffect{opacity, feather, colour},
                                   kToolEffectPolicy);
}
inline Bitmap BlurBackground(const Bitmap& image, const std::vector<uint8_t>& selection,
                             double sigma) {
    return document::EffectPicture(image, selection, document::BlurEffect{sigma},
                                   kToolEffectPolicy);
}

struct Placement {
    Point at;
    double scale = 1.0;
    std::optional<uint8_t> opacity;
};
inline Bitmap ReplaceBackground(const Bitmap& image, const std::vector<uint8_t>& selection,
                                Bitmap background, const Placement& placement) {
    imaging::ImageModel composite =
        document::CompositeModel(
            std::move(background), image, selection,
            {placement.at.x, placement.at.y, placement.scale, placement.opacity}, kToolEffectPolicy)
            .model;
    composite.MergeFirstTwoLayers();
    return std::move(composite.LayerAt(0).bitmap);
}

}  // namespace cut

#endif  // QUILLANE_TESTS_TOOLS_TOOL_PICTURES_H
