#include "refine/alpha_matte.h"

#include <Eigen/Dense>
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "refine/pixel_scratch.h"

namespace refine {

namespace {

// Row entries of an unknown pixel: its 5 x 5 neighbourhood, the reach of two overlapping 3 x 3
// windows.
constexpr int kReach = 2;
constexpr int kSpan = 2 * kReach + 1;
constexpr int kRowEntries = kSpan * kSpan;
constexpr float kLabelPull = 1e-5f;

int EntryOffset(int dx, int dy) {
    return (dy + kReach) * kSpan + (dx + kReach);
}

}  // namespace

std::vector<float> SolveClosedFormMatte(const Picture& picture, std::span<const uint8_t> labels,
                                        std::span<const uint32_t> unknown,
                                        const MatteSolverSettings& settings) {
    const size_t pixelCount = picture.PixelCount();
    if (picture.bgr.size() != 3 * pixelCount || labels.size() != pixelCount)
        throw std::invalid_argument("picture and labels differ in size");
    if (!std::is_sorted(unknown.begin(), unknown.end()))
        throw std::invalid_argument("unknown pixels out of order");
    const size_t count = unknown.size();
    if (count == 0) return {};
    const int width = picture.width;
    const int height = picture.height;

    for (const uint32_t pixel : unknown)
        if (pixel >= pixelCount) throw std::invalid_argument("unknown pixel outside");
    const std::span<int32_t> indexOf = PixelIndexScratch(pixelCount);
    // Per pixel: kUnknown, and kWindowDone once the window centred on it was added. Both lie
    // within one pixel of an unknown pixel, where they are cleared again on the way out.
    constexpr uint8_t kUnknown = 1, kWindowDone = 2;
    const std::span<uint8_t> flags = PixelFlagScratch(pixelCount);
    struct ClearFlags {
        std::span<uint8_t> flags;
        std::span<const uint32_t> unknown;
        int width, height;
        ~ClearFlags() {
            for (const uint32_t pixel : unknown) {
                const int x = int(pixel % uint32_t(width)), y = int(pixel / uint32_t(width));
                for (int cy = std::max(y - 1, 0); cy <= std::min(y + 1, height - 1); ++cy) {
                    for (int cx = std::max(x - 1, 0); cx <= std::min(x + 1, width - 1); ++cx)
                        flags[size_t(cy) * size_t(width) + size_t(cx)] = 0;
                }
            }
        }
    } clearFlags{flags, unknown, width, height};
    for (size_t i = 0; i < count; ++i) {
        indexOf[unknown[i]] = int32_t(i);
        flags[unknown[i]] = kUnknown;
    }
    const auto isUnknown = [&](size_t pixel) { return (flags[pixel] & kUnknown) != 0; };

    // The Laplacian's entries are sums of at most nine window terms of moderate size: float
    // keeps them to far better than the 8-bit alpha they give, in half the memory and time.
    std::vector<float> entries(count * kRowEntries, 0.0f);
    Eigen::VectorXf rhs = Eigen::VectorXf::Zero(Eigen::Index(count));
    const double windowSize = 9.0;
    const Eigen::Matrix3d regulariser =
        Eigen::Matrix3d::Identity() * (kMattingEpsilon / windowSize);

    const auto processWindow = [&](int cx, int cy) {
        std::array<size_t, 9> pixels{};
        std::array<Eigen::Vector3d, 9> colours;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (int k = 0; k < 9; ++k) {
            const int x = cx + k % 3 - 1, y = cy + k / 3 - 1;
            pixels[size_t(k)] = size_t(y) * size_t(width) + size_t(x);
            const uint8_t* bgr = picture.At(pixels[size_t(k)]);
            colours[size_t(k)] = Eigen::Vector3d(bgr[2], bgr[1], bgr[0]) / 255.0;
            mean += colours[size_t(k)];
        }
        mean /= windowSize;
        Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
        for (const Eigen::Vector3d& colour : colours) {
            const Eigen::Vector3d centred = colour - mean;
            covariance += centred * centred.transpose();
        }
        covariance /= windowSize;
        const Eigen::Matrix3d inverse = (covariance + regulariser).inverse();
        std::array<Eigen::Vector3d, 9> projected;
        for (size_t k = 0; k < 9; ++k)
            projected[k] = inverse * (colours[k] - mean);
        for (int i = 0; i < 9; ++i) {
            const size_t pixelI = pixels[size_t(i)];
            if (!isUnknown(pixelI)) continue;
            const size_t row = size_t(indexOf[pixelI]);
            for (int j = 0; j < 9; ++j) {
                const size_t pixelJ = pixels[size_t(j)];
                const double value =
                    (i == j ? 1.0 : 0.0) -
                    (1.0 + (colours[size_t(i)] - mean).dot(projected[size_t(j)])) / windowSize;
                if (isUnknown(pixelJ)) {
                    entries[row * kRowEntries +
                            size_t(EntryOffset(j % 3 - i % 3, j / 3 - i / 3))] += float(value);
                } else if (labels[pixelJ] == 1) {
                    rhs[Eigen::Index(row)] -= float(value);
                }
            }
        }
    };

    for (const uint32_t pixel : unknown) {
        const int x = int(pixel % uint32_t(width));
        const int y = int(pixel / uint32_t(width));
        for (int cy = y - 1; cy <= y + 1; ++cy) {
            if (cy < 1 || cy > height - 2) continue;
            for (int cx = x - 1; cx <= x + 1; ++cx) {
                if (cx < 1 || cx > width - 2) continue;
                const size_t centre = size_t(cy) * size_t(width) + size_t(cx);
                if ((flags[centre] & kWindowDone) != 0) continue;
                flags[centre] |= kWindowDone;
                processWindow(cx, cy);
            }
        }
    }

    // The rows in pixel order: columns come out increasing, as the compressed matrix wants them.
    using Matrix = Eigen::SparseMatrix<float, Eigen::RowMajor>;
    const auto size = Eigen::Index(count);
    Matrix system(size, size);
    system.reserve(size * kRowEntries);
    Eigen::VectorXf guess(size);
    for (size_t row = 0; row < count; ++row) {
        const uint32_t pixel = unknown[row];
        const int x = int(pixel % uint32_t(width));
        const int y = int(pixel / uint32_t(width));
        const float label = labels[pixel] == 1 ? 1.0f : 0.0f;
        guess[Eigen::Index(row)] = label;
        rhs[Eigen::Index(row)] += kLabelPull * label;
        system.startVec(Eigen::Index(row));
        for (int dy = -kReach; dy <= kReach; ++dy) {
            for (int dx = -kReach; dx <= kReach; ++dx) {
                float value = entries[row * kRowEntries + size_t(EntryOffset(dx, dy))];
                if (dx == 0 && dy == 0) value += kLabelPull;
                if (value == 0.0f) continue;
                const int nx = x + dx, ny = y + dy;
                const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
                system.insertBack(Eigen::Index(row), Eigen::Index(indexOf[neighbour])) = value;
            }
        }
    }
    system.finalize();

    Eigen::ConjugateGradient<Matrix, Eigen::Lower | Eigen::Upper> solver;
    solver.setTolerance(settings.tolerance);
    solver.setMaxIterations(settings.maxIterations);
    solver.compute(system);
    const Eigen::VectorXf alpha = solver.solveWithGuess(rhs, guess);

    std::vector<float> result(count);
    for (size_t i = 0; i < count; ++i)
        result[i] = std::clamp(alpha[Eigen::Index(i)], 0.0f, 1.0f);
    return result;
}

}  // namespace refine
