#include "refine/refine_edge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "refine/alpha_matte.h"
#include "refine/border_band.h"
#include "refine/border_cut.h"
#include "refine/colour_estimate.h"
#include "refine/guided_matte.h"

namespace refine {

int DefaultBandWidth(int width, int height) {
    const int longer = std::max(width, height);
    return std::clamp((longer + 200) / 400, 4, 32);
}

int GuidedRadius(int bandWidth) {
    return std::clamp(bandWidth / 3, 2, 8);
}

RefinedEdge RefineEdge(const Picture& picture, std::span<const uint8_t> marks,
                       std::span<const uint8_t> selection, int bandWidth) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || marks.size() != pixelCount ||
        selection.size() != pixelCount)
        throw std::invalid_argument("picture, marks and selection differ in size");
    bandWidth = std::clamp(bandWidth, kMinBandWidth, kMaxBandWidth);
    RefinedEdge edge;
    edge.width = picture.width;
    edge.height = picture.height;
    edge.bandWidth = bandWidth;
    std::vector<uint32_t> reach;
    edge.selection = CutBorderBand(picture, marks, selection, bandWidth, &reach);

    // The matte's unknown pixels: unmarked, within the band width of the refined border. That
    // border lies where the cut changed labels or on the old border, so it is looked for only
    // within the reach of what the cut decided.
    const BorderBand band =
        FindBorderBand(edge.selection, picture.width, picture.height, bandWidth, reach);
    std::vector<uint32_t> unknown;
    unknown.reserve(band.pixels.size());
    for (const uint32_t pixel : band.pixels)
        if (MarkedLabel(marks[pixel]) < 0) unknown.push_back(pixel);
    std::sort(unknown.begin(), unknown.end());
    const std::vector<float> softAlpha =
        bandWidth <= kMaxClosedFormBand
            ? SolveClosedFormMatte(picture, edge.selection, unknown)
            : GuidedFilterMatte(picture, edge.selection, unknown, GuidedRadius(bandWidth));

    edge.alpha.resize(pixelCount);
    std::transform(edge.selection.begin(), edge.selection.end(), edge.alpha.begin(),
                   [](uint8_t selected) { return uint8_t(selected == 1 ? 255 : 0); });
    for (size_t i = 0; i < unknown.size(); ++i)
        edge.alpha[unknown[i]] = uint8_t(std::nearbyint(softAlpha[i] * 255.0f));

    LayerColours colours = EstimateLayerColours(picture, edge.alpha, unknown);
    edge.softPixels = std::move(colours.pixels);
    edge.foreground = std::move(colours.foreground);
    edge.background = std::move(colours.background);
    return edge;
}

void PaintLayerColours(std::span<uint8_t> bgr, const RefinedEdge& edge, bool inverted) {
    if (bgr.size() != 3 * size_t(edge.width) * size_t(edge.height))
        throw std::invalid_argument("picture and refined edge differ in size");
    const std::vector<uint8_t>& colours = inverted ? edge.background : edge.foreground;
    for (size_t i = 0; i < edge.softPixels.size(); ++i)
        std::copy_n(colours.begin() + std::ptrdiff_t(3 * i), 3,
                    bgr.begin() + std::ptrdiff_t(3 * size_t(edge.softPixels[i])));
}

}  // namespace refine
