// Byte arrays searched a block at a time. Masks and mark layouts are mostly zero, and a
// fixed-size loop without a branch inside is one the compiler vectorises, where a byte at a time
// is not.
#ifndef QUILLANE_IMAGING_BYTE_BLOCKS_H
#define QUILLANE_IMAGING_BYTE_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace imaging {

inline constexpr size_t kByteBlock = 64;

// Whether any of the kByteBlock bytes from `block` on is non-zero.
inline bool BlockHasNonZero(const uint8_t* block) {
    uint8_t any = 0;
    for (size_t k = 0; k < kByteBlock; ++k)
        any |= block[k];
    return any != 0;
}

}  // namespace imaging

#endif  // QUILLANE_IMAGING_BYTE_BLOCKS_H
