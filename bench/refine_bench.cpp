// Edge refinement on generated composites with known alpha: how much closer the refined selection,
// alpha and cut-out colours come to the truth than the region cut alone, and what it costs.
//
// Each composite pastes an object cut from one shared photo onto another photo (both cropped to
// the same size from their centres): the object's shape is a wavy blob in the middle, its alpha
// either hard (exact 0/1 mask), a linear ramp of 2, 4 or 8 pixels across the border, or hard with
// a fringe of one-pixel lines (alpha 0.8) standing out of it. The marks follow one fixed rule
// from the known shape: a foreground cross through the middle, kept 10 pixels inside the border,
// and a background loop outside it, both 3 pixels wide; the loop lies 12 pixels out ("close", a
// careful user) or a fortieth of the picture's shorter side out, at least 12 pixels ("strokes",
// first strokes, which leave the region cut more to decide).
//
// Per composite the engine's selection (Watershed and Lazy, the static build of the engine) is
// computed once; the benchmark times RefineEdge on it (the picture's default band width, and
// twice that for the large pictures with first strokes) and reports, without and with refining:
//   IoU       of the selection with the true mask (alpha >= 0.5)
//   BF        boundary F-score: border pixels (selected pixels with an unselected 4-neighbour)
//             matched to a border pixel of the other within 2 pixels (chessboard)
//   SAD       sum of |alpha - true alpha| (alpha 0 .. 1) over the evaluation band (pixels within
//             24 pixels of the true border), in thousands; for the hard selection (0/1), the
//             hard selection feathered with radius 2 (the window's default feather), and the
//             refined alpha
//   Grad      sum over the band of (|grad alpha| - |grad true alpha|)^2 with central
//             differences, in thousands; same three alphas
//   Colour    mean absolute channel difference over the band between the cut-out composited on
//             a flat new background and the true object composited on it: the cut-out of
//             "remove background" with its default feather 2 (hard alpha, border blended to
//             white) and the refined cut-out (soft alpha, estimated object colours)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "document/background_effect.h"
#include "document/marks.h"
#include "document/refined_effect.h"
#include "imaging/feather.h"
#include "imaging/selection_mask.h"
#include "refine/refine_edge.h"
#include "segmentation.h"

