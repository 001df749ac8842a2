/*
 * Estimates, for each soft pixel (alpha strictly between 0 and 255) among the candidates, a
 * foreground and a background colour whose alpha blend matches the picture while staying close to
 * the neighbours' colours. Starting values are spread breadth first from the opaque and from the
 * transparent pixels. Each pixel's fixed terms are then gathered once into SoftPixel, and
 * kColourSweeps sweeps solve a 2 x 2 system per pixel and channel from the previous sweep's
 * values. The buffers are thread_local and reused, and per-pixel work is divided by SplitInTwo.
 */
#include "refine/colour_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "refine/pixel_scratch.h"
#include "refine/two_threads.h"

namespace refine {

namespace {

// Four-neighbour steps as {dx, dy}: up, left, right, down. This order fixes the order of every sum
// over neighbours.
constexpr std::array<std::array<int, 2>, 4> kSteps{{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};

// Alpha 0 counts as fixed background and alpha 255 as fixed foreground; only the values between
// are estimated.
bool IsSoft(uint8_t alpha) {
    return alpha != 0 && alpha != 255;
}

// Clamps to 0 .. 1 and rounds to the nearest byte, e.g. 0.2 gives 51.
uint8_t ToByte(float value) {
    return uint8_t(std::nearbyint(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// What the sweeps read but never change, gathered once: per soft pixel its alpha terms and,
// per neighbour in step order, the weight and either the soft neighbour's index or the fixed
// colour it contributes (the same sums in the same order as reading them afresh).
struct Neighbour {
    // The pair's smoothness weight, larger where the two alphas differ.
    float weight;
    int32_t soft;  // index of a soft neighbour, or kOpaque / kTransparent
    // The neighbour's own picture colour, 0 .. 1; the sweeps read it only for an opaque or
    // transparent neighbour.
    std::array<float, 3> colour;
};
// Negative, so they never clash with an index into the soft pixels.
constexpr int32_t kOpaque = -1, kTransparent = -2;
struct SoftPixel {
    std::array<float, 3> alphaImage, restImage;  // a I and (1 - a) I per channel
    // The 2 x 2 matrix [a11 a12; a12 a22] of the pixel's normal equations and its determinant, the
    // same in every sweep.
    float a11, a12, a22, determinant;
    // Only neighbours inside the picture are stored, so pixels at the picture's edge have fewer
    // than four.
    int neighbourCount;
    std::array<Neighbour, 4> neighbours;
};

// The estimate's buffers, kept by each thread from one refinement to the next: they grow with
// the soft pixels (tens of megabytes on a large photo), and fresh pages cost more to fault in
// and zero than the sweeps that fill them.
struct ColourScratch {
    std::vector<float> foreground, background, nextForeground, nextBackground;
    std::vector<SoftPixel> soft;
};

}  // namespace

LayerColours EstimateLayerColours(const Picture& picture, std::span<const uint8_t> alpha,
                                  std::span<const uint32_t> candidates, int threads) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || alpha.size() != pixelCount)
        throw std::invalid_argument("picture and alpha differ in size");
    const int width = picture.width;
    const int height = picture.height;
    LayerColours layers;
    for (const uint32_t pixel : candidates) {
        if (pixel >= pixelCount) throw std::invalid_argument("candidate pixel outside");
        if (IsSoft(alpha[pixel])) layers.pixels.push_back(pixel);
    }
    // Checked after filtering, so only the soft pixels kept must be in increasing order.
    if (!std::is_sorted(layers.pixels.begin(), layers.pixels.end()))
        throw std::invalid_argument("candidate pixels out of order");
    const size_t count = layers.pixels.size();
    if (count == 0) return layers;

    // Maps a soft pixel's picture index to its position in layers.pixels; only those entries are
    // written here.
    const std::span<int32_t> indexOf = PixelIndexScratch(pixelCount);
    for (size_t i = 0; i < count; ++i)
        indexOf[layers.pixels[i]] = int32_t(i);
    // Returns -1 for a step that leaves the picture. The int64_t keeps y * width from overflowing
    // int.
    const auto neighbourOf = [&](uint32_t pixel, const std::array<int, 2>& step) -> int64_t {
        const int x = int(pixel % uint32_t(width)) + step[0];
        const int y = int(pixel / uint32_t(width)) + step[1];
        if (x < 0 || y < 0 || x >= width || y >= height) return -1;
        return int64_t(y) * width + x;
    };
    const auto colourAt = [&](size_t pixel, int channel) {
        return float(picture.At(pixel)[channel]) / 255.0f;
    };

    // Each calling thread keeps its own buffers between calls; resize reuses their capacity.
    thread_local ColourScratch scratch;
    // Colours per soft pixel and channel (blue, green, red), 0 .. 1; every entry is written
    // before it is read.
    std::vector<float>& foreground = scratch.foreground;
    std::vector<float>& background = scratch.background;
    foreground.resize(3 * count);
    background.resize(3 * count);
    // Starting values: spread breadth first from the opaque (transparent) pixels.
    const auto spread = [&](uint8_t sourceAlpha, std::vector<float>& colours) {
        std::vector<uint8_t> reached(count, 0);
        std::vector<uint32_t> layer;
        for (size_t i = 0; i < count; ++i) {
            for (const auto& step : kSteps) {
                const int64_t neighbour = neighbourOf(layers.pixels[i], step);
                if (neighbour >= 0 && alpha[size_t(neighbour)] == sourceAlpha) {
                    layer.push_back(uint32_t(i));
                    break;
                }
            }
        }
        while (!layer.empty()) {
            // A layer pixel takes the mean of its source neighbours' colours and of its already
            // valued soft neighbours, e.g. 0.2 and 0.4 give 0.3. Pixels are marked valued only
            // after the whole layer, so a layer never reads its own values and their order cannot
            // change the result.
            for (const uint32_t i : layer) {
                std::array<float, 3> sum{};
                int found = 0;
                for (const auto& step : kSteps) {
                    const int64_t neighbour = neighbourOf(layers.pixels[i], step);
                    if (neighbour < 0) continue;
                    const size_t n = size_t(neighbour);
                    if (alpha[n] == sourceAlpha) {
                        for (int c = 0; c < 3; ++c)
                            sum[size_t(c)] += colourAt(n, c);
                        ++found;
                    } else if (IsSoft(alpha[n]) && reached[size_t(indexOf[n])] == 1) {
                        for (int c = 0; c < 3; ++c)
                            sum[size_t(c)] += colours[3 * size_t(indexOf[n]) + size_t(c)];
                        ++found;
                    }
                }
                for (int c = 0; c < 3; ++c)
                    colours[3 * i + size_t(c)] = sum[size_t(c)] / float(std::max(found, 1));
            }
            for (const uint32_t i : layer)
                reached[i] = 1;
            // Unseen soft neighbours form the next layer; marking them 2 keeps a pixel from being
            // queued twice.
            std::vector<uint32_t> next;
            for (const uint32_t i : layer) {
                for (const auto& step : kSteps) {
                    const int64_t neighbour = neighbourOf(layers.pixels[i], step);
                    if (neighbour < 0 || !IsSoft(alpha[size_t(neighbour)])) continue;
                    const uint32_t j = uint32_t(indexOf[size_t(neighbour)]);
                    if (reached[j] == 0) {
                        reached[j] = 2;  // queued
                        next.push_back(j);
                    }
                }
            }
            std::sort(next.begin(), next.end());
            layer = std::move(next);
        }
        // Soft pixels cut off from every source: their own colour.
        for (size_t i = 0; i < count; ++i)
            if (reached[i] != 1)
                for (int c = 0; c < 3; ++c)
                    colours[3 * i + size_t(c)] = colourAt(layers.pixels[i], c);
    };
    // Foreground starts from the opaque pixels and background from the transparent ones.
    spread(255, foreground);
    spread(0, background);

    // Pulls each pixel towards its own value of the previous sweep, which also keeps both diagonal
    // weights above zero for a pixel that has no neighbour feeding F or B.
    const float self = kColourSmoothness * 0.1f;  // a weak pull towards the current values
    std::vector<SoftPixel>& soft = scratch.soft;
    soft.resize(count);
    // Each index writes only soft[i], so the parts of the split share no writes.
    SplitInTwo(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint32_t pixel = layers.pixels[i];
            const float a = float(alpha[pixel]) / 255.0f;
            SoftPixel& info = soft[i];
            float weightF = 0.0f, weightB = 0.0f;
            info.neighbourCount = 0;
            for (const auto& step : kSteps) {
                const int64_t neighbour = neighbourOf(pixel, step);
                if (neighbour < 0) continue;
                const size_t n = size_t(neighbour);
                Neighbour& entry = info.neighbours[size_t(info.neighbourCount++)];
                // E.g. alphas 0.5 and 1 give kColourSmoothness + 0.5 * kAlphaEdgeWeight.
                entry.weight =
                    kColourSmoothness + kAlphaEdgeWeight * std::fabs(a - float(alpha[n]) / 255.0f);
                entry.soft = alpha[n] == 255 ? kOpaque : alpha[n] == 0 ? kTransparent : indexOf[n];
                for (int c = 0; c < 3; ++c)
                    entry.colour[size_t(c)] = colourAt(n, c);
                // A neighbour that is not transparent enters F's smoothness term and one that is
                // not opaque enters B's, so a soft neighbour enters both.
                if (alpha[n] != 0) weightF += entry.weight;
                if (alpha[n] != 255) weightB += entry.weight;
            }
            weightF += self;
            weightB += self;
            for (int c = 0; c < 3; ++c) {
                const float image = colourAt(pixel, c);
                info.alphaImage[size_t(c)] = a * image;
                info.restImage[size_t(c)] = (1.0f - a) * image;
            }
            // Normal equations of minimising, per channel, (a F + (1 - a) B - I)^2 plus the
            // weighted squared differences of F and B from the neighbours' and their own previous
            // values.
            info.a11 = a * a + weightF;
            info.a12 = a * (1.0f - a);
            info.a22 = (1.0f - a) * (1.0f - a) + weightB;
            // This equals a^2 weightB + (1 - a)^2 weightF + weightF weightB, which is positive
            // whenever both weights are.
            info.determinant = info.a11 * info.a22 - info.a12 * info.a12;
        }
    });

