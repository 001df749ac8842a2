// Speed and memory of the engine on photo-sized images: Watershed and each of its steps, Lazy and
// each of its stages, and the max-flow solver alone on the region graphs.
//
// Before an input is timed, the engine's results on it are compared with the straightforward
// reference path (reference_engine.h): region map, region table, neighbour lists, selection and
// outline pixels must be identical, and the solver must leave the same residuals as the
// first-written one (reference_flow_graph.h), or the program stops with exit status 2.
// --skip_reference_check leaves the comparison out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_inputs.h"
#include "engine_state.h"
#include "flooding.h"
#include "gradient.h"
#include "graph_cut.h"
#include "prototypes.h"
#include "reference_engine.h"
#include "reference_flow_graph.h"
#include "region_cut.h"
#include "region_tables.h"

namespace quillane::bench {
namespace {

// The thread's CPU time: the machines these run on are shared, and time spent waiting for a core
// says nothing about the engine.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    // A thread's CPU time only grows, so the clock is declared steady; these typedefs and now()
    // are what std::chrono asks of a clock.
    static constexpr bool is_steady = true;
    static time_point now() {
        // POSIX per-thread CPU time; the return value is not checked, so a failed call leaves t at
        // zero. Seconds are widened to 64 bits before scaling to nanoseconds.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec));
    }
};
using Clock = ThreadCpuClock;

// Generated inputs use width, height and seed; photos leave them at 0 and take their size from the
// file.
struct BenchInput {
    std::string name;
    std::string photoFile;  // empty: generated
    int32_t width = 0;
    int32_t height = 0;
    uint32_t seed = 0;
};

// Built once; RegisterAll walks it in this order, and the names key the single Workspace, so each
// must differ.
const std::vector<BenchInput>& Inputs() {
    static const std::vector<BenchInput> inputs = {
        {"gen_1MP", "", 1152, 864, 1},    {"mate_Garden_4MP", "mate_Garden.jpg", 0, 0, 0},
        {"gen_12MP", "", 4000, 3000, 12}, {"Dragonfly_13MP", "Dragonfly_by_Bolly.jpg", 0, 0, 0},
        {"gen_24MP", "", 6000, 4000, 24},
    };
    return inputs;
}

// Cleared by --skip_reference_check in main before any benchmark runs; read by Prepare.
bool checkAgainstReference = true;

// The one input in use: its pixels, marks and pre-segmentation. Inputs are prepared on first use
// and replaced by the next, so that only one image's data is held at a time.
struct Workspace {
    BenchImage image;
    std::vector<uint8_t> marks;
    // The buffer the timed Lazy calls write their outline pixels into, so the image's own pixels
    // stay as read for the checks and the other families.
    std::vector<uint8_t> pixelCopy;
    // One byte per pixel, written by the Lazy calls.
    std::vector<uint8_t> selection;
    // The pre-segmentation RunWatershed makes in Prepare; its cut graph is also kept here between
    // Lazy calls.
    mirrask::EngineState state;
    // Share of pixels with a non-zero mark, 0 .. 1.
    double markedShare = 0.0;
};

// The prepared input and its name; Prepare hands the held workspace back while the name matches, a
// null one included.
std::unique_ptr<Workspace> workspace;
std::string workspaceName;

// Exit status 2 ends the whole run, so no timing is reported for an engine whose results differ.
void Fail(const std::string& inputName, const std::string& what) {
    std::fprintf(stderr, "%s: the engine differs from the reference path: %s\n", inputName.c_str(),
                 what.c_str());
    std::exit(2);
}

// Comparing bit patterns rather than with == tells 0.0 from -0.0 and matches a NaN with itself, as
// a to-the-bit check needs.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The solver alone: the engine's FlowGraph and the first-written one must end with the same flow
// and the same residual, to the bit, on every arc and node of the input's cut graph.
void CheckSolverAgainstReference(const Workspace& w) {
    // The terms a Lazy call makes from the workspace's marks.
    const auto regionTerms =
        mirrask::ComputeRegionTerms(w.state, mirrask::ScanMarks(w.state, w.marks.data()));
    const auto neighbourTerms = mirrask::ComputeNeighbourTerms(w.state);
    const std::unique_ptr<mirrask::FlowGraph> graph =
        mirrask::BuildCutGraph(regionTerms, neighbourTerms);
    // One node per region term and one edge per neighbour term, weight the same both ways, added
    // in term order; the two graphs are then compared index by index.
    reference::FlowGraph expected(static_cast<int32_t>(regionTerms.size()));
    for (const mirrask::RegionTerm& term : regionTerms)
        expected.AddTerminalWeights(expected.AddNode(), term.foregroundCost, term.backgroundCost);
    for (const mirrask::NeighbourTerm& term : neighbourTerms)
        expected.AddEdge(term.lower, term.higher, term.weight, term.weight);
    // MaxFlow runs on both before any residual is read; each node is checked only for whether it
    // ends on the sink side.
    if (BitsOf(graph->MaxFlow()) != BitsOf(expected.MaxFlow())) Fail(w.image.name, "flow");
    for (int32_t node = 0; node < expected.NodeCount(); ++node) {
        if (BitsOf(graph->TerminalResidual(node)) != BitsOf(expected.TerminalResidual(node)) ||
            (graph->SegmentOf(node) == mirrask::FlowGraph::Segment::Sink) !=
                (expected.SegmentOf(node) == reference::FlowGraph::Segment::Sink)) {
            Fail(w.image.name, "solver node " + std::to_string(node));
        }
    }
    for (int32_t arc = 0; arc < expected.ArcCount(); ++arc) {
        if (BitsOf(graph->ArcResidual(arc)) != BitsOf(expected.ArcResidual(arc)))
            Fail(w.image.name, "solver arc " + std::to_string(arc));
    }
}

void CheckAgainstReference(Workspace& w) {
    const auto started = Clock::now();
    // The reference pre-segmentation is made anew from the image and compared with the state
    // Prepare just made; any non-empty description stops the run.
    const ReferenceSegmentation reference =
        ReferenceWatershed(w.image.pixels.data(), w.image.width, w.image.height);
    if (const std::string difference = CompareSegmentations(reference, w.state);
        !difference.empty()) {
        Fail(w.image.name, difference);
    }
    std::vector<uint8_t> referencePixels = w.image.pixels;
    // Both selections start filled with 7 and both pixel buffers as the image, so only what the
    // two paths write can differ.
    std::vector<uint8_t> referenceSelection(w.selection.size(), 7);
    ReferenceLazy(reference, w.marks.data(), referencePixels.data(), referenceSelection.data());

    std::vector<uint8_t> enginePixels = w.image.pixels;
    std::vector<uint8_t> engineSelection(w.selection.size(), 7);
    mirrask::RunLazy(w.state, w.marks.data(), enginePixels.data(), engineSelection.data());
    if (engineSelection != referenceSelection) Fail(w.image.name, "selection");
    if (enginePixels != referencePixels) Fail(w.image.name, "outline pixels");
    CheckSolverAgainstReference(w);
    // Selected pixels are the selection bytes equal to 1.
    const int64_t selected = std::count(engineSelection.begin(), engineSelection.end(), 1);
    std::fprintf(stderr,
                 "%s: %dx%d, %d regions, %lld pairs, %.2f %% marked, %lld pixels selected: "
                 "identical to the reference path (checked in %.1f s of CPU)\n",
                 w.image.name.c_str(), w.image.width, w.image.height, w.state.RegionCount,
                 static_cast<long long>(w.state.RegionNeighbours.PairCount()),
                 100.0 * w.markedShare, static_cast<long long>(selected),
                 std::chrono::duration<double>(Clock::now() - started).count());
}

// nullptr when the input cannot be had (a photo without its file or without Qt).
Workspace* Prepare(const BenchInput& benchInput) {
    // Same input as last time: reuse it. Otherwise the old workspace is freed before the next
    // image is made, so one image is held at a time, and the name is recorded first so an input
    // that cannot be had is not tried again by the next family.
    if (workspaceName == benchInput.name) return workspace.get();
    workspace.reset();
    workspaceName = benchInput.name;
    std::optional<BenchImage> image;
    if (benchInput.photoFile.empty()) {
        image = GeneratePhotoLike(benchInput.name, benchInput.width, benchInput.height,
                                  benchInput.seed);
    } else {
        image =
            LoadPhoto(benchInput.name, std::string(QUILLANE_PHOTOS) + "/" + benchInput.photoFile);
    }
    if (!image) return nullptr;

    workspace = std::make_unique<Workspace>();
    Workspace& w = *workspace;
    w.image = std::move(*image);
    // Marks and selection have one byte per pixel.
    w.marks = GenerateStrokeMarks(w.image.width, w.image.height);
    w.pixelCopy = w.image.pixels;
    w.selection.assign(w.marks.size(), 0);
    // For instance 9,953 marked bytes among 995,328 pixels give 0.01.
    w.markedShare =
        double(std::count_if(w.marks.begin(), w.marks.end(), [](uint8_t m) { return m != 0; })) /
        double(w.marks.size());
    // A non-zero status means RunWatershed refused the image, which stops the run like a
    // difference.
    if (mirrask::RunWatershed(w.state, w.image.pixels.data(), w.image.width, w.image.height) != 0) {
        Fail(w.image.name, "Watershed refused the image");
    }
    // Prepare is called before each family's timed loop, so this check, once per input, falls
    // outside the timing.
    if (checkAgainstReference) CheckAgainstReference(w);
    return workspace.get();
}

// Few iterations on big images: a 24 MP Watershed takes seconds on these machines.
int64_t IterationsFor(int64_t pixelCount, double pixelsPerRun) {
    // Rounded to nearest, at least 1. Watershed's 8e6 on gen_1MP's 995,328 pixels: 8.04 + 0.5
    // gives 8; on gen_24MP's 24e6 pixels, 0.33 + 0.5 gives 0, raised to 1. A budget of 1 always
    // gives 1.
    return std::max<int64_t>(1, int64_t(pixelsPerRun / double(pixelCount) + 0.5));
}

// Iteration counts are fixed at registration, before any photo is read, so the photos' counts are
// written here: a file name starting mate_Garden counts 2560 x 1600, any other photo 4224 x 3168.
int64_t PixelCountOf(const BenchInput& benchInput) {
    if (benchInput.photoFile.empty()) return int64_t{benchInput.width} * benchInput.height;
    if (benchInput.photoFile.starts_with("mate_Garden")) return 2560 * 1600;
    return 4224 * 3168;
}

void AddSizeCounters(benchmark::State& state, const Workspace& w) {
    // The pre-segmentation's sizes, reported beside the times.
    state.counters["regions"] = w.state.RegionCount;
    state.counters["pairs"] = double(w.state.RegionNeighbours.PairCount());
    state.counters["MP"] = double(w.image.PixelCount()) / 1e6;
}

// Runs body once per iteration, timing it by hand as well, and reports ns per pixel.
template <typename Body>
void TimePerPixel(benchmark::State& state, int64_t pixelCount, Body&& body) {
    // Timed with the thread's CPU clock alongside the library's own timing. For example 8
    // iterations on 995,328 pixels taking 0.8 s in all give 0.8e9 / 7,962,624, about 100.5 ns per
    // pixel.
    double seconds = 0.0;
    for (auto _ : state) {
        const auto started = Clock::now();
        body();
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
    }
    state.counters["ns_per_px"] = seconds * 1e9 / (double(state.iterations()) * double(pixelCount));
}

// ---- Watershed and its steps ----

void BM_Watershed(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    // A separate state, reused across iterations, so the workspace's pre-segmentation the other
    // families read is left as Prepare made it.
    mirrask::EngineState scratch;
    TimePerPixel(state, w->image.PixelCount(), [&] {
        mirrask::RunWatershed(scratch, w->image.pixels.data(), w->image.width, w->image.height);
        benchmark::DoNotOptimize(scratch.RegionCount);
    });
    AddSizeCounters(state, *w);
}

void BM_WatershedGradient(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    // The output buffer is allocated once, outside the timed loop.
    std::vector<uint8_t> gradient(size_t(w->image.PixelCount()));
    TimePerPixel(state, w->image.PixelCount(), [&] {
        mirrask::ComputeGradient(w->image.pixels.data(), w->image.width, w->image.height,
                                 gradient.data());
        benchmark::ClobberMemory();
    });
}

std::vector<uint8_t> GradientOf(const Workspace& w) {
    std::vector<uint8_t> gradient(size_t(w.image.PixelCount()));
    mirrask::ComputeGradient(w.image.pixels.data(), w.image.width, w.image.height, gradient.data());
    return gradient;
}

void BM_WatershedFlood(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    // The gradient is made once, untimed; only flooding it into regionMap is timed.
    const std::vector<uint8_t> gradient = GradientOf(*w);
    std::vector<int32_t> regionMap(size_t(w->image.PixelCount()));
    TimePerPixel(state, w->image.PixelCount(), [&] {
        benchmark::DoNotOptimize(
            mirrask::FloodRegions(gradient, w->image.width, w->image.height, regionMap));
    });
}

void BM_WatershedRegionStats(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    TimePerPixel(state, w->image.PixelCount(), [&] {
        // Recomputes the per-region table from the workspace's region map and the image's pixels.
        const auto table = mirrask::ComputeRegionStatsFromPixels(
            w->state.RegionMap, w->image.width, w->image.height, w->state.RegionCount,
            w->image.pixels.data());
        benchmark::DoNotOptimize(table.data());
    });
}

void BM_WatershedRegionGraph(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    TimePerPixel(state, w->image.PixelCount(), [&] {
        const mirrask::RegionGraph graph = mirrask::BuildRegionGraph(
            w->state.RegionMap, w->image.width, w->image.height, w->state.RegionCount);
        benchmark::DoNotOptimize(graph.PairCount());
    });
}

// The cut graph the Watershed export makes after the pre-segmentation, for the first Lazy.
void BM_WatershedCutGraph(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    for (auto _ : state) {
        // The kept cut graph is dropped untimed, so each timed PrepareRegionCut builds it from
        // nothing; the last one stays in the workspace.
        state.PauseTiming();
        w->state.cut.reset();
        state.ResumeTiming();
        mirrask::PrepareRegionCut(w->state);
    }
    AddSizeCounters(state, *w);
}

// Peak heap the call adds beyond what was held before it (the caller's buffers included there),
// and what the state keeps afterwards.
void BM_WatershedMemory(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    // Without heap counting the family is skipped.
    if (!AllocationCounterActive()) return state.SkipWithError("no allocation counter");
    const double pixels = double(w->image.PixelCount());
    double peak = 0.0, kept = 0.0, exportPeak = 0.0, cutGraph = 0.0;
    for (auto _ : state) {
        // A fresh state each iteration, allocated before the baseline is read, so the EngineState
        // object itself is not counted; the baseline does include the workspace and every other
        // live buffer.
        auto scratch = std::make_unique<mirrask::EngineState>();
        const int64_t before = LiveHeapBytes();
        // Resetting the peak at the baseline makes it reflect this iteration's calls only.
        ResetPeakHeapBytes();
        mirrask::RunWatershed(*scratch, w->image.pixels.data(), w->image.width, w->image.height);
        // Both relative to the baseline: peak is the highest heap reached during RunWatershed,
        // kept what it leaves allocated.
        peak = double(PeakHeapBytes() - before);
        kept = double(LiveHeapBytes() - before);
        // The export makes the cut graph next.
        mirrask::PrepareRegionCut(*scratch);
        // exportPeak covers both calls; cutGraph is what PrepareRegionCut adds to the live heap
        // beyond what Watershed kept.
        exportPeak = double(PeakHeapBytes() - before);
        cutGraph = double(LiveHeapBytes() - before) - kept;
        state.PauseTiming();
        // Freeing is untimed; the counters keep the last iteration's values.
        scratch.reset();
        state.ResumeTiming();
    }
    // The per-region tables' size from the workspace's counts: a RegionInfo per region, a
    // RegionNeighbour per pair, and RegionCount + 1 int32 values.
    const double regionBytes =
        double(w->state.RegionCount) * sizeof(mirrask::RegionInfo) +
        double(w->state.RegionNeighbours.PairCount()) * sizeof(mirrask::RegionNeighbour) +
        double(w->state.RegionCount + 1) * sizeof(int32_t);
    state.counters["peak_B_per_px"] = peak / pixels;
    state.counters["kept_B_per_px"] = kept / pixels;
    // What the state keeps per pixel once the per-region tables are taken out.
    state.counters["kept_px_part_B_per_px"] = (kept - regionBytes) / pixels;
    state.counters["region_tables_MB"] = regionBytes / 1e6;
    // The Watershed export: the pre-segmentation, then the cut graph it keeps for Lazy.
    state.counters["export_peak_B_per_px"] = exportPeak / pixels;
    state.counters["cut_graph_B_per_px"] = cutGraph / pixels;
}

// ---- Lazy and its stages ----

// The first Lazy on an image: its cut graph is made (untimed) as Watershed makes it, with no flow.
void BM_Lazy(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    // Each timed call starts from a freshly built cut graph with no flow, as Watershed leaves it;
    // the rebuild is untimed, and output goes to pixelCopy and selection, never to the image.
    for (auto _ : state) {
        state.PauseTiming();
        w->state.cut.reset();
        mirrask::PrepareRegionCut(w->state);
        state.ResumeTiming();
        mirrask::RunLazy(w->state, w->marks.data(), w->pixelCopy.data(), w->selection.data());
        benchmark::ClobberMemory();
    }
    AddSizeCounters(state, *w);
    state.counters["marked_pct"] = 100.0 * w->markedShare;
}

// Every Lazy call as the engine made it before it kept the cut graph: the edge weights and the
// graph made anew, the flow found from nothing.
void LazyAsFirstBuilt(const mirrask::EngineState& engine, const uint8_t* marks, uint8_t* pixels,
                      uint8_t* selection) {
    // The engine's stages with terms and graph made anew through SolveRegionCut; the state is only
    // read, so the kept cut graph is neither used nor changed.
    const mirrask::MarkedRegions marked = mirrask::ScanMarks(engine, marks);
    const std::vector<uint8_t> sides = mirrask::SolveRegionCut(
        mirrask::ComputeRegionTerms(engine, marked), mirrask::ComputeNeighbourTerms(engine));
    mirrask::WriteSelection(engine, sides, marks, pixels, selection);
}

// A user's session (bench_inputs.h), each call timed, the way the engine runs it now (after_*,
// starting from the cut graph Watershed makes) and the way it ran before (before_*, everything
// anew on every call), side by side; the two must give identical selections and pixels.
void BM_LazySequence(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const std::vector<MarkSequenceStep> steps =
        GenerateUserSequence(w->image.width, w->image.height);
    std::vector<double> after(steps.size()), before(steps.size());
    std::vector<uint8_t> pixels, selection, beforePixels, beforeSelection;
    // Each iteration runs paused, so the library's own timer sees almost nothing; the per-step
    // times come from the thread clock below.
    for (auto _ : state) {
        state.PauseTiming();
        // The cut graph is rebuilt once per iteration and the steps then run in order on it, each
        // after-call starting from what the step before left.
        w->state.cut.reset();
        mirrask::PrepareRegionCut(w->state);
        for (size_t k = 0; k < steps.size(); ++k) {
            // Both paths start from the image's pixels, but the selections are filled with
            // different bytes, 7 and 9, so a byte that both paths leave unwritten shows as a
            // difference.
            pixels = beforePixels = w->image.pixels;
            selection.assign(w->selection.size(), 7);
            beforeSelection.assign(w->selection.size(), 9);
            auto t = Clock::now();
            mirrask::RunLazy(w->state, steps[k].marks.data(), pixels.data(), selection.data());
            after[k] += std::chrono::duration<double>(Clock::now() - t).count();
            t = Clock::now();
            LazyAsFirstBuilt(w->state, steps[k].marks.data(), beforePixels.data(),
                             beforeSelection.data());
            before[k] += std::chrono::duration<double>(Clock::now() - t).count();
            // Any difference stops the run, naming the step.
            if (selection != beforeSelection || pixels != beforePixels)
                Fail(w->image.name, std::string("sequence step ") + steps[k].name);
        }
        state.ResumeTiming();
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        // Average milliseconds per iteration, e.g. after_first_ms beside before_first_ms.
        state.counters[std::string("after_") + steps[k].name + "_ms"] =
            after[k] * 1e3 / double(state.iterations());
        state.counters[std::string("before_") + steps[k].name + "_ms"] =
            before[k] * 1e3 / double(state.iterations());
    }
}

void BM_LazyScanMarks(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    size_t prototypes = 0;
    for (auto _ : state) {
        const mirrask::MarkedRegions marked = mirrask::ScanMarks(w->state, w->marks.data());
        // Foreground plus background entries, from the last iteration.
        prototypes = marked.foreground.size() + marked.background.size();
    }
    state.counters["prototypes"] = double(prototypes);
}

void BM_LazyRegionTerms(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    // Scanned once, untimed; only the region terms are timed.
    const mirrask::MarkedRegions marked = mirrask::ScanMarks(w->state, w->marks.data());
    for (auto _ : state) {
        const auto terms = mirrask::ComputeRegionTerms(w->state, marked);
        benchmark::DoNotOptimize(terms.data());
    }
}

void BM_LazyNeighbourTerms(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    for (auto _ : state) {
        const auto terms = mirrask::ComputeNeighbourTerms(w->state);
        benchmark::DoNotOptimize(terms.data());
    }
}

struct CutTerms {
    std::vector<mirrask::RegionTerm> regions;
    std::vector<mirrask::NeighbourTerm> neighbours;
};

// The cut terms for the workspace's marks, as a Lazy call makes them; built once per family,
// untimed.
CutTerms TermsOf(const Workspace& w) {
    return {mirrask::ComputeRegionTerms(w.state, mirrask::ScanMarks(w.state, w.marks.data())),
            mirrask::ComputeNeighbourTerms(w.state)};
}

void BM_LazyGraphBuild(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const CutTerms terms = TermsOf(*w);
    for (auto _ : state) {
        std::unique_ptr<mirrask::FlowGraph> graph =
            mirrask::BuildCutGraph(terms.regions, terms.neighbours);
        // Freeing is paused so only the building is timed.
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
}

// The solver alone on the region graph of the input.
void BM_LazySolve(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const CutTerms terms = TermsOf(*w);
    float flow = 0.0f;
    for (auto _ : state) {
        // Each solve needs a fresh graph, since MaxFlow changes its residuals; building and
        // freeing are untimed.
        state.PauseTiming();
        std::unique_ptr<mirrask::FlowGraph> graph =
            mirrask::BuildCutGraph(terms.regions, terms.neighbours);
        state.ResumeTiming();
        flow = graph->MaxFlow();
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(terms.regions.size());
    state.counters["edges"] = double(terms.neighbours.size());
    // The flow of the last solve; every solve uses the same terms.
    state.counters["flow"] = flow;
}

// The steps of the solve, counted by the first-written solver, which takes exactly the engine's
// steps (the reference check compares every residual). Path and origin steps each wait for the
// node loaded by the step before; chain_floor_ms is what those waits alone would cost if every one
// hit the first-level cache (4 cycles on these cores) at this machine's clock.
void BM_LazySolveSteps(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const CutTerms terms = TermsOf(*w);
    reference::FlowGraph::Steps steps;
    for (auto _ : state) {
        // Building the reference graph falls inside the timed loop; the counters report the step
        // counts of the last iteration.
        reference::FlowGraph graph(static_cast<int32_t>(terms.regions.size()));
        for (const mirrask::RegionTerm& term : terms.regions)
            graph.AddTerminalWeights(graph.AddNode(), term.foregroundCost, term.backgroundCost);
        for (const mirrask::NeighbourTerm& term : terms.neighbours)
            graph.AddEdge(term.lower, term.higher, term.weight, term.weight);
        graph.MaxFlow();
        steps = graph.StepsTaken();
    }
    state.counters["growths"] = double(steps.growths);
    state.counters["augmentations"] = double(steps.augmentations);
    state.counters["path_steps"] = double(steps.pathSteps);
    state.counters["orphans"] = double(steps.orphans);
    state.counters["origin_steps"] = double(steps.originSteps);
    state.counters["confirmation_steps"] = double(steps.confirmationSteps);
    state.counters["growth_arc_scans"] = double(steps.growthArcScans);
    state.counters["orphan_arc_scans"] = double(steps.orphanArcScans);
    constexpr double kFirstLevelLatencyCycles = 4.0;
    // For example 2,000,000 path and origin steps are 8e6 cycles, 2.67 ms at 3e9 cycles per
    // second.
    state.counters["chain_floor_ms"] = double(steps.pathSteps + steps.originSteps) *
                                       kFirstLevelLatencyCycles /
                                       benchmark::CPUInfo::Get().cycles_per_second * 1e3;
}

void BM_LazyReadBack(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const CutTerms terms = TermsOf(*w);
    // Built and solved once before the loop, so only reading the sides back is timed.
    const std::unique_ptr<mirrask::FlowGraph> graph =
        mirrask::BuildCutGraph(terms.regions, terms.neighbours);
    graph->MaxFlow();
    for (auto _ : state) {
        const std::vector<uint8_t> sides = mirrask::ReadRegionSides(*graph);
        benchmark::DoNotOptimize(sides.data());
    }
}

void BM_LazyWriteSelection(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const CutTerms terms = TermsOf(*w);
    // Solved once, untimed; only writing the selection and outline into selection and pixelCopy is
    // timed.
    const std::vector<uint8_t> sides = mirrask::SolveRegionCut(terms.regions, terms.neighbours);
    for (auto _ : state) {
        mirrask::WriteSelection(w->state, sides, w->marks.data(), w->pixelCopy.data(),
                                w->selection.data());
        benchmark::ClobberMemory();
    }
}

// All stages of one Lazy call timed one after the other in the same iteration, with the share of
// everything but the solve.
void BM_LazyBreakdown(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    const char* const names[] = {"scan_ms",  "region_terms_ms", "neighbour_terms_ms", "build_ms",
                                 "solve_ms", "read_back_ms",    "free_graph_ms",      "write_ms"};
    double seconds[8] = {};
    for (auto _ : state) {
        auto t = Clock::now();
        int stage = 0;
        // lap adds the time since the last lap to the current stage and moves to the next, so the
        // calls must follow the order of names, eight in all; stage starts at 0 every iteration.
        const auto lap = [&] {
            const auto now = Clock::now();
            seconds[stage++] += std::chrono::duration<double>(now - t).count();
            t = now;
        };
        const mirrask::MarkedRegions marked = mirrask::ScanMarks(w->state, w->marks.data());
        lap();
        const auto regionTerms = mirrask::ComputeRegionTerms(w->state, marked);
        lap();
        const auto neighbourTerms = mirrask::ComputeNeighbourTerms(w->state);
        lap();
        std::unique_ptr<mirrask::FlowGraph> graph =
            mirrask::BuildCutGraph(regionTerms, neighbourTerms);
        lap();
        graph->MaxFlow();
        lap();
        const std::vector<uint8_t> sides = mirrask::ReadRegionSides(*graph);
        lap();
        // Freeing the graph is a stage of its own, free_graph_ms.
        graph.reset();
        lap();
        mirrask::WriteSelection(w->state, sides, w->marks.data(), w->pixelCopy.data(),
                                w->selection.data());
        lap();
    }
    double total = 0.0;
    for (int k = 0; k < 8; ++k) {
        state.counters[names[k]] = seconds[k] * 1e3 / double(state.iterations());
        total += seconds[k];
    }
    // Share of the stage total outside solve_ms, seconds[4]: 100 ms in all with 60 ms solving
    // gives 40 %.
    state.counters["non_solve_pct"] = 100.0 * (total - seconds[4]) / total;
}

void BM_LazyMemory(benchmark::State& state, const BenchInput& benchInput) {
    Workspace* w = Prepare(benchInput);
    if (w == nullptr) return state.SkipWithError("input not available");
    if (!AllocationCounterActive()) return state.SkipWithError("no allocation counter");
    double peak = 0.0;
    for (auto _ : state) {
        // Runs on the workspace's state as earlier families left it, kept cut graph included; peak
        // is the highest heap above the live bytes before the call, from the last iteration.
        const int64_t before = LiveHeapBytes();
        ResetPeakHeapBytes();
        mirrask::RunLazy(w->state, w->marks.data(), w->pixelCopy.data(), w->selection.data());
        peak = double(PeakHeapBytes() - before);
    }
    state.counters["peak_B_per_px"] = peak / double(w->image.PixelCount());
    state.counters["peak_B_per_region"] = peak / double(w->state.RegionCount);
}

// The minimum over repetitions, reported as the min statistic; 0 when there are none.
double MinOf(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void RegisterAll() {
    // One benchmark function with its iteration budget and time unit, registered once per input.
    struct Family {
        const char* name;
        void (*function)(benchmark::State&, const BenchInput&);
        double pixelsPerRun;  // iterations = pixelsPerRun / pixel count, at least 1
        benchmark::TimeUnit unit;
    };
    const Family families[] = {
        {"Watershed", BM_Watershed, 8e6, benchmark::kMillisecond},
        {"Watershed.Gradient", BM_WatershedGradient, 30e6, benchmark::kMillisecond},
        {"Watershed.Flood", BM_WatershedFlood, 8e6, benchmark::kMillisecond},
        {"Watershed.RegionStats", BM_WatershedRegionStats, 20e6, benchmark::kMillisecond},
        {"Watershed.RegionGraph", BM_WatershedRegionGraph, 20e6, benchmark::kMillisecond},
        {"Watershed.CutGraph", BM_WatershedCutGraph, 20e6, benchmark::kMillisecond},
        {"Watershed.Memory", BM_WatershedMemory, 1, benchmark::kMillisecond},
        {"Lazy", BM_Lazy, 40e6, benchmark::kMillisecond},
        {"Lazy.Breakdown", BM_LazyBreakdown, 40e6, benchmark::kMillisecond},
        {"Lazy.Sequence", BM_LazySequence, 30e6, benchmark::kMillisecond},
        {"Lazy.ScanMarks", BM_LazyScanMarks, 80e6, benchmark::kMillisecond},
        {"Lazy.RegionTerms", BM_LazyRegionTerms, 80e6, benchmark::kMillisecond},
        {"Lazy.NeighbourTerms", BM_LazyNeighbourTerms, 80e6, benchmark::kMillisecond},
        {"Lazy.GraphBuild", BM_LazyGraphBuild, 40e6, benchmark::kMillisecond},
        {"Lazy.Solve", BM_LazySolve, 40e6, benchmark::kMillisecond},
        {"Lazy.SolveSteps", BM_LazySolveSteps, 1, benchmark::kMillisecond},
        {"Lazy.ReadBack", BM_LazyReadBack, 80e6, benchmark::kMillisecond},
        {"Lazy.WriteSelection", BM_LazyWriteSelection, 80e6, benchmark::kMillisecond},
        {"Lazy.Memory", BM_LazyMemory, 1, benchmark::kMillisecond},
    };
    // Grouped by input, so that each image is prepared and checked once.
    for (const BenchInput& benchInput : Inputs()) {
        for (const Family& family : families) {
            // Registered as family/input, e.g. Watershed/gen_1MP, with a fixed iteration count
            // instead of one the library picks.
            benchmark::RegisterBenchmark((std::string(family.name) + "/" + benchInput.name).c_str(),
                                         family.function, benchInput)
                ->Iterations(IterationsFor(PixelCountOf(benchInput), family.pixelsPerRun))
                ->Unit(family.unit)
                ->ComputeStatistics("min", MinOf);
        }
    }
}

}  // namespace
}  // namespace quillane::bench

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    // The bench's own flag is taken out before the library sees the arguments, since unknown flags
    // are rejected below; argv[0] stays in.
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--skip_reference_check") == 0) {
            quillane::bench::checkAgainstReference = false;
        } else {
            arguments.push_back(argv[k]);
        }
    }
    int count = static_cast<int>(arguments.size());
    // Initialize removes the library's flags and updates count; anything left besides the program
    // name is reported and ends the run with status 1.
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    // The reference-check flag is already set here and is read when each input is first prepared
    // during the run.
    quillane::bench::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
