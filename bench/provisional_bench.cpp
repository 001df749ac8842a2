// The provisional selection (document/provisional_cut.h) against the exact one: how long each
// takes and how far they agree, on every step of the user's session (GenerateUserSequence) and on
// the photos.
//
//   Provisional.Sequence/<input>   per step: exact_<step>_ms (the selection job as the window runs
//                                  it, the engine's kept graph and all), provisional_<step>_ms (the
//                                  provisional job), iou_<step> and differ_pct_<step> (the share of
//                                  pixels the two selections disagree on, in per cent)
//   Provisional.Build/<input>      making the provisional cut from the engine's tables
//                                  (build_ms), with units, groups, levels and held_B_per_px; and
//                                  regions_ms, the image's regions and the cut made together as
//                                  the window's second thread makes them after opening
//
// Each iteration of a sequence starts on a freshly pre-segmented image, as after opening it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "document/engine_calls.h"
#include "document/provisional_cut.h"
#include "imaging/bitmap.h"

namespace {

using quillane::bench::BenchImage;
using Clock = std::chrono::steady_clock;

// One benchmark input, either a photo read from disk or a picture generated from name, width,
// height and seed. The photo entries leave width, height and seed at zero, because only the
// generator reads them.
struct Input {
    std::string name;
    std::string photo;  // file name under QUILLANE_PHOTOS, or empty for a generated picture
    int32_t width = 0, height = 0;
    uint32_t seed = 0;
};

// Built once on the first call and kept for the program's life. RegisterAll walks it in this
// order, so the listed order is also the order in which the benchmarks are registered.
const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = {
        {"gen_1MP", "", 1152, 864, 1},    {"mate_Garden_4MP", "mate_Garden.jpg"},
        {"gen_12MP", "", 4000, 3000, 12}, {"Dragonfly_13MP", "Dragonfly_by_Bolly.jpg"},
        {"gen_24MP", "", 6000, 4000, 24}, {"astronaut", "skimage_astronaut.png"},
    };
    return inputs;
}

// The input as an opened image, a new image id each time.
std::optional<document::EngineImage> Open(const Input& input) {
    // The picture comes from GeneratePhotoLike when no photo file is named, and from LoadPhoto
    // otherwise. Either call can return nothing.
    std::optional<BenchImage> picture;
    if (input.photo.empty()) {
        picture =
            quillane::bench::GeneratePhotoLike(input.name, input.width, input.height, input.seed);
    } else {
        picture = quillane::bench::LoadPhoto(input.name,
                                             std::string(QUILLANE_PHOTOS) + "/" + input.photo);
    }
    // An input that yields no picture ends here, and each caller then skips its benchmark with
    // "input not available".
    if (!picture) return std::nullopt;
    imaging::Bitmap bitmap(picture->width, picture->height);
    // The picture's bytes go straight into the bitmap's storage, so pixels must hold exactly as
    // many bytes as a bitmap of that width and height keeps.
    std::copy(picture->pixels.begin(), picture->pixels.end(), bitmap.Data());
    // The bitmap is shared as const, so every job that copies this EngineImage points at the same
    // pixels.
    return document::EngineImage{document::NewImageId(),
                                 std::make_shared<const imaging::Bitmap>(std::move(bitmap))};
}

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Agreement {
    double iou = 1.0;
    double differPercent = 0.0;
};

// Any nonzero byte counts as selected. IoU is the pixels in both selections over the pixels in
// either, and two empty selections count as full agreement (1.0). For example, with 10 pixels,
// exact selecting 3, provisional 4 and 2 shared: either = 5, both = 2, so IoU = 0.4, differ = 3
// and differPercent = 30.
Agreement Compare(const std::vector<uint8_t>& exact, const std::vector<uint8_t>& provisional) {
    size_t both = 0, either = 0, differ = 0;
    for (size_t p = 0; p < exact.size(); ++p) {
        const bool e = exact[p] != 0, q = provisional[p] != 0;
        both += e && q;
        either += e || q;
        differ += e != q;
    }
    return {either == 0 ? 1.0 : double(both) / double(either),
            100.0 * double(differ) / double(exact.size())};
}

