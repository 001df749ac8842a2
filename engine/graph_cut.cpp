/*
 * Turns the engine's regions and the user's marks into a two-terminal flow graph, solves it, and
 * writes the answer back pixel by pixel. ComputeRegionTerms gives each region its source and sink
 * capacities, with an AVX2 path doing whole groups of eight and a scalar loop finishing the rest.
 * ComputeNeighbourTerms gathers one weighted edge per adjacent pair. SolveRegionCut builds the
 * graph from both vectors, runs MaxFlow and reads each node's side. WriteSelection takes that
 * per-region result, indexed by region number, and expands it through the region map, letting
 * marks override it.
 */
#include "graph_cut.h"

#include <algorithm>
#include <limits>
#include <new>
#include <span>

#include "byte_blocks.h"
#include "large_buffers.h"
#include "outlines.h"
#include "simd_dispatch.h"

#if defined(QUILLANE_AVX2_PATHS)
#include <immintrin.h>
#endif

namespace mirrask {

namespace {

// The costs of a region with these nearest prototype distances (unused for marked regions).
void SetRegionTerm(RegionTerm& term, uint8_t label, float dF, float dB) {
    // Label 1 fixes a region to the sink side and label 2 to the source side, because the opposite
    // capacity is kHardCost. Any other label weighs the two prototype distances against each
    // other.
    switch (label) {
        case 1:
            term.foregroundCost = 0.0f;
            term.backgroundCost = kHardCost;
            break;
        case 2:
            term.foregroundCost = kHardCost;
            term.backgroundCost = 0.0f;
            break;
        default: {
            const double sum = double(dF) + double(dB);
            // With both distances zero the ratio has no meaning, so the region costs nothing
            // either way; this case also avoids a division by zero.
            if (sum < 1e-30) {
                term.foregroundCost = 0.0f;
                term.backgroundCost = 0.0f;
            } else {
                term.foregroundCost = float(double(dF) / sum);
                // Taken from the stored float foreground cost, not from dB / sum. For example, dF
                // = 1 and dB = 3 give 0.25 and 0.75.
                term.backgroundCost = float(1.0 - double(term.foregroundCost));
            }
        }
    }
}

#if defined(QUILLANE_AVX2_PATHS)
// ---- AVX2 kernels: run only when simd::HasAvx2() (see simd_dispatch.h) ----
// The prototypes' mean colours, one array per channel.
struct PrototypeColours {
    // One entry per prototype index, kept in the span's order. The distance loop therefore visits
    // prototypes in the same order as the scalar search.
    std::vector<float> L, u, v;
    PrototypeColours(std::span<const int32_t> prototypes, std::span<const RegionInfo> table) {
        for (const int32_t k : prototypes) {
            L.push_back(table[k].mean.L);
            u.push_back(table[k].mean.u);
            v.push_back(table[k].mean.v);
        }
    }
};

// NearestPrototypeDistance for the eight colours in L, u, v, lane by lane: the same float and
// double operations in the same order, and the same comparison to keep the smaller distance.
QUILLANE_AVX2_INLINE __m256 NearestPrototypeDistancesOfEight(__m256 L, __m256 u, __m256 v,
                                                             const PrototypeColours& prototypes) {
    // With no prototypes the loop never runs, so every lane returns kNoPrototypeDistance.
    __m256 nearest = _mm256_set1_ps(kNoPrototypeDistance);
    for (size_t k = 0; k < prototypes.L.size(); ++k) {
        const __m256 dL = _mm256_sub_ps(_mm256_set1_ps(prototypes.L[k]), L);
        const __m256 du = _mm256_sub_ps(_mm256_set1_ps(prototypes.u[k]), u);
        const __m256 dv = _mm256_sub_ps(_mm256_set1_ps(prototypes.v[k]), v);
        const __m256 sL = _mm256_mul_ps(dL, dL);
        const __m256 su = _mm256_mul_ps(du, du);
        const __m256 sv = _mm256_mul_ps(dv, dv);
        // Lanes 0 to 3 are widened and summed in double as L, u, v. _mm256_set_m128 then takes the
        // high half first to restore lane order.
        const __m256d low =
            _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sL)),
                                        _mm256_cvtps_pd(_mm256_castps256_ps128(su))),
                          _mm256_cvtps_pd(_mm256_castps256_ps128(sv)));
        const __m256d high =
            _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sL, 1)),
                                        _mm256_cvtps_pd(_mm256_extractf128_ps(su, 1))),
                          _mm256_cvtps_pd(_mm256_extractf128_ps(sv, 1)));
        const __m256 distance = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
        // A strict less-than means an equal distance keeps the earlier prototype. A NaN distance
        // compares false and is never taken.
        nearest = _mm256_blendv_ps(nearest, distance, _mm256_cmp_ps(distance, nearest, _CMP_LT_OQ));
    }
    return nearest;
}

