#include "imaging/gaussian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace imaging {
namespace {

TEST(GaussianKernel, ReachesThreeSigmaAndIsNormalisedAndSymmetric) {
    for (double sigma : {0.3, 1.0, 2.0, 2.5, 10.0}) {
        SCOPED_TRACE(sigma);
        const std::vector<float> kernel = GaussianKernel(sigma);
        const int radius = int(std::ceil(3.0 * sigma));
        ASSERT_EQ(kernel.size(), size_t(2 * radius + 1));
        EXPECT_NEAR(std::accumulate(kernel.begin(), kernel.end(), 0.0), 1.0, 1e-6);
        for (int k = 1; k <= radius; ++k) {
            EXPECT_EQ(kernel[size_t(radius - k)], kernel[size_t(radius + k)]);
            EXPECT_LT(kernel[size_t(radius + k)], kernel[size_t(radius + k - 1)]);
        }
    }
}

TEST(GaussianKernel, HasTheRequestedStandardDeviation) {
    // Cutting the tails at 3 sigma loses about 3 % of the variance.
    for (double sigma : {1.0, 2.0, 5.0}) {
        const std::vector<float> kernel = GaussianKernel(sigma);
        const int radius = int(kernel.size() / 2);
        double variance = 0.0;
        for (int k = -radius; k <= radius; ++k)
            variance += double(k) * k * kernel[size_t(k + radius)];
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.03 * sigma) << sigma;
    }
}

TEST(GaussianKernel, IsEmptyForNonPositiveOrNonFiniteSigma) {
    EXPECT_TRUE(GaussianKernel(0.0).empty());
    EXPECT_TRUE(GaussianKernel(-1.0).empty());
    EXPECT_TRUE(GaussianKernel(std::numeric_limits<double>::quiet_NaN()).empty());
    EXPECT_TRUE(GaussianKernel(std::numeric_limits<double>::infinity()).empty());
}

// The smoothing as gaussian.h defines it, written out plainly in double: taps -R .. R with
// R = ceil(3 sigma) and weights exp(-k^2 / (2 sigma^2)) over their sum; each row of the
// rectangle smoothed across its columns and rounded to the nearest byte (halves up), then each
// column across its rows from those bytes, rounded the same way; beyond the rectangle's edges
// the edge sample repeats. The code filters in float, which may round a sum that lies within
// float error of a half either way: such a sample is allowed both bytes, and the column sums it
// feeds run from the lower to the higher choice (every weight is positive).
struct ByteRange {
    int low;
    int high;
};

class PlainGaussian {
  public:
    explicit PlainGaussian(double sigma) : radius_(int(std::ceil(3.0 * sigma))) {
        double sum = 0.0;
        for (int k = -radius_; k <= radius_; ++k) {
            weights_.push_back(std::exp(-double(k) * k / (2.0 * sigma * sigma)));
            sum += weights_.back();
        }
        for (double& weight : weights_)
            weight /= sum;
    }

    // The bytes every sample of the image may hold after smoothing `rect`.
    std::vector<ByteRange> Smooth(const std::vector<uint8_t>& image, size_t rowStride, int channels,
                                  const BoundingBox& rect) const {
        std::vector<ByteRange> result(image.size());
        for (size_t i = 0; i < image.size(); ++i)
            result[i] = {image[i], image[i]};
        auto at = [&](int x, int y, int c) {
            return size_t(y) * rowStride + size_t(x) * size_t(channels) + size_t(c);
        };
        std::vector<ByteRange> rows = result;
        for (int y = rect.y1; y <= rect.y2; ++y)
            for (int x = rect.x1; x <= rect.x2; ++x)
                for (int c = 0; c < channels; ++c) {
                    double sum = 0.0;
                    for (int k = -radius_; k <= radius_; ++k)
                        sum += Weight(k) * image[at(std::clamp(x + k, rect.x1, rect.x2), y, c)];
                    rows[at(x, y, c)] = Round(sum, sum);
                }
        for (int y = rect.y1; y <= rect.y2; ++y)
            for (int x = rect.x1; x <= rect.x2; ++x)
                for (int c = 0; c < channels; ++c) {
                    double low = 0.0, high = 0.0;
                    for (int k = -radius_; k <= radius_; ++k) {
                        const ByteRange source =
                            rows[at(x, std::clamp(y + k, rect.y1, rect.y2), c)];
                        low += Weight(k) * source.low;
                        high += Weight(k) * source.high;
                    }
                    result[at(x, y, c)] = Round(low, high);
                }
        return result;
    }

  private:
    // Far above the float error of sums of bytes with up to a few hundred taps.
    static constexpr double kFloatSlack = 2e-3;

    double Weight(int k) const { return weights_[size_t(k + radius_)]; }
    static ByteRange Round(double low, double high) {
        auto round = [](double value) {
            return int(std::floor(std::clamp(value, 0.0, 255.0) + 0.5));
        };
        return {round(low - kFloatSlack), round(high + kFloatSlack)};
    }

    int radius_;
    std::vector<double> weights_;
};