namespace quillane::bench {
namespace {

enum class EdgeKind { Hard, Ramp, Fringe };

struct CompositeRecipe {
    std::string name;
    std::string objectPhoto;
    std::string groundPhoto;
    int width = 0;
    int height = 0;
    EdgeKind kind = EdgeKind::Hard;
    double ramp = 0.0;
};

const std::vector<CompositeRecipe>& Recipes() {
    static const std::vector<CompositeRecipe> recipes{
        {"astronaut_on_garden_hard", "skimage_astronaut.png", "mate_Garden.jpg", 512, 512,
         EdgeKind::Hard},
        {"astronaut_on_garden_ramp4", "skimage_astronaut.png", "mate_Garden.jpg", 512, 512,
         EdgeKind::Ramp, 4.0},
        {"garden_on_dragonfly_hard", "mate_Garden.jpg", "Dragonfly_by_Bolly.jpg", 2560, 1600,
         EdgeKind::Hard},
        {"garden_on_dragonfly_ramp2", "mate_Garden.jpg", "Dragonfly_by_Bolly.jpg", 2560, 1600,
         EdgeKind::Ramp, 2.0},
        {"garden_on_dragonfly_ramp4", "mate_Garden.jpg", "Dragonfly_by_Bolly.jpg", 2560, 1600,
         EdgeKind::Ramp, 4.0},
        {"garden_on_dragonfly_ramp8", "mate_Garden.jpg", "Dragonfly_by_Bolly.jpg", 2560, 1600,
         EdgeKind::Ramp, 8.0},
        {"garden_on_dragonfly_fringe", "mate_Garden.jpg", "Dragonfly_by_Bolly.jpg", 2560, 1600,
         EdgeKind::Fringe},
    };
    return recipes;
}

// The centre part of a photo, width x height (the photo must be at least that large).
std::optional<std::vector<uint8_t>> CentreCrop(const std::string& file, int width, int height) {
    const std::optional<BenchImage> photo =
        LoadPhoto(file, std::string(QUILLANE_PHOTOS) + "/" + file);
    if (!photo || photo->width < width || photo->height < height) return std::nullopt;
    const int left = (photo->width - width) / 2, top = (photo->height - height) / 2;
    std::vector<uint8_t> crop(3 * size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(photo->pixels.begin() + 3 * (std::ptrdiff_t(top + y) * photo->width + left),
                    3 * width, crop.begin() + 3 * std::ptrdiff_t(y) * width);
    return crop;
}

// The blob: radius R (1 + 0.15 sin 5t + 0.07 sin(11t + 1)) around the centre, R = 0.3 of the
// shorter side. Returns the signed distance to its outline (positive inside), to first order:
// the radial difference over sqrt(1 + (r'/r)^2).
double SignedDistance(int x, int y, int width, int height) {
    const double cx = width / 2.0, cy = height / 2.0;
    const double radius = 0.3 * std::min(width, height);
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    const double t = std::atan2(dy, dx);
    const double r = radius * (1 + 0.15 * std::sin(5 * t) + 0.07 * std::sin(11 * t + 1));
    const double slope = radius * (0.75 * std::cos(5 * t) + 0.77 * std::cos(11 * t + 1));
    return (r - std::hypot(dx, dy)) / std::sqrt(1 + (slope / r) * (slope / r));
}

struct Composite {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> image;   // blue, green, red
    std::vector<uint8_t> object;  // the object photo's colours (the true F)
    std::vector<double> alpha;    // true alpha
    std::vector<uint8_t> marks;
    std::vector<uint8_t> selection;    // the engine's
    std::vector<uint8_t> trueMask;     // alpha >= 0.5
    std::vector<uint32_t> evaluation;  // pixels within 24 of the true border
};

constexpr imaging::Rgb kNewBackground{40, 200, 90};

std::vector<uint8_t> MaskBorder(const std::vector<uint8_t>& mask, int width, int height) {
    std::vector<uint8_t> border(mask.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            if (mask[p] != 1) continue;
            const bool edge = (x > 0 && mask[p - 1] != 1) || (x + 1 < width && mask[p + 1] != 1) ||
                              (y > 0 && mask[p - size_t(width)] != 1) ||
                              (y + 1 < height && mask[p + size_t(width)] != 1);
            border[p] = edge ? 1 : 0;
        }
    return border;
}

// Precision and recall of border pixels within `tolerance` (chessboard), combined.
double BoundaryF(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& truth, int width,
                 int height, int tolerance = 2) {
    const std::vector<uint8_t> a = MaskBorder(mask, width, height);
    const std::vector<uint8_t> b = MaskBorder(truth, width, height);
    const auto near = [&](const std::vector<uint8_t>& set) {
        std::vector<uint8_t> grown(set.size(), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (set[size_t(y) * size_t(width) + size_t(x)] == 0) continue;
                for (int v = std::max(0, y - tolerance); v <= std::min(height - 1, y + tolerance);
                     ++v)
                    for (int u = std::max(0, x - tolerance);
                         u <= std::min(width - 1, x + tolerance); ++u)
                        grown[size_t(v) * size_t(width) + size_t(u)] = 1;
            }
        return grown;
    };
    const std::vector<uint8_t> nearA = near(a), nearB = near(b);
    double countA = 0, matchedA = 0, countB = 0, matchedB = 0;
    for (size_t p = 0; p < a.size(); ++p) {
        if (a[p] != 0) countA += 1, matchedA += nearB[p];
        if (b[p] != 0) countB += 1, matchedB += nearA[p];
    }
    if (countA == 0 || countB == 0) return 0.0;
    const double precision = matchedA / countA, recall = matchedB / countB;
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

double IoU(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& truth) {
    double both = 0, either = 0;
    for (size_t p = 0; p < mask.size(); ++p) {
        both += mask[p] == 1 && truth[p] == 1;
        either += mask[p] == 1 || truth[p] == 1;
    }
    return either > 0 ? both / either : 1.0;
}

enum class MarkRule { Close, Strokes };

std::unique_ptr<Composite> MakeComposite(const CompositeRecipe& recipe, MarkRule rule) {
    const auto object = CentreCrop(recipe.objectPhoto, recipe.width, recipe.height);
    const auto ground = CentreCrop(recipe.groundPhoto, recipe.width, recipe.height);
    if (!object || !ground) return nullptr;
    auto c = std::make_unique<Composite>();
    const int width = recipe.width, height = recipe.height;
    c->width = width;
    c->height = height;
    c->object = *object;
    const size_t count = size_t(width) * size_t(height);
    c->alpha.assign(count, 0.0);
    std::vector<double> distance(count);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            const double d = SignedDistance(x, y, width, height);
            distance[p] = d;
            c->alpha[p] = recipe.kind == EdgeKind::Ramp
                              ? std::clamp(0.5 + d / recipe.ramp, 0.0, 1.0)
                              : (d >= 0 ? 1.0 : 0.0);
        }
    if (recipe.kind == EdgeKind::Fringe) {
        // 240 lines of one pixel, 6 to 20 pixels long, straight out of the outline.
        const double cx = width / 2.0, cy = height / 2.0;
        for (int line = 0; line < 240; ++line) {
            const double t = 2 * M_PI * line / 240.0;
            const double length = 6 + (line * 37 % 15);
            // Walk out from the centre to the outline, then on.
            double r = 0;
            while (SignedDistance(int(cx + r * std::cos(t)), int(cy + r * std::sin(t)), width,
                                  height) > 0)
                r += 0.5;
            for (double s = 0; s < length; s += 0.5) {
                const int x = int(cx + (r + s) * std::cos(t)), y = int(cy + (r + s) * std::sin(t));
                if (x < 0 || y < 0 || x >= width || y >= height) break;
                double& a = c->alpha[size_t(y) * size_t(width) + size_t(x)];
                a = std::max(a, 0.8);
            }
        }
    }
    c->image.resize(3 * count);
    c->trueMask.resize(count);
    for (size_t p = 0; p < count; ++p) {
        const double a = c->alpha[p];
        for (size_t k = 0; k < 3; ++k)
            c->image[3 * p + k] =
                uint8_t(std::nearbyint(a * (*object)[3 * p + k] + (1 - a) * (*ground)[3 * p + k]));
        c->trueMask[p] = a >= 0.5 ? 1 : 0;
    }
    // Marks: a cross through the middle 10 pixels inside, a loop of 3 pixels outside.
    c->marks.assign(count, document::kNoMark);
    const double loop = rule == MarkRule::Close ? 12 : std::max(12, std::min(width, height) / 40);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            const bool cross = std::abs(x - width / 2) <= 1 || std::abs(y - height / 2) <= 1;
            if (cross && distance[p] >= 10) c->marks[p] = document::kForegroundMark;
            if (distance[p] <= -loop && distance[p] > -loop - 3)
                c->marks[p] = document::kBackgroundMark;
        }
    // The evaluation band: within 24 pixels (chessboard) of the true border, either side.
    {
        std::vector<uint8_t> inBand(count, 0);
        const std::vector<uint8_t> outer = MaskBorder(c->trueMask, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (outer[size_t(y) * size_t(width) + size_t(x)] == 0) continue;
                for (int v = std::max(0, y - 24); v <= std::min(height - 1, y + 24); ++v)
                    std::fill_n(inBand.begin() + std::ptrdiff_t(v) * width + std::max(0, x - 24),
                                std::min(width - 1, x + 24) - std::max(0, x - 24) + 1, 1);
            }
        for (size_t p = 0; p < count; ++p)
            if (inBand[p] != 0) c->evaluation.push_back(uint32_t(p));
    }
    // The engine's selection for the marks.
    std::vector<uint8_t> pixels = c->image;
    if (Watershed(pixels.data(), width, height) != 0) return nullptr;
    c->selection.assign(count, 0);
    Lazy(c->marks.data(), pixels.data(), c->selection.data());
    return c;
}

const Composite* CompositeFor(const CompositeRecipe& recipe, MarkRule rule) {
    static std::map<std::pair<std::string, MarkRule>, std::unique_ptr<Composite>> made;
    const auto key = std::pair(recipe.name, rule);
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, MakeComposite(recipe, rule)).first;
    return found->second.get();
}

struct AlphaErrors {
    double sad = 0;
    double gradient = 0;
};

AlphaErrors Errors(const Composite& c, const std::function<double(size_t)>& alphaAt) {
    AlphaErrors errors;
    const int width = c.width;
    const auto gradient = [&](const std::function<double(size_t)>& at, size_t p) {
        const int x = int(p % size_t(width)), y = int(p / size_t(width));
        if (x == 0 || y == 0 || x + 1 >= width || y + 1 >= c.height) return 0.0;
        const double gx = (at(p + 1) - at(p - 1)) / 2,
                     gy = (at(p + size_t(width)) - at(p - size_t(width))) / 2;
        return std::hypot(gx, gy);
    };
    const auto truth = [&](size_t p) { return c.alpha[p]; };
    for (const uint32_t p : c.evaluation) {
        errors.sad += std::fabs(alphaAt(p) - c.alpha[p]);
        const double difference = gradient(alphaAt, p) - gradient(truth, p);
        errors.gradient += difference * difference;
    }
    errors.sad /= 1000;
    errors.gradient /= 1000;
    return errors;
}

// Mean absolute channel difference over the band between the cut-out over the new background
// and the true object over it.
double ColourError(const Composite& c, const imaging::Bitmap& cutout) {
    const uint8_t ground[3] = {kNewBackground.blue, kNewBackground.green, kNewBackground.red};
    double sum = 0;
    for (const uint32_t p : c.evaluation) {
        const double a = (cutout.HasAlpha() ? cutout.AlphaChannel()[p] : 255) / 255.0;
        for (size_t k = 0; k < 3; ++k) {
            const double shown = a * cutout.Data()[3 * p + k] + (1 - a) * ground[k];
            const double truth = c.alpha[p] * c.object[3 * p + k] + (1 - c.alpha[p]) * ground[k];
            sum += std::fabs(shown - truth);
        }
    }
    return sum / (3.0 * double(c.evaluation.size()));
}

// `bandScale` times the picture's default band width.
void Refine(benchmark::State& state, const CompositeRecipe& recipe, MarkRule rule, int bandScale) {
    const Composite* c = CompositeFor(recipe, rule);
    if (c == nullptr) {
        state.SkipWithError("input not available");
        return;
    }
    const refine::Picture picture{c->image, c->width, c->height};
    const int band = bandScale * refine::DefaultBandWidth(c->width, c->height);
    refine::RefinedEdge edge;
    for (auto _ : state) {
        edge = refine::RefineEdge(picture, c->marks, c->selection, band);
        benchmark::DoNotOptimize(edge.alpha.data());
    }

    imaging::Bitmap image(c->width, c->height);
    std::copy(c->image.begin(), c->image.end(), image.Data());
    imaging::SelectionMask feathered(c->width, c->height);
    std::transform(c->selection.begin(), c->selection.end(), feathered.MutableData(),
                   [](uint8_t s) { return uint8_t(s == 1 ? 255 : 0); });
    feathered.RecomputeBoundingBox();
    imaging::FeatherMask(feathered, 2.0);

    const AlphaErrors hard = Errors(*c, [&](size_t p) { return double(c->selection[p] == 1); });
    const AlphaErrors soft = Errors(*c, [&](size_t p) { return feathered.Data()[p] / 255.0; });
    const AlphaErrors refined = Errors(*c, [&](size_t p) { return edge.alpha[p] / 255.0; });
    const document::EffectPolicy policy{};
    const imaging::Bitmap cut =
        document::EffectPicture(image, c->selection, document::RemoveEffect{2.0}, policy);
    const imaging::Bitmap refinedCut =
        document::RefinedEffectPicture(image, edge, false, document::RemoveEffect{2.0}, policy);

    state.counters["band"] = band;
    state.counters["MP"] = double(c->width) * c->height / 1e6;
    state.counters["IoU_cut"] = IoU(c->selection, c->trueMask);
    state.counters["IoU_ref"] = IoU(edge.selection, c->trueMask);
    state.counters["BF_cut"] = BoundaryF(c->selection, c->trueMask, c->width, c->height);
    state.counters["BF_ref"] = BoundaryF(edge.selection, c->trueMask, c->width, c->height);
    state.counters["SAD_hard"] = hard.sad;
    state.counters["SAD_feath"] = soft.sad;
    state.counters["SAD_ref"] = refined.sad;
    state.counters["Grad_hard"] = hard.gradient;
    state.counters["Grad_feath"] = soft.gradient;
    state.counters["Grad_ref"] = refined.gradient;
    state.counters["Col_cut"] = ColourError(*c, cut);
    state.counters["Col_ref"] = ColourError(*c, refinedCut);
}

// The 13 MP dragonfly photo with the window's strokes of bench/window_timing.sh: the view
// (634 x 521 at 15, 16 in the window) shows it whole, centred, and the brush's half width is the
// window's at that zoom. A foreground stroke across the dragonfly and a long background stroke
// above it; the engine's selection is refined with the photo's default band width, as the
// window's refine job does after the background stroke.
struct PhotoCase {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> marks;
    std::vector<uint8_t> selection;
};

std::unique_ptr<PhotoCase> MakeWindowStrokesCase() {
    const std::string file = "Dragonfly_by_Bolly.jpg";
    const std::optional<BenchImage> photo =
        LoadPhoto(file, std::string(QUILLANE_PHOTOS) + "/" + file);
    if (!photo) return nullptr;
    auto c = std::make_unique<PhotoCase>();
    c->width = photo->width;
    c->height = photo->height;
    c->image = photo->pixels;
    const size_t count = size_t(c->width) * size_t(c->height);
    const double zoom = std::min(634.0 / c->width, 521.0 / c->height);
    const double top = (521.0 - c->height * zoom) / 2;
    const auto at = [&](int x, int y) {
        return document::ImagePoint{int32_t(std::floor((x - 15) / zoom)),
                                    int32_t(std::floor((y - 16 - top) / zoom))};
    };
    c->marks.assign(count, document::kNoMark);
    const document::MarkCanvas canvas{c->marks, c->width, c->height};
    const int halfWidth = document::BrushHalfWidth(100.0 * zoom, c->width, c->height);
    document::PaintStrokeSegment(canvas, at(250, 330), at(300, 335), halfWidth,
                                 document::kForegroundMark);
    document::PaintStrokeSegment(canvas, at(300, 335), at(350, 340), halfWidth,
                                 document::kForegroundMark);
    document::PaintStrokeSegment(canvas, at(80, 120), at(300, 115), halfWidth,
                                 document::kBackgroundMark);
    document::PaintStrokeSegment(canvas, at(300, 115), at(550, 120), halfWidth,
                                 document::kBackgroundMark);
    std::vector<uint8_t> pixels = c->image;
    if (Watershed(pixels.data(), c->width, c->height) != 0) return nullptr;
    c->selection.assign(count, 0);
    Lazy(c->marks.data(), pixels.data(), c->selection.data());
    return c;
}

// FNV-1a over the refined edge's bytes: the same figure before and after a change that must
// keep every output.
uint32_t EdgeDigest(const refine::RefinedEdge& edge) {
    uint32_t hash = 2166136261u;
    const auto add = [&](const auto& values) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        for (size_t i = 0; i < values.size() * sizeof(values[0]); ++i)
            hash = (hash ^ bytes[i]) * 16777619u;
    };
    add(edge.selection);
    add(edge.alpha);
    add(edge.softPixels);
    add(edge.foreground);
    add(edge.background);
    return hash;
}

