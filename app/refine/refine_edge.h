// RefineEdge: a selection of whole regions turned into one that follows the picture's edges,
// with soft alpha and clean colours along its border.
//
//   1. CutBorderBand decides every unmarked pixel within the band width of the selection's
//      border again, pixel by pixel, and every unmarked pixel of a thin part of the selection (or
//      of what it leaves out) that holds no mark of its own label; everything else keeps the
//      selection's label.
//   2. Within the band width of that refined border, every unmarked pixel gets a soft alpha by
//      closed-form matting (SolveClosedFormMatte), or, for band widths above
//      kMaxClosedFormBand, by the guided filter of the refined selection (GuidedFilterMatte,
//      radius GuidedRadius), which costs far less per pixel; every other pixel's alpha is 255
//      where the refined selection holds it and 0 elsewhere (marked pixels: 255 for foreground
//      marks, 0 for background marks). Where the closed-form matte leaves partial alpha on the
//      band's edge beside a pixel held to its label (a strand of hair running on), the free
//      pixels within a band width of it join and are solved, with the band's pixels near them
//      (the rest held at its alpha), up to kGrowthRounds times, so that the band follows thin
//      soft structures. Where marks lie near the band, the unmarked gap between the band and
//      them (MarkedGap) is unknown too: the marks then bound what is uncertain, as a trimap
//      does. Alpha within kClosedFormSnap (kGuidedSnap) of 0 or 255 is made 0 or 255 away from
//      the border (kSnapDistance). The user's edge region changes which pixels the matte
//      decides: those painted kEdgeSoft are decided however far from the border, those painted
//      kEdgeHard never. The closed-form matte is solved apart for each group of unknown pixels
//      that share no 3 x 3 window with another group (the system falls apart into such blocks),
//      so that what is painted in one place changes nothing of another.
//   3. Where alpha is partial the object's own colour and the background's are estimated
//      (EstimateLayerColours), so that the object placed elsewhere carries no trace of the old
//      background.
//
// Everything is deterministic: the same picture, marks, selection and band width give the same
// bytes, whatever the thread's buffers held before and however many cores there are (with two,
// the matte's groups and the colour sweeps are split between the calling thread and a second). The
// work grows with the border's length times the band width (plus passes over the picture for the
// border and for the parts).
#ifndef QUILLANE_REFINE_REFINE_EDGE_H
#define QUILLANE_REFINE_REFINE_EDGE_H

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "refine/cancel.h"
#include "refine/picture.h"

namespace refine {

// The user's edge region, one byte per pixel: where the matte decides the alpha.
// kEdgeDefault (and any value but the other two): within the band around the border.
inline constexpr uint8_t kEdgeDefault = 0;
// Always, however far from the border (the refine brush).
inline constexpr uint8_t kEdgeSoft = 1;
// Never: the pixel keeps the refined selection's label (the erase brush).
inline constexpr uint8_t kEdgeHard = 2;

inline constexpr int kMinBandWidth = 1;
inline constexpr int kMaxBandWidth = 64;
// The widest band whose matte is solved in closed form.
inline constexpr int kMaxClosedFormBand = 16;
// How far the closed-form matte's unknown pixels follow a soft structure beyond the band: where
// an unknown pixel's alpha differs by more than kGrowthAlpha (of 255) from the label of a free
// neighbour held to it, the free pixels within a band width of that neighbour join, at most
// kGrowthRounds times.
inline constexpr int kGrowthAlpha = 13;
inline constexpr int kGrowthRounds = 6;
// Where marks lie near the band, the unmarked gap between them and the band is decided by the
// matte too: pixels within kGapMarkReach band widths of a mark, at most kGapDepth band widths
// beyond the band (see MarkedGap). Strands of hair the border cut gave to the background lie
// there, and pixels between close strands lie up to three band widths from the marks.
inline constexpr int kGapMarkReach = 3;
inline constexpr int kGapDepth = 6;
// The matte leaves a small residue (a few of 255) over plain object and background, which adds
// up over a large unknown area: alpha within kClosedFormSnap of 0 or 255 becomes 0 or 255
// (kGuidedSnap for the guided filter, whose smoother edges lose real soft pixels above it), on
// unknown pixels kSnapDistance or more from the refined border (or beyond the band); nearer,
// faint soft pixels of a crisp edge stay. Measured on the matting bench (band 8 and 20, marks as
// the trimap).
inline constexpr int kSnapDistance = 3;
inline constexpr int kClosedFormSnap = 10;
inline constexpr int kGuidedSnap = 6;

// The guided filter's radius for a band width: a third of it (truncated), 2 to 8 pixels.
int GuidedRadius(int bandWidth);

// The band width for a picture when the user leaves it to the program: one pixel per 400 of the
// longer side, rounded to the nearest (halves up), at least 4, at most 32.
int DefaultBandWidth(int width, int height);

struct RefinedEdge {
    int width = 0;
    int height = 0;
    int bandWidth = 0;
    std::vector<uint8_t> selection;  // 1 selected, 0 not
    std::vector<uint8_t> alpha;      // 0 .. 255 per pixel
    // The pixels of partial alpha (increasing) and, three bytes each (blue, green, red), the
    // object's and the background's estimated colours there.
    std::vector<uint32_t> softPixels;
    std::vector<uint8_t> foreground;
    std::vector<uint8_t> background;
};

// `bandWidth` is clamped to kMinBandWidth .. kMaxBandWidth. `marks` and `selection` hold one
// byte per pixel (selection: 1 selected, anything else not). `edgeRegion` is empty (every pixel
// kEdgeDefault, the same bytes as an all-default region) or holds one byte per pixel; marks
// outrank it (a marked pixel keeps its mark's alpha). Throws std::invalid_argument when the
// sizes differ. When `cancel` is given and becomes true, the work stops at its next check
// (between the steps and within the matte's iterations) by throwing RefineCancelled.
RefinedEdge RefineEdge(const Picture& picture, std::span<const uint8_t> marks,
                       std::span<const uint8_t> selection, int bandWidth,
                       std::span<const uint8_t> edgeRegion = {},
                       const std::atomic<bool>* cancel = nullptr);

// The object's colours as a picture: the picture's own colours, with the estimated object
// colours on the soft pixels (or, `inverted`, the background's, for the object that is the
// background). `bgr` holds the picture's pixels and is changed in place.
void PaintLayerColours(std::span<uint8_t> bgr, const RefinedEdge& edge, bool inverted);

}  // namespace refine

#endif  // QUILLANE_REFINE_REFINE_EDGE_H
