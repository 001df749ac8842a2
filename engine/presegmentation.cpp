/*
 * Runs the watershed on an EngineState local to each call, optionally lends that state's region
 * tables to a callback through a read-only adapter, and then copies the region map out. The
 * adapter reads means and neighbour lists directly from the state, so it is valid only during the
 * callback. Any std::exception, including one from the callback, turns into nullopt.
 */
#include "presegmentation.h"

#include <exception>
#include <span>

#include "engine_state.h"

namespace mirrask {

namespace {

class StateTables final : public RegionTablesView {
  public:
    explicit StateTables(const EngineState& state) : state_(state) {}
    int32_t RegionCount() const override { return state_.RegionCount; }
    void Mean(int32_t region, float luv[3]) const override {
        const LuvColour& mean = state_.RegionTable[size_t(region)].mean;
        luv[0] = mean.L;
        luv[1] = mean.u;
        luv[2] = mean.v;
    }

  protected:
    void Neighbours(int32_t lower, const int32_t** higher, const int32_t** pairs,
                    int32_t* count) const override {
        const std::span<const RegionNeighbour> above = state_.RegionNeighbours.NeighboursOf(lower);
        // The base class steps both pointers two int32 at a time, so each RegionNeighbour must be
        // exactly two int32 wide.
        static_assert(sizeof(RegionNeighbour) == 2 * sizeof(int32_t));
        *count = int32_t(above.size());
        *higher = above.empty() ? nullptr : &above.data()->region;
        *pairs = above.empty() ? nullptr : &above.data()->pairCount;
    }

  private:
    const EngineState& state_;
};

}  // namespace

std::optional<RegionPartition> PreSegment(const uint8_t* pixels, int32_t width, int32_t height) {
    return PreSegment(pixels, width, height, nullptr);
}

std::optional<RegionPartition> PreSegment(
    const uint8_t* pixels, int32_t width, int32_t height,
    const std::function<void(const RegionTablesView&)>& readTables) {
    try {
        EngineState state;
        if (RunWatershed(state, pixels, width, height) != 0) return std::nullopt;
        // The callback runs while the state still exists, before the region map is copied.
        if (readTables) readTables(StateTables(state));
        RegionPartition partition{state.RegionCount, {}};
        partition.regionMap.assign(state.RegionMap.begin(), state.RegionMap.end());
        return partition;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace mirrask