void RefinePhoto(benchmark::State& state) {
    static const std::unique_ptr<PhotoCase> c = MakeWindowStrokesCase();
    if (c == nullptr) {
        state.SkipWithError("photo not available");
        return;
    }
    const refine::Picture picture{c->image, c->width, c->height};
    const int band = refine::DefaultBandWidth(c->width, c->height);
    refine::RefinedEdge edge;
    for (auto _ : state) {
        edge = refine::RefineEdge(picture, c->marks, c->selection, band);
        benchmark::DoNotOptimize(edge.alpha.data());
    }
    state.counters["band"] = band;
    state.counters["MP"] = double(c->width) * c->height / 1e6;
    state.counters["soft"] = double(edge.softPixels.size());
    // In two halves, so that the counters' short format shows every digit.
    const uint32_t digest = EdgeDigest(edge);
    state.counters["digest_hi"] = double(digest >> 16);
    state.counters["digest_lo"] = double(digest & 0xFFFFu);
}

const bool registered = [] {
    for (const MarkRule rule : {MarkRule::Close, MarkRule::Strokes}) {
        for (const CompositeRecipe& recipe : Recipes()) {
            const std::string name =
                "Refine/" + recipe.name + (rule == MarkRule::Close ? "/close" : "/strokes");
            const bool large = recipe.width * recipe.height > 1'000'000;
            for (const int bandScale : {1, 2}) {
                // The double band only where first strokes leave errors farther out.
                if (bandScale == 2 && (rule != MarkRule::Strokes || !large)) continue;
                benchmark::RegisterBenchmark(
                    (name + (bandScale == 2 ? "/double_band" : "")).c_str(),
                    [recipe, rule, bandScale](benchmark::State& state) {
                        Refine(state, recipe, rule, bandScale);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->MeasureProcessCPUTime()
                    ->Iterations(large ? 5 : 20);
            }
        }
    }
    benchmark::RegisterBenchmark("RefinePhoto/dragonfly_13MP/window_strokes", RefinePhoto)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Iterations(3);
    return true;
}();

}  // namespace
}  // namespace quillane::bench

BENCHMARK_MAIN();
