/*
 * Each thread's own index and flag arrays: the flag array is borrowed zeroed, the index array as
 * last left.
 */
#include "refine/pixel_scratch.h"

namespace refine {

std::span<int32_t> PixelIndexScratch(size_t pixelCount) {
    thread_local PixelArray<int32_t> scratch;
    return scratch.Borrow(pixelCount, false);
}

std::span<uint8_t> PixelFlagScratch(size_t pixelCount) {
    thread_local PixelArray<uint8_t> scratch;
    return scratch.Borrow(pixelCount, true);
}

}  // namespace refine
