// The coarse graph's flow added to a cut graph: it must stay within every edge's capacity and
// keep every node's balance, the solve that goes on from it must find exactly the sides of the
// frozen first-written solver, and it must carry the flow a long way.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coarse_start.h"
#include "maxflow/flow_graph.h"
#include "reference_flow_graph.h"
#include "region_cut.h"

namespace mirrask {
namespace {

namespace reference = quillane::bench::reference;

// A cut graph shaped like the engine's on a photo: a grid of regions whose edges mostly weigh
// tens to hundreds, with weak edges where the colour changes, unmarked costs of at most 1 either
// way and a few marked regions.
struct CutGraph {
    int32_t nodeCount = 0;
    std::vector<float> source, sink;
    struct Edge {
        int32_t from, to;
        float weight;
    };
    std::vector<Edge> edges;
};

CutGraph RandomCutGraph(std::mt19937& random, int32_t width, int32_t height) {
    CutGraph graph;
    graph.nodeCount = width * height;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto weight = [&] {
        return random() % 6 == 0 ? 0.5f + 5.0f * unit(random) : 20.0f + 300.0f * unit(random);
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t node = y * width + x;
            if (x + 1 < width) graph.edges.push_back({node, node + 1, weight()});
            if (y + 1 < height) graph.edges.push_back({node, node + width, weight()});
            // Now and then a diagonal, as region graphs have.
            if (x + 1 < width && y + 1 < height && random() % 4 == 0)
                graph.edges.push_back({node, node + width + 1, weight()});
        }
    }
    for (int32_t node = 0; node < graph.nodeCount; ++node) {
        const float foreground = unit(random);
        graph.source.push_back(foreground);
        graph.sink.push_back(1.0f - foreground);
    }
    for (int32_t mark = 0; mark < graph.nodeCount / 50 + 1; ++mark) {
        const int32_t node = int32_t(random() % uint32_t(graph.nodeCount));
        float& hard = random() % 2 == 0 ? graph.source[node] : graph.sink[node];
        hard = 5000.0f;
    }
    return graph;
}

void Fill(const CutGraph& graph, FlowGraph& flowGraph) {
    for (int32_t node = 0; node < graph.nodeCount; ++node)
        flowGraph.AddTerminalWeights(flowGraph.AddNode(), graph.source[node], graph.sink[node]);
    for (const CutGraph::Edge& edge : graph.edges)
        flowGraph.AddEdge(edge.from, edge.to, edge.weight, edge.weight);
}

std::vector<uint8_t> FrozenSides(const CutGraph& graph) {
    reference::FlowGraph flowGraph(graph.nodeCount);
    for (int32_t node = 0; node < graph.nodeCount; ++node)
        flowGraph.AddTerminalWeights(flowGraph.AddNode(), graph.source[node], graph.sink[node]);
    for (const CutGraph::Edge& edge : graph.edges)
        flowGraph.AddEdge(edge.from, edge.to, edge.weight, edge.weight);
    flowGraph.MaxFlow();
    std::vector<uint8_t> sides;
    for (int32_t node = 0; node < graph.nodeCount; ++node)
        sides.push_back(flowGraph.SegmentOf(node) == reference::FlowGraph::Segment::Sink);
    return sides;
}

TEST(CoarseStart, AddsAValidFlowFromWhichTheSolveFindsTheFrozenSolversSides) {
    std::mt19937 random(1215);
    for (int32_t round = 0; round < 300 && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("graph " + std::to_string(round));
        const int32_t width = int32_t(2 + random() % (round % 10 == 0 ? 80 : 20));
        const int32_t height = int32_t(1 + random() % (round % 10 == 0 ? 60 : 12));
        const CutGraph graph = RandomCutGraph(random, width, height);
        FlowGraph flowGraph(graph.nodeCount);
        Fill(graph, flowGraph);
        // Half of them after part of a search, as when a long search gives way.
        if (round % 2 == 1) flowGraph.MaxFlowWithin(int64_t(1 + random() % 20));

        const int32_t edgeCount = flowGraph.ArcCount() / 2;
        std::vector<double> pairSums;
        for (int32_t edge = 0; edge < edgeCount; ++edge) {
            pairSums.push_back(double(flowGraph.ArcResidual(2 * edge)) +
                               flowGraph.ArcResidual(2 * edge + 1));
        }
        double heldBefore = 0, heldScale = 1;
        for (int32_t node = 0; node < graph.nodeCount; ++node) {
            heldBefore += flowGraph.TerminalResidual(node);
            heldScale += std::fabs(flowGraph.TerminalResidual(node));
        }

        CoarseStart coarse(flowGraph);
        coarse.Augment(flowGraph);

        for (int32_t edge = 0; edge < edgeCount; ++edge) {
            const float forward = flowGraph.ArcResidual(2 * edge);
            const float reverse = flowGraph.ArcResidual(2 * edge + 1);
            ASSERT_GE(forward, 0.0f) << "edge " << edge;
            ASSERT_GE(reverse, 0.0f) << "edge " << edge;
            // The edge's capacity is what it was, up to rounding.
            ASSERT_NEAR(double(forward) + reverse, pairSums[edge], 1e-6 * pairSums[edge])
                << "edge " << edge;
        }
        // Flow only moves between nodes: what they hold or lack adds up as before.
        double heldAfter = 0;
        for (int32_t node = 0; node < graph.nodeCount; ++node)
            heldAfter += flowGraph.TerminalResidual(node);
        ASSERT_NEAR(heldAfter, heldBefore, 1e-6 * heldScale);

        flowGraph.MaxFlow();
        std::vector<uint8_t> sides;
        for (int32_t node = 0; node < graph.nodeCount; ++node)
            sides.push_back(flowGraph.SegmentOf(node) == FlowGraph::Segment::Sink);
        ASSERT_EQ(sides, FrozenSides(graph));
    }
}

// A strip whose left half leans to the source and right half to the sink, joined by strong edges:
// every unit of flow has to cross the middle. Solved from nothing, each unit is one augmenting
// path; from the coarse graph's flow, most of it has already crossed.
TEST(CoarseStart, CarriesMostOfTheFlowAcrossALongStrip) {
    CutGraph strip;
    const int32_t width = 1000, height = 3;
    strip.nodeCount = width * height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t node = y * width + x;
            strip.source.push_back(x < width / 2 ? 1.0f : 0.0f);
            strip.sink.push_back(x < width / 2 ? 0.0f : 1.0f);
            if (x + 1 < width) strip.edges.push_back({node, node + 1, 150.0f + float(x % 7)});
            if (y + 1 < height) strip.edges.push_back({node, node + width, 100.0f + float(x % 5)});
        }
    }
    FlowGraph fresh(strip.nodeCount);
    Fill(strip, fresh);
    fresh.MaxFlow();

    FlowGraph started(strip.nodeCount);
    Fill(strip, started);
    CoarseStart coarse(started);
    EXPECT_LT(coarse.GroupCount(), strip.nodeCount / 2);
    coarse.Augment(started);
    started.MaxFlow();

    for (int32_t node = 0; node < strip.nodeCount; ++node)
        ASSERT_EQ(started.SegmentOf(node), fresh.SegmentOf(node)) << "node " << node;
    EXPECT_LT(started.Augmentations() * 8, fresh.Augmentations())
        << "from nothing: " << fresh.Augmentations() << " paths";
}

