// CutBorderBand: the selection's border decided again pixel by pixel.
//
// Every unmarked pixel within `bandWidth` of the selection's border (BorderBand distance) is
// labelled again by a minimum cut (mirrask::FlowGraph) of
//   sum over band pixels of D(label) + sum over 8-neighbour pairs with different labels of
//   kSmoothness * exp(-beta * |colour difference|^2) / step length,
// where D is the negative log-likelihood of the pixel's colour under a colour histogram of the
// selected, or of the unselected, pixels of the ring just outside the band (distances
// bandWidth + 1 .. 2 * bandWidth), plus a small cost for leaving the label the selection gave.
// beta is 1 / (2 * mean squared colour difference) over the band's neighbour pairs. Pixels
// outside the band keep their label and enter the cut as fixed neighbours; marked pixels in the
// band take their mark's label (foreground 1, background 0) and are fixed likewise.
//
// A band pixel at distance kFreeDistance or more whose colour costs under its own label's model
// at least kClearPreference less than under the other's keeps its label too (fixed like the
// pixels outside): the refined border does not run through it, and the cut gets smaller.
//
// In the flow graph the sink side is the selected label, as in the engine. Where the ring lacks
// selected or unselected pixels there is nothing to learn from, and the selection is returned
// as it is (marks applied in the band). The result is a new selection, 1 or 0 per pixel.
//
// A connected part of the selection, or of what is left out, that holds no mark of its own label
// was labelled by colour alone, away from any mark, and may be wrong deeper than the band
// reaches (an island of background the region cut took for the object, say); the band alone would
// keep such a part's core fixed and its border with it. So every unmarked pixel of such a part
// is decided too, when the part is thin: its area at most kThinPartDepth * bandWidth times its
// bounding box's half perimeter, so that the pixels it adds stay in proportion to its border's
// length. (Parts use 4-neighbours.)
#ifndef QUILLANE_REFINE_BORDER_CUT_H
#define QUILLANE_REFINE_BORDER_CUT_H

#include <cstdint>
#include <span>
#include <vector>

#include "refine/picture.h"
#include "refine/pixel_cut.h"

namespace refine {

inline constexpr float kKeepLabelCost = 0.25f;
// Which band pixels keep a label their colour clearly agrees with (see above).
inline constexpr int kFreeDistance = 3;
inline constexpr float kClearPreference = 2.0f;
// How thin an unmarked part must be to be decided whole, in band widths (see above).
inline constexpr int kThinPartDepth = 4;

// `marks` and `selection` hold one byte per pixel (selection: 1 selected, anything else not).
// When `reach` is given it receives every pixel within bandWidth + 1 of the selection's border
// and every pixel of a part decided whole or next to one (in no particular order, some more than
// once): the refined border lies among them.
std::vector<uint8_t> CutBorderBand(const Picture& picture, std::span<const uint8_t> marks,
                                   std::span<const uint8_t> selection, int bandWidth,
                                   std::vector<uint32_t>* reach = nullptr);

}  // namespace refine

#endif  // QUILLANE_REFINE_BORDER_CUT_H
