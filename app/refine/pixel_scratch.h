// Per-thread arrays of one entry per pixel, kept from one refinement to the next.
//
// The band's work grows with the border's length, but a map from pixels to band indices spans
// the picture; on large pictures, first touching fresh pages for it costs more than the work
// itself. So each thread keeps its arrays and every refinement borrows them: an index array
// holds whatever was written last and is read only where the borrower wrote; a flag array is all
// 0 between borrowers, and whoever sets entries clears them again before giving it back.
#ifndef QUILLANE_REFINE_PIXEL_SCRATCH_H
#define QUILLANE_REFINE_PIXEL_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace refine {

// An index array of at least pixelCount entries, uninitialised where nothing was written.
std::span<int32_t> PixelIndexScratch(size_t pixelCount);
// A flag array of at least pixelCount entries, every one 0.
std::span<uint8_t> PixelFlagScratch(size_t pixelCount);

}  // namespace refine

#endif  // QUILLANE_REFINE_PIXEL_SCRATCH_H