// Making the coarse graph stops when asked from another thread, and a cut whose coarse graph was
// stopped solves exactly as before: it makes the coarse graph when a cut needs it.
TEST(CoarseStart, StopsWhenAskedAndTheCutSolvesWithoutIt) {
    std::mt19937 random(77);
    const CutGraph graph = RandomCutGraph(random, 400, 300);
    FlowGraph flowGraph(graph.nodeCount);
    Fill(graph, flowGraph);
    std::atomic<bool> stop{true};
    EXPECT_THROW(CoarseStart(flowGraph, &stop), CoarseStart::Stopped);
    stop = false;
    EXPECT_GT(CoarseStart(flowGraph, &stop).GroupCount(), 0);

    // The same graph as a region cut; marked regions take the hard cost.
    std::vector<NeighbourTerm> neighbourTerms;
    for (const CutGraph::Edge& edge : graph.edges)
        neighbourTerms.push_back({edge.from, edge.to, edge.weight});
    std::vector<RegionTerm> terms(static_cast<size_t>(graph.nodeCount));
    for (int32_t node = 0; node < graph.nodeCount; ++node) {
        terms[node].foregroundCost = graph.source[node] > 1.0f ? kHardCost : graph.source[node];
        terms[node].backgroundCost = graph.sink[node] > 1.0f ? kHardCost : graph.sink[node];
    }
    const std::vector<uint8_t> frozen = FrozenSides(graph);
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped before it starts" : "stopped while it runs");
        RegionCut cut(graph.nodeCount, neighbourTerms);
        cut.SetCoarseStartNodes(2);
        if (stopFirst) {
            cut.StopPreparingCoarseStart();
            cut.PrepareCoarseStart();
            EXPECT_FALSE(cut.HasCoarseStart());
        } else {
            std::thread preparing([&cut] { cut.PrepareCoarseStart(); });
            cut.StopPreparingCoarseStart();
            preparing.join();
        }
        ASSERT_TRUE(cut.Usable());
        EXPECT_EQ(cut.Solve(terms), frozen);
    }
}

}  // namespace
}  // namespace mirrask
