#include "presegmentation.h"

#include <exception>

#include "engine_state.h"

namespace mirrask {

std::optional<RegionPartition> PreSegment(const uint8_t* pixels, int32_t width, int32_t height) {
    try {
        EngineState state;
        if (RunWatershed(state, pixels, width, height) != 0) return std::nullopt;
        RegionPartition partition{state.RegionCount, {}};
        partition.regionMap.assign(state.RegionMap.begin(), state.RegionMap.end());
        return partition;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace mirrask
