#include "refine/border_cut.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "maxflow/flow_graph.h"
#include "refine/border_band.h"
#include "refine/pixel_cut.h"

namespace refine {

namespace {

// What the pixel cut learns from the band.
struct CutModel {
    ColourHistogram selected;
    ColourHistogram unselected;
    float beta = 0.0f;
};

uint64_t LoadWord(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The unmarked pixels, increasing, of every thin part of `labels` (0 or 1 per pixel) that holds
// no mark of its own label (see the header). Parts are found by runs along the rows, so the work
// grows with the number of label changes along them, plus one scan of the labels and the marks.
std::vector<uint32_t> UnmarkedThinParts(std::span<const uint8_t> labels,
                                        std::span<const uint8_t> marks, int width, int height,
                                        int depth) {
    struct Run {
        int32_t begin, end;  // x range [begin, end)
        int32_t row;
        int32_t parent;
    };
    std::vector<Run> runs;
    std::vector<int32_t> rowStart(size_t(height) + 1);
    const size_t stride = size_t(width);
    for (int y = 0; y < height; ++y) {
        rowStart[size_t(y)] = int32_t(runs.size());
        const uint8_t* row = labels.data() + size_t(y) * stride;
        int x = 0;
        while (x < width) {
            const uint8_t label = row[x];
            int end = x + 1;
            const uint64_t same = uint64_t(label) * 0x0101010101010101u;
            while (end + 8 <= width && LoadWord(row + end) == same)
                end += 8;
            while (end < width && row[end] == label)
                ++end;
            runs.push_back({x, end, y, int32_t(runs.size())});
            x = end;
        }
    }
    rowStart[size_t(height)] = int32_t(runs.size());
    const auto labelOf = [&](const Run& run) {
        return labels[size_t(run.row) * stride + size_t(run.begin)];
    };
    const auto find = [&](int32_t run) {
        while (runs[size_t(run)].parent != run) {
            runs[size_t(run)].parent = runs[size_t(runs[size_t(run)].parent)].parent;
            run = runs[size_t(run)].parent;
        }
        return run;
    };
    const auto unite = [&](int32_t a, int32_t b) {
        a = find(a), b = find(b);
        if (a == b) return;
        // The smaller index is the root, so that the result does not depend on the order.
        if (a < b) std::swap(a, b);
        runs[size_t(a)].parent = b;
    };
    for (int y = 1; y < height; ++y) {
        int32_t above = rowStart[size_t(y) - 1];
        for (int32_t i = rowStart[size_t(y)]; i < rowStart[size_t(y) + 1]; ++i) {
            const Run& run = runs[size_t(i)];
            while (runs[size_t(above)].end <= run.begin)
                ++above;
            for (int32_t j = above; j < rowStart[size_t(y)] && runs[size_t(j)].begin < run.end; ++j)
                if (labelOf(runs[size_t(j)]) == labelOf(run)) unite(i, j);
        }
    }
    // Per part (at its root): area, bounding box, and whether a mark of its label lies in it.
    struct Part {
        int64_t area = 0;
        int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
        bool marked = false;
    };
    std::vector<Part> parts(runs.size());
    for (int32_t i = 0; i < int32_t(runs.size()); ++i) {
        const Run& run = runs[size_t(i)];
        Part& part = parts[size_t(find(i))];
        part.area += run.end - run.begin;
        part.left = std::min(part.left, run.begin);
        part.right = std::max(part.right, run.end - 1);
        part.top = std::min(part.top, run.row);
        part.bottom = std::max(part.bottom, run.row);
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* markRow = marks.data() + size_t(y) * stride;
        int32_t i = rowStart[size_t(y)];
        for (int x = 0; x < width; ++x) {
            if (x + 8 <= width && LoadWord(markRow + x) == 0) {
                x += 7;
                continue;
            }
            if (markRow[x] == kNoMark) continue;
            while (runs[size_t(i)].end <= x)
                ++i;
            if (MarkedLabel(markRow[x]) == int(labelOf(runs[size_t(i)])))
                parts[size_t(find(i))].marked = true;
        }
    }
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < int32_t(runs.size()); ++i) {
        const Run& run = runs[size_t(i)];
        const Part& part = parts[size_t(find(i))];
        const int64_t halfPerimeter =
            int64_t(part.right - part.left + 1) + int64_t(part.bottom - part.top + 1);
        if (part.marked || part.area > int64_t(depth) * halfPerimeter) continue;
        for (int x = run.begin; x < run.end; ++x) {
            const size_t pixel = size_t(run.row) * stride + size_t(x);
            if (MarkedLabel(marks[pixel]) < 0) pixels.push_back(uint32_t(pixel));
        }
    }
    return pixels;
}

}  // namespace

std::vector<uint8_t> CutBorderBand(const Picture& picture, std::span<const uint8_t> marks,
                                   std::span<const uint8_t> selection, int bandWidth,
                                   std::vector<uint32_t>* reach) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || marks.size() != pixelCount ||
        selection.size() != pixelCount)
        throw std::invalid_argument("picture, marks and selection differ in size");
    const int width = picture.width;
    const int height = picture.height;
    bandWidth = std::clamp(bandWidth, 1, 127);

    std::vector<uint8_t> result(pixelCount);
    std::transform(selection.begin(), selection.end(), result.begin(),
                   [](uint8_t value) { return uint8_t(value == 1 ? 1 : 0); });
    const BorderBand band = FindBorderBand(result, width, height, 2 * bandWidth);
    const auto inBand = [&](size_t pixel) {
        const uint8_t distance = band.distance[pixel];
        return distance != 0 && distance <= bandWidth;
    };
    if (reach != nullptr) {
        reach->clear();
        for (const uint32_t pixel : band.pixels) {
            if (band.distance[pixel] > bandWidth + 1) break;
            reach->push_back(pixel);
        }
    }

    // Colour models from the ring just outside the band (and the marks inside it).
    CutModel model;
    for (const uint32_t pixel : band.pixels) {
        const int mark = MarkedLabel(marks[pixel]);
        const bool ring = !inBand(pixel);
        if (!ring && mark < 0) continue;
        const bool isSelected = mark >= 0 ? mark == 1 : result[pixel] == 1;
        (isSelected ? model.selected : model.unselected).Add(picture.At(pixel));
    }
    // Marked band pixels take their mark whatever happens next.
    for (const uint32_t pixel : band.pixels) {
        if (!inBand(pixel)) break;  // nearest first: the ring follows the band
        const int mark = MarkedLabel(marks[pixel]);
        if (mark >= 0) result[pixel] = uint8_t(mark);
    }
    if (model.selected.Total() == 0.0f || model.unselected.Total() == 0.0f) return result;

    // Nodes: the band's unmarked pixels.
    std::vector<uint32_t> nodes;
    for (const uint32_t pixel : band.pixels) {
        if (!inBand(pixel)) break;
        if (MarkedLabel(marks[pixel]) < 0) nodes.push_back(pixel);
    }
    if (nodes.empty()) return result;
    std::sort(nodes.begin(), nodes.end());
    model.beta = ContrastOf(picture, nodes);
    // Each node's costs of ending selected and unselected by its colour, worked out once.
    const auto colourCosts = [&](uint32_t pixel) {
        const uint8_t* colour = picture.At(pixel);
        return ColourCosts{model.selected.Cost(colour), model.unselected.Cost(colour)};
    };
    std::vector<ColourCosts> costs(nodes.size());
    // Band pixels away from the border whose colour clearly agrees with their label stay as they
    // are: the border does not run through them, and the cut gets that much smaller.
    size_t kept = 0;
    for (const uint32_t pixel : nodes) {
        const ColourCosts cost = colourCosts(pixel);
        const float preference = cost.unselected - cost.selected;  // > 0: selected
        if (band.distance[pixel] >= kFreeDistance &&
            (result[pixel] == 1 ? preference : -preference) > kClearPreference)
            continue;
        nodes[kept] = pixel;
        costs[kept] = cost;
        ++kept;
    }
    nodes.resize(kept);
    costs.resize(kept);

    // And the thin unmarked parts whole: a part the region cut took by colour alone may be wrong
    // deeper than the band reaches, and the band alone would keep its core fixed.
    const std::vector<uint32_t> parts =
        UnmarkedThinParts(result, marks, width, height, kThinPartDepth * bandWidth);
    if (reach != nullptr) {
        // The refined border may lie on any such pixel or next to one.
        for (const uint32_t pixel : parts) {
            const int x = int(pixel % size_t(width)), y = int(pixel / size_t(width));
            reach->push_back(pixel);
            if (x > 0) reach->push_back(pixel - 1);
            if (x + 1 < width) reach->push_back(pixel + 1);
            if (y > 0) reach->push_back(pixel - uint32_t(width));
            if (y + 1 < height) reach->push_back(pixel + uint32_t(width));
        }
    }
    if (!parts.empty()) {
        // Both lists increase; merged, the nodes stay in row-major order, which keeps
        // neighbouring nodes near each other in the solver's arrays.
        std::vector<uint32_t> merged;
        std::vector<ColourCosts> mergedCosts;
        merged.reserve(nodes.size() + parts.size());
        mergedCosts.reserve(nodes.size() + parts.size());
        size_t next = 0;
        for (const uint32_t pixel : parts) {
            for (; next < nodes.size() && nodes[next] < pixel; ++next) {
                merged.push_back(nodes[next]);
                mergedCosts.push_back(costs[next]);
            }
            if (next < nodes.size() && nodes[next] == pixel) continue;
            merged.push_back(pixel);
            mergedCosts.push_back(colourCosts(pixel));
        }
        for (; next < nodes.size(); ++next) {
            merged.push_back(nodes[next]);
            mergedCosts.push_back(costs[next]);
        }
        nodes = std::move(merged);
        costs = std::move(mergedCosts);
    }
    CutPixels(picture, model.beta, nodes, costs, kKeepLabelCost, result);
    return result;
}

}  // namespace refine
