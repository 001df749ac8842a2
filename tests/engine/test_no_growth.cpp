// Many engine calls on varying images must not grow the memory in use: whatever a call allocates
// is released by the call itself or replaced by the next image. (Under AddressSanitizer the same
// loop also runs LeakSanitizer at exit.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "segmentation.h"
#include "synthetic_images.h"

namespace {

using mirrask::testing::ObjectOnBackground;
using mirrask::testing::Picture;

size_t BytesInUse() {
    return mallinfo2().uordblks;
}

void MarkAndCut(const Picture& picture, int variant) {
    std::vector<uint8_t> marks(picture.PixelCount(), 0);
    const int w = picture.width, h = picture.height;
    for (int x = w / 3; x < 2 * w / 3; ++x)
        marks[static_cast<size_t>(h / 2) * w + x] = 1;
    for (int x = 1 + variant % 3; x < w - 1; ++x)
        marks[static_cast<size_t>(1 + variant % 4) * w + x] = 2;
    std::vector<uint8_t> pixels = picture.pixels, selection(picture.PixelCount());
    Lazy(marks.data(), pixels.data(), selection.data());
}

// A hundred images of varying sizes, ten cuts each, ending on the same image.
void RunRound() {
    for (int image = 0; image < 100; ++image) {
        const Picture picture = ObjectOnBackground(40 + image % 57, 30 + image % 51, image);
        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        for (int cut = 0; cut < 10; ++cut)
            MarkAndCut(picture, cut);
    }
    const Picture last = ObjectOnBackground(64, 48, 1);
    ASSERT_EQ(Watershed(last.pixels.data(), last.width, last.height), 0);
    MarkAndCut(last, 0);
}

TEST(EngineMemory, ThousandCutsAndHundredImagesDoNotGrow) {
    // The state keeps the storage of its arrays between images, so the first rounds may grow it
    // to the largest image seen; a further identical round must not grow it at all.
    // (glibc's per-thread cache counts cached blocks as in use; CTest turns it off for this test.)
    RunRound();
    RunRound();
    const size_t before = BytesInUse();
    RunRound();
    const size_t after = BytesInUse();
    if (before == 0 && after == 0)
        GTEST_SKIP() << "allocator statistics unavailable (sanitizer build)";
    // A round makes 101 images and 1,011 cuts, so anything kept per image or per cut adds at
    // least 101 blocks. Once, in a full parallel test run, a round ended one small block (16
    // bytes) above the round before, which 300 runs since have not shown again; a few blocks
    // are not growth.
    constexpr size_t kFewBlocks = 256;
    EXPECT_LE(after, before + kFewBlocks) << "before " << before << " after " << after;
}

}  // namespace
