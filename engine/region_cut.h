// The region cut of one image, kept from one Lazy call to the next.
//
// The edges of the cut graph depend only on the image; the marks change only the terminal weights.
// So the graph is built once per image, and each cut starts from the flow and the search trees of
// the previous one: the terminal residuals are moved by the change of the terminal weights, which
// keeps the flow valid, the trees are mended where the change reaches, and the solver then only
// has to find the augmenting paths the change opened. The sides are read
// from the final residual graph (the regions that can still reach the sink), which depends on the
// minimum cuts alone, not on the flow that reached them.
//
// For that to hold in float arithmetic, a mark's hard cost is capped just above everything its
// region's edges could ever carry (twice the sum of its edge weights, plus 1): such a terminal arc
// can never be saturated, exactly as with the full hard cost, and the set of minimum cuts stays
// the same, while the residuals stay small enough that removing a mark later moves them without
// losing the digits that decide the cut.
//
// A cut whose marks carry nothing (no marked region, every cost equal) is answered without the
// graph: every cut then costs the same, and the answer is the one a fresh solve settles that tie
// with (the background side, unless every residual points to the sink), which a flow carried over
// from earlier cuts could round the other way.
//
// When a cut that changes most regions' costs on a large graph (the first cut of an image, new
// prototypes) turns out to need many augmenting paths, the search stops and a graph of about a
// quarter of the nodes carries the rest of the flow most of the way (coarse_start.h); the search
// then finishes from there. On photos the flow of such cuts has to travel far. Cuts whose flow
// stays near where it starts finish first and cost nothing more.
//
// A few recent cuts are remembered by their marked regions and prototypes, so that going back to
// marks seen a moment ago (an undo) costs no solve at all.
#ifndef MIRRASK_REGION_CUT_H
#define MIRRASK_REGION_CUT_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "coarse_start.h"
#include "graph_cut.h"
#include "maxflow/flow_graph.h"
#include "prototypes.h"
#include "thread_signal.h"

namespace mirrask {

class RegionCut {
  public:
    // Builds the graph of regionCount nodes and the given edges (each with its weight both ways,
    // in the order given); region r is node nodeOfRegion[r] (a permutation; empty: node r).
    // Exhausted memory raises std::bad_alloc.
    RegionCut(int32_t regionCount, const std::vector<NeighbourTerm>& neighbourTerms,
              std::vector<int32_t> nodeOfRegion = {});
    // The same for the state's regions and neighbour terms, without holding the terms: the weights
    // go straight into the graph, and the regions are numbered in the order their first pixels
    // come in the picture. Reserve, then FillFrom, then PrepareCoarseStart, as Watershed's
    // filling thread does.
    explicit RegionCut(const EngineState& state);

    // The state's cut graph in two steps: Reserve obtains every block of storage the graph and
    // its per-node arrays will need (exhausted memory raises std::bad_alloc), and FillFrom then
    // puts in the nodes, the numbering, the edges and the hard costs without allocating, so that
    // it can run on another thread with nothing left to fail. The state must not change between
    // the two, and the cut must not be used before FillFrom has returned.
    static std::unique_ptr<RegionCut> Reserve(const EngineState& state);
    void FillFrom(const EngineState& state) noexcept;
    // Frees what only FillFrom needed. Called by the thread that waited for the filling, so that
    // the filling thread frees nothing either: blocks freed there, at times that depend on the
    // scheduler, would change how the caller's later requests split the heap.
    void ReleaseFillingScratch();

    // The sides of the minimum cut for these region terms: per region 1 for foreground (sink
    // side), 0 for background. The same answer as a fresh solve of the terms. Exhausted memory
    // raises std::bad_alloc and leaves the object unusable (Usable() false).
    std::vector<uint8_t> Solve(const std::vector<RegionTerm>& regionTerms);

    // The answer of one of the last few cuts whose marks had the same labels and prototypes, if
    // any: the region terms need not even be computed then.
    std::optional<std::vector<uint8_t>> Recall(const MarkedRegions& marked);
    // Solve, remembering the answer under these marks.
    std::vector<uint8_t> Solve(const MarkedRegions& marked,
                               const std::vector<RegionTerm>& regionTerms);

    bool Usable() const { return graph_ != nullptr; }

