// A provisional selection: the region cut's answer approximated on a much smaller graph, shown at
// once while the exact cut runs.
//
// The exact cut has one node per watershed region (778 k on a 13-megapixel photo). Here the
// regions are grouped, level after level, each node joining the neighbour across its strongest
// edge (the edge weights are the exact cut's: pair count * 100 / (squared mean distance + 1)),
// until a few tens of thousands of groups are left. The cut is then solved over the groups with
// the exact cut's energy restricted to labellings constant on each group: a group's terminal
// costs are the sums of its regions' costs (the regions' own colour costs against the marks'
// prototypes, found as the engine finds them), its edges the sums of the edges between its
// regions and another group's. Each region takes its group's side (a marked region its mark's),
// and each pixel its region's (a marked pixel its mark's), so the answer follows the image's edges
// wherever the regions do; only where a group straddles the object's border does it differ.
//
// Nothing here touches the engine or the exact selection: it reads the regions' tables once, when
// the image's regions are made (RegionsOf), and keeps its own compact copy (quantised means, the
// group of every region, the coarsest graph).
#ifndef QUILLANE_DOCUMENT_PROVISIONAL_CUT_H
#define QUILLANE_DOCUMENT_PROVISIONAL_CUT_H

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "presegmentation.h"

namespace document {

class ProvisionalCut {
  public:
    // Grouping stops once at most this many groups are left (or a level hardly groups any more).
    static constexpr int32_t kDefaultGroupTarget = 30000;

    // Groups the regions of `tables` (an image of pixelCount pixels). Exhausted memory raises
    // std::bad_alloc.
    ProvisionalCut(const mirrask::RegionTablesView& tables, int64_t pixelCount,
                   int32_t groupTarget = kDefaultGroupTarget);

    // The provisional selection of `marks` (one byte per pixel: 1 foreground, 2 background) over
    // the regions of `regionMap`, the partition the tables came from: 1 selected, 0 not, marked
    // pixels as their marks. Raises std::bad_alloc when memory runs out.
    std::vector<uint8_t> Select(std::span<const uint8_t> marks,
                                std::span<const int32_t> regionMap) const;
    // The same into `selection` (resized to the marks' size), so that a caller can keep its buffer.
    void SelectInto(std::span<const uint8_t> marks, std::span<const int32_t> regionMap,
                    std::vector<uint8_t>& selection) const;

    int32_t RegionCount() const { return regionCount_; }
    // The first level's groups, which a group holding a mark is solved by.
    int32_t UnitCount() const { return unitCount_; }
    int32_t GroupCount() const { return groupCount_; }
    int32_t Levels() const { return levels_; }
    // Bytes held between calls.
    size_t HeldBytes() const;

  private:
    struct Edge {
        int32_t lower;
        int32_t higher;
        float weight;
    };
    // Per region: 1 foreground-marked, 2 background-marked, 0 unmarked; the prototypes of each
    // side found as the engine finds them.
    struct Marked {
        std::vector<uint8_t> labels;
        std::vector<int32_t> foreground, background;
    };
    Marked ScanMarks(std::span<const uint8_t> marks, std::span<const int32_t> regionMap) const;
    // Per region 1 foreground, 0 background.
    std::vector<uint8_t> SolveGroups(const Marked& marked) const;
    void MeanOf(int32_t region, float luv[3]) const;

    int32_t regionCount_ = 0;
    int32_t unitCount_ = 0;
    int32_t groupCount_ = 0;
    int32_t levels_ = 0;
    float prototypeThreshold_ = 0.0f;
    // Per region: mean L, u, v quantised to 16 bits each (kMeanScale steps per unit).
    std::vector<uint16_t> quantisedMeans_;
    // Two levels of the grouping are kept: units, the first level's groups (about four regions
    // each), and the last level's groups of units. A group that holds a mark is solved unit by
    // unit: a marked region's hard cost then pins only its unit, not its whole group, as the
    // exact cut pins only the region.
    std::vector<int32_t> unitOfRegion_;
    std::vector<int32_t> groupOfUnit_;
    std::vector<Edge> unitEdges_;   // between units, each pair once
    std::vector<Edge> groupEdges_;  // between groups, each pair once
};

}  // namespace document

#endif  // QUILLANE_DOCUMENT_PROVISIONAL_CUT_H