// The terms of regions [0, count) eight at a time; returns how many were done.
QUILLANE_AVX2 int32_t ComputeRegionTermsAvx2(const EngineState& state, const MarkedRegions& marked,
                                             RegionTerm* terms) {
    const PrototypeColours foreground(marked.foreground, state.RegionTable);
    const PrototypeColours background(marked.background, state.RegionTable);
    // Each region's record is four floats wide: count, L, u, v.
    static_assert(sizeof(RegionInfo) == 4 * sizeof(float));
    // Offsets count floats, and the gather's scale of 4 turns them into bytes. Lane k reads record
    // first + k; for example, lane 3 reads 12 floats, or 48 bytes, past means.
    const __m256i recordOffsets = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    // Rounded down to a multiple of eight, so gathers never read past the last record. For
    // example, 29 regions give 24 here and leave 5 for the scalar loop.
    const int32_t count = state.RegionCount & ~7;
    alignas(32) float dF[8], dB[8];
    for (int32_t first = 0; first < count; first += 8) {
        const float* const means = &state.RegionTable[first].mean.L;
        const __m256 L = _mm256_i32gather_ps(means, recordOffsets, 4);
        const __m256 u = _mm256_i32gather_ps(means + 1, recordOffsets, 4);
        const __m256 v = _mm256_i32gather_ps(means + 2, recordOffsets, 4);
        _mm256_store_ps(dF, NearestPrototypeDistancesOfEight(L, u, v, foreground));
        _mm256_store_ps(dB, NearestPrototypeDistancesOfEight(L, u, v, background));
        // Distances are computed for every region. For labels 1 and 2, SetRegionTerm ignores them.
        for (int32_t k = 0; k < 8; ++k) {
            RegionTerm& term = terms[first + k];
            term.region = first + k;
            SetRegionTerm(term, marked.labels[first + k], dF[k], dB[k]);
        }
    }
    return count;
}
#endif

}  // namespace

std::vector<RegionTerm> ComputeRegionTerms(const EngineState& state, const MarkedRegions& marked) {
    std::vector<RegionTerm> terms;
    ReserveLarge(terms, static_cast<size_t>(state.RegionCount));
    terms.resize(static_cast<size_t>(state.RegionCount));
    // The scalar loop starts where the vector path stopped. Without AVX2 it covers every region.
    int32_t done = 0;
#if defined(QUILLANE_AVX2_PATHS)
    if (simd::HasAvx2()) done = ComputeRegionTermsAvx2(state, marked, terms.data());
#endif
    for (int32_t i = done; i < state.RegionCount; ++i) {
        RegionTerm& term = terms[i];
        term.region = i;
        float dF = 0.0f, dB = 0.0f;
        // Only unmarked regions search for prototypes; marked ones pass zero distances.
        if (marked.labels[i] == 0) {
            const LuvColour& mean = state.RegionTable[i].mean;
            dF = NearestPrototypeDistance(mean, marked.foreground, state.RegionTable);
            dB = NearestPrototypeDistance(mean, marked.background, state.RegionTable);
        }
        SetRegionTerm(term, marked.labels[i], dF, dB);
    }
    return terms;
}

std::vector<NeighbourTerm> ComputeNeighbourTerms(const EngineState& state) {
    std::vector<NeighbourTerm> terms;
    // Reserving to the pair count lets the push_back calls below fill the vector without
    // reallocating.
    ReserveLarge(terms, static_cast<size_t>(state.RegionNeighbours.PairCount()));
    ForEachNeighbourTerm(state, [&terms](const NeighbourTerm& term) { terms.push_back(term); });
    return terms;
}

