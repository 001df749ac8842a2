#include "refine/refine_edge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "refine/alpha_matte.h"
#include "refine/border_band.h"
#include "refine/border_cut.h"
#include "refine/colour_estimate.h"
#include "refine/guided_matte.h"
#include "refine/mark_gap.h"
#include "refine/pixel_scratch.h"
#include "refine/two_threads.h"

namespace refine {

int DefaultBandWidth(int width, int height) {
    const int longer = std::max(width, height);
    return std::clamp((longer + 200) / 400, 4, 32);
}

int GuidedRadius(int bandWidth) {
    return std::clamp(bandWidth / 3, 2, 8);
}

namespace {

// The unknown pixels (increasing) split into groups that share no 3 x 3 window: two unknown
// pixels within two pixels of each other (chessboard) belong to one group. The closed-form
// system has no entry between groups, so each is solved on its own. Groups are numbered by their
// first pixel; each group's pixels come increasing.
std::vector<std::vector<uint32_t>> WindowConnectedGroups(std::span<const uint32_t> unknown,
                                                         int width, int height) {
    const size_t pixelCount = size_t(width) * size_t(height);
    const std::span<int32_t> indexOf = PixelIndexScratch(pixelCount);
    const std::span<uint8_t> isUnknown = PixelFlagScratch(pixelCount);
    const FlagsClearedOnExit clearFlags(isUnknown, unknown);
    for (size_t i = 0; i < unknown.size(); ++i) {
        indexOf[unknown[i]] = int32_t(i);
        isUnknown[unknown[i]] = 1;
    }
    // Union-find over the unknown pixels, the root being the group's smallest index.
    std::vector<uint32_t> parent(unknown.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = uint32_t(i);
    const auto root = [&](uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    for (size_t i = 0; i < unknown.size(); ++i) {
        const int x = int(unknown[i] % uint32_t(width)), y = int(unknown[i] / uint32_t(width));
        // Later pixels only: the rest of this row and the two rows below.
        for (int dy = 0; dy <= 2; ++dy) {
            const int ny = y + dy;
            if (ny >= height) break;
            for (int dx = dy == 0 ? 1 : -2; dx <= 2; ++dx) {
                const int nx = x + dx;
                if (nx < 0 || nx >= width) continue;
                const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
                if (isUnknown[neighbour] == 0) continue;
                const uint32_t a = root(uint32_t(i)), b = root(uint32_t(indexOf[neighbour]));
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<std::vector<uint32_t>> groups;
    std::vector<int32_t> groupOfRoot(unknown.size(), -1);
    for (size_t i = 0; i < unknown.size(); ++i) {
        const uint32_t r = root(uint32_t(i));
        if (groupOfRoot[r] < 0) {
            groupOfRoot[r] = int32_t(groups.size());
            groups.emplace_back();
        }
        groups[size_t(groupOfRoot[r])].push_back(unknown[i]);
    }
    return groups;
}

// Closed-form alpha for `unknown` (increasing), each window-connected group solved on its own,
// written into `alpha` (0 .. 255). Where a soft structure (a strand of hair, say) runs on past
// the band, the matte leaves partial alpha on the band's edge right beside a pixel held to its
// label: then every free pixel (`isFree`: unmarked, not painted hard) within a band width of
// that pixel joins the unknown pixels and the groups that gained any are solved again, from
// their last solution, up to kGrowthRounds times. Returns the unknown pixels in the end.
template <typename IsFree>
std::vector<uint32_t> SolveGrowingMatte(const Picture& picture, std::span<const uint8_t> labels,
                                        std::vector<uint32_t> unknown, int bandWidth,
                                        const IsFree& isFree, std::vector<uint8_t>& alpha,
                                        const std::atomic<bool>* cancel) {
    const int width = picture.width, height = picture.height;
    const size_t pixelCount = picture.PixelCount();
    MatteSolverSettings settings;
    settings.cancel = cancel;
    // Per pixel, 1 where this round adds it or chooses it to be solved again: the thread's own
    // array, all 0 between rounds (every entry set is cleared once the round's pixels are listed).
    thread_local PixelArray<uint8_t> addedScratch;
    const std::span<uint8_t> added = addedScratch.Borrow(pixelCount, true);
    // Round 0 solves the band. Each later round solves only the pixels it added and the unknown
    // pixels within a band width of them (where the alpha faded towards the pixels held before),
    // every other pixel held at the alpha found so far: solving whole groups again cost two to
    // four times the first solve on wide soft edges.
    std::vector<uint32_t> solve(unknown);
    for (int round = 0;; ++round) {
        if (round > 0) settings.knownAlpha = alpha;
        SolveMatteGroups(picture, labels, WindowConnectedGroups(solve, width, height), settings,
                         alpha, RefineThreads());
        if (round == kGrowthRounds) break;
        ThrowIfCancelled(cancel);

        // The pixels held to their label right beside an unknown pixel whose alpha is far from it.
        const std::span<uint8_t> isUnknown = PixelFlagScratch(pixelCount);
        for (const uint32_t pixel : unknown)
            isUnknown[pixel] = 1;
        std::vector<uint32_t> seeds;
        for (const uint32_t pixel : unknown) {
            const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                    const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
                    if (isUnknown[neighbour] != 0 || !isFree(neighbour)) continue;
                    const int held = labels[neighbour] == 1 ? 255 : 0;
                    if (std::abs(int(alpha[pixel]) - held) > kGrowthAlpha)
                        seeds.push_back(uint32_t(neighbour));
                }
        }
        if (seeds.empty()) {
            for (const uint32_t pixel : unknown)
                isUnknown[pixel] = 0;
            break;
        }
        std::vector<uint32_t> grown;
        for (const uint32_t seed : seeds) {
            const int x = int(seed % uint32_t(width)), y = int(seed / uint32_t(width));
            for (int ny = std::max(y - bandWidth + 1, 0);
                 ny <= std::min(y + bandWidth - 1, height - 1); ++ny)
                for (int nx = std::max(x - bandWidth + 1, 0);
                     nx <= std::min(x + bandWidth - 1, width - 1); ++nx) {
                    const size_t pixel = size_t(ny) * size_t(width) + size_t(nx);
                    if (isUnknown[pixel] != 0 || added[pixel] != 0 || !isFree(pixel)) continue;
                    added[pixel] = 1;
                    grown.push_back(uint32_t(pixel));
                }
        }
        if (grown.empty()) {
            for (const uint32_t pixel : unknown)
                isUnknown[pixel] = 0;
            break;
        }
        solve = grown;
        for (const uint32_t pixel : grown) {
            const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
            for (int ny = std::max(y - bandWidth, 0); ny <= std::min(y + bandWidth, height - 1);
                 ++ny)
                for (int nx = std::max(x - bandWidth, 0); nx <= std::min(x + bandWidth, width - 1);
                     ++nx) {
                    const size_t near = size_t(ny) * size_t(width) + size_t(nx);
                    if (isUnknown[near] == 0 || added[near] != 0) continue;
                    added[near] = 1;
                    solve.push_back(uint32_t(near));
                }
        }
        for (const uint32_t pixel : unknown)
            isUnknown[pixel] = 0;
        for (const uint32_t pixel : solve)
            added[pixel] = 0;
        std::sort(grown.begin(), grown.end());
        std::sort(solve.begin(), solve.end());
        std::vector<uint32_t> merged(unknown.size() + grown.size());
        std::merge(unknown.begin(), unknown.end(), grown.begin(), grown.end(), merged.begin());
        unknown = std::move(merged);
    }
    return unknown;
}

// Alpha within `margin` of 0 or 255 becomes 0 or 255: the matte's small residue over large
// unknown areas of plain object or background.
void SnapNearlyOpaqueOrClear(std::span<const uint32_t> pixels, int margin, const BorderBand& band,
                             std::vector<uint8_t>& alpha) {
    for (const uint32_t pixel : pixels) {
        const uint8_t distance = band.distance[pixel];
        if (distance != 0 && distance < kSnapDistance) continue;
        if (alpha[pixel] <= margin) {
            alpha[pixel] = 0;
        } else if (alpha[pixel] >= 255 - margin) {
            alpha[pixel] = 255;
        }
    }
}

}  // namespace

RefinedEdge RefineEdge(const Picture& picture, std::span<const uint8_t> marks,
                       std::span<const uint8_t> selection, int bandWidth,
                       std::span<const uint8_t> edgeRegion, const std::atomic<bool>* cancel) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || marks.size() != pixelCount ||
        selection.size() != pixelCount)
        throw std::invalid_argument("picture, marks and selection differ in size");
    if (!edgeRegion.empty() && edgeRegion.size() != pixelCount)
        throw std::invalid_argument("edge region and picture differ in size");
    const auto regionAt = [&](size_t pixel) {
        return edgeRegion.empty() ? kEdgeDefault : edgeRegion[pixel];
    };
    bandWidth = std::clamp(bandWidth, kMinBandWidth, kMaxBandWidth);
    ThrowIfCancelled(cancel);
    RefinedEdge edge;
    edge.width = picture.width;
    edge.height = picture.height;
    edge.bandWidth = bandWidth;
    std::vector<uint32_t> reach;
    edge.selection = CutBorderBand(picture, marks, selection, bandWidth, &reach);
    ThrowIfCancelled(cancel);

    // The matte's unknown pixels: unmarked, within the band width of the refined border. That
    // border lies where the cut changed labels or on the old border, so it is looked for only
    // within the reach of what the cut decided. Then the unmarked gap between the band and marks
    // near it (MarkedGap). The edge region then adds its soft pixels and takes away its hard
    // ones.
    const BorderBand band =
        FindBorderBand(edge.selection, picture.width, picture.height, bandWidth, reach);
    const auto isFree = [&](size_t pixel) {
        return MarkedLabel(marks[pixel]) < 0 && regionAt(pixel) != kEdgeHard;
    };
    std::vector<uint32_t> unknown =
        MarkedGap(band, marks, kGapMarkReach * bandWidth, kGapDepth * bandWidth, isFree);
    unknown.reserve(unknown.size() + band.pixels.size());
    for (const uint32_t pixel : band.pixels)
        if (isFree(pixel)) unknown.push_back(pixel);
    if (!edgeRegion.empty()) {
        for (size_t pixel = 0; pixel < pixelCount; ++pixel)
            if (edgeRegion[pixel] == kEdgeSoft && band.distance[pixel] == 0 &&
                MarkedLabel(marks[pixel]) < 0)
                unknown.push_back(uint32_t(pixel));
    }
    std::sort(unknown.begin(), unknown.end());
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());

    edge.alpha.resize(pixelCount);
    std::transform(edge.selection.begin(), edge.selection.end(), edge.alpha.begin(),
                   [](uint8_t selected) { return uint8_t(selected == 1 ? 255 : 0); });
    const auto setAlpha = [&](std::span<const uint32_t> pixels, const std::vector<float>& soft) {
        for (size_t i = 0; i < pixels.size(); ++i)
            edge.alpha[pixels[i]] = uint8_t(std::nearbyint(soft[i] * 255.0f));
    };
    if (bandWidth <= kMaxClosedFormBand) {
        unknown = SolveGrowingMatte(picture, edge.selection, std::move(unknown), bandWidth, isFree,
                                    edge.alpha, cancel);
        SnapNearlyOpaqueOrClear(unknown, kClosedFormSnap, band, edge.alpha);
    } else {
        setAlpha(unknown,
                 GuidedFilterMatte(picture, edge.selection, unknown, GuidedRadius(bandWidth)));
        SnapNearlyOpaqueOrClear(unknown, kGuidedSnap, band, edge.alpha);
    }
    ThrowIfCancelled(cancel);

    LayerColours colours = EstimateLayerColours(picture, edge.alpha, unknown, RefineThreads());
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
