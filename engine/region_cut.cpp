#include "region_cut.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

namespace mirrask {

namespace {

bool SameMarks(const MarkedRegions& a, const MarkedRegions& b) {
    return a.foreground == b.foreground && a.background == b.background && a.labels == b.labels;
}

// Numbers the regions in the order their first pixels come in the picture, row by row: regions
// that are near in the picture are then near in the graph's storage, and the solver's searches,
// which spread from node to neighbour, find their nodes in the cache more often. Fills nodeOf,
// within the capacity it has.
void RasterNumbering(const EngineState& state, std::vector<int32_t>& nodeOf) {
    nodeOf.assign(static_cast<size_t>(state.RegionCount), -1);
    int32_t next = 0;
    for (int32_t p = 0; p < state.pixelCount; ++p) {
        int32_t& node = nodeOf[state.RegionMap[p]];
        if (node < 0) node = next++;
    }
    // Every region has a pixel; should one not, it still gets a node of its own.
    for (int32_t& node : nodeOf)
        if (node < 0) node = next++;
}
}  // namespace

RegionCut::RegionCut(StorageOnly, int32_t regionCount, int64_t edgeCount)
    : regionCount_(regionCount), coarseStartNodes_(kCoarseStartNodes) {
    graph_ = std::make_unique<FlowGraph>(
        regionCount, &ThrowOutOfMemory,
        edgeCount <= std::numeric_limits<int32_t>::max() / 2 ? static_cast<int32_t>(edgeCount) : 0);
    const size_t nodes = static_cast<size_t>(regionCount);
    nodeOfRegion_.reserve(nodes);
    regionOfNode_.reserve(nodes);
    hardCost_.reserve(nodes);
    edgeWeightSums_.reserve(nodes);
    terminalDifference_.reserve(nodes);
}

RegionCut::RegionCut(int32_t regionCount, const std::vector<NeighbourTerm>& neighbourTerms,
                     std::vector<int32_t> nodeOfRegion)
    : RegionCut(StorageOnly{}, regionCount, static_cast<int64_t>(neighbourTerms.size())) {
    AddNodes();
    if (nodeOfRegion.empty()) {
        nodeOfRegion.resize(static_cast<size_t>(regionCount));
        std::iota(nodeOfRegion.begin(), nodeOfRegion.end(), 0);
    }
    nodeOfRegion_ = std::move(nodeOfRegion);
    NumberNodes();
    for (const NeighbourTerm& term : neighbourTerms)
        AddEdge(term.lower, term.higher, term.weight);
    FinishEdges();
    ReleaseFillingScratch();
}

RegionCut::RegionCut(const EngineState& state)
    : RegionCut(StorageOnly{}, state.RegionCount, state.RegionNeighbours.PairCount()) {
    FillFrom(state);
    ReleaseFillingScratch();
    if (!Usable()) throw std::bad_alloc();
    PrepareCoarseStart();
}

RegionCut::~RegionCut() {
    StopPreparingCoarseStart();
    coarseStartMade_.Await();
}

void RegionCut::PrepareCoarseStart(ThreadSignal* weightsRead) noexcept {
    const auto announceWeightsRead = [weightsRead] {
        if (weightsRead != nullptr) weightsRead->Give();
    };
    if (!Usable() || coarseStart_ != nullptr || regionCount_ < coarseStartNodes_) {
        announceWeightsRead();
        return;
    }
    // Withdrawn before the weights are announced read, so that a cut solved from then on waits.
    coarseStartMade_.Withdraw();
    try {
        std::vector<int32_t> strongestEdges = CoarseStart::StrongestEdges(*graph_, &stopPreparing_);
        announceWeightsRead();
        coarseStart_ =
            std::make_unique<CoarseStart>(*graph_, std::move(strongestEdges), &stopPreparing_);
    } catch (...) {
        // Out of memory or stopped: made when a cut needs it.
    }
    announceWeightsRead();
    // The last thing done here: a waiting thread may destroy this cut once it is given.
    coarseStartMade_.Give();
}

void RegionCut::ReleaseFillingScratch() {
    edgeWeightSums_ = {};
}

std::unique_ptr<RegionCut> RegionCut::Reserve(const EngineState& state) {
    return std::make_unique<RegionCut>(StorageOnly{}, state.RegionCount,
                                       state.RegionNeighbours.PairCount());
}

void RegionCut::FillFrom(const EngineState& state) noexcept {
    try {
        AddNodes();
        RasterNumbering(state, nodeOfRegion_);
        NumberNodes();
        ForEachNeighbourTerm(state, [this](const NeighbourTerm& term) {
            AddEdge(term.lower, term.higher, term.weight);
        });
        FinishEdges();
    } catch (...) {
        // Only a graph whose edge count the storage could not be sized for grows while it is
        // filled; should that growth fail, the cut is unusable and is made again when needed.
        graph_.reset();
    }
}

void RegionCut::AddNodes() {
    for (int32_t k = 0; k < regionCount_; ++k)
        graph_->AddNode();
    edgeWeightSums_.assign(static_cast<size_t>(regionCount_), 0.0);
}

void RegionCut::NumberNodes() {
    regionOfNode_.resize(nodeOfRegion_.size());
    for (int32_t region = 0; region < regionCount_; ++region)
        regionOfNode_[nodeOfRegion_[region]] = region;
}

void RegionCut::AddEdge(int32_t lowerRegion, int32_t higherRegion, float weight) {
    const int32_t lower = nodeOfRegion_[lowerRegion];
    const int32_t higher = nodeOfRegion_[higherRegion];
    graph_->AddEdge(lower, higher, weight, weight);
    edgeWeightSums_[lower] += weight;
    edgeWeightSums_[higher] += weight;
}

void RegionCut::FinishEdges() {
    hardCost_.resize(static_cast<size_t>(regionCount_));
    for (int32_t k = 0; k < regionCount_; ++k) {
        const double cap = 2.0 * edgeWeightSums_[k] + 1.0;
        hardCost_[k] = cap < double(kHardCost) ? float(cap) : kHardCost;
    }
    terminalDifference_.assign(static_cast<size_t>(regionCount_), 0.0f);
}

std::vector<uint8_t> RegionCut::Solve(const std::vector<RegionTerm>& regionTerms) {
    if (!Usable()) throw std::bad_alloc();
    // What the graph would hold for each region had the weights been given to a fresh node.
    std::vector<float> differences(static_cast<size_t>(regionCount_));
    bool allEqual = true;
    // Unmarked regions leaning to the source and to the sink.
    int64_t leaning[2] = {0, 0};
    for (int32_t k = 0; k < regionCount_; ++k) {
        const RegionTerm& term = regionTerms[regionOfNode_[k]];
        const bool marked = term.foregroundCost == kHardCost || term.backgroundCost == kHardCost;
        const float sourceCapacity =
            term.foregroundCost == kHardCost ? hardCost_[k] : term.foregroundCost;
        const float sinkCapacity =
            term.backgroundCost == kHardCost ? hardCost_[k] : term.backgroundCost;
        differences[k] = sourceCapacity - sinkCapacity;
        allEqual = allEqual && differences[k] == differences[0];
        if (!marked && differences[k] != 0) ++leaning[differences[k] < 0 ? 1 : 0];
    }
    if (allEqual) {
        // Every cut costs the same: a fresh solve finds no path, and every node stays where its
        // residual puts it (the sink side only for a residual towards the sink). The graph and
        // its flow are left for the next cut.
        const uint8_t side = regionCount_ > 0 && differences[0] < 0 ? 1 : 0;
        return std::vector<uint8_t>(static_cast<size_t>(regionCount_), side);
    }
    try {
        std::vector<int32_t> changedNodes;
        for (int32_t k = 0; k < regionCount_; ++k) {
            if (differences[k] == terminalDifference_[k]) continue;
            changedNodes.push_back(k);
            graph_->MoveTerminalResidual(k, terminalDifference_[k], differences[k]);
        }
        // A cut that changes most costs on a large graph, with unmarked regions leaning both ways
        // in numbers, may stop for the coarse graph's flow once its search turns out long.
        const bool coarseMayPay =
            regionCount_ >= coarseStartNodes_ &&
            double(std::min(leaning[0], leaning[1])) >=
                kCoarseStartLeaningShare * double(leaning[0] + leaning[1]) &&
            (!solvedBefore_ || changedNodes.size() * 2 >= static_cast<size_t>(regionCount_));
        const int64_t paths =
            coarseMayPay
                ? std::max<int64_t>(1, int64_t(kCoarseStartPathsPerNode * double(regionCount_)))
                : std::numeric_limits<int64_t>::max();
        bool finished = false;
        if (solvedBefore_) {
            finished = graph_->MaxFlowAfterTerminalChangesWithin(changedNodes, paths);
        } else {
            // No flow yet: every node with a residual is a root, and most first augmenting paths
            // are single edges between roots of opposite sign.
            graph_->PushToNeighbours();
            finished = graph_->MaxFlowWithin(paths);
        }
        if (!finished) {
            coarseStartMade_.Await();
            if (coarseStart_ == nullptr) coarseStart_ = std::make_unique<CoarseStart>(*graph_);
            coarseStart_->Augment(*graph_);
            graph_->PushToNeighbours();
            graph_->MaxFlow();
        }
        terminalDifference_ = std::move(differences);
    } catch (...) {
        // Stopped part way (residuals moved, or between two augmentations): the flow is no longer
        // one to build on.
        StopPreparingCoarseStart();
        coarseStartMade_.Await();
        graph_.reset();
        throw;
    }
    solvedBefore_ = true;
    ++solves_;
    std::vector<uint8_t> sides(static_cast<size_t>(regionCount_));
    for (int32_t region = 0; region < regionCount_; ++region) {
        sides[region] =
            graph_->SegmentOf(nodeOfRegion_[region]) == FlowGraph::Segment::Sink ? 1 : 0;
    }
    return sides;
}

std::optional<std::vector<uint8_t>> RegionCut::Recall(const MarkedRegions& marked) {
    for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
        if (!SameMarks(it->marked, marked)) continue;
        // Most recently used first.
        std::rotate(remembered_.begin(), it, it + 1);
        ++rememberedAnswers_;
        return remembered_.front().sides;
    }
    return std::nullopt;
}

std::vector<uint8_t> RegionCut::Solve(const MarkedRegions& marked,
                                      const std::vector<RegionTerm>& regionTerms) {
    std::vector<uint8_t> sides = Solve(regionTerms);
    if (remembered_.size() == kRememberedCuts) remembered_.pop_back();
    remembered_.push_front({marked, sides});
    return sides;
}

}  // namespace mirrask
