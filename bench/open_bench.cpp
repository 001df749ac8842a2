// Opening a photo, step by step: reading the file (decoding, then the blue-green-red bitmap), the
// Watershed export (which returns while the cut graph is still being filled in on the engine's
// own thread) and the first Lazy after it, at once and after a pause.
//
// Wall time (several threads take part); run it once as it is and once with
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1, as Corvella runs, to see what the page faults cost.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QString>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine_state.h"
#include "io/image_file.h"
#include "io/qimage_bitmap.h"
#include "segmentation.h"

namespace {

const QString kPhoto = QStringLiteral(QUILLANE_PHOTOS "/Dragonfly_by_Bolly.jpg");

QImage DecodePhoto() {
    QImageReader reader(kPhoto);
    reader.setAutoTransform(true);
    return reader.read();
}

// The decoder alone: the file to Qt's 32-bit picture.
void BM_Decode(benchmark::State& state) {
    for (auto _ : state) {
        const QImage image = DecodePhoto();
        if (image.isNull()) return state.SkipWithError("photo not available");
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Qt's picture to the bitmap the document and the engine take (two threads from a megapixel).
void BM_ToBitmap(benchmark::State& state) {
    const QImage image = DecodePhoto();
    if (image.isNull()) return state.SkipWithError("photo not available");
    for (auto _ : state) {
        const imaging::Bitmap bitmap = io::BitmapFromQImage(image);
        benchmark::DoNotOptimize(bitmap.Data());
    }
}

// Both, with the checks the window makes: what "reading the file" measures.
void BM_LoadImageFile(benchmark::State& state) {
    for (auto _ : state) {
        const io::LoadedImage loaded = io::LoadImageFile(kPhoto);
        if (!loaded.result.ok) return state.SkipWithError("photo not available");
        benchmark::DoNotOptimize(loaded.bitmap.Data());
    }
}

// The Watershed export until it returns; the cut graph is then waited for, untimed.
void BM_WatershedExport(benchmark::State& state) {
    const io::LoadedImage loaded = io::LoadImageFile(kPhoto);
    if (!loaded.result.ok) return state.SkipWithError("photo not available");
    const imaging::Bitmap& bitmap = loaded.bitmap;
    for (auto _ : state) {
        if (Watershed(bitmap.Data(), bitmap.Width(), bitmap.Height()) != 0)
            return state.SkipWithError("Watershed failed");
        state.PauseTiming();
        mirrask::FinishRegionCut(mirrask::GlobalEngineState());
        state.ResumeTiming();
    }
}

// The first Lazy on the image, for a click without a stroke (no marks: the cut carries nothing, so
// the call is mostly the wait for the cut graph): right after Watershed returns, while the graph is
// still being filled in, or after a second's pause, as when the user first draws.
void BM_FirstLazy(benchmark::State& state) {
    const bool atOnce = state.range(0) == 0;
    const io::LoadedImage loaded = io::LoadImageFile(kPhoto);
    if (!loaded.result.ok) return state.SkipWithError("photo not available");
    const imaging::Bitmap& bitmap = loaded.bitmap;
    const std::vector<uint8_t> marks(bitmap.PixelCount(), 0);
    std::vector<uint8_t> pixels, selection(bitmap.PixelCount());
    for (auto _ : state) {
        state.PauseTiming();
        pixels = bitmap.Bytes();
        if (Watershed(bitmap.Data(), bitmap.Width(), bitmap.Height()) != 0)
            return state.SkipWithError("Watershed failed");
        if (!atOnce) std::this_thread::sleep_for(std::chrono::seconds(1));
        state.ResumeTiming();
        Lazy(marks.data(), pixels.data(), selection.data());
    }
}

}  // namespace

BENCHMARK(BM_Decode)
    ->Name("Open.Decode/Dragonfly_13MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ToBitmap)
    ->Name("Open.ToBitmap/Dragonfly_13MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadImageFile)
    ->Name("Open.LoadImageFile/Dragonfly_13MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WatershedExport)
    ->Name("Open.WatershedExport/Dragonfly_13MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_FirstLazy)
    ->Name("Open.FirstLazy/Dragonfly_13MP")
    ->ArgName("after_pause")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