TEST(GaussianSmoothRect, MatchesThePlainDefinitionUpToEveryEdge) {
    struct Case {
        const char* name;
        int width, height, channels;
        BoundingBox rect;
        double sigma;
    };
    // Rows of several 512-sample blocks, rectangles at the image's edges and inside it, fewer
    // rows or columns than the kernel has taps, a single row and a single column.
    const std::vector<Case> cases{
        {"whole colour image", 700, 40, 3, {0, 0, 699, 39}, 2.5},
        {"inner grey rectangle", 640, 50, 1, {17, 5, 616, 44}, 1.3},
        {"wide kernel", 230, 70, 3, {0, 0, 229, 69}, 10.0},
        {"kernel taller than the rectangle", 260, 5, 2, {0, 0, 259, 4}, 4.0},
        {"kernel wider than the rectangle", 9, 30, 4, {3, 2, 6, 29}, 3.0},
        {"one row", 600, 3, 1, {0, 1, 599, 1}, 2.0},
        {"one column", 5, 90, 3, {4, 0, 4, 89}, 2.0},
        {"small sigma", 530, 12, 1, {1, 1, 528, 10}, 0.4},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stride = size_t(c.width) * size_t(c.channels);
        // Noise over a ramp: every column and every row differs, and each edge differs from the
        // samples next to it, so that a tap that reads past an edge, or the wrong edge, shows.
        std::uniform_int_distribution<int> noise(0, 120);
        std::vector<uint8_t> image(stride * size_t(c.height));
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(noise(random) + int(i % stride) * 100 / int(stride));
        const std::vector<ByteRange> expected =
            PlainGaussian(c.sigma).Smooth(image, stride, c.channels, c.rect);

        GaussianSmoothRect(image.data(), stride, c.channels, c.rect, c.sigma);
        size_t mismatches = 0, ties = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            ties += expected[i].low != expected[i].high;
            if (image[i] >= expected[i].low && image[i] <= expected[i].high) continue;
            if (++mismatches <= 5) {
                ADD_FAILURE() << "sample " << i % stride << " of row " << i / stride << ": "
                              << int(image[i]) << ", expected " << expected[i].low
                              << (expected[i].low != expected[i].high
                                      ? " or " + std::to_string(expected[i].high)
                                      : "");
            }
        }
        EXPECT_EQ(mismatches, 0u);
        // The reference pins nearly every sample to one byte.
        EXPECT_LT(ties, image.size() / 50 + 1);
    }
}

TEST(GaussianSmoothRect, ImpulseGivesTheKernelAlongARow) {
    std::vector<uint8_t> row(21, 0);
    row[10] = 255;
    GaussianSmoothRect(row.data(), row.size(), 1, BoundingBox{0, 0, 20, 0}, 1.5);
    const std::vector<float> kernel = GaussianKernel(1.5);
    const int radius = int(kernel.size() / 2);
    for (int x = 0; x < 21; ++x) {
        const int k = x - 10;
        const double expected = std::abs(k) <= radius ? 255.0 * kernel[size_t(k + radius)] : 0.0;
        EXPECT_EQ(row[size_t(x)], int(std::floor(expected + 0.5))) << x;
    }
}

TEST(GaussianSmoothRect, KeepsFlatChannelsAndLeavesEverythingOutsideTheRect) {
    // 6 x 5 pixels, two channels of different flat values, a marker outside the rectangle.
    const int width = 6, height = 5, channels = 2;
    std::vector<uint8_t> image(size_t(width * height * channels));
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = i % 2 == 0 ? 17 : 240;
    image[0] = 99;  // pixel (0, 0), outside the rectangle below
    const std::vector<uint8_t> before = image;
    GaussianSmoothRect(image.data(), size_t(width * channels), channels, BoundingBox{1, 1, 5, 4},
                       3.0);
    EXPECT_EQ(image, before);
}

TEST(GaussianSmoothRect, RepeatsTheRectanglesEdgeNotTheImages) {
    // A bright column left of the rectangle must not leak into it.
    std::vector<uint8_t> image{255, 10, 10, 10, 255, 10, 10, 10};
    GaussianSmoothRect(image.data(), 4, 1, BoundingBox{1, 0, 3, 1}, 2.0);
    EXPECT_EQ(image, (std::vector<uint8_t>{255, 10, 10, 10, 255, 10, 10, 10}));
}

TEST(GaussianSmoothRect, RunsRowsThenColumnsSeparably) {
    // A single bright pixel spreads into a cross-symmetric blob whose corner values equal the
    // product of the two one-dimensional passes.
    const int size = 9;
    std::vector<uint8_t> image(size * size, 0);
    image[4 * size + 4] = 255;
    GaussianSmoothRect(image.data(), size, 1, BoundingBox{0, 0, size - 1, size - 1}, 1.0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            EXPECT_EQ(image[size_t(y * size + x)], image[size_t(x * size + y)]);
            EXPECT_EQ(image[size_t(y * size + x)], image[size_t(y * size + (size - 1 - x))]);
        }
    EXPECT_GT(image[4 * size + 4], image[4 * size + 5]);
    EXPECT_GT(image[4 * size + 5], image[5 * size + 5]);
}

}  // namespace
}  // namespace imaging
