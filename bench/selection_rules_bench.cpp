// What the cut-out document adds to a cut: splitting the regions that hold both kinds of marks by
// their pixels, and keeping only the parts a foreground mark reaches (document/selection_rules.h),
// against the cut itself, on a 13-megapixel photo (or a generated picture of that size).
//
// Every cut is a corrective one: the jobs cycle through twelve sets of marks, each the user's
// strokes (GenerateStrokeMarks) with one short stroke of its own added, so that the engine solves
// each (it answers any of its last eight sets of marks without solving). Foreground dots dropped
// on the background strokes make regions that hold both kinds of marks: the argument /0 drops
// none, /1 one, /2 one on every 4000th background-marked pixel.
//
//   Cut/whole/N   RunEngineJob with the region cut's selection as it is
//   Cut/split/N   the same with the default rules (the regions, made once per image, are ready)
//   Cut/parts/N   and with only the parts a foreground mark reaches kept
//   Split/N       MayHoldMixedRegion and SplitMixedRegions alone, on the engine's selections
//   Parts         KeepForegroundParts alone
//   Regions       the image's regions (RegionsOf for a new image), once per opened image
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "document/engine_calls.h"
#include "document/marks.h"
#include "document/selection_rules.h"
#include "imaging/bitmap.h"

namespace {

using quillane::bench::BenchImage;

constexpr int kMarkSets = 12;

// How many foreground dots are dropped on the background strokes.
enum Dots { kNoDot = 0, kOneDot = 1, kManyDots = 2 };

struct Inputs {
    document::EngineImage image;
    std::vector<std::vector<uint8_t>> marks;       // kMarkSets sets
    std::vector<std::vector<uint8_t>> selections;  // the engine's, one per set
    int mixedRegions = 0;                          // in the first set
};

BenchImage LoadInput() {
    const std::string path = std::string(QUILLANE_PHOTOS) + "/Dragonfly_by_Bolly.jpg";
    if (std::optional<BenchImage> photo = quillane::bench::LoadPhoto("Dragonfly", path))
        return std::move(*photo);
    return quillane::bench::GeneratePhotoLike("gen_13MP", 4224, 3168, 13);
}

const document::EngineImage& TheImage(std::string* name = nullptr) {
    static std::string imageName;
    static const document::EngineImage image = [] {
        BenchImage picture = LoadInput();
        imageName = picture.name;
        imaging::Bitmap bitmap(picture.width, picture.height);
        std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.Data());
        return document::EngineImage{document::NewImageId(),
                                     std::make_shared<const imaging::Bitmap>(std::move(bitmap))};
    }();
    if (name != nullptr) *name = imageName;
    return image;
}

Inputs MakeInputs(Dots dots) {
    Inputs made;
    std::string name;
    made.image = TheImage(&name);
    const int width = made.image.bitmap->Width(), height = made.image.bitmap->Height();
    std::vector<uint8_t> strokes = quillane::bench::GenerateStrokeMarks(width, height);
    // Foreground dots on the background strokes: one on the 100000th background-marked pixel, or
    // one on every 4000th.
    size_t backgroundSeen = 0;
    const size_t every = dots == kManyDots ? 4000 : 100000;
    for (uint8_t& mark : strokes) {
        if (dots == kNoDot || mark != document::kBackgroundMark) continue;
        if (++backgroundSeen % every == 0) {
            mark = document::kForegroundMark;
            if (dots == kOneDot) break;
        }
    }
    const int brush = std::max(2, std::min(width, height) / 250);
    for (int set = 0; set < kMarkSets; ++set) {
        std::vector<uint8_t> marks = strokes;
        // A short stroke of its own, alternately background and foreground, inside the loop.
        const int x0 = width / 3 + set * width / 40, y0 = height / 3 + set * height / 40;
        const uint8_t kind = set % 2 == 0 ? document::kBackgroundMark : document::kForegroundMark;
        for (int k = 0; k < width / 20; ++k)
            for (int d = 0; d < brush; ++d)
                marks[size_t(y0 + d) * size_t(width) + size_t(x0 + k)] = kind;
        made.marks.push_back(std::move(marks));
    }
    // The regions ready, and the engine's selections.
    const auto regions = document::RegionsOf(made.image);
    for (int set = 0; set < kMarkSets; ++set) {
        document::EngineJob job{document::EngineTask::Select, made.image, made.marks[size_t(set)],
                                0, document::SelectionRules{false, false}};
        made.selections.push_back(document::RunEngineJob(job).selection);
    }
    if (regions) {
        std::vector<uint8_t> split = made.selections[0];
        made.mixedRegions =
            document::SplitMixedRegions({made.image.bitmap->Bytes(), width, height}, made.marks[0],
                                        regions->regionMap, regions->regionCount, split);
    }
    std::fprintf(stderr, "%s: %d x %d, %d dots: %d regions holding both kinds of marks\n",
                 name.c_str(), width, height, int(dots), made.mixedRegions);
    return made;
}

