#include "refine/alpha_matte.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "refine/pixel_scratch.h"
#include "refine/two_threads.h"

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

// The upper half of a symmetric matrix of 5 x 5 stencils (see SolveClosedFormMatte): per row, the
// stencil rows through the pixel and the two below it, from the pixel on (each pair of unknown
// pixels once, from the earlier one), and the entries that fit no stencil row.
struct StencilSystem {
    struct Entry {
        uint32_t row, column;  // column > row
        float value;
    };
    static constexpr int kStencilRows = kReach + 1;
    static constexpr int kEntries = (kReach + 1) + kReach * kSpan;  // 3 + 2 x 5
    size_t count = 0;
    // kEntries per row: the pixel and the kReach to its right, then kReach rows of kSpan from
    // kReach to its left.
    std::vector<float> coefficients;
    // kStencilRows per row: the index of each stencil row's first pixel.
    std::vector<int32_t> bases;
    std::vector<Entry> extras;  // by row
    std::vector<float> inverseDiagonal;
};

}  // namespace

struct MatteScratch::Buffers {
    PixelArray<int32_t> indexOf;
    PixelArray<uint8_t> flags;
    std::vector<float> entries, rhs;
    StencilSystem system;
    std::vector<float> direction, product, residual;
};

MatteScratch::MatteScratch() : buffers_(std::make_unique<Buffers>()) {}
MatteScratch::~MatteScratch() = default;

