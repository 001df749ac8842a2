// What the document does with the region cut's selection before it shows or uses it.
//
// The engine labels whole pre-segmentation regions, and a region holding both kinds of marks is
// labelled foreground: every unmarked pixel of it is selected, however many background marks it
// holds. Such a mixed region is decided here by its pixels instead: a minimum cut over its
// unmarked pixels (refine::CutPixels, the colour costs and edge weights of the edge refinement),
// its marked pixels fixed to their marks and every pixel outside it fixed to the side the
// region cut gave it. Every other pixel keeps the region cut's label, so a selection without a
// mixed region is exactly the engine's.
//
// Optionally, only the parts of the selection that hold a foreground mark are kept: parts no
// foreground mark reaches were chosen by colour alone and are dropped.
#ifndef QUILLANE_DOCUMENT_SELECTION_RULES_H
#define QUILLANE_DOCUMENT_SELECTION_RULES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "refine/picture.h"

namespace document {

// `length` pixels in raster order from `first` (within one row).
struct PixelRun {
    size_t first = 0;
    uint32_t length = 0;
    friend bool operator==(const PixelRun&, const PixelRun&) = default;
};

struct SelectionRules {
    // Mixed regions decided by their pixels (SplitMixedRegions); off, the region cut's selection
    // is used as it is.
    bool splitMixedRegions = true;
    // Only the 4-connected parts of the selection that hold a pixel marked foreground are kept
    // (KeepForegroundParts).
    bool foregroundPartsOnly = false;

    friend bool operator==(const SelectionRules&, const SelectionRules&) = default;
};

// How far around a mixed region (its bounding box grown by this many pixels) the pixels outside
// it teach the colour models of its cut, by the side the region cut gave them.
inline constexpr int kMixedRegionMargin = 8;

// Whether the region cut's `selection` of `marks` can hold a mixed region: only when some pixel
// marked background has a selected 4-neighbour. (Regions are 4-connected, and every pixel of a
// mixed region but its background marks is selected, so one of those marks touches a selected
// pixel of its own region.) One pass over the marks; no regions needed.
bool MayHoldMixedRegion(std::span<const uint8_t> marks, std::span<const uint8_t> selection,
                        int width, int height);

// Decides the unmarked pixels of every mixed region of `selection` (the region cut's selection
// of `marks` over the regions of `regionMap`, region indices 0 .. regionCount - 1) by one
// minimum cut, as described above. Each mixed region gets colour models of its own: its
// foreground and background marks, and the pixels outside mixed regions within
// kMixedRegionMargin of its bounding box (the region's box) by their side. The contrast (beta)
// is refine::ContrastOf over the pixels of every region's box. Returns the number of mixed
// regions.
int SplitMixedRegions(const refine::Picture& picture, std::span<const uint8_t> marks,
                      std::span<const int32_t> regionMap, int32_t regionCount,
                      std::vector<uint8_t>& selection);

// Clears every 4-connected part of the selection (pixels at 1) that holds no pixel marked
// foreground. Returns whether any pixel was cleared; `cleared`, when given, receives the runs of
// pixels cleared (RestoreRuns puts them back).
bool KeepForegroundParts(std::span<const uint8_t> marks, int width, int height,
                         std::vector<uint8_t>& selection, std::vector<PixelRun>* cleared = nullptr);
// Sets every pixel of the runs to 1.
void RestoreRuns(std::span<const PixelRun> runs, std::vector<uint8_t>& selection);

}  // namespace document

#endif  // QUILLANE_DOCUMENT_SELECTION_RULES_H
