// Arrays of one entry per pixel, and other buffers, kept from one refinement to the next.
//
// The band's work grows with the border's length, but a map from pixels to band indices spans
// the picture; on large pictures, first touching fresh pages for it (and for the band's own
// large buffers) costs more than the work itself. So each thread keeps its arrays and every
// refinement borrows them: an index array holds whatever was written last and is read only where
// the borrower wrote; a flag array is all 0 between borrowers, and whoever sets entries clears
// them again before giving it back.
#ifndef QUILLANE_REFINE_PIXEL_SCRATCH_H
#define QUILLANE_REFINE_PIXEL_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace refine {

// One array kept between borrowers.
template <typename T>
class PixelArray {
  public:
    // At least `count` entries: all 0 when `zeroed` (the borrowers keep it so), otherwise
    // uninitialised where nothing was written. Kept while the pictures stay about the same size;
    // a much smaller one gives the memory back.
    std::span<T> Borrow(size_t count, bool zeroed) {
        if (count > size_ || count < size_ / 4) {
            data_.reset();
            data_ =
                zeroed ? std::make_unique<T[]>(count) : std::make_unique_for_overwrite<T[]>(count);
            size_ = count;
        }
        return {data_.get(), count};
    }

  private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
};

// The calling thread's index array of at least pixelCount entries, uninitialised where nothing
// was written.
std::span<int32_t> PixelIndexScratch(size_t pixelCount);
// The calling thread's flag array of at least pixelCount entries, every one 0.
std::span<uint8_t> PixelFlagScratch(size_t pixelCount);

// Clears the flags of every pixel listed in `pixels` (a container of pixel indices the borrower
// may still add to) when it goes out of scope, however the borrower leaves: the flag array goes
// back all 0.
template <typename Pixels>
class FlagsClearedOnExit {
  public:
    FlagsClearedOnExit(std::span<uint8_t> flags, const Pixels& pixels)
        : flags_(flags), pixels_(pixels) {}
    FlagsClearedOnExit(const FlagsClearedOnExit&) = delete;
    FlagsClearedOnExit& operator=(const FlagsClearedOnExit&) = delete;
    ~FlagsClearedOnExit() {
        for (const uint32_t pixel : pixels_)
            flags_[pixel] = 0;
    }

  private:
    std::span<uint8_t> flags_;
    const Pixels& pixels_;
};

}  // namespace refine

#endif  // QUILLANE_REFINE_PIXEL_SCRATCH_H