// The message is dropped; only the exception type reaches the caller.
void ThrowOutOfMemory(const char*) {
    throw std::bad_alloc();
}

std::unique_ptr<FlowGraph> BuildCutGraph(const std::vector<RegionTerm>& regionTerms,
                                         const std::vector<NeighbourTerm>& neighbourTerms) {
    // Room for every edge at once: no growth, no copying of arcs.
    const size_t edges = neighbourTerms.size();
    // Counts above half of the int32 maximum are passed as 0 instead of being narrowed.
    auto graph = std::make_unique<FlowGraph>(
        static_cast<int32_t>(regionTerms.size()), &ThrowOutOfMemory,
        edges <= size_t{std::numeric_limits<int32_t>::max() / 2} ? static_cast<int32_t>(edges) : 0);
    // Nodes are added in term order, so node k carries the costs of terms[k]. This matches region
    // k only because ComputeRegionTerms fills terms by region index.
    for (const RegionTerm& term : regionTerms) {
        const int32_t node = graph->AddNode();
        graph->AddTerminalWeights(node, term.foregroundCost, term.backgroundCost);
    }
    for (size_t k = 0; k < edges; ++k) {
        // The higher node of an edge lies anywhere in node storage.
        if (k + kPrefetchDistance < edges)
            graph->PrefetchNode(neighbourTerms[k + kPrefetchDistance].higher);
        const NeighbourTerm& term = neighbourTerms[k];
        // The same weight goes in both directions, so cutting the edge costs the same whichever
        // side each region takes.
        graph->AddEdge(term.lower, term.higher, term.weight, term.weight);
    }
    return graph;
}

std::vector<uint8_t> ReadRegionSides(const FlowGraph& graph) {
    std::vector<uint8_t> foreground(static_cast<size_t>(graph.NodeCount()));
    for (size_t i = 0; i < foreground.size(); ++i) {
        // The comparison yields 1 only for the sink side. Source-side and free nodes both read 0.
        foreground[i] = graph.SegmentOf(static_cast<int32_t>(i)) == FlowGraph::Segment::Sink;
    }
    return foreground;
}

std::vector<uint8_t> SolveRegionCut(const std::vector<RegionTerm>& regionTerms,
                                    const std::vector<NeighbourTerm>& neighbourTerms) {
    const std::unique_ptr<FlowGraph> graph = BuildCutGraph(regionTerms, neighbourTerms);
    graph->MaxFlow();
    return ReadRegionSides(*graph);
}

void WriteSelection(const EngineState& state, const std::vector<uint8_t>& regionIsForeground,
                    const uint8_t* marks, uint8_t* pixels, uint8_t* selection) {
    const int32_t width = state.width;
    const int32_t height = state.height;
    const uint8_t* const sides = regionIsForeground.data();
    const int32_t* const regions = state.RegionMap.data();
    // Every pixel first takes its region's side, so the whole selection row is written before any
    // mark is looked at.
    for (int32_t y = 0; y < height; ++y) {
        const size_t rowStart = size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x)
            selection[rowStart + x] = sides[regions[rowStart + x]];
        // Marks override their pixels' sides and draw the outlines; they cover a small part of a
        // row, so stretches without any are passed over a block at a time.
        for (int32_t blockStart = 0; blockStart < width; blockStart += int32_t(kByteBlock)) {
            // The last block is clipped to the row's width, so a partial block checks only the
            // pixels that exist.
            const int32_t blockEnd = std::min(width, blockStart + int32_t(kByteBlock));
            if (!AnyNonZero(marks + rowStart + blockStart, size_t(blockEnd - blockStart))) continue;
            for (int32_t x = blockStart; x < blockEnd; ++x) {
                const size_t p = rowStart + size_t(x);
                // Every pixel of a block that holds any mark is passed to the outline drawing,
                // marked or not, and this happens before its selection is overridden.
                DrawOutlinePixel(marks, pixels, width, height, x, y, p);
                // Mark 1 forces the pixel into the selection and mark 2 forces it out. Any other
                // value leaves the region's side in place.
                if (marks[p] == 1) {
                    selection[p] = 1;
                } else if (marks[p] == 2) {
                    selection[p] = 0;
                }
            }
        }
    }
}

}  // namespace mirrask
