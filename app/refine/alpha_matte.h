// SolveClosedFormMatte: soft alpha for the pixels of a band by closed-form matting.
//
// Each 3 x 3 window w of the picture (colours c / 255) models alpha as an affine function of the
// colour; eliminating the affine coefficients leaves the quadratic form alpha^T L alpha with
//   L(i, j) = sum over windows holding i and j of
//             delta(i, j) - (1 + (c_i - mu_w)^T (Sigma_w + eps / 9 * Id)^-1 (c_j - mu_w)) / 9,
// mu_w and Sigma_w the window's colour mean and covariance. The unknown pixels' alpha minimises
// it with every other pixel's alpha fixed to its label (0 or 1): L_uu alpha_u = -L_uk alpha_k,
// a sparse symmetric positive definite system solved in float by conjugate gradients with a
// diagonal (Jacobi) preconditioner, started from the labels; the matrix is kept as its upper half
// in stencil rows of coefficients per unknown pixel (exactly symmetric, half the memory traffic).
// Only windows touching an unknown pixel are visited, so the work follows the band's size. A tiny
// pull towards the label keeps the system definite where a window has no known pixel near. Results
// are clamped to 0 .. 1.
#ifndef QUILLANE_REFINE_ALPHA_MATTE_H
#define QUILLANE_REFINE_ALPHA_MATTE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "refine/cancel.h"
#include "refine/picture.h"

namespace refine {

inline constexpr double kMattingEpsilon = 1e-5;

// The buffers of a solve, kept for the next one (see pixel_scratch.h): the system's rows and the
// solver's vectors grow with the unknown pixels, and a map from pixels to rows spans the picture.
// Solves that share one must not run at the same time.
class MatteScratch {
  public:
    MatteScratch();
    ~MatteScratch();
    MatteScratch(const MatteScratch&) = delete;
    MatteScratch& operator=(const MatteScratch&) = delete;

    struct Buffers;
    Buffers& Get() { return *buffers_; }

  private:
    std::unique_ptr<Buffers> buffers_;
};

struct MatteSolverSettings {
    double tolerance = 1e-3;  // relative residual at which conjugate gradients stop
    int maxIterations = 300;
    // Checked at every iteration: once set, the solve throws RefineCancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Empty, or one alpha (0 .. 255) per pixel: the known pixels' alpha instead of their labels
    // (part of a band solved before, held while pixels beside it are solved).
    std::span<const uint8_t> knownAlpha;
    // Where the solve keeps its buffers; none: the calling thread's own.
    MatteScratch* scratch = nullptr;
};

// `labels`: 0 or 1 per pixel (the known alpha of every pixel not in `unknown`, and the starting
// guess of those that are). `unknown`: pixel indices in increasing order. Returns one alpha per
// unknown pixel, in the same order.
std::vector<float> SolveClosedFormMatte(const Picture& picture, std::span<const uint8_t> labels,
                                        std::span<const uint32_t> unknown,
                                        const MatteSolverSettings& settings = {});

// Solves each group of `groups` (unknown pixels as above, each increasing; no 3 x 3 window may
// hold pixels of two groups, so that no solve reads what another writes) and writes its alpha
// (0 .. 255, rounded) into `alpha`, one byte per pixel. With `threads` 2 the groups are split
// between the calling thread and a second one, larger groups first, each to the thread with less
// work so far; the bytes are the same with any number. The buffers are the calling thread's,
// kept for its next call. Exceptions of either thread (RefineCancelled) reach the caller once
// both have stopped.
void SolveMatteGroups(const Picture& picture, std::span<const uint8_t> labels,
                      const std::vector<std::vector<uint32_t>>& groups,
                      const MatteSolverSettings& settings, std::vector<uint8_t>& alpha,
                      int threads = 1);

}  // namespace refine

#endif  // QUILLANE_REFINE_ALPHA_MATTE_H
