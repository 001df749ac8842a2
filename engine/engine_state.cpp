#include "engine_state.h"

#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "flooding.h"
#include "gradient.h"
#include "graph_cut.h"
#include "large_buffers.h"
#include "prototypes.h"
#include "region_cut.h"
#include "region_tables.h"

namespace mirrask {

void RegionGraph::Assign(std::vector<int32_t> offsets, std::vector<RegionNeighbour> entries) {
    offsets_ = std::move(offsets);
    entries_ = std::move(entries);
}

void RegionGraph::Clear() {
    offsets_.clear();
    entries_.clear();
}

EngineState::EngineState() = default;

EngineState::~EngineState() {
    AbandonRegionCut(*this);
}

EngineState::EngineState(EngineState&& other) noexcept {
    *this = std::move(other);
}

EngineState& EngineState::operator=(EngineState&& other) noexcept {
    if (this == &other) return *this;
    // The filling thread reads the region data it was started on: nothing moves under it.
    AbandonRegionCut(*this);
    FinishRegionCut(other);
    pixels = other.pixels;
    width = other.width;
    height = other.height;
    pixelCount = other.pixelCount;
    RegionMap = std::move(other.RegionMap);
    RegionCount = other.RegionCount;
    RegionTable = std::move(other.RegionTable);
    RegionNeighbours = std::move(other.RegionNeighbours);
    cut = std::move(other.cut);
    return *this;
}

EngineState& GlobalEngineState() {
    static EngineState state;
    return state;
}

void ResetEngineState(EngineState& state) {
    AbandonRegionCut(state);
    state.pixels = nullptr;
    state.RegionMap.clear();
    state.RegionTable.clear();
    state.RegionNeighbours.Clear();
    state.cut.reset();
    state.width = 0;
    state.height = 0;
    state.pixelCount = 0;
}

int32_t RunWatershed(EngineState& state, const uint8_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width < 1 || height < 1) return -1;
    const int64_t pixelCount = int64_t{width} * height;
    if (pixelCount > std::numeric_limits<int32_t>::max()) return -1;

    ResetEngineState(state);
    state.width = width;
    state.pixels = const_cast<uint8_t*>(pixels);
    state.height = height;
    state.pixelCount = static_cast<int32_t>(pixelCount);
    const size_t count = static_cast<size_t>(pixelCount);
    ReserveLarge(state.RegionMap, count);
    state.RegionMap.resize(count);

    // Left uninitialised: the gradient step writes every level.
    const auto gradient = std::make_unique_for_overwrite<uint8_t[]>(count);
    AdviseHugePages(gradient.get(), count);
    ComputeGradient(pixels, width, height, gradient.get());

    // The statistics and the adjacency take every row as soon as the flooding has finished it,
    // while it is still in the cache. The colours are converted on the fly, in raster order,
    // instead of being kept per pixel: the float sums see the same values in the same order.
    std::optional<RegionStatsBuilder> stats;
    std::optional<RegionGraphBuilder> graph;
    const size_t w = static_cast<size_t>(width);
    const int32_t* const regions = state.RegionMap.data();
    state.RegionCount = FloodRegions({gradient.get(), count}, width, height, state.RegionMap,
                                     [&](int32_t y, int32_t regionCount) {
                                         if (y == 0) {
                                             stats.emplace(regionCount, pixels, width);
                                             graph.emplace(width, height, regionCount);
                                         }
                                         stats->AddRow(regions + y * w, y);
                                         // Row y - 1's pairs reach into row y.
                                         if (y >= 2)
                                             graph->AddRow(regions + (y - 1) * w, regions + y * w);
                                     });
    state.RegionTable = stats->Finish();
    state.RegionNeighbours = graph->Finish();
    return 0;
}

void PrepareRegionCut(EngineState& state) {
    AwaitRegionCutFilled(state);
    if (state.cut != nullptr && state.cut->Usable()) return;
    FinishRegionCut(state);
    state.cut.reset();
    state.cut = std::make_unique<RegionCut>(state);
}

bool CutFillingThread::Start(RegionCut& cut, const EngineState& state) {
    cut_ = &cut;
    state_ = &state;
    filled_.Withdraw();
    running_ = pthread_create(&thread_, nullptr, &CutFillingThread::Run, this) == 0;
    return running_;
}

void CutFillingThread::Join() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    running_ = false;
}

void CutFillingThread::AwaitFilled() const {
    if (running_) filled_.Await();
}

void* CutFillingThread::Run(void* self) {
    auto* job = static_cast<CutFillingThread*>(self);
    job->cut_->FillFrom(*job->state_);
    job->cut_->PrepareCoarseStart(&job->filled_);
    return nullptr;
}

void StartRegionCut(EngineState& state) {
    AbandonRegionCut(state);
    state.cut.reset();
    std::unique_ptr<RegionCut> cut = RegionCut::Reserve(state);
    if (!state.cutFiller.Start(*cut, state)) {
        // No thread to be had: the caller waits for the graph instead.
        cut->FillFrom(state);
        cut->ReleaseFillingScratch();
        cut->PrepareCoarseStart();
    }
    state.cut = std::move(cut);
}

void FinishRegionCut(EngineState& state) {
    if (!state.cutFiller.Running()) return;
    state.cutFiller.Join();
    state.cut->ReleaseFillingScratch();
}

void AwaitRegionCutFilled(EngineState& state) {
    if (!state.cutFiller.Running()) return;
    state.cutFiller.AwaitFilled();
    // Joined at once unless a coarse graph is still being made.
    if (state.cut->PreparingCoarseStart()) {
        state.cut->ReleaseFillingScratch();
    } else {
        FinishRegionCut(state);
    }
}

void AbandonRegionCut(EngineState& state) {
    if (!state.cutFiller.Running()) return;
    state.cut->StopPreparingCoarseStart();
    FinishRegionCut(state);
}

void RunLazy(EngineState& state, const uint8_t* marks, uint8_t* pixels, uint8_t* selection) {
    if (marks == nullptr || pixels == nullptr || selection == nullptr) return;
    state.pixels = pixels;
    if (state.pixelCount == 0) return;
    const MarkedRegions marked = ScanMarks(state, marks);
    // A remembered cut needs no data terms. Otherwise they are worked out while a graph started by
    // Watershed may still be being filled (nothing is remembered for such a graph yet).
    std::optional<std::vector<uint8_t>> foreground;
    if (state.cutFiller.Filled() && state.cut != nullptr && state.cut->Usable())
        foreground = state.cut->Recall(marked);
    if (!foreground) {
        const std::vector<RegionTerm> regionTerms = ComputeRegionTerms(state, marked);
        PrepareRegionCut(state);
        foreground = state.cut->Solve(marked, regionTerms);
    }
    WriteSelection(state, *foreground, marks, pixels, selection);
}

}  // namespace mirrask
