#include "provisional_cut.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "imaging/byte_blocks.h"
#include "maxflow/flow_graph.h"

namespace document {

namespace {

// Quantised means: (value + kMeanOffset) * kMeanScale, rounded, covers -300 to 355 in steps of
// 0.01, far finer than the prototypes' threshold (a squared distance of pixels / 10000).
constexpr float kMeanOffset = 300.0f;
constexpr float kMeanScale = 100.0f;
// The engine's distance to an empty prototype set.
constexpr float kNoPrototype = 1000000.0f;

uint16_t Quantise(float value) {
    const float scaled = std::nearbyint((value + kMeanOffset) * kMeanScale);
    return uint16_t(std::clamp(scaled, 0.0f, 65535.0f));
}

float SquaredDistance(const float a[3], const float b[3]) {
    const float dL = a[0] - b[0];
    const float du = a[1] - b[1];
    const float dv = a[2] - b[2];
    return dL * dL + du * du + dv * dv;
}

// The exact cut's edge weight.
float EdgeWeight(int32_t pairCount, float squaredDistance) {
    return float(double(pairCount * 100) / (double(squaredDistance) + 1.0));
}

struct LevelEdge {
    int32_t lower;
    int32_t higher;
    float weight;
};

int32_t FindRoot(std::vector<int32_t>& parent, int32_t node) {
    while (parent[size_t(node)] != node) {
        parent[size_t(node)] = parent[size_t(parent[size_t(node)])];
        node = parent[size_t(node)];
    }
    return node;
}

// One level of grouping: every node joins the neighbour across its strongest edge. Returns the
// group of each node (numbered from 0 in the order of their lowest node) and the group count.
std::pair<std::vector<int32_t>, int32_t> GroupByStrongestEdges(
    int32_t nodeCount, const std::vector<LevelEdge>& edges) {
    std::vector<float> strongest(size_t(nodeCount), -1.0f);
    std::vector<int32_t> across(size_t(nodeCount), -1);
    for (const LevelEdge& e : edges) {
        if (e.weight > strongest[size_t(e.lower)]) {
            strongest[size_t(e.lower)] = e.weight;
            across[size_t(e.lower)] = e.higher;
        }
        if (e.weight > strongest[size_t(e.higher)]) {
            strongest[size_t(e.higher)] = e.weight;
            across[size_t(e.higher)] = e.lower;
        }
    }
    strongest = {};
    std::vector<int32_t> parent(static_cast<size_t>(nodeCount));
    std::iota(parent.begin(), parent.end(), 0);
    for (int32_t node = 0; node < nodeCount; ++node) {
        if (across[size_t(node)] < 0) continue;
        const int32_t a = FindRoot(parent, node);
        const int32_t b = FindRoot(parent, across[size_t(node)]);
        if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    }
    across = {};
    std::vector<int32_t> group(static_cast<size_t>(nodeCount));
    int32_t groupCount = 0;
    for (int32_t node = 0; node < nodeCount; ++node) {
        const int32_t root = FindRoot(parent, node);
        group[size_t(node)] = root == node ? groupCount++ : group[size_t(root)];
    }
    return {std::move(group), groupCount};
}

// The edges between groups, each pair once (lower group first) with the sum of its weights.
std::vector<LevelEdge> MergeEdges(const std::vector<LevelEdge>& edges,
                                  const std::vector<int32_t>& group) {
    std::vector<LevelEdge> merged;
    merged.reserve(edges.size() / 2);
    for (const LevelEdge& e : edges) {
        const int32_t a = group[size_t(e.lower)];
        const int32_t b = group[size_t(e.higher)];
        if (a != b) merged.push_back({std::min(a, b), std::max(a, b), e.weight});
    }
    std::sort(merged.begin(), merged.end(), [](const LevelEdge& x, const LevelEdge& y) {
        return x.lower != y.lower ? x.lower < y.lower : x.higher < y.higher;
    });
    size_t kept = 0;
    for (size_t k = 0; k < merged.size(); ++k) {
        if (kept > 0 && merged[kept - 1].lower == merged[k].lower &&
            merged[kept - 1].higher == merged[k].higher) {
            merged[kept - 1].weight += merged[k].weight;
        } else {
            merged[kept++] = merged[k];
        }
    }
    merged.resize(kept);
    merged.shrink_to_fit();
    return merged;
}

}  // namespace

ProvisionalCut::ProvisionalCut(const mirrask::RegionTablesView& tables, int64_t pixelCount,
                               int32_t groupTarget)
    : regionCount_(tables.RegionCount()), prototypeThreshold_(float(int32_t(pixelCount / 10000))) {
    const size_t regions = size_t(regionCount_);
    quantisedMeans_.resize(regions * 3);
    for (int32_t r = 0; r < regionCount_; ++r) {
        float luv[3];
        tables.Mean(r, luv);
        for (int c = 0; c < 3; ++c)
            quantisedMeans_[size_t(r) * 3 + size_t(c)] = Quantise(luv[c]);
    }

    // The regions' own graph, with the exact cut's weights from the exact means.
    std::vector<LevelEdge> edges;
    for (int32_t lower = 0; lower < regionCount_; ++lower) {
        float a[3];
        tables.Mean(lower, a);
        tables.ForEachNeighbourAbove(lower, [&](int32_t higher, int32_t pairCount) {
            float b[3];
            tables.Mean(higher, b);
            edges.push_back({lower, higher, EdgeWeight(pairCount, SquaredDistance(a, b))});
        });
    }

    // The first level makes the units; the levels after it group units into groups.
    std::vector<int32_t> groupOfNode(regions);
    std::iota(groupOfNode.begin(), groupOfNode.end(), 0);
    int32_t nodeCount = regionCount_;
    unitCount_ = regionCount_;
    while (nodeCount > groupTarget) {
        auto [group, groupCount] = GroupByStrongestEdges(nodeCount, edges);
        // A level that groups hardly anything (a graph of isolated nodes) ends the grouping.
        if (groupCount > nodeCount - nodeCount / 20) break;
        for (int32_t& g : groupOfNode)
            g = group[size_t(g)];
        edges = MergeEdges(edges, group);
        nodeCount = groupCount;
        if (levels_++ == 0) {
            // The units: regions start over as nodes of the units' graph.
            unitOfRegion_ = std::move(groupOfNode);
            groupOfNode.assign(size_t(groupCount), 0);
            std::iota(groupOfNode.begin(), groupOfNode.end(), 0);
            unitCount_ = groupCount;
            unitEdges_.reserve(edges.size());
            for (const LevelEdge& e : edges)
                unitEdges_.push_back({e.lower, e.higher, e.weight});
        }
    }
    if (levels_ == 0) {
        unitOfRegion_ = std::move(groupOfNode);
        groupOfNode.assign(regions, 0);
        std::iota(groupOfNode.begin(), groupOfNode.end(), 0);
    }
    groupOfUnit_ = std::move(groupOfNode);
    groupCount_ = nodeCount;
    // Units that are the groups themselves are never opened: their edges are the groups'.
    if (unitCount_ == groupCount_) std::vector<Edge>().swap(unitEdges_);
    groupEdges_.reserve(edges.size());
    for (const LevelEdge& e : edges)
        groupEdges_.push_back({e.lower, e.higher, e.weight});
}

size_t ProvisionalCut::HeldBytes() const {
    return quantisedMeans_.capacity() * sizeof(uint16_t) +
           (unitOfRegion_.capacity() + groupOfUnit_.capacity()) * sizeof(int32_t) +
           (unitEdges_.capacity() + groupEdges_.capacity()) * sizeof(Edge);
}

void ProvisionalCut::MeanOf(int32_t region, float luv[3]) const {
    const uint16_t* q = quantisedMeans_.data() + size_t(region) * 3;
    for (int c = 0; c < 3; ++c)
        luv[c] = float(q[c]) / kMeanScale - kMeanOffset;
}

ProvisionalCut::Marked ProvisionalCut::ScanMarks(std::span<const uint8_t> marks,
                                                 std::span<const int32_t> regionMap) const {
    // Bits per region beyond the label: its first background-marked pixel was seen; it is a
    // foreground prototype.
    constexpr uint8_t kLabelBits = 3, kSeenBackground = 4, kForegroundPrototype = 8;
    Marked marked;
    marked.labels.assign(size_t(regionCount_), 0);
    std::vector<float> foregroundMeans, backgroundMeans;  // L, u, v of each prototype
    auto nearest = [](const float luv[3], const std::vector<float>& means) {
        float best = kNoPrototype;
        for (size_t k = 0; k < means.size(); k += 3) {
            const float d = SquaredDistance(luv, means.data() + k);
            if (d < best) best = d;
        }
        return best;
    };
    // Each region's prototype test runs at its first pixel of each kind, as the engine's scan
    // decides it there: a later pixel of the same region finds the same or a smaller distance.
    auto visit = [&](size_t p) {
        const uint8_t mark = marks[p];
        if (mark != 1 && mark != 2) return;
        const int32_t region = regionMap[p];
        uint8_t& label = marked.labels[size_t(region)];
        float luv[3];
        if (mark == 1) {
            if ((label & kLabelBits) == 1) return;
            label = uint8_t((label & ~kLabelBits) | 1);
            MeanOf(region, luv);
            if (nearest(luv, foregroundMeans) > prototypeThreshold_) {
                marked.foreground.push_back(region);
                foregroundMeans.insert(foregroundMeans.end(), luv, luv + 3);
                label |= kForegroundPrototype;
            }
        } else {
            if (label & kSeenBackground) return;
            label |= kSeenBackground;
            if ((label & kLabelBits) == 0) label |= 2;
            if (label & kForegroundPrototype) return;
            MeanOf(region, luv);
            if (nearest(luv, backgroundMeans) > prototypeThreshold_) {
                marked.background.push_back(region);
                backgroundMeans.insert(backgroundMeans.end(), luv, luv + 3);
            }
        }
    };
    const size_t count = marks.size();
    size_t p = 0;
    for (; p + imaging::kByteBlock <= count; p += imaging::kByteBlock) {
        if (!imaging::BlockHasNonZero(marks.data() + p)) continue;
        for (size_t k = p; k < p + imaging::kByteBlock; ++k)
            visit(k);
    }
    for (; p < count; ++p)
        visit(p);
    for (uint8_t& label : marked.labels)
        label &= kLabelBits;
    return marked;
}

std::vector<uint8_t> ProvisionalCut::SolveGroups(const Marked& marked) const {
    const size_t units = size_t(unitCount_);
    // Per unit: the sums of its unmarked regions' costs, and how many of its regions are marked
    // each way.
    std::vector<double> foregroundCost(units, 0.0), backgroundCost(units, 0.0);
    std::vector<int32_t> foregroundMarked(units, 0), backgroundMarked(units, 0);

    // The prototypes' means as planes, so that the distance loop over them vectorises.
    auto planes = [&](const std::vector<int32_t>& prototypes) {
        std::vector<float> p(prototypes.size() * 3);
        const size_t n = prototypes.size();
        for (size_t k = 0; k < n; ++k) {
            float luv[3];
            MeanOf(prototypes[k], luv);
            p[k] = luv[0];
            p[n + k] = luv[1];
            p[2 * n + k] = luv[2];
        }
        return p;
    };
    const std::vector<float> fg = planes(marked.foreground), bg = planes(marked.background);
    auto nearest = [](const float luv[3], const std::vector<float>& p) {
        const size_t n = p.size() / 3;
        float best = kNoPrototype;
        for (size_t k = 0; k < n; ++k) {
            const float dL = p[k] - luv[0];
            const float du = p[n + k] - luv[1];
            const float dv = p[2 * n + k] - luv[2];
            const float d = dL * dL + du * du + dv * dv;
            best = d < best ? d : best;
        }
        return best;
    };
    for (int32_t r = 0; r < regionCount_; ++r) {
        const size_t u = size_t(unitOfRegion_[size_t(r)]);
        const uint8_t label = marked.labels[size_t(r)];
        if (label == 1) {
            ++foregroundMarked[u];
            continue;
        }
        if (label == 2) {
            ++backgroundMarked[u];
            continue;
        }
        float luv[3];
        MeanOf(r, luv);
        const float dF = nearest(luv, fg);
        const float dB = nearest(luv, bg);
        if (dF + dB < 1e-30f) continue;
        const float cost = float(double(dF) / (double(dF) + double(dB)));
        foregroundCost[u] += cost;
        backgroundCost[u] += 1.0f - cost;
    }

    // The graph's nodes: every group, then the units of the groups that hold a mark (opened).
    const size_t groups = size_t(groupCount_);
    const bool unitsAreGroups = unitCount_ == groupCount_;
    std::vector<uint8_t> opened(groups, 0);
    for (size_t u = 0; u < units && !unitsAreGroups; ++u) {
        if (foregroundMarked[u] + backgroundMarked[u] > 0) opened[size_t(groupOfUnit_[u])] = 1;
    }
    // Per unit: its node (its own when its group is opened, else its group's).
    std::vector<int32_t> nodeOfUnit(units);
    int32_t nodeCount = groupCount_;
    for (size_t u = 0; u < units; ++u) {
        const int32_t g = groupOfUnit_[u];
        nodeOfUnit[u] = opened[size_t(g)] && !unitsAreGroups ? nodeCount++ : g;
    }
    std::vector<double> nodeForeground(size_t(nodeCount), 0.0),
        nodeBackground(size_t(nodeCount), 0.0);
    std::vector<double> edgeSums(size_t(nodeCount), 0.0);
    std::vector<int32_t> nodeForegroundMarked(size_t(nodeCount), 0),
        nodeBackgroundMarked(size_t(nodeCount), 0);
    for (size_t u = 0; u < units; ++u) {
        const size_t n = size_t(nodeOfUnit[u]);
        nodeForeground[n] += foregroundCost[u];
        nodeBackground[n] += backgroundCost[u];
        nodeForegroundMarked[n] += foregroundMarked[u];
        nodeBackgroundMarked[n] += backgroundMarked[u];
    }

    mirrask::FlowGraph graph(
        nodeCount, [](const char*) { throw std::bad_alloc(); }, int32_t(groupEdges_.size()));
    for (int32_t n = 0; n < nodeCount; ++n)
        graph.AddNode();
    auto addEdge = [&](int32_t a, int32_t b, float weight) {
        graph.AddEdge(a, b, weight, weight);
        edgeSums[size_t(a)] += weight;
        edgeSums[size_t(b)] += weight;
    };
    for (const Edge& e : groupEdges_) {
        if (!opened[size_t(e.lower)] && !opened[size_t(e.higher)])
            addEdge(e.lower, e.higher, e.weight);
    }
    if (!unitsAreGroups) {
        // Every edge of an opened group's units, to its own units or to the groups around.
        for (const Edge& e : unitEdges_) {
            const int32_t a = groupOfUnit_[size_t(e.lower)], b = groupOfUnit_[size_t(e.higher)];
            if ((!opened[size_t(a)] && !opened[size_t(b)])) continue;
            addEdge(nodeOfUnit[size_t(e.lower)], nodeOfUnit[size_t(e.higher)], e.weight);
        }
    }
    for (int32_t n = 0; n < nodeCount; ++n) {
        // A marked region's hard cost, capped above all its node's edges can carry, as the
        // exact cut caps it.
        const double hard = 2.0 * edgeSums[size_t(n)] + 1.0;
        const double source = nodeForeground[size_t(n)] + hard * nodeBackgroundMarked[size_t(n)];
        const double sink = nodeBackground[size_t(n)] + hard * nodeForegroundMarked[size_t(n)];
        graph.AddTerminalWeights(n, float(source), float(sink));
    }
    graph.MaxFlow();

    std::vector<uint8_t> unitSide(units);
    for (size_t u = 0; u < units; ++u)
        unitSide[u] = graph.SegmentOf(nodeOfUnit[u]) == mirrask::FlowGraph::Segment::Sink ? 1 : 0;
    std::vector<uint8_t> regionSide(static_cast<size_t>(regionCount_));
    for (int32_t r = 0; r < regionCount_; ++r) {
        const uint8_t label = marked.labels[size_t(r)];
        regionSide[size_t(r)] = label == 1   ? 1
                                : label == 2 ? 0
                                             : unitSide[size_t(unitOfRegion_[size_t(r)])];
    }
    return regionSide;
}

void ProvisionalCut::SelectInto(std::span<const uint8_t> marks, std::span<const int32_t> regionMap,
                                std::vector<uint8_t>& selection) const {
    const Marked marked = ScanMarks(marks, regionMap);
    const std::vector<uint8_t> regionSide = SolveGroups(marked);
    const size_t count = marks.size();
    selection.resize(count);
    uint8_t* out = selection.data();
    const int32_t* map = regionMap.data();
    const uint8_t* side = regionSide.data();
    for (size_t p = 0; p < count; ++p)
        out[p] = side[map[p]];
    // Marked pixels keep their marks, a block at a time past the unmarked ones.
    size_t p = 0;
    auto override = [&](size_t k) {
        if (marks[k] == 1) out[k] = 1;
        if (marks[k] == 2) out[k] = 0;
    };
    for (; p + imaging::kByteBlock <= count; p += imaging::kByteBlock) {
        if (!imaging::BlockHasNonZero(marks.data() + p)) continue;
        for (size_t k = p; k < p + imaging::kByteBlock; ++k)
            override(k);
    }
    for (; p < count; ++p)
        override(p);
}

std::vector<uint8_t> ProvisionalCut::Select(std::span<const uint8_t> marks,
                                            std::span<const int32_t> regionMap) const {
    std::vector<uint8_t> selection;
    SelectInto(marks, regionMap, selection);
    return selection;
}

}  // namespace document
