// Generated pictures with known edges and known alpha for the refinement's tests.
#ifndef QUILLANE_TESTS_REFINE_TEST_PICTURES_H
#define QUILLANE_TESTS_REFINE_TEST_PICTURES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "refine/picture.h"

namespace refine_testing {

struct Colour {
    double blue, green, red;
};

// The object and background colours of the test pictures: far apart in every channel.
inline constexpr Colour kRed{40, 50, 200};
inline constexpr Colour kTeal{150, 140, 30};

// A picture with its true alpha (0 .. 1 per pixel) and the colours it was blended from.
struct TruePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
    std::vector<double> alpha;

    refine::Picture View() const { return {bgr, width, height}; }
    size_t PixelCount() const { return size_t(width) * size_t(height); }
};

// Small reproducible noise in -amplitude .. amplitude.
inline double Noise(uint32_t x, uint32_t y, uint32_t channel, double amplitude) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ channel * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return amplitude * (double(h % 2001u) / 1000.0 - 1.0);
}

// Every pixel alpha * object + (1 - alpha) * background, plus noise, rounded.
inline TruePicture Compose(int width, int height, const std::function<double(int, int)>& alphaAt,
                           Colour object, Colour background, double noise = 0.0) {
    TruePicture picture{width, height, std::vector<uint8_t>(3 * size_t(width) * size_t(height)),
                        std::vector<double>(size_t(width) * size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t pixel = size_t(y) * size_t(width) + size_t(x);
            const double a = alphaAt(x, y);
            picture.alpha[pixel] = a;
            const double channels[3] = {a * object.blue + (1 - a) * background.blue,
                                        a * object.green + (1 - a) * background.green,
                                        a * object.red + (1 - a) * background.red};
            for (int c = 0; c < 3; ++c) {
                const double value =
                    channels[c] + Noise(uint32_t(x), uint32_t(y), uint32_t(c), noise);
                picture.bgr[3 * pixel + size_t(c)] =
                    uint8_t(std::clamp(std::nearbyint(value), 0.0, 255.0));
            }
        }
    }
    return picture;
}

// 1 where `inside` holds, 0 elsewhere.
inline std::vector<uint8_t> Labels(int width, int height,
                                   const std::function<bool(int, int)>& inside) {
    std::vector<uint8_t> labels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            labels[size_t(y) * size_t(width) + size_t(x)] = inside(x, y) ? 1 : 0;
    return labels;
}

inline double Distance(int x, int y, double cx, double cy) {
    return std::hypot(double(x) - cx, double(y) - cy);
}

}  // namespace refine_testing

#endif  // QUILLANE_TESTS_REFINE_TEST_PICTURES_H