void BM_Sequence(benchmark::State& state, const Input& input) {
    std::optional<document::EngineImage> image = Open(input);
    if (!image) return state.SkipWithError("input not available");
    const auto steps =
        quillane::bench::GenerateUserSequence(image->bitmap->Width(), image->bitmap->Height());
    std::vector<double> exactMs(steps.size()), provisionalMs(steps.size());
    std::vector<Agreement> agreement(steps.size());
    std::vector<double> selectedPercent(steps.size());
    for (auto _ : state) {
        state.PauseTiming();
        // The same pixels get a new id before pre-segmenting, so each iteration starts as a newly
        // opened image rather than carrying on from the last one.
        image->id = document::NewImageId();
        document::EngineJob preSegment;
        preSegment.task = document::EngineTask::PreSegment;
        preSegment.image = *image;
        document::RunEngineJob(preSegment);
        document::ProvisionalInputsOf(*image);  // made on the second thread after opening
        state.ResumeTiming();
        for (size_t s = 0; s < steps.size(); ++s) {
            document::EngineJob job;
            job.task = document::EngineTask::Provisional;
            job.image = *image;
            job.marks = steps[s].marks;
            // The provisional job runs first and is timed between t0 and t1. The exact one then
            // reuses the same job and marks with only the task changed, and is timed between t1
            // and t2.
            auto t0 = Clock::now();
            document::EngineOutcome provisional = document::RunEngineJob(job);
            auto t1 = Clock::now();
            job.task = document::EngineTask::Select;
            document::EngineOutcome exact = document::RunEngineJob(job);
            auto t2 = Clock::now();
            if (provisional.status != document::EngineStatus::Done ||
                exact.status != document::EngineStatus::Done) {
                // One failed step abandons the whole benchmark, so no counters are reported.
                return state.SkipWithError("a job failed");
            }
            // The times add up over the iterations and are averaged after the loop. Agreement and
            // the selected share are overwritten instead, so they report the last iteration only.
            provisionalMs[s] += Milliseconds(t0, t1);
            exactMs[s] += Milliseconds(t1, t2);
            agreement[s] = Compare(exact.selection, provisional.selection);
            // Only bytes exactly equal to 1 count here, whereas Compare counts any nonzero byte.
            selectedPercent[s] =
                100.0 * double(std::count(exact.selection.begin(), exact.selection.end(), 1)) /
                double(exact.selection.size());
            // Only the exact outcome goes back through RecycleOutcome, and the provisional one is
            // dropped at the end of the step.
            document::RecycleOutcome(std::move(exact));
        }
    }
    // Dividing by the iteration count (2 as registered) turns the summed times into per-iteration
    // means.
    const double n = double(state.iterations());
    double worstIou = 1.0;
    for (size_t s = 0; s < steps.size(); ++s) {
        const std::string step = steps[s].name;
        state.counters["exact_" + step + "_ms"] = exactMs[s] / n;
        state.counters["provisional_" + step + "_ms"] = provisionalMs[s] / n;
        state.counters["iou_" + step] = agreement[s].iou;
        state.counters["differ_pct_" + step] = agreement[s].differPercent;
        state.counters["selected_pct_" + step] = selectedPercent[s];
        // worst_iou is the lowest last-iteration IoU over all the steps.
        worstIou = std::min(worstIou, agreement[s].iou);
    }
    state.counters["worst_iou"] = worstIou;
    state.counters["MP"] = double(image->bitmap->PixelCount()) / 1e6;
}

void BM_Build(benchmark::State& state, const Input& input) {
    std::optional<document::EngineImage> image = Open(input);
    if (!image) return state.SkipWithError("input not available");
    const imaging::Bitmap& bitmap = *image->bitmap;
    double buildMs = 0.0, regionsMs = 0.0;
    std::shared_ptr<const document::ProvisionalCut> cut;
    for (auto _ : state) {
        // The tables reach the callback during pre-segmentation. Only the ProvisionalCut
        // construction inside it is timed, so build_ms leaves out the segmentation itself.
        mirrask::PreSegment(bitmap.Data(), bitmap.Width(), bitmap.Height(),
                            [&](const mirrask::RegionTablesView& tables) {
                                const auto t0 = Clock::now();
                                cut = std::make_shared<const document::ProvisionalCut>(
                                    tables, bitmap.PixelCount());
                                buildMs += Milliseconds(t0, Clock::now());
                            });
        // A new id comes first, and then the ProvisionalInputsOf call is timed as regions_ms.
        image->id = document::NewImageId();
        const auto t0 = Clock::now();
        document::ProvisionalInputsOf(*image);
        regionsMs += Milliseconds(t0, Clock::now());
    }
    const double n = double(state.iterations());
    state.counters["build_ms"] = buildMs / n;
    state.counters["regions_ms"] = regionsMs / n;
    // These counters read the cut left by the last callback.
    state.counters["regions"] = cut->RegionCount();
    state.counters["units"] = cut->UnitCount();
    state.counters["groups"] = cut->GroupCount();
    state.counters["levels"] = cut->Levels();
    state.counters["held_B_per_px"] = double(cut->HeldBytes()) / double(bitmap.PixelCount());
}

// The benchmarks are registered at run time because their names come from Inputs(). Build runs
// once and Sequence runs twice for each input.
void RegisterAll() {
    for (const Input& input : Inputs()) {
        benchmark::RegisterBenchmark(("Provisional.Build/" + input.name).c_str(), BM_Build, input)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Provisional.Sequence/" + input.name).c_str(), BM_Sequence,
                                     input)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

// main is written out here so that registration happens after Initialize has parsed the flags and
// before the run. An unrecognized argument makes the program exit with 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
