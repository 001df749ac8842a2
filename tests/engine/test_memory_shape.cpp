// The heap Watershed needs grows with the pixel count, not with the width: a row of millions of
// pixels needs no more than a column of as many. Measured with the benchmarks' allocation counter,
// which this program links in place of the C library's malloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "engine_state.h"
#include "synthetic_images.h"

namespace mirrask {
namespace {

using mirrask::testing::ObjectOnBackground;
using mirrask::testing::Picture;
using quillane::bench::AllocationCounterActive;
using quillane::bench::LiveHeapBytes;
using quillane::bench::PeakHeapBytes;
using quillane::bench::ResetPeakHeapBytes;

// The highest heap one Watershed adds to what was held before it, per pixel.
double PeakBytesPerPixel(const Picture& picture) {
    EngineState state;
    const int64_t before = LiveHeapBytes();
    ResetPeakHeapBytes();
    EXPECT_EQ(RunWatershed(state, picture.pixels.data(), picture.width, picture.height), 0);
    return double(PeakHeapBytes() - before) / double(picture.PixelCount());
}

TEST(WatershedMemory, PeakDoesNotGrowWithTheWidth) {
    if (!AllocationCounterActive()) GTEST_SKIP() << "malloc belongs to the sanitizers here";
    // A few million pixels: well above every fixed-size buffer, so that what grows with a side
    // shows. Each shape is compared with its transpose, which has the same regions.
    constexpr int32_t kPixels = 3 << 20;
    for (const int32_t lines : {1, 2, 3, 5}) {
        const int32_t length = kPixels / lines;
        SCOPED_TRACE(std::to_string(length) + " x " + std::to_string(lines));
        const double wide = PeakBytesPerPixel(ObjectOnBackground(length, lines));
        const double tall = PeakBytesPerPixel(ObjectOnBackground(lines, length));
        EXPECT_LE(wide, 1.25 * tall) << "bytes per pixel, transposed " << tall;
        EXPECT_LE(tall, 1.25 * wide) << "bytes per pixel, transposed " << wide;
        // The bound the benchmarks hold on photos (12 to 13 bytes per pixel), with a little room.
        EXPECT_LE(wide, 14.0);
        EXPECT_LE(tall, 14.0);
    }
}

}  // namespace
}  // namespace mirrask