namespace {

// Vectors the stencil reads or adds to carry kPad entries on either side, where a base index
// reaches beyond the first or last unknown pixel (with coefficient 0).
constexpr size_t kPad = kSpan;

// product = system * vector (both padded); returns vector . product.
double Multiply(const StencilSystem& system, const std::vector<float>& paddedVector,
                std::vector<float>& paddedProduct) {
    const float* vector = paddedVector.data() + kPad;
    std::fill(paddedProduct.begin(), paddedProduct.end(), 0.0f);
    float* product = paddedProduct.data() + kPad;
    double dot = 0.0;
    size_t extra = 0;
    for (size_t row = 0; row < system.count; ++row) {
        const float* weights = system.coefficients.data() + row * StencilSystem::kEntries;
        const int32_t* bases = system.bases.data() + row * StencilSystem::kStencilRows;
        const float here = vector[row];
        // Each stored entry (row, j) adds to this row's product and, mirrored, to row j's; rows
        // before this one have added all of theirs, so its product is complete afterwards.
        float sum = weights[0] * vector[bases[0]];
        for (int k = 1; k <= kReach; ++k) {
            sum += weights[k] * vector[bases[0] + k];
            product[bases[0] + k] += weights[k] * here;
        }
        for (int segment = 1; segment <= kReach; ++segment) {
            const float* segmentWeights = weights + (kReach + 1) + (segment - 1) * kSpan;
            const float* values = vector + bases[segment];
            float* sums = product + bases[segment];
            for (int k = 0; k < kSpan; ++k) {
                sum += segmentWeights[k] * values[k];
                sums[k] += segmentWeights[k] * here;
            }
        }
        for (; extra < system.extras.size() && system.extras[extra].row == row; ++extra) {
            const StencilSystem::Entry& entry = system.extras[extra];
            sum += entry.value * vector[entry.column];
            product[entry.column] += entry.value * here;
        }
        product[row] += sum;
        dot += double(here) * double(product[row]);
    }
    return dot;
}

// Jacobi-preconditioned conjugate gradients from `guess`, until the residual's norm falls to
// `tolerance` times the right side's (as Eigen's ConjugateGradient stops).
std::vector<float> SolveByConjugateGradients(const StencilSystem& system,
                                             const std::vector<float>& right,
                                             std::vector<float> solution, float tolerance,
                                             int maxIterations, const std::atomic<bool>* cancel,
                                             MatteScratch::Buffers& buffers) {
    const size_t count = system.count;
    double rightNorm2 = 0.0;
    for (const float value : right)
        rightNorm2 += double(value) * double(value);
    if (rightNorm2 == 0.0) return std::vector<float>(count, 0.0f);
    const double threshold = double(tolerance) * double(tolerance) * rightNorm2;

    std::vector<float>& direction = buffers.direction;
    std::vector<float>& product = buffers.product;
    std::vector<float>& residual = buffers.residual;
    direction.assign(count + 2 * kPad, 0.0f);
    product.resize(count + 2 * kPad);
    residual.resize(count);
    std::copy(solution.begin(), solution.end(), direction.begin() + kPad);
    Multiply(system, direction, product);
    double residualNorm2 = 0.0, absNew = 0.0;
    for (size_t i = 0; i < count; ++i) {
        residual[i] = right[i] - product[kPad + i];
        residualNorm2 += double(residual[i]) * double(residual[i]);
        const float z = system.inverseDiagonal[i] * residual[i];
        direction[kPad + i] = z;
        absNew += double(residual[i]) * double(z);
    }
    for (int iteration = 0; iteration < maxIterations && residualNorm2 >= threshold; ++iteration) {
        ThrowIfCancelled(cancel);
        const double curvature = Multiply(system, direction, product);
        const float step = float(absNew / curvature);
        residualNorm2 = 0.0;
        for (size_t i = 0; i < count; ++i) {
            solution[i] += step * direction[kPad + i];
            residual[i] -= step * product[kPad + i];
            residualNorm2 += double(residual[i]) * double(residual[i]);
        }
        if (residualNorm2 < threshold) break;
        const double absOld = absNew;
        absNew = 0.0;
        for (size_t i = 0; i < count; ++i)
            absNew += double(residual[i]) * double(system.inverseDiagonal[i] * residual[i]);
        const float beta = float(absNew / absOld);
        for (size_t i = 0; i < count; ++i)
            direction[kPad + i] =
                system.inverseDiagonal[i] * residual[i] + beta * direction[kPad + i];
    }
    return solution;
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
    if (!settings.knownAlpha.empty() && settings.knownAlpha.size() != pixelCount)
        throw std::invalid_argument("known alpha and picture differ in size");
    const size_t count = unknown.size();
    if (count == 0) return {};
    const int width = picture.width;
    const int height = picture.height;

    for (const uint32_t pixel : unknown)
        if (pixel >= pixelCount) throw std::invalid_argument("unknown pixel outside");
    thread_local MatteScratch ownScratch;
    MatteScratch::Buffers& buffers =
        (settings.scratch != nullptr ? *settings.scratch : ownScratch).Get();
    const std::span<int32_t> indexOf = buffers.indexOf.Borrow(pixelCount, false);
    // Per pixel: kUnknown, and kWindowDone once the window centred on it was added. Both lie
    // within one pixel of an unknown pixel, where they are cleared again on the way out.
    constexpr uint8_t kUnknown = 1, kWindowDone = 2;
    const std::span<uint8_t> flags = buffers.flags.Borrow(pixelCount, true);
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
    // Kept from solve to solve: no fresh pages to fault in and zero.
    std::vector<float>& entries = buffers.entries;
    std::vector<float>& rhs = buffers.rhs;
    entries.assign(count * kRowEntries, 0.0f);
    rhs.assign(count, 0.0f);
    const double windowSize = 9.0;
    // Divisions cost far more than the rest of a window's arithmetic: the channel values come
    // from a table, and the window size and determinant divide once, as reciprocals.
    const double inverseWindowSize = 1.0 / windowSize;
    std::array<float, 256> knownAlphaValue{};
    for (int value = 0; value < 256; ++value)
        knownAlphaValue[size_t(value)] = float(value) / 255.0f;
    std::array<double, 256> channelValue{};
    for (int value = 0; value < 256; ++value)
        channelValue[size_t(value)] = double(value) / 255.0;

    const auto processWindow = [&](int cx, int cy) {
        std::array<size_t, 9> pixels{};
        std::array<bool, 9> unknownAt{};
        std::array<std::array<double, 3>, 9> centred{};
        std::array<double, 3> mean{};
        for (int k = 0; k < 9; ++k) {
            const int x = cx + k % 3 - 1, y = cy + k / 3 - 1;
            const size_t pixel = size_t(y) * size_t(width) + size_t(x);
            pixels[size_t(k)] = pixel;
            unknownAt[size_t(k)] = isUnknown(pixel);
            const uint8_t* bgr = picture.At(pixel);
            for (int c = 0; c < 3; ++c) {
                centred[size_t(k)][size_t(c)] = channelValue[bgr[2 - c]];
                mean[size_t(c)] += centred[size_t(k)][size_t(c)];
            }
        }
        for (double& value : mean)
            value *= inverseWindowSize;
        // The covariance plus the regulariser (symmetric: a b c / b d e / c e f), and its inverse
        // by cofactors.
        double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        for (std::array<double, 3>& colour : centred) {
            for (int k = 0; k < 3; ++k)
                colour[size_t(k)] -= mean[size_t(k)];
            a += colour[0] * colour[0], b += colour[0] * colour[1], c += colour[0] * colour[2];
            d += colour[1] * colour[1], e += colour[1] * colour[2], f += colour[2] * colour[2];
        }
        const double regulariser = kMattingEpsilon / windowSize;
        a = a * inverseWindowSize + regulariser, b *= inverseWindowSize, c *= inverseWindowSize;
        d = d * inverseWindowSize + regulariser, e *= inverseWindowSize;
        f = f * inverseWindowSize + regulariser;
        const double ia = d * f - e * e, ib = c * e - b * f, ic = b * e - c * d;
        const double id = a * f - c * c, ie = b * c - a * e, iff = a * d - b * b;
        const double inverseDeterminant = 1.0 / (a * ia + b * ib + c * ic);
        std::array<std::array<double, 3>, 9> projected{};
        for (size_t k = 0; k < 9; ++k) {
            const std::array<double, 3>& v = centred[k];
            projected[k] = {(ia * v[0] + ib * v[1] + ic * v[2]) * inverseDeterminant,
                            (ib * v[0] + id * v[1] + ie * v[2]) * inverseDeterminant,
                            (ic * v[0] + ie * v[1] + iff * v[2]) * inverseDeterminant};
        }
        for (int i = 0; i < 9; ++i) {
            if (!unknownAt[size_t(i)]) continue;
            const size_t row = size_t(indexOf[pixels[size_t(i)]]);
            const std::array<double, 3>& ci = centred[size_t(i)];
            float* rowEntries = entries.data() + row * kRowEntries;
            for (int j = 0; j < 9; ++j) {
                // The system keeps only its upper half: an unknown pixel's entries with the
                // unknown pixels before it (in row-major order, as in the window) are never read.
                if (j < i && unknownAt[size_t(j)]) continue;
                const std::array<double, 3>& pj = projected[size_t(j)];
                const double value =
                    (i == j ? 1.0 : 0.0) -
                    (1.0 + ci[0] * pj[0] + ci[1] * pj[1] + ci[2] * pj[2]) * inverseWindowSize;
                if (unknownAt[size_t(j)]) {
                    rowEntries[EntryOffset(j % 3 - i % 3, j / 3 - i / 3)] += float(value);
                } else if (!settings.knownAlpha.empty()) {
                    rhs[row] -=
                        float(value) * knownAlphaValue[settings.knownAlpha[pixels[size_t(j)]]];
                } else if (labels[pixels[size_t(j)]] == 1) {
                    rhs[row] -= float(value);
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

    // The system's upper half as stencil rows. Unknown pixels run in row-major order, so where
    // a run of pixels of one picture row is unknown throughout, their indices follow each other:
    // a stencil row is then one base index and its coefficients. A stencil row whose unknown
    // pixels do not follow each other (a known pixel between two unknown ones) leaves its
    // coefficients to a short list of single entries instead. Known pixels have coefficient 0,
    // so reading (or adding to) whatever unknown lies at their place in the index order changes
    // nothing.
    StencilSystem& system = buffers.system;
    system.count = count;
    // Every entry is written below.
    system.coefficients.resize(count * StencilSystem::kEntries);
    system.bases.resize(count * StencilSystem::kStencilRows);
    system.inverseDiagonal.resize(count);
    system.extras.clear();
    std::vector<float> guess(count), right(count);
    for (size_t row = 0; row < count; ++row) {
        const uint32_t pixel = unknown[row];
        const int x = int(pixel % uint32_t(width));
        const int y = int(pixel / uint32_t(width));
        const float label = labels[pixel] == 1 ? 1.0f : 0.0f;
        guess[row] = label;
        right[row] = rhs[row] + kLabelPull * label;
        const float* full = entries.data() + row * kRowEntries;
        float* weights = system.coefficients.data() + row * StencilSystem::kEntries;
        int32_t* bases = system.bases.data() + row * StencilSystem::kStencilRows;
        // Stencil row `segment` from column `first` (relative to the pixel), `length` wide.
        const auto fill = [&](int segment, int first, int length, float* into) {
            int64_t base = int64_t(row);  // for a stencil row without unknown pixels
            bool found = false, regular = true;
            for (int k = 0; k < length; ++k) {
                into[k] = full[EntryOffset(first + k, segment)];
                const int nx = x + first + k, ny = y + segment;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const size_t neighbour = size_t(ny) * size_t(width) + size_t(nx);
                if (!isUnknown(neighbour)) continue;
                const int64_t candidate = int64_t(indexOf[neighbour]) - k;
                if (found && candidate != base) regular = false;
                if (!found) base = candidate;
                found = true;
            }
            if (!regular) {
                // The pixel's own entry (the first of stencil row 0) stays where it is.
                for (int k = segment == 0 ? 1 : 0; k < length; ++k) {
                    if (into[k] == 0.0f) continue;
                    const size_t neighbour =
                        size_t(y + segment) * size_t(width) + size_t(x + first + k);
                    system.extras.push_back({uint32_t(row), uint32_t(indexOf[neighbour]), into[k]});
                    into[k] = 0.0f;
                }
                base = int64_t(row);
            }
            bases[segment] = int32_t(base);
        };
        fill(0, 0, kReach + 1, weights);
        weights[0] += kLabelPull;
        system.inverseDiagonal[row] = 1.0f / weights[0];
        for (int segment = 1; segment <= kReach; ++segment)
            fill(segment, -kReach, kSpan, weights + (kReach + 1) + (segment - 1) * kSpan);
    }
    std::vector<float> alpha =
        SolveByConjugateGradients(system, right, std::move(guess), float(settings.tolerance),
                                  settings.maxIterations, settings.cancel, buffers);

    for (float& value : alpha)
        value = std::clamp(value, 0.0f, 1.0f);
    return alpha;
}

namespace {

// The buffers of the two threads that solve groups side by side, kept by the calling thread.
struct MatteScratchPair {
    MatteScratch own, helper;
};

}  // namespace

void SolveMatteGroups(const Picture& picture, std::span<const uint8_t> labels,
                      const std::vector<std::vector<uint32_t>>& groups,
                      const MatteSolverSettings& settings, std::vector<uint8_t>& alpha,
                      int threads) {
    if (alpha.size() != picture.PixelCount())
        throw std::invalid_argument("alpha and picture differ in size");
    thread_local MatteScratchPair callersScratch;
    // A reference, so that the helper thread uses the caller's buffers, not its own.
    MatteScratchPair& scratch = callersScratch;
    const auto solve = [&](const std::vector<uint32_t>& group, MatteScratch& buffers) {
        MatteSolverSettings own = settings;
        own.scratch = &buffers;
        const std::vector<float> soft = SolveClosedFormMatte(picture, labels, group, own);
        for (size_t i = 0; i < group.size(); ++i)
            alpha[group[i]] = uint8_t(std::nearbyint(soft[i] * 255.0f));
    };
    size_t total = 0;
    for (const std::vector<uint32_t>& group : groups)
        total += group.size();
    if (threads < 2 || groups.size() < 2 || total < kMinSplitIterations) {
        for (const std::vector<uint32_t>& group : groups)
            solve(group, scratch.own);
        return;
    }
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return groups[a].size() > groups[b].size(); });
    std::vector<size_t> mine, helpers;
    size_t myWork = 0, helperWork = 0;
    for (const size_t group : order) {
        if (myWork <= helperWork) {
            mine.push_back(group);
            myWork += groups[group].size();
        } else {
            helpers.push_back(group);
            helperWork += groups[group].size();
        }
    }
    std::exception_ptr helperFailed;
    {
        std::jthread helper([&] {
            try {
                for (const size_t group : helpers)
                    solve(groups[group], scratch.helper);
            } catch (...) {
                helperFailed = std::current_exception();
            }
        });
        for (const size_t group : mine)
            solve(groups[group], scratch.own);
    }
    if (helperFailed) std::rethrow_exception(helperFailed);
}

}  // namespace refine
