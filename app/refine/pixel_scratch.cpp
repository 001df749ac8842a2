#include "refine/pixel_scratch.h"

#include <memory>

namespace refine {

namespace {

template <typename T>
struct Scratch {
    std::unique_ptr<T[]> data;
    size_t size = 0;

    // Kept while the pictures stay about the same size; a much smaller one gives the memory
    // back.
    std::span<T> Borrow(size_t count, bool zeroed) {
        if (count > size || count < size / 4) {
            data.reset();
            data =
                zeroed ? std::make_unique<T[]>(count) : std::make_unique_for_overwrite<T[]>(count);
            size = count;
        }
        return {data.get(), count};
    }
};

}  // namespace

std::span<int32_t> PixelIndexScratch(size_t pixelCount) {
    thread_local Scratch<int32_t> scratch;
    return scratch.Borrow(pixelCount, false);
}

std::span<uint8_t> PixelFlagScratch(size_t pixelCount) {
    thread_local Scratch<uint8_t> scratch;
    return scratch.Borrow(pixelCount, true);
}

}  // namespace refine
