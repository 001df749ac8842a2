/*
 * Applies the document's rules to the region cut's selection, one byte per pixel in row-major
 * order, 1 meaning selected. MayHoldMixedRegion is a cheap pre-check over the marks alone.
 * SplitMixedRegions detects mixed regions by background marks that touch a selected pixel of their
 * own region, and floods each one to collect its pixels and box. It then prices their unmarked
 * pixels by per-region colour histograms and decides them all in one refine::CutPixels call that
 * writes into the selection. KeepForegroundParts labels row runs of selected pixels with
 * union-find and clears each part with no foreground mark; RestoreRuns sets the pixels of recorded
 * runs back to 1.
 */
#include "selection_rules.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "marks.h"
#include "refine/pixel_cut.h"
#include "refine/pixel_scratch.h"

namespace document {

namespace {

using refine::MarkedLabel;

// memcpy makes this an unaligned load without breaking aliasing rules. The callers compare the
// word only with zero or with kAllOnes, whose bytes are all equal, so byte order never matters.
uint64_t LoadWord(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Eight bytes of 1: eight selected pixels in a row.
constexpr uint64_t kAllOnes = 0x0101010101010101u;

// Calls visit(x, y, pixel) for every pixel marked background, row by row, skipping eight unmarked
// pixels at a time.
template <typename Visit>
void ForEachBackgroundMark(std::span<const uint8_t> marks, int width, int height, Visit&& visit) {
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = size_t(y) * size_t(width);
        const uint8_t* row = marks.data() + rowStart;
        for (int x = 0; x < width; ++x) {
            // When the eight bytes from x are all zero the walk jumps past them: x += 7 plus the
            // loop's ++x lands on x + 8. The bound x + 8 <= width keeps the load inside the row.
            if (x + 8 <= width && LoadWord(row + x) == 0) {
                x += 7;
                continue;
            }
            if (row[x] == kBackgroundMark) {
                // A visitor returning false stops the whole walk, not just the current row.
                if (!visit(x, y, rowStart + size_t(x))) return;
            }
        }
    }
}

// Calls visit(neighbour) for each 4-neighbour inside the picture until it returns true; returns
// whether one did.
template <typename Visit>
bool AnyNeighbour(int x, int y, size_t pixel, int width, int height, Visit&& visit) {
    // Each bound is checked before its offset is formed, so there is no wrap at the edges. The ||
    // short-circuits at the first neighbour for which visit returns true.
    const size_t w = size_t(width);
    return (x > 0 && visit(pixel - 1)) || (x + 1 < width && visit(pixel + 1)) ||
           (y > 0 && visit(pixel - w)) || (y + 1 < height && visit(pixel + w));
}

// One mixed region: its pixels (a range of a shared list) and bounding box.
struct MixedRegion {
    // The region index taken from regionMap.
    int32_t region = 0;
    // The half-open range [first, end) of this region's pixels within regionPixels.
    size_t first = 0, end = 0;
    // The inclusive bounds of the pixels the flood reached.
    int left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace

bool MayHoldMixedRegion(std::span<const uint8_t> marks, std::span<const uint8_t> selection,
                        int width, int height) {
    const size_t pixelCount = size_t(width) * size_t(height);
    // Mismatched sizes answer false here instead of throwing as the other functions do.
    if (marks.size() != pixelCount || selection.size() != pixelCount) return false;
    bool found = false;
    ForEachBackgroundMark(marks, width, height, [&](int x, int y, size_t pixel) {
        found = AnyNeighbour(x, y, pixel, width, height,
                             [&](size_t neighbour) { return selection[neighbour] == 1; });
        // Returning !found stops at the first background mark with a selected neighbour.
        return !found;
    });
    return found;
}

int SplitMixedRegions(const refine::Picture& picture, std::span<const uint8_t> marks,
                      std::span<const int32_t> regionMap, int32_t regionCount,
                      std::vector<uint8_t>& selection) {
    const int width = picture.width, height = picture.height;
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || marks.size() != pixelCount ||
        regionMap.size() != pixelCount || selection.size() != pixelCount)
        throw std::invalid_argument("picture, marks, regions and selection differ in size");

    // A mixed region is labelled foreground, so a background mark in it touches a selected
    // pixel of the same region (see MayHoldMixedRegion); and a background mark touching a
    // selected pixel of its own region can only be in a region labelled foreground, which a
    // foreground mark made so.
    std::vector<uint8_t> isMixed(size_t(std::max(regionCount, 0)), 0);
    // mixed and seeds grow together, and seeds[m] is the background mark that revealed mixed[m].
    std::vector<MixedRegion> mixed;
    std::vector<uint32_t> seeds;
    ForEachBackgroundMark(marks, width, height, [&](int x, int y, size_t pixel) {
        const int32_t region = regionMap[pixel];
        // Out-of-range indices are ignored, and isMixed makes sure each region is recorded once
        // however many of its marks qualify.
        if (region < 0 || region >= regionCount || isMixed[size_t(region)] != 0) return true;
        if (AnyNeighbour(x, y, pixel, width, height, [&](size_t neighbour) {
                return selection[neighbour] == 1 && regionMap[neighbour] == region;
            })) {
            isMixed[size_t(region)] = 1;
            seeds.push_back(uint32_t(pixel));
            mixed.push_back({region});
        }
        return true;
    });
    // With no mixed region the selection is returned unchanged.
    if (mixed.empty()) return 0;