    std::vector<float>& nextForeground = scratch.nextForeground;
    std::vector<float>& nextBackground = scratch.nextBackground;
    nextForeground.resize(3 * count);
    nextBackground.resize(3 * count);
    // Each sweep reads only the last one's values: its pixels are independent.
    for (int sweep = 0; sweep < kColourSweeps; ++sweep) {
        // Each sweep reads only foreground and background and writes only the next buffers, which
        // the swap then makes current.
        SplitInTwo(count, threads, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const SoftPixel& info = soft[i];
                std::array<float, 3> sumF{}, sumB{};
                for (int j = 0; j < info.neighbourCount; ++j) {
                    const Neighbour& entry = info.neighbours[size_t(j)];
                    for (size_t k = 0; k < 3; ++k) {
                        if (entry.soft == kOpaque) {
                            sumF[k] += entry.weight * entry.colour[k];
                        } else if (entry.soft == kTransparent) {
                            sumB[k] += entry.weight * entry.colour[k];
                        } else {
                            sumF[k] += entry.weight * foreground[3 * size_t(entry.soft) + k];
                            sumB[k] += entry.weight * background[3 * size_t(entry.soft) + k];
                        }
                    }
                }
                for (size_t k = 0; k < 3; ++k) {
                    // Right-hand sides of the normal equations; Cramer's rule then gives F and B,
                    // clamped to 0 .. 1.
                    const float f = sumF[k] + self * foreground[3 * i + k];
                    const float b = sumB[k] + self * background[3 * i + k];
                    const float r1 = info.alphaImage[k] + f, r2 = info.restImage[k] + b;
                    nextForeground[3 * i + k] =
                        std::clamp((info.a22 * r1 - info.a12 * r2) / info.determinant, 0.0f, 1.0f);
                    nextBackground[3 * i + k] =
                        std::clamp((info.a11 * r2 - info.a12 * r1) / info.determinant, 0.0f, 1.0f);
                }
            }
        });
        foreground.swap(nextForeground);
        background.swap(nextBackground);
    }

    // Three bytes per soft pixel, in layers.pixels order.
    layers.foreground.resize(3 * count);
    layers.background.resize(3 * count);
    for (size_t k = 0; k < 3 * count; ++k) {
        layers.foreground[k] = ToByte(foreground[k]);
        layers.background[k] = ToByte(background[k]);
    }
    return layers;
}

}  // namespace refine
