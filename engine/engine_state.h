// The engine's process-wide state: the pre-segmentation of the last image given to Watershed.
#ifndef MIRRASK_ENGINE_STATE_H
#define MIRRASK_ENGINE_STATE_H

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <pthread.h>

#include "large_buffers.h"
#include "thread_signal.h"

namespace mirrask {

// Region index of every pixel, row-major. Sized without zero-filling: the flooding writes every
// entry.
using RegionIndexMap = std::vector<int32_t, UninitialisedAllocator<int32_t>>;

// CIE L*u*v* colour, three float32 in the order L, u, v.
struct LuvColour {
    float L = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    friend bool operator==(const LuvColour&, const LuvColour&) = default;
};

// One watershed region: its size and mean colour.
struct RegionInfo {
    int32_t pixelCount = 0;
    LuvColour mean;
    friend bool operator==(const RegionInfo&, const RegionInfo&) = default;
};

// One adjacent pair as seen from its lower region: the higher region and the number of touching
// pixel pairs counted between them.
struct RegionNeighbour {
    int32_t region = 0;
    int32_t pairCount = 0;
    friend bool operator==(const RegionNeighbour&, const RegionNeighbour&) = default;
};

// Adjacency of the regions. Every touching pair a < b is held once, under a, so every neighbour of
// a is greater than a; each region's neighbours are kept in ascending order. Stored compactly as
// one array of all entries with an offset per region instead of one ordered map per region: the
// iteration order is the same, the memory a fraction.
class RegionGraph {
  public:
    // Builds the graph from entries grouped by lower region in ascending order.
    void Assign(std::vector<int32_t> offsets, std::vector<RegionNeighbour> entries);
    void Clear();

    int32_t RegionCount() const {
        return offsets_.empty() ? 0 : static_cast<int32_t>(offsets_.size() - 1);
    }
    int64_t PairCount() const { return static_cast<int64_t>(entries_.size()); }
    // All entries, region after region.
    std::span<const RegionNeighbour> Entries() const { return entries_; }
    std::span<const RegionNeighbour> NeighboursOf(int32_t region) const {
        return {entries_.data() + offsets_[region],
                static_cast<size_t>(offsets_[region + 1] - offsets_[region])};
    }

  private:
    std::vector<int32_t> offsets_;  // RegionCount + 1 entries
    std::vector<RegionNeighbour> entries_;
};

class RegionCut;
struct EngineState;

// The thread that fills in a cut graph after Watershed. Made without the heap (std::thread
// allocates its start state, which the new thread then frees). The filling neither allocates nor
// frees anything: nothing would be there to report a failure, and blocks freed there, at moments
// that depend on the scheduler, would change how the caller's later requests split the heap. The
// one exception comes after it: a large image's coarse graph (RegionCut::PrepareCoarseStart),
// which nothing depends on, is made there too, so that the first long cut need not wait for it.
// Cuts may be solved while it is made, once it has read the weights (AwaitFilled).
// Joined on destruction; never moved.
class CutFillingThread {
  public:
    CutFillingThread() = default;
    ~CutFillingThread() { Join(); }
    CutFillingThread(const CutFillingThread&) = delete;
    CutFillingThread& operator=(const CutFillingThread&) = delete;

    // Starts cut.FillFrom(state), then cut.PrepareCoarseStart, on a new thread; false, with
    // nothing started, when no thread can be had. Must not be running.
    bool Start(RegionCut& cut, const EngineState& state);
    bool Running() const { return running_; }
    // Whether the graph can be used: no thread running, or it has filled the graph.
    bool Filled() const { return !running_ || filled_.Given(); }
    // Waits until the graph has been filled and the coarse graph needs nothing more of its
    // residuals: from then on the cut may be solved, though the thread may still be running.
    void AwaitFilled() const;
    // Waits for the thread to end; at once when none is running.
    void Join();

  private:
    static void* Run(void* self);

    pthread_t thread_{};
    bool running_ = false;
    ThreadSignal filled_;
    RegionCut* cut_ = nullptr;
    const EngineState* state_ = nullptr;
};

struct EngineState {
    // Defined where RegionCut is complete. Destroying or moving a state first waits for the cut
    // graph being filled for it (StartRegionCut).
    EngineState();
    ~EngineState();
    EngineState(EngineState&&) noexcept;
    EngineState& operator=(EngineState&&) noexcept;

    // The pixel buffer of the call in progress; only used during the call that stored it.
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelCount = 0;
    // Region index (0 .. RegionCount - 1) of every pixel, row-major.
    RegionIndexMap RegionMap;
    int32_t RegionCount = 0;
    std::vector<RegionInfo> RegionTable;
    RegionGraph RegionNeighbours;
    // The cut graph of these regions with the flow of the last cut; null until built.
    std::unique_ptr<RegionCut> cut;
    // Fills `cut` after StartRegionCut, reading the region data; nothing may use `cut` until it
    // has been filled (AwaitRegionCutFilled), nor change the region data or destroy `cut` until
    // it has been joined (FinishRegionCut, AbandonRegionCut).
    CutFillingThread cutFiller;
};

// The one state of this process, used by the exports.
EngineState& GlobalEngineState();

// Forgets the current image: pixel pointer null, arrays emptied, width, height and pixel count 0.
// RegionCount is left alone: a successful Watershed always overwrites it.
void ResetEngineState(EngineState& state);

// Runs the whole pre-segmentation of an image on the given state. Returns 0, or -1 when pixels is
// null, a side is below 1 or the pixel count does not fit int32 (state untouched). Exceptions
// (exhausted memory) propagate; the export catches them.
int32_t RunWatershed(EngineState& state, const uint8_t* pixels, int32_t width, int32_t height);

// Builds the state's cut graph unless it holds a usable one, after waiting for one being filled
// (StartRegionCut; AwaitRegionCutFilled). Exhausted memory raises std::bad_alloc and leaves none.
void PrepareRegionCut(EngineState& state);

// Starts making the state's cut graph after a pre-segmentation, so that the caller need not wait
// for it: the graph's storage is obtained at once (exhausted memory raises std::bad_alloc and
// leaves none), and its nodes and edges are filled in on another thread, which allocates nothing
// for them; the coarse graph of a large image is made there next, if memory allows. The next
// PrepareRegionCut (the first Lazy) waits for the graph, FinishRegionCut for both. Should no thread
// be available, the graph is filled in before returning.
void StartRegionCut(EngineState& state);

// Waits until the cut graph started by StartRegionCut has been filled and its coarse graph made;
// returns at once when none is being filled.
void FinishRegionCut(EngineState& state);
// The same for a cut graph about to be thrown away: the coarse graph is not waited for.
void AbandonRegionCut(EngineState& state);
// Waits only until the cut graph can be solved (CutFillingThread::AwaitFilled); the coarse graph
// may still be being made, and a cut that needs it waits for it then.
void AwaitRegionCutFilled(EngineState& state);

// The graph cut of the marks over the state's regions; see Lazy in segmentation.h.
void RunLazy(EngineState& state, const uint8_t* marks, uint8_t* pixels, uint8_t* selection);

}  // namespace mirrask

#endif  // MIRRASK_ENGINE_STATE_H