    // Each mixed region's pixels, by a flood over its 4-connected pixels from its seed.
    std::vector<uint32_t> regionPixels;
    {
        const std::span<uint8_t> reached = refine::PixelFlagScratch(pixelCount);
        // The guard is handed regionPixels, which ends up listing every pixel set in reached.
        const refine::FlagsClearedOnExit clearReached(reached, regionPixels);
        std::vector<uint32_t> pending;
        for (size_t m = 0; m < mixed.size(); ++m) {
            MixedRegion& region = mixed[m];
            region.first = regionPixels.size();
            // The box starts inverted, so the first pixel the flood reaches sets all four bounds.
            region.left = width, region.top = height, region.right = -1, region.bottom = -1;
            // Each pixel is flagged before it is queued, so no pixel is pushed twice.
            reached[seeds[m]] = 1;
            regionPixels.push_back(seeds[m]);
            pending.assign(1, seeds[m]);
            while (!pending.empty()) {
                const uint32_t pixel = pending.back();
                pending.pop_back();
                // With width 10, pixel 23 gives x 3, y 2.
                const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
                region.left = std::min(region.left, x), region.right = std::max(region.right, x);
                region.top = std::min(region.top, y), region.bottom = std::max(region.bottom, y);
                // AnyNeighbour serves here as a loop over the neighbours: the visitor always
                // returns false, so all four are visited.
                AnyNeighbour(x, y, pixel, width, height, [&](size_t neighbour) {
                    // The flood stays within pixels of the same region index, and reaches the
                    // whole region when it is 4-connected.
                    if (reached[neighbour] == 0 && regionMap[neighbour] == region.region) {
                        reached[neighbour] = 1;
                        regionPixels.push_back(uint32_t(neighbour));
                        pending.push_back(uint32_t(neighbour));
                    }
                    return false;
                });
            }
            region.end = regionPixels.size();
        }
    }

