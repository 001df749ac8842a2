#include "coarse_start.h"

#include <algorithm>
#include <numeric>

#include "graph_cut.h"
#include "large_buffers.h"

namespace mirrask {

namespace {

// An edge's weight as its two residuals tell it (exact before any flow, close enough after for
// choosing groups).
float WeightOf(const FlowGraph& graph, int32_t edge) {
    return 0.5f * (graph.ArcResidual(2 * edge) + graph.ArcResidual(2 * edge + 1));
}

int32_t FindGroup(std::vector<int32_t>& parent, int32_t node) {
    while (parent[node] != node) {
        parent[node] = parent[parent[node]];
        node = parent[node];
    }
    return node;
}

// Looks at the stop request every 64 Ki steps of a pass, and raises Stopped once it is set.
class StopCheck {
  public:
    explicit StopCheck(const std::atomic<bool>* stop) : stop_(stop) {}
    void operator()(int64_t step) const {
        if (stop_ != nullptr && (step & 0xFFFF) == 0 && stop_->load(std::memory_order_relaxed))
            throw CoarseStart::Stopped{};
    }

  private:
    const std::atomic<bool>* stop_;
};

}  // namespace

std::vector<int32_t> CoarseStart::StrongestEdges(const FlowGraph& fine,
                                                 const std::atomic<bool>* stop) {
    const StopCheck checkStop(stop);
    const int32_t edgeCount = fine.ArcCount() / 2;
    // The first of equal ones; none when every edge weighs 0.
    std::vector<int32_t> strongestEdges = MakeLarge<int32_t>(size_t(fine.NodeCount()), -1);
    std::vector<float> strongest = MakeLarge<float>(size_t(fine.NodeCount()), 0.0f);
    for (int32_t edge = 0; edge < edgeCount; ++edge) {
        checkStop(edge);
        const float weight = WeightOf(fine, edge);
        for (const int32_t node : {fine.ArcHead(2 * edge + 1), fine.ArcHead(2 * edge)}) {
            if (weight <= strongest[node]) continue;
            strongest[node] = weight;
            strongestEdges[node] = edge;
        }
    }
    return strongestEdges;
}

CoarseStart::CoarseStart(const FlowGraph& fine, const std::atomic<bool>* stop)
    : CoarseStart(fine, StrongestEdges(fine, stop), stop) {}

CoarseStart::CoarseStart(const FlowGraph& fine, std::vector<int32_t> strongestEdges,
                         const std::atomic<bool>* stop)
    : towardsCentre_(std::move(strongestEdges)) {
    const StopCheck checkStop(stop);
    const int32_t nodeCount = fine.NodeCount();
    const int32_t edgeCount = fine.ArcCount() / 2;
    const auto tailOf = [&fine](int32_t edge) { return fine.ArcHead(2 * edge + 1); };
    const auto headOf = [&fine](int32_t edge) { return fine.ArcHead(2 * edge); };

    const auto across = [&](int32_t node, int32_t edge) {
        const int32_t tail = tailOf(edge);
        return tail == node ? headOf(edge) : tail;
    };
    // Two nodes that are each other's strongest neighbour: the lower one is the centre.
    for (int32_t node = 0; node < nodeCount; ++node) {
        checkStop(node);
        const int32_t edge = towardsCentre_[node];
        if (edge < 0) continue;
        const int32_t neighbour = across(node, edge);
        if (towardsCentre_[neighbour] == edge && node < neighbour) towardsCentre_[node] = -1;
    }

    // The groups: joined along those edges, numbered in the order of their first nodes.
    groupOf_ = MakeLarge<int32_t>(static_cast<size_t>(nodeCount));
    std::iota(groupOf_.begin(), groupOf_.end(), 0);
    for (int32_t node = 0; node < nodeCount; ++node) {
        checkStop(node);
        if (towardsCentre_[node] < 0) continue;
        const int32_t a = FindGroup(groupOf_, node);
        const int32_t b = FindGroup(groupOf_, across(node, towardsCentre_[node]));
        if (a != b) groupOf_[std::max(a, b)] = std::min(a, b);
    }
    int32_t groupCount = 0;
    {
        // A group's root is its lowest node, so numbering in node order follows first nodes.
        std::vector<int32_t> roots = MakeLarge<int32_t>(static_cast<size_t>(nodeCount));
        for (int32_t node = 0; node < nodeCount; ++node)
            roots[node] = FindGroup(groupOf_, node);
        // The root comes before the rest of its group and is numbered first.
        for (int32_t node = 0; node < nodeCount; ++node)
            groupOf_[node] = roots[node] == node ? groupCount++ : groupOf_[roots[node]];
    }

    // Leaves first: a node is routed once every node whose strongest edge leads to it has been.
    {
        std::vector<int32_t> waitingFor = MakeLarge<int32_t>(static_cast<size_t>(nodeCount), 0);
        for (int32_t node = 0; node < nodeCount; ++node)
            if (towardsCentre_[node] >= 0) ++waitingFor[across(node, towardsCentre_[node])];
        std::vector<int32_t> ready;
        ReserveLarge(ready, static_cast<size_t>(nodeCount));
        for (int32_t node = 0; node < nodeCount; ++node)
            if (waitingFor[node] == 0) ready.push_back(node);
        ReserveLarge(routingOrder_, static_cast<size_t>(nodeCount));
        for (size_t k = 0; k < ready.size(); ++k) {
            const int32_t node = ready[k];
            if (towardsCentre_[node] < 0) continue;
            routingOrder_.push_back(node);
            const int32_t next = across(node, towardsCentre_[node]);
            if (--waitingFor[next] == 0) ready.push_back(next);
        }
        // Nodes on a cycle of equally strong edges are never ready; they pass nothing on.
    }

    // The coarse edges: the fine edges between two groups, bucketed by the lower group and summed
    // per higher group.
    coarseEdgeOf_ = MakeLarge<int32_t>(static_cast<size_t>(edgeCount), -1);
    std::vector<int32_t> lowerEnds, higherEnds;
    {
        std::vector<int32_t> bucketStart =
            MakeLarge<int32_t>(static_cast<size_t>(groupCount) + 1, 0);
        for (int32_t edge = 0; edge < edgeCount; ++edge) {
            checkStop(edge);
            const int32_t a = groupOf_[tailOf(edge)], b = groupOf_[headOf(edge)];
            if (a != b) ++bucketStart[std::min(a, b) + 1];
        }
        std::partial_sum(bucketStart.begin(), bucketStart.end(), bucketStart.begin());
        const size_t crossing = static_cast<size_t>(bucketStart.back());
        std::vector<int32_t> bucketed = MakeLarge<int32_t>(crossing);
        std::vector<int32_t> fill = MakeLarge<int32_t>(static_cast<size_t>(groupCount));
        std::copy(bucketStart.begin(), bucketStart.end() - 1, fill.begin());
        for (int32_t edge = 0; edge < edgeCount; ++edge) {
            checkStop(edge);
            const int32_t a = groupOf_[tailOf(edge)], b = groupOf_[headOf(edge)];
            if (a != b) bucketed[fill[std::min(a, b)]++] = edge;
        }
        std::vector<int32_t> lastLower = MakeLarge<int32_t>(static_cast<size_t>(groupCount), -1);
        std::vector<int32_t> slot = MakeLarge<int32_t>(static_cast<size_t>(groupCount));
        ReserveLarge(lowerEnds, crossing);
        ReserveLarge(higherEnds, crossing);
        for (int32_t lower = 0; lower < groupCount; ++lower) {
            checkStop(lower);
            for (int32_t k = bucketStart[lower]; k < bucketStart[lower + 1]; ++k) {
                const int32_t edge = bucketed[k];
                const int32_t tailGroup = groupOf_[tailOf(edge)];
                const int32_t higher = tailGroup == lower ? groupOf_[headOf(edge)] : tailGroup;
                if (lastLower[higher] != lower) {
                    lastLower[higher] = lower;
                    slot[higher] = static_cast<int32_t>(lowerEnds.size());
                    lowerEnds.push_back(lower);
                    higherEnds.push_back(higher);
                }
                coarseEdgeOf_[edge] = 2 * slot[higher] + (tailGroup == lower ? 0 : 1);
            }
        }
    }
    // The capacities are set for each augmentation.
    coarse_ = std::make_unique<FlowGraph>(groupCount, &ThrowOutOfMemory,
                                          static_cast<int32_t>(lowerEnds.size()));
    for (int32_t group = 0; group < groupCount; ++group)
        coarse_->AddNode();
    for (size_t edge = 0; edge < lowerEnds.size(); ++edge) {
        checkStop(static_cast<int64_t>(edge));
        coarse_->AddEdge(lowerEnds[edge], higherEnds[edge], 0.0f, 0.0f);
    }
}

void CoarseStart::Augment(FlowGraph& fine) {
    const int32_t nodeCount = fine.NodeCount();
    const int32_t edgeCount = fine.ArcCount() / 2;
    const int32_t groupCount = coarse_->NodeCount();
    const size_t coarseEdgeCount = static_cast<size_t>(coarse_->ArcCount() / 2);
    // Per coarse edge, what its fine edges can still carry from the lower group to the higher
    // one ([2e]) and back ([2e + 1]).
    std::vector<double> capacities = MakeLarge<double>(2 * coarseEdgeCount, 0.0);
    std::vector<double> held = MakeLarge<double>(static_cast<size_t>(nodeCount));
    std::vector<double> groupResiduals = MakeLarge<double>(static_cast<size_t>(groupCount), 0.0);
    // Per fine edge, the flow added from tail to head.
    std::vector<float> added = MakeLarge<float>(static_cast<size_t>(edgeCount), 0.0f);

    for (int32_t node = 0; node < nodeCount; ++node) {
        held[node] = fine.TerminalResidual(node);
        groupResiduals[groupOf_[node]] += held[node];
    }
    for (int32_t edge = 0; edge < edgeCount; ++edge) {
        const int32_t code = coarseEdgeOf_[edge];
        if (code < 0) continue;
        const int32_t coarseEdge = code >> 1;
        const bool reversed = (code & 1) != 0;
        capacities[2 * coarseEdge + (reversed ? 1 : 0)] += fine.ArcResidual(2 * edge);
        capacities[2 * coarseEdge + (reversed ? 0 : 1)] += fine.ArcResidual(2 * edge + 1);
    }
    for (int32_t group = 0; group < groupCount; ++group)
        coarse_->SetTerminalResidual(group, float(groupResiduals[group]));
    for (size_t edge = 0; edge < coarseEdgeCount; ++edge) {
        coarse_->SetEdgeResiduals(int32_t(edge), float(capacities[2 * edge]),
                                  float(capacities[2 * edge + 1]));
    }
    coarse_->PushToNeighbours();
    coarse_->MaxFlow();

    // Each coarse edge's flow shared out over its fine edges in proportion to what each can
    // carry that way.
    for (int32_t edge = 0; edge < edgeCount; ++edge) {
        const int32_t code = coarseEdgeOf_[edge];
        if (code < 0) continue;
        const int32_t coarseEdge = code >> 1;
        const bool reversed = (code & 1) != 0;
        // Flow from the lower group to the higher one.
        const double coarseFlow = double(float(capacities[2 * coarseEdge])) -
                                  double(coarse_->ArcResidual(2 * coarseEdge));
        if (coarseFlow == 0) continue;
        const double forward = fine.ArcResidual(2 * edge);
        const double reverse = fine.ArcResidual(2 * edge + 1);
        const bool upwards = coarseFlow > 0;
        // The coarse solve's own rounding can leave a trace of flow on an arc without capacity.
        const double capacity = capacities[2 * coarseEdge + (upwards ? 0 : 1)];
        if (capacity <= 0) continue;
        // This edge's way from the lower group to the higher one is tail to head unless reversed.
        const bool tailToHead = upwards != reversed;
        const double share =
            (upwards ? coarseFlow : -coarseFlow) * ((tailToHead ? forward : reverse) / capacity);
        const double flow = std::clamp(tailToHead ? share : -share, -reverse, forward);
        added[edge] = float(flow);
        held[fine.ArcHead(2 * edge)] += added[edge];
        held[fine.ArcHead(2 * edge + 1)] -= added[edge];
    }

    // What a node holds or lacks goes on towards its group's centre, as far as the edge allows.
    for (const int32_t node : routingOrder_) {
        const int32_t edge = towardsCentre_[node];
        const bool nodeIsTail = fine.ArcHead(2 * edge + 1) == node;
        const int32_t next = fine.ArcHead(nodeIsTail ? 2 * edge : 2 * edge + 1);
        const double forward = fine.ArcResidual(2 * edge);
        const double reverse = fine.ArcResidual(2 * edge + 1);
        const double before = added[edge];
        // What the edge still lets through from the node to next, and back.
        const double outwards = nodeIsTail ? forward - before : reverse + before;
        const double inwards = nodeIsTail ? reverse + before : forward - before;
        double moved = 0;  // from the node to next
        if (held[node] > 0) {
            moved = std::min(held[node], outwards);
        } else if (held[node] < 0) {
            moved = -std::min(-held[node], inwards);
        }
        if (moved == 0) continue;
        added[edge] = float(std::clamp(before + (nodeIsTail ? moved : -moved), -reverse, forward));
        moved = (double(added[edge]) - before) * (nodeIsTail ? 1.0 : -1.0);
        held[node] -= moved;
        held[next] += moved;
    }

    for (int32_t edge = 0; edge < edgeCount; ++edge) {
        if (added[edge] == 0) continue;
        fine.SetEdgeResiduals(edge, float(double(fine.ArcResidual(2 * edge)) - added[edge]),
                              float(double(fine.ArcResidual(2 * edge + 1)) + added[edge]));
    }
    for (int32_t node = 0; node < nodeCount; ++node)
        fine.SetTerminalResidual(node, float(held[node]));
}

}  // namespace mirrask