    // Graphs of at least this many nodes may take flow from the coarse graph (kCoarseStartNodes
    // unless changed; for tests).
    void SetCoarseStartNodes(int32_t nodes) { coarseStartNodes_ = nodes; }
    // Makes the coarse graph now, for a graph large enough to use it, so that the first long cut
    // need not wait for it; made before any cut, while the residuals are the weights. Nothing
    // depends on it: without memory for it, nothing is made, and the first cut that needs the
    // coarse graph makes it then.
    //
    // On another thread: once the weights have been read (or nothing is to be made), weightsRead
    // is given; from then on the cut may be solved meanwhile. A cut that needs the coarse graph,
    // a failed solve and the destructor wait for the making to end.
    void PrepareCoarseStart(ThreadSignal* weightsRead = nullptr) noexcept;
    // Asks a PrepareCoarseStart running on another thread to end soon without a coarse graph
    // (for a cut about to be thrown away); may be called from any thread.
    void StopPreparingCoarseStart() noexcept {
        stopPreparing_.store(true, std::memory_order_relaxed);
    }
    // Whether a PrepareCoarseStart is still making the coarse graph.
    bool PreparingCoarseStart() const noexcept { return !coarseStartMade_.Given(); }
    // After waiting for a PrepareCoarseStart on another thread.
    bool HasCoarseStart() const {
        coarseStartMade_.Await();
        return coarseStart_ != nullptr;
    }

    // How many cuts have been answered from memory and how many solved (for tests and benchmarks).
    int64_t RememberedAnswers() const { return rememberedAnswers_; }
    int64_t Solves() const { return solves_; }

  private:
    struct StorageOnly {};

  public:
    // Obtains the graph's storage and reserves the per-node arrays; nothing is filled in (only
    // this class can name the first argument).
    RegionCut(StorageOnly, int32_t regionCount, int64_t edgeCount);
    ~RegionCut();
    RegionCut(const RegionCut&) = delete;
    RegionCut& operator=(const RegionCut&) = delete;

  private:
    void AddNodes();
    // Fills regionOfNode_ from nodeOfRegion_.
    void NumberNodes();
    void AddEdge(int32_t lowerRegion, int32_t higherRegion, float weight);
    // Fixes the hard costs once every edge is in.
    void FinishEdges();

    struct RememberedCut {
        MarkedRegions marked;
        std::vector<uint8_t> sides;
    };

    int32_t regionCount_ = 0;
    std::unique_ptr<FlowGraph> graph_;
    // Region r is node nodeOfRegion_[r]; node k is region regionOfNode_[k].
    std::vector<int32_t> nodeOfRegion_, regionOfNode_;
    // Per node: the hard cost a mark gets.
    std::vector<float> hardCost_;
    // Per node, while the edges go in: the sum of its edge weights (until ReleaseFillingScratch).
    std::vector<double> edgeWeightSums_;
    // Per node: source minus sink capacity the graph's flow was found for.
    std::vector<float> terminalDifference_;
    std::deque<RememberedCut> remembered_;
    int32_t coarseStartNodes_;
    // Made by PrepareCoarseStart, or else by the first cut that needs it.
    std::unique_ptr<CoarseStart> coarseStart_;
    std::atomic<bool> stopPreparing_{false};
    // Withdrawn while PrepareCoarseStart is making coarseStart_ (which only it touches then).
    ThreadSignal coarseStartMade_{true};
    // Whether the graph holds the flow of an earlier cut (and the search trees it ended with).
    bool solvedBefore_ = false;
    int64_t rememberedAnswers_ = 0;
    int64_t solves_ = 0;
};

// The number of recent cuts a RegionCut remembers.
inline constexpr size_t kRememberedCuts = 8;
// Below this many nodes a cut from nothing is quick enough that a coarse start does not pay.
inline constexpr int32_t kCoarseStartNodes = 100000;
// A search stops for the coarse graph's flow after this many augmenting paths per node: easy
// cuts need well under 0.1, those on photos where flow travels far 0.6 to 1.
inline constexpr double kCoarseStartPathsPerNode = 0.05;
// ... but only when at least this share of the unmarked regions that lean either way lean the way
// fewer do: when nearly all lean one way, the flow stays near the marks.
inline constexpr double kCoarseStartLeaningShare = 0.25;

}  // namespace mirrask

#endif  // MIRRASK_REGION_CUT_H