const Inputs& TheInputs(int64_t dots) {
    static std::vector<std::unique_ptr<Inputs>> made(3);
    if (!made[size_t(dots)]) made[size_t(dots)] = std::make_unique<Inputs>(MakeInputs(Dots(dots)));
    return *made[size_t(dots)];
}

void RunCuts(benchmark::State& state, document::SelectionRules rules) {
    const Inputs& inputs = TheInputs(state.range(0));
    int set = 0;
    for (auto _ : state) {
        document::EngineJob job{document::EngineTask::Select, inputs.image,
                                inputs.marks[size_t(set)], 0, rules};
        document::EngineOutcome outcome = document::RunEngineJob(job);
        benchmark::DoNotOptimize(outcome.selection.data());
        document::RecycleOutcome(std::move(outcome));
        set = (set + 1) % kMarkSets;
    }
    state.counters["mixed_regions"] = inputs.mixedRegions;
}

void CutWhole(benchmark::State& state) {
    RunCuts(state, {.splitMixedRegions = false, .foregroundPartsOnly = false});
}
void CutSplit(benchmark::State& state) {
    RunCuts(state, {.splitMixedRegions = true, .foregroundPartsOnly = false});
}
void CutParts(benchmark::State& state) {
    RunCuts(state, {.splitMixedRegions = true, .foregroundPartsOnly = true});
}

void SplitAlone(benchmark::State& state) {
    const Inputs& inputs = TheInputs(state.range(0));
    const auto regions = document::RegionsOf(inputs.image);
    const imaging::Bitmap& bitmap = *inputs.image.bitmap;
    int set = 0;
    std::vector<uint8_t> selection;
    for (auto _ : state) {
        state.PauseTiming();
        selection = inputs.selections[size_t(set)];
        state.ResumeTiming();
        const std::vector<uint8_t>& marks = inputs.marks[size_t(set)];
        if (document::MayHoldMixedRegion(marks, selection, bitmap.Width(), bitmap.Height()))
            document::SplitMixedRegions({bitmap.Bytes(), bitmap.Width(), bitmap.Height()}, marks,
                                        regions->regionMap, regions->regionCount, selection);
        benchmark::DoNotOptimize(selection.data());
        set = (set + 1) % kMarkSets;
    }
    state.counters["mixed_regions"] = inputs.mixedRegions;
}

void PartsAlone(benchmark::State& state) {
    const Inputs& inputs = TheInputs(kNoDot);
    const imaging::Bitmap& bitmap = *inputs.image.bitmap;
    std::vector<uint8_t> selection;
    std::vector<document::PixelRun> cleared;
    for (auto _ : state) {
        state.PauseTiming();
        selection = inputs.selections[0];
        state.ResumeTiming();
        document::KeepForegroundParts(inputs.marks[0], bitmap.Width(), bitmap.Height(), selection,
                                      &cleared);
        benchmark::DoNotOptimize(selection.data());
    }
}

void Regions(benchmark::State& state) {
    const document::EngineImage& theImage = TheImage();
    for (auto _ : state) {
        // A new id each time: the regions are made again, as for a newly opened image.
        const document::EngineImage image{document::NewImageId(), theImage.bitmap};
        benchmark::DoNotOptimize(document::RegionsOf(image).get());
    }
    // Leave the regions of the inputs' image for whatever runs next.
    document::RegionsOf(theImage);
}

}  // namespace

// The argument: no foreground dot on the background strokes, one, or many.
BENCHMARK(CutWhole)
    ->Name("Cut/whole")
    ->DenseRange(0, 2)
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(CutSplit)
    ->Name("Cut/split")
    ->DenseRange(0, 2)
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(CutParts)
    ->Name("Cut/parts")
    ->DenseRange(0, 2)
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(SplitAlone)
    ->Name("Split")
    ->DenseRange(0, 2)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(PartsAlone)->Name("Parts")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Regions)
    ->Name("Regions")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
