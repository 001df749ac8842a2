/*
 * Computes guided-filter alpha for the listed unknown pixels in two passes over square windows
 * clipped to the picture. The first pass lists every window centre within the radius of an unknown
 * pixel. For each centre it fits a linear model from colour (red, green, blue scaled to 0 .. 1) to
 * the 0/1 label. The second pass averages, at each unknown pixel, the models of all windows
 * covering it and applies them to that pixel's colour. The thread's flag array marks centres, and
 * its index array maps a centre pixel to its coefficient row.
 */
#include "refine/guided_matte.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "refine/pixel_scratch.h"

namespace refine {

std::vector<float> GuidedFilterMatte(const Picture& picture, std::span<const uint8_t> labels,
                                     std::span<const uint32_t> unknown, int radius,
                                     double epsilon) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || labels.size() != pixelCount)
        throw std::invalid_argument("picture and labels differ in size");
    if (!std::is_sorted(unknown.begin(), unknown.end()))
        throw std::invalid_argument("unknown pixels out of order");
    if (unknown.empty()) return {};
    // With radius 0 every window is one pixel, whose model returns its own label; the window is at
    // least 3 x 3.
    radius = std::max(radius, 1);
    const int width = picture.width;
    const int height = picture.height;
    const auto colourOf = [&](size_t pixel) {
        const uint8_t* bgr = picture.At(pixel);
        Eigen::Vector3d colour;
        colour << double(bgr[2]) / 255.0, double(bgr[1]) / 255.0, double(bgr[0]) / 255.0;
        return colour;
    };

    // The window centres: every pixel within the radius of an unknown pixel. The thread's own
    // arrays (see pixel_scratch.h): the flags are cleared again on the way out.
    const std::span<uint8_t> isCentre = PixelFlagScratch(pixelCount);
    std::vector<uint32_t> centres;
    // Clears the flag of every listed centre when the function leaves, also through the
    // out-of-range throw below, so the shared flag array goes back all 0.
    const FlagsClearedOnExit clearFlags(isCentre, centres);
    for (const uint32_t pixel : unknown) {
        if (pixel >= pixelCount) throw std::invalid_argument("unknown pixel outside");
        const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
        for (int v = std::max(0, y - radius); v <= std::min(height - 1, y + radius); ++v)
            for (int u = std::max(0, x - radius); u <= std::min(width - 1, x + radius); ++u) {
                const size_t centre = size_t(v) * size_t(width) + size_t(u);
                // Windows of nearby unknown pixels overlap; the flag keeps each centre listed
                // once.
                if (isCentre[centre] != 0) continue;
                centres.push_back(uint32_t(centre));
                isCentre[centre] = 1;
            }
    }
    // a_k (three values) and b_k per centre.
    const std::span<int32_t> indexOf = PixelIndexScratch(pixelCount);
    std::vector<std::array<float, 4>> coefficients(centres.size());
    for (size_t i = 0; i < centres.size(); ++i) {
        const uint32_t centre = centres[i];
        // Only centres get an index. The second pass reads indexOf only within the radius of an
        // unknown pixel, where every pixel is a centre, so stale entries are never read.
        indexOf[centre] = int32_t(i);
        const int x = int(centre % uint32_t(width)), y = int(centre / uint32_t(width));
        Eigen::Vector3d sum = Eigen::Vector3d::Zero(), sumLabelled = Eigen::Vector3d::Zero();
        Eigen::Matrix3d products = Eigen::Matrix3d::Zero();
        double labelSum = 0.0, count = 0.0;
        for (int v = std::max(0, y - radius); v <= std::min(height - 1, y + radius); ++v)
            for (int u = std::max(0, x - radius); u <= std::min(width - 1, x + radius); ++u) {
                const size_t pixel = size_t(v) * size_t(width) + size_t(u);
                const Eigen::Vector3d colour = colourOf(pixel);
                // Any label other than 1 counts as 0.
                const double label = labels[pixel] == 1 ? 1.0 : 0.0;
                sum += colour;
                products += colour * colour.transpose();
                sumLabelled += label * colour;
                labelSum += label;
                count += 1.0;
            }
        const Eigen::Vector3d mean = sum / count;
        const double labelMean = labelSum / count;
        const Eigen::Matrix3d covariance = products / count - mean * mean.transpose();
        const Eigen::Vector3d crossed = sumLabelled / count - labelMean * mean;
        // Epsilon on the diagonal keeps flat windows solvable: one colour with every label 1 gives
        // covariance 0 and crossed 0, so a = 0, b = 1, and the window votes alpha 1.
        const Eigen::Vector3d a =
            (covariance + epsilon * Eigen::Matrix3d::Identity()).ldlt().solve(crossed);
        const double b = labelMean - a.dot(mean);
        coefficients[i] = {float(a[0]), float(a[1]), float(a[2]), float(b)};
    }

    std::vector<float> alpha(unknown.size());
    for (size_t i = 0; i < unknown.size(); ++i) {
        const uint32_t pixel = unknown[i];
        const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
        std::array<double, 4> mean{};
        double count = 0.0;
        for (int v = std::max(0, y - radius); v <= std::min(height - 1, y + radius); ++v)
            for (int u = std::max(0, x - radius); u <= std::min(width - 1, x + radius); ++u) {
                const std::array<float, 4>& k =
                    coefficients[size_t(indexOf[size_t(v) * size_t(width) + size_t(u)])];
                for (size_t c = 0; c < 4; ++c)
                    mean[c] += double(k[c]);
                count += 1.0;
            }
        const Eigen::Vector3d colour = colourOf(pixel);
        // Sums the coefficients first and divides once by the number of covering windows, which is
        // smaller near the picture's border.
        const double value =
            (mean[0] * colour[0] + mean[1] * colour[1] + mean[2] * colour[2] + mean[3]) / count;
        // The averaged linear value is not bounded, so it is clamped to 0 .. 1.
        alpha[i] = float(std::clamp(value, 0.0, 1.0));
    }
    return alpha;
}

}  // namespace refine