    // The nodes: every unmarked pixel of a mixed region, priced by its region's colour models.
    std::vector<std::pair<uint32_t, refine::ColourCosts>> nodes;
    // The pixels of every region's box, whose neighbour pairs set the contrast.
    std::vector<uint32_t> boxes;
    for (const MixedRegion& region : mixed) {
        refine::ColourHistogram object, background;
        // Box grown by the margin and clamped to the picture: a left of 3 with margin 8 becomes 0.
        const int left = std::max(region.left - kMixedRegionMargin, 0);
        const int right = std::min(region.right + kMixedRegionMargin, width - 1);
        const int top = std::max(region.top - kMixedRegionMargin, 0);
        const int bottom = std::min(region.bottom + kMixedRegionMargin, height - 1);
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const size_t pixel = size_t(y) * size_t(width) + size_t(x);
                // Boxes of nearby regions can overlap, so a pixel may appear in boxes more than
                // once.
                boxes.push_back(uint32_t(pixel));
                const int mark = MarkedLabel(marks[pixel]);
                int side = mark;
                // Unmarked pixels of mixed regions are what is being decided.
                if (isMixed[size_t(regionMap[pixel])] == 0) side = selection[pixel] == 1 ? 1 : 0;
                if (side < 0) continue;
                (side == 1 ? object : background).Add(picture.At(pixel));
            }
        }
        for (size_t i = region.first; i < region.end; ++i) {
            const uint32_t pixel = regionPixels[i];
            // Marked pixels are not nodes; their side is taken from the marks.
            if (MarkedLabel(marks[pixel]) >= 0) continue;
            const uint8_t* colour = picture.At(pixel);
            // Each node's costs are its colour's cost under the region's object model, then under
            // its background model.
            nodes.push_back({pixel, {object.Cost(colour), background.Cost(colour)}});
        }
    }
    // Row-major order keeps neighbouring nodes near each other in the solver's arrays.
    std::sort(nodes.begin(), nodes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // CutPixels takes pixels and costs as parallel arrays, in the same sorted order.
    std::vector<uint32_t> nodePixels(nodes.size());
    std::vector<refine::ColourCosts> costs(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodePixels[i] = nodes[i].first;
        costs[i] = nodes[i].second;
    }
    // The contrast of the regions' surroundings, flat parts included: a clear edge, such as a
    // thin part of the object's against the field around it, then costs little to cut along.
    refine::CutPixels(picture, refine::ContrastOf(picture, boxes), nodePixels, costs, 0.0f,
                      selection);
    return int(mixed.size());
}

bool KeepForegroundParts(std::span<const uint8_t> marks, int width, int height,
                         std::vector<uint8_t>& selection, std::vector<PixelRun>* cleared) {
    // Mismatched sizes throw before any run is built.
    const size_t pixelCount = size_t(width) * size_t(height);
    if (marks.size() != pixelCount || selection.size() != pixelCount)
        throw std::invalid_argument("marks and selection differ in size");
    // Runs of selected pixels along the rows, joined where they overlap between rows.
    struct Run {
        // Half-open, so a run covering x 2 to 4 is stored as [2, 5).
        int32_t begin, end;  // x range [begin, end)
        // The union-find parent: a run index, equal to the run's own index at a root.
        int32_t parent;
    };
    std::vector<Run> runs;
    // The runs of row y are rowStart[y] .. rowStart[y + 1]; the extra final entry closes the last
    // row.
    std::vector<int32_t> rowStart(size_t(height) + 1);
    const size_t stride = size_t(width);
    for (int y = 0; y < height; ++y) {
        rowStart[size_t(y)] = int32_t(runs.size());
        const uint8_t* row = selection.data() + size_t(y) * stride;
        int x = 0;
        while (x < width) {
            // Eight unselected pixels skipped at once. Any byte other than 1, checked below, also
            // counts as unselected.
            if (x + 8 <= width && LoadWord(row + x) == 0) {
                x += 8;
                continue;
            }
            if (row[x] != 1) {
                ++x;
                continue;
            }
            int end = x + 1;
            // The run grows eight pixels at a time while all eight bytes are 1, then one at a
            // time.
            while (end + 8 <= width && LoadWord(row + end) == kAllOnes)
                end += 8;
            while (end < width && row[end] == 1)
                ++end;
            // Each new run starts as its own root.
            runs.push_back({x, end, int32_t(runs.size())});
            x = end;
        }
    }
    rowStart[size_t(height)] = int32_t(runs.size());
    // No selected pixel: nothing to clear.
    if (runs.empty()) return false;
    const auto find = [&](int32_t run) {
        while (runs[size_t(run)].parent != run) {
            // Path halving: each visited run points to its grandparent, which keeps later finds
            // short.
            runs[size_t(run)].parent = runs[size_t(runs[size_t(run)].parent)].parent;
            run = runs[size_t(run)].parent;
        }
        return run;
    };
    for (int y = 1; y < height; ++y) {
        int32_t above = rowStart[size_t(y) - 1];
        const int32_t aboveEnd = rowStart[size_t(y)];
        for (int32_t i = rowStart[size_t(y)]; i < rowStart[size_t(y) + 1]; ++i) {
            const Run& run = runs[size_t(i)];
            // Runs are sorted by x within a row, so an above-run ending at or before this run's
            // begin cannot overlap it or any later run. above therefore only moves forward.
            while (above < aboveEnd && runs[size_t(above)].end <= run.begin)
                ++above;
            // Runs join only when they share a column: [2, 5) joins [4, 7) above it, but not [5,
            // 8). Diagonal contact does not connect them, which gives 4-connectivity.
            for (int32_t j = above; j < aboveEnd && runs[size_t(j)].begin < run.end; ++j) {
                int32_t a = find(i), b = find(j);
                if (a == b) continue;
                // The smaller index becomes the root, so each part's root is its earliest run in
                // raster order.
                if (a < b) std::swap(a, b);
                runs[size_t(a)].parent = b;
            }
        }
    }
    // One flag per run, read only at roots: whether the run's part holds a foreground mark.
    std::vector<uint8_t> marked(runs.size(), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* markRow = marks.data() + size_t(y) * stride;
        int32_t i = rowStart[size_t(y)];
        const int32_t rowEnd = rowStart[size_t(y) + 1];
        // The marks and the row's runs are walked in step: i advances past runs that end at or
        // before x.
        for (int x = 0; x < width && i < rowEnd; ++x) {
            if (x + 8 <= width && LoadWord(markRow + x) == 0) {
                x += 7;
                continue;
            }
            if (markRow[x] != kForegroundMark) continue;
            while (i < rowEnd && runs[size_t(i)].end <= x)
                ++i;
            // A foreground mark inside a run flags that run's whole part through its root.
            if (i < rowEnd && runs[size_t(i)].begin <= x) marked[size_t(find(i))] = 1;
        }
    }
    // Runs are recorded only now, after every part has been judged.
    if (cleared != nullptr) cleared->clear();
    bool any = false;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = selection.data() + size_t(y) * stride;
        for (int32_t i = rowStart[size_t(y)]; i < rowStart[size_t(y) + 1]; ++i) {
            if (marked[size_t(find(i))] != 0) continue;
            const Run& run = runs[size_t(i)];
            std::memset(row + run.begin, 0, size_t(run.end - run.begin));
            if (cleared != nullptr)
                cleared->push_back(
                    {size_t(y) * stride + size_t(run.begin), uint32_t(run.end - run.begin)});
            any = true;
        }
    }
    return any;
}

// The selection must still have the size it had when the runs were recorded, since each run is
// written as raw offsets.
void RestoreRuns(std::span<const PixelRun> runs, std::vector<uint8_t>& selection) {
    for (const PixelRun& run : runs)
        std::memset(selection.data() + run.first, 1, run.length);
}

}  // namespace document
