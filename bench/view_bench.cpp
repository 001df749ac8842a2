// Speed of the image view on a 13-megapixel picture (4208 x 3120) zoomed out to 15 %: a full
// repaint of a 634 x 521 view, opaque, transparent and with the marks shown; building the mark
// overlay for a zoom; a stroke segment's update. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ImageView.h"
#include "view/mark_overlay.h"

namespace {

constexpr int kWidth = 4208;
constexpr int kHeight = 3120;
constexpr double kZoom = 15;

// A smooth picture marked as after a computation: thick strokes in the mark map (1 inside
// ellipses' rings, 2 in bands near the edges) whose pixels show the picture, with one-pixel red
// and green outlines drawn in the bitmap, as the engine leaves them.
struct Scene {
    imaging::Bitmap bitmap{kWidth, kHeight};
    std::vector<uint8_t> marks = std::vector<uint8_t>(size_t(kWidth) * kHeight, 0);

    Scene() {
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bitmap.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x] = uint8_t((x * 7 + y * 3) >> 5);
                row[3 * x + 1] = uint8_t((x + 2 * y) >> 4);
                row[3 * x + 2] = uint8_t(128 + ((x ^ y) & 63));
            }
        }
        // Foreground: rings 40 pixels wide around three ellipses; background: two bands.
        const struct {
            double cx, cy, rx, ry;
        } rings[] = {{2100, 1560, 1200, 900}, {1400, 1200, 300, 500}, {2900, 2000, 400, 250}};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t& mark = marks[size_t(y) * kWidth + x];
                for (const auto& ring : rings) {
                    const double distance =
                        std::hypot((x - ring.cx) / ring.rx, (y - ring.cy) / ring.ry) *
                        std::min(ring.rx, ring.ry);
                    const double inner = std::min(ring.rx, ring.ry);
                    if (distance >= inner - 20 && distance < inner + 20) mark = 1;
                }
                if (mark == 0 && ((x > 100 && x < 140) || (y > 2950 && y < 2990))) mark = 2;
            }
        }
        // The outline of every marked area, drawn in its colour.
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t mark = marks[size_t(y) * kWidth + x];
                if (mark == 0) continue;
                const auto differs = [&](int nx, int ny) {
                    return nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight ||
                           marks[size_t(ny) * kWidth + nx] != mark;
                };
                if (differs(x - 1, y) || differs(x + 1, y) || differs(x, y - 1) ||
                    differs(x, y + 1)) {
                    bitmap.SetPixel(x, y,
                                    mark == 1 ? imaging::Rgb{255, 0, 0} : imaging::Rgb{0, 255, 0});
                }
            }
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// A shown 634 x 521 view of the scene at 15 %.
std::unique_ptr<ImageView> MakeView(bool transparent, bool marks) {
    Scene& scene = TheScene();
    auto view = std::make_unique<ImageView>();
    view->resize(634, 521);
    view->show();
    imaging::Bitmap bitmap = scene.bitmap;
    if (transparent) {
        uint8_t* alpha = bitmap.AlphaForWriting();
        for (size_t i = 0; i < bitmap.PixelCount(); ++i)
            alpha[i] = uint8_t(i % kWidth < kWidth / 2 ? 0 : 255);
    }
    view->Model().LoadIntoCurrentLayer(std::move(bitmap));
    view->Update();
    view->SetZoom(kZoom);
    if (marks) view->SetMarkOverlay(&scene.marks, kWidth, kHeight);
    return view;
}

void Repaint(ImageView& view, QImage& target) {
    view.viewport()->render(&target);
}

void BM_FullRepaint(benchmark::State& state) {
    const bool transparent = state.range(0) != 0;
    const bool marks = state.range(1) != 0;
    auto view = MakeView(transparent, marks);
    QImage target(view->viewport()->size(), QImage::Format_RGB32);
    Repaint(*view, target);  // builds the overlay once
    for (auto _ : state) {
        Repaint(*view, target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FullRepaint)
    ->ArgNames({"transparent", "marks"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// Pooling all 13 million pixels' marks for one zoom (what the first repaint after a zoom change
// pays on top of BM_FullRepaint).
void BM_BuildOverlay(benchmark::State& state) {
    Scene& scene = TheScene();
    const view::MarkSource source{&scene.marks, &scene.bitmap, QPoint(0, 0)};
    for (auto _ : state) {
        view::MarkOverlay overlay;
        overlay.Ensure(source, QSize(kWidth, kHeight), kZoom / 100);
        benchmark::DoNotOptimize(overlay.Image().constBits());
    }
}
BENCHMARK(BM_BuildOverlay)->Unit(benchmark::kMillisecond);

// One stroke segment of a 30-pixel brush: its area recomposed and pooled again, then repainted.
void BM_StrokeSegment(benchmark::State& state) {
    auto view = MakeView(false, true);
    QImage target(view->viewport()->size(), QImage::Format_RGB32);
    Repaint(*view, target);
    int step = 0;
    for (auto _ : state) {
        const QRect area(1000 + (step++ % 100) * 20, 1500, 50, 30);
        view->UpdateArea(area);
        QApplication::processEvents();  // the partial repaint UpdateArea asked for
    }
}
BENCHMARK(BM_StrokeSegment)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
