// Byte arrays searched a block at a time. Most of a mark layout is zero, and a fixed-size loop
// without a branch inside is one the compiler vectorises, where a byte at a time is not.
#ifndef MIRRASK_BYTE_BLOCKS_H
#define MIRRASK_BYTE_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace mirrask {

inline constexpr size_t kByteBlock = 64;

// Whether any of the kByteBlock bytes from `block` on is non-zero.
inline bool BlockHasNonZero(const uint8_t* block) {
    uint8_t any = 0;
    for (size_t k = 0; k < kByteBlock; ++k)
        any |= block[k];
    return any != 0;
}

// Whether any of bytes[0, count) is non-zero.
inline bool AnyNonZero(const uint8_t* bytes, size_t count) {
    size_t p = 0;
    for (; p + kByteBlock <= count; p += kByteBlock) {
        if (BlockHasNonZero(bytes + p)) return true;
    }
    for (; p < count; ++p) {
        if (bytes[p] != 0) return true;
    }
    return false;
}

}  // namespace mirrask

#endif  // MIRRASK_BYTE_BLOCKS_H
