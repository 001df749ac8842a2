#include "gradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "simd_dispatch.h"

#if defined(QUILLANE_SSE2)
#include <emmintrin.h>
#endif
#if defined(QUILLANE_AVX2_PATHS)
#include <immintrin.h>

#include "eight_pixels_avx2.h"
#endif

namespace mirrask {

namespace {

constexpr int kMaxSquaredMagnitude = 2 * 255 * 255;

// trunc(sqrt(s)) clamped to 255 for every s = gx^2 + gy^2 that can occur.
const std::array<uint8_t, kMaxSquaredMagnitude + 1>& MagnitudeTable() {
    static const auto table = [] {
        std::array<uint8_t, kMaxSquaredMagnitude + 1> t{};
        for (int s = 0; s <= kMaxSquaredMagnitude; ++s) {
            t[s] = static_cast<uint8_t>(std::min(255, static_cast<int>(std::sqrt(double(s)))));
        }
        return t;
    }();
    return table;
}

#if defined(QUILLANE_AVX2_PATHS)
// ---- AVX2 kernels: run only when simd::HasAvx2() (see simd_dispatch.h) ----
// The grey values of eight pixels: the sum of the three bytes times 21846, shifted right by 16,
// is the sum divided by 3 for every sum up to 765.
QUILLANE_AVX2_INLINE __m256i GreyOfEight(const uint8_t* p) {
    const EightPixels eight = LoadEightPixels(p);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(eight.blue, eight.green), eight.red);
    return _mm256_srli_epi32(_mm256_mullo_epi32(sum, _mm256_set1_epi32(21846)), 16);
}

// GreyRow sixteen pixels at a time; returns how many pixels it did.
QUILLANE_AVX2 int32_t GreyRowAvx2(const uint8_t* row, int32_t width, int16_t* grey) {
    int32_t x = 0;
    for (; width - x >= 16; x += 16) {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        // Packing works within 128-bit halves; the permutation puts the pixels back in order.
        const __m256i packed = _mm256_packs_epi32(GreyOfEight(p), GreyOfEight(p + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return x;
}
#endif

// The grey values of the count pixels of row y from column first on.
void GreyRow(const uint8_t* pixels, int32_t width, int32_t y, int32_t first, int32_t count,
             int16_t* grey) {
    const uint8_t* const row = pixels + 3 * (static_cast<size_t>(y) * width + first);
    int32_t x = 0;
#if defined(QUILLANE_AVX2_PATHS)
    if (simd::HasAvx2()) x = GreyRowAvx2(row, count, grey);
#endif
    for (const uint8_t* p = row + 3 * static_cast<size_t>(x); x < count; ++x, p += 3)
        grey[x] = static_cast<int16_t>((p[0] + p[1] + p[2]) / 3);
}

// Interior columns taken at a time: the grey rows kept stay small whatever the width.
constexpr int32_t kStripColumns = 8192;

// The levels of the interior columns first .. end - 1 (1 <= first < end <= width - 1) of every
// interior row, and of the border column beside them where the strip reaches it. The grey rows
// cover one column more on each side; rows holds 3 * (kStripColumns + 2) values.
void GradientStrip(const uint8_t* pixels, int32_t width, int32_t height, int32_t first, int32_t end,
                   int16_t* rows, uint8_t* gradient) {
    const auto& magnitude = MagnitudeTable();
    const size_t w = static_cast<size_t>(width);
    // Columns of the grey rows, from first - 1; the levels are computed for 1 .. greyWidth - 2.
    const int32_t greyWidth = end - first + 2;

    // Three grey rows roll over the image: above, current, below.
    int16_t* above = rows;
    int16_t* centre = above + greyWidth;
    int16_t* below = centre + greyWidth;
    GreyRow(pixels, width, 0, first - 1, greyWidth, above);
    GreyRow(pixels, width, 1, first - 1, greyWidth, centre);

    for (int32_t y = 1; y <= height - 2; ++y) {
        GreyRow(pixels, width, y + 1, first - 1, greyWidth, below);
        uint8_t* const out = gradient + static_cast<size_t>(y) * w + (first - 1);
        int32_t x = 1;
#if defined(QUILLANE_SSE2)
        // Eight pixels at a time in 16-bit lanes (sums of three grey values stay below 766).
        // Division by 3 toward zero: |d| * 21846 >> 16 equals |d| / 3 for every |d| <= 765,
        // and the sign is put back afterwards.
        const __m128i third = _mm_set1_epi16(21846);
        const auto divide = [&](__m128i d) {
            const __m128i sign = _mm_srai_epi16(d, 15);
            const __m128i size = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
            const __m128i quotient = _mm_mulhi_epu16(size, third);
            return _mm_sub_epi16(_mm_xor_si128(quotient, sign), sign);
        };
        const auto load = [](const int16_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        for (; x + 8 <= greyWidth - 1; x += 8) {
            const __m128i right = _mm_add_epi16(
                _mm_add_epi16(load(above + x + 1), load(centre + x + 1)), load(below + x + 1));
            const __m128i left = _mm_add_epi16(
                _mm_add_epi16(load(above + x - 1), load(centre + x - 1)), load(below + x - 1));
            const __m128i aboveSum = _mm_add_epi16(
                _mm_add_epi16(load(above + x - 1), load(above + x)), load(above + x + 1));
            const __m128i belowSum = _mm_add_epi16(
                _mm_add_epi16(load(below + x - 1), load(below + x)), load(below + x + 1));
            const __m128i gx = divide(_mm_sub_epi16(right, left));
            const __m128i gy = divide(_mm_sub_epi16(aboveSum, belowSum));
            const __m128i low = _mm_unpacklo_epi16(gx, gy), high = _mm_unpackhi_epi16(gx, gy);
            // The magnitude table computed in place: the squares are integers below 2^24, so
            // their float square roots are correctly rounded, and no square lies close enough
            // below a perfect square for its root to round up to an integer. Packing saturates
            // at 255, the clamp.
            const auto root = [](__m128i square) {
                return _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(square)));
            };
            const __m128i roots =
                _mm_packs_epi32(root(_mm_madd_epi16(low, low)), root(_mm_madd_epi16(high, high)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(roots, roots));
        }
#endif
        // Column sums of three rows and the above-minus-below differences, sliding along x.
        for (; x <= greyWidth - 2; ++x) {
            const int32_t right = above[x + 1] + centre[x + 1] + below[x + 1];
            const int32_t left = above[x - 1] + centre[x - 1] + below[x - 1];
            const int32_t gx = (right - left) / 3;
            const int32_t gy =
                (above[x - 1] + above[x] + above[x + 1] - below[x - 1] - below[x] - below[x + 1]) /
                3;
            out[x] = magnitude[gx * gx + gy * gy];
        }
        if (first == 1) out[0] = out[1];
        if (end == width - 1) out[greyWidth - 1] = out[greyWidth - 2];
        std::swap(above, centre);
        std::swap(centre, below);
    }
}

}  // namespace

void ComputeGradient(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* gradient) {
    const size_t w = static_cast<size_t>(width);
    if (width < 3 || height < 3) {
        std::memset(gradient, 0, w * static_cast<size_t>(height));
        return;
    }
    std::vector<int16_t> rows(3 * static_cast<size_t>(std::min(width, kStripColumns + 2)));
    // Counted so that no index passes the last interior column in a row of up to 2^31 - 1 pixels.
    for (int32_t first = 1, count = 0; first <= width - 2; first += count) {
        count = std::min(kStripColumns, width - 1 - first);
        GradientStrip(pixels, width, height, first, first + count, rows.data(), gradient);
    }
    std::memcpy(gradient, gradient + w, w);
    std::memcpy(gradient + (static_cast<size_t>(height) - 1) * w,
                gradient + (static_cast<size_t>(height) - 2) * w, w);
}

}  // namespace mirrask
