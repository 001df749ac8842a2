// Fuzz target: random small graphs through FlowGraph, checked against a plain reference max-flow:
// equal flow, and the cut that SegmentOf describes has exactly that capacity.
//
// Input: node count - 1 (mod 16), then per node its source and sink capacities (mod 21), then
// edges of four bytes each: from, to, capacity and reverse capacity. Integer capacities keep
// every float sum exact. Past 64 edges, rounds of terminal changes follow: a count byte, then per
// change a node and its new source and sink capacities; after each round the graph is solved on
// from its previous flow and trees, and must give a minimum cut and the sides of a fresh solve.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "maxflow/flow_graph.h"
#include "reference_max_flow.h"

namespace {

// The cut that SegmentOf describes must have the capacity of a maximum flow.
void CheckCut(const mirrask::FlowGraph& solver, const mirrask::testing::TerminalGraph& graph) {
    auto onSink = [&](int32_t node) {
        return solver.SegmentOf(node) == mirrask::FlowGraph::Segment::Sink;
    };
    int64_t cut = 0;
    for (size_t i = 0; i < graph.sourceCapacities.size(); ++i)
        cut += onSink(int32_t(i)) ? graph.sourceCapacities[i] : graph.sinkCapacities[i];
    for (const auto& e : graph.edges) {
        if (!onSink(e.from) && onSink(e.to)) cut += e.capacity;
        if (onSink(e.from) && !onSink(e.to)) cut += e.reverseCapacity;
    }
    FUZZ_CHECK(cut == mirrask::testing::ReferenceMaxFlow(graph));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    mirrask::testing::TerminalGraph graph;
    const int32_t nodes = 1 + input.Byte() % 16;
    for (int32_t i = 0; i < nodes; ++i) {
        graph.sourceCapacities.push_back(input.Byte() % 21);
        graph.sinkCapacities.push_back(input.Byte() % 21);
    }
    while (input.Remaining() >= 4 && graph.edges.size() < 64) {
        const int32_t from = input.Byte() % nodes;
        const int32_t to = input.Byte() % nodes;
        const int32_t capacity = input.Byte() % 21;
        const int32_t reverse = input.Byte() % 21;
        if (from != to) graph.edges.push_back({from, to, capacity, reverse});
    }

    mirrask::FlowGraph solver(nodes);
    for (int32_t i = 0; i < nodes; ++i) {
        FUZZ_CHECK(solver.AddNode() == i);
        solver.AddTerminalWeights(i, float(graph.sourceCapacities[i]),
                                  float(graph.sinkCapacities[i]));
    }
    for (const auto& e : graph.edges)
        solver.AddEdge(e.from, e.to, float(e.capacity), float(e.reverseCapacity));
    const float flow = solver.MaxFlow();
    FUZZ_CHECK(flow == float(mirrask::testing::ReferenceMaxFlow(graph)));
    CheckCut(solver, graph);

    while (input.Remaining() >= 4) {
        const int32_t changes = 1 + input.Byte() % 8;
        std::vector<int32_t> changed;
        for (int32_t c = 0; c < changes && input.Remaining() >= 3; ++c) {
            const int32_t node = input.Byte() % nodes;
            const float before = float(graph.sourceCapacities[node] - graph.sinkCapacities[node]);
            graph.sourceCapacities[node] = input.Byte() % 21;
            graph.sinkCapacities[node] = input.Byte() % 21;
            const float after = float(graph.sourceCapacities[node] - graph.sinkCapacities[node]);
            if (after == before) continue;
            solver.MoveTerminalResidual(node, before, after);
            changed.push_back(node);
        }
        solver.MaxFlowAfterTerminalChanges(changed);
        CheckCut(solver, graph);
        mirrask::FlowGraph fresh(nodes);
        for (int32_t i = 0; i < nodes; ++i) {
            fresh.AddNode();
            fresh.AddTerminalWeights(i, float(graph.sourceCapacities[i]),
                                     float(graph.sinkCapacities[i]));
        }
        for (const auto& e : graph.edges)
            fresh.AddEdge(e.from, e.to, float(e.capacity), float(e.reverseCapacity));
        fresh.MaxFlow();
        for (int32_t i = 0; i < nodes; ++i)
            FUZZ_CHECK(fresh.SegmentOf(i) == solver.SegmentOf(i));
    }
    return 0;
}
