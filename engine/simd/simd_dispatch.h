// How vector code is chosen, in the engine and in the image-view model (app/imaging) alike.
//
// One build runs on every x86-64 processor, and every vector path gives the plain path's results
// to the bit (no fused multiply-add: -ffp-contract=off, and no FMA target is ever named).
//  - SSE2 is part of x86-64 itself: code for it is written directly, under
//    #if defined(QUILLANE_SSE2), with a plain loop for other processors.
//  - AVX2 is chosen at run time. Its kernels are functions marked QUILLANE_AVX2 (their helpers
//    QUILLANE_AVX2_INLINE), kept in a section of their file headed "AVX2 kernels" under
//    #if defined(QUILLANE_AVX2_PATHS), beside the plain loop they speed up. The caller runs the
//    kernel only when simd::HasAvx2() is true, and the plain loop does whatever it leaves.
// No other dispatch (function clones, ifunc resolvers, -march flags) is used.
#ifndef QUILLANE_SIMD_DISPATCH_H
#define QUILLANE_SIMD_DISPATCH_H

#if defined(__SSE2__)
#define QUILLANE_SSE2 1
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLANE_AVX2_PATHS 1
// A kernel compiled for AVX2, whatever the build's target; call it only when HasAvx2().
#define QUILLANE_AVX2 __attribute__((target("avx2")))
// A helper of such kernels, always inlined into them.
#define QUILLANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#endif

namespace simd {

#if defined(QUILLANE_AVX2_PATHS)
// Whether the processor running this has AVX2 (asked once).
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace simd

#endif  // QUILLANE_SIMD_DISPATCH_H
