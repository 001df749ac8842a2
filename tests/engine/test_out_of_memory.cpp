// The engine when memory runs out, at each of its allocations in turn. This program replaces the
// global operator new so that the n-th allocation after a test arms it fails; the max-flow
// solver's storage, which it obtains with realloc, fails through its test hook on the same count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine_state.h"
#include "maxflow/flow_graph.h"
#include "region_cut.h"
#include "segmentation.h"
#include "synthetic_images.h"

namespace {

// Counted only while armed; the allocation numbered failAt fails, and only that one. The count is
// the arming thread's; allocations on any other thread while armed are only counted apart, in an
// atomic, since they would race with it, and fail all when otherThreadsFail is set.
struct AllocationFault {
    bool armed = false;
    int64_t seen = 0;
    int64_t failAt = 0;
    std::thread::id thread;
    bool otherThreadsFail = false;
} fault;
std::atomic<int64_t> allocationsOnOtherThreads{0};

bool NextAllocationFails() {
    if (!fault.armed) return false;
    if (std::this_thread::get_id() != fault.thread) {
        ++allocationsOnOtherThreads;
        return fault.otherThreadsFail;
    }
    return ++fault.seen == fault.failAt;
}

void* Allocate(std::size_t size) {
    if (NextAllocationFails()) throw std::bad_alloc();
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* GraphStorage(void* block, std::size_t bytes) {
    return NextAllocationFails() ? nullptr : std::realloc(block, bytes);
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace mirrask {
namespace {

using mirrask::testing::ObjectOnBackground;
using mirrask::testing::Picture;

// Arms the fault for one call: the failAt-th allocation in it fails (0: none does). Returns how
// many allocations the call asked for.
template <typename Call>
int64_t WithFaultAt(int64_t failAt, Call&& call, bool otherThreadsFail = false) {
    fault = {true, 0, failAt, std::this_thread::get_id(), otherThreadsFail};
    FlowGraph::SetStorageAllocatorForTesting(&GraphStorage);
    call();
    FlowGraph::SetStorageAllocatorForTesting(nullptr);
    fault.armed = false;
    return fault.seen;
}

constexpr uint8_t kUntouched = 0xEE;

class EngineOutOfMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        marks.assign(picture.PixelCount(), 0);
        for (int32_t x = 20; x < 44; ++x) {
            marks[static_cast<size_t>(20) * picture.width + x] = 1;
            marks[static_cast<size_t>(2) * picture.width + x] = 2;
        }
        // What a run without faults gives.
        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        const EngineState& state = GlobalEngineState();
        expectedRegionMap.assign(state.RegionMap.begin(), state.RegionMap.end());
        expectedRegionCount = state.RegionCount;
        Cut(expectedPixels, expectedSelection);
        ASSERT_NE(expectedPixels, picture.pixels) << "the fixture must draw outlines";
        ASSERT_NE(expectedSelection, std::vector<uint8_t>(picture.PixelCount(), 0));
    }

    // Lazy on a fresh copy of the picture and an unwritten selection.
    void Cut(std::vector<uint8_t>& pixels, std::vector<uint8_t>& selection) const {
        pixels = picture.pixels;
        selection.assign(picture.PixelCount(), kUntouched);
        Lazy(marks.data(), pixels.data(), selection.data());
    }

    const Picture earlier = ObjectOnBackground(48, 36, 3);
    const Picture picture = ObjectOnBackground(64, 40, 5);
    std::vector<uint8_t> marks;
    std::vector<int32_t> expectedRegionMap;
    int32_t expectedRegionCount = 0;
    std::vector<uint8_t> expectedPixels, expectedSelection;
};

TEST_F(EngineOutOfMemory, WatershedFailsAtEveryAllocationAndResetsTheEngine) {
    const int64_t allocations = WithFaultAt(
        0, [&] { ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0); });
    ASSERT_GE(allocations, 5) << "the count must see the engine's allocations";
    for (int64_t failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " of " + std::to_string(allocations));
        // Another image is in use when memory runs out.
        ASSERT_EQ(Watershed(earlier.pixels.data(), earlier.width, earlier.height), 0);
        int32_t result = 0;
        WithFaultAt(failAt, [&] {
            result = Watershed(picture.pixels.data(), picture.width, picture.height);
        });
        EXPECT_EQ(result, -1);

        const EngineState& state = GlobalEngineState();
        EXPECT_EQ(state.width, 0);
        EXPECT_EQ(state.height, 0);
        EXPECT_EQ(state.pixelCount, 0);
        EXPECT_EQ(state.RegionCount, 0);
        EXPECT_TRUE(state.RegionMap.empty());
        EXPECT_TRUE(state.RegionTable.empty());
        EXPECT_EQ(state.RegionNeighbours.RegionCount(), 0);

        // Lazy and ShowLines write nothing, whichever image's buffers they are given.
        for (const Picture* image : {&picture, &earlier}) {
            std::vector<uint8_t> pixels = image->pixels;
            std::vector<uint8_t> imageMarks(image->PixelCount(), 1);
            std::vector<uint8_t> selection(image->PixelCount(), kUntouched);
            Lazy(imageMarks.data(), pixels.data(), selection.data());
            ShowLines(imageMarks.data(), pixels.data());
            EXPECT_EQ(pixels, image->pixels);
            EXPECT_EQ(selection, std::vector<uint8_t>(image->PixelCount(), kUntouched));
        }

        // Once memory is back, the same image gives the same regions and the same cut.
        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        EXPECT_EQ(state.RegionCount, expectedRegionCount);
        EXPECT_TRUE(std::equal(state.RegionMap.begin(), state.RegionMap.end(),
                               expectedRegionMap.begin(), expectedRegionMap.end()));
        std::vector<uint8_t> pixels, selection;
        Cut(pixels, selection);
        EXPECT_EQ(selection, expectedSelection);
        EXPECT_EQ(pixels, expectedPixels);
    }
}

// Watershed obtains all the storage of the cut graph before it returns, so that a lack of memory
// refuses the image there and then (above); the graph is then filled in on another thread, which
// must not allocate for it: nothing would be there to report a failure. (What that thread makes
// next for a large image is optional; see the test after this one.)
TEST_F(EngineOutOfMemory, CutGraphIsFilledInWithoutAllocating) {
    for (const Picture* image : {&picture, &earlier, &picture}) {
        allocationsOnOtherThreads = 0;
        const int64_t allocations = WithFaultAt(0, [&] {
            ASSERT_EQ(Watershed(image->pixels.data(), image->width, image->height), 0);
            EXPECT_TRUE(GlobalEngineState().cutFiller.Running())
                << "the graph is filled in on another thread";
            FinishRegionCut(GlobalEngineState());
        });
        EXPECT_GE(allocations, 5);
        EXPECT_EQ(allocationsOnOtherThreads.load(), 0);
        ASSERT_NE(GlobalEngineState().cut, nullptr);
        EXPECT_TRUE(GlobalEngineState().cut->Usable());
    }
    std::vector<uint8_t> pixels, selection;
    Cut(pixels, selection);
    EXPECT_EQ(selection, expectedSelection);
    EXPECT_EQ(pixels, expectedPixels);
}

// After the graph, the filling thread makes a large image's coarse graph. Nothing depends on it:
// when memory runs out there, the cut graph is still whole, and the cut is the same.
TEST(EngineOutOfMemoryLargeImage, CoarseGraphNotMadeOnTheFillingThreadChangesNoCut) {
    const Picture picture = mirrask::testing::Noise(900, 700, 11);
    std::vector<uint8_t> marks(picture.PixelCount(), 0);
    for (int32_t x = 100; x < 800; ++x) {
        marks[static_cast<size_t>(350) * picture.width + x] = 1;
        marks[static_cast<size_t>(40) * picture.width + x] = 2;
    }
    const auto cut = [&] {
        std::vector<uint8_t> selection(picture.PixelCount(), kUntouched);
        std::vector<uint8_t> pixels = picture.pixels;
        Lazy(marks.data(), pixels.data(), selection.data());
        return selection;
    };
    ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
    ASSERT_GE(GlobalEngineState().RegionCount, kCoarseStartNodes) << "the image must be large";
    FinishRegionCut(GlobalEngineState());
    EXPECT_TRUE(GlobalEngineState().cut->HasCoarseStart());
    const std::vector<uint8_t> expected = cut();
    ASSERT_NE(expected, std::vector<uint8_t>(picture.PixelCount(), 0));

    allocationsOnOtherThreads = 0;
    WithFaultAt(
        0,
        [&] {
            ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
            FinishRegionCut(GlobalEngineState());
        },
        /*otherThreadsFail=*/true);
    EXPECT_GT(allocationsOnOtherThreads.load(), 0) << "the filling thread must have tried";
    ASSERT_NE(GlobalEngineState().cut, nullptr);
    EXPECT_TRUE(GlobalEngineState().cut->Usable());
    EXPECT_FALSE(GlobalEngineState().cut->HasCoarseStart());
    EXPECT_EQ(cut(), expected);
}

TEST_F(EngineOutOfMemory, LazyFailsAtEveryAllocationWithoutDrawingAndKeepsTheImage) {
    std::vector<uint8_t> pixels = picture.pixels;
    std::vector<uint8_t> selection(picture.PixelCount(), kUntouched);
    const int64_t allocations =
        WithFaultAt(0, [&] { Lazy(marks.data(), pixels.data(), selection.data()); });
    ASSERT_EQ(selection, expectedSelection);
    ASSERT_GE(allocations, 5) << "the count must see the engine's allocations";
    for (int64_t failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " of " + std::to_string(allocations));
        pixels = picture.pixels;
        selection.assign(picture.PixelCount(), kUntouched);
        WithFaultAt(failAt, [&] { Lazy(marks.data(), pixels.data(), selection.data()); });
        EXPECT_EQ(selection, std::vector<uint8_t>(picture.PixelCount(), 0));
        EXPECT_EQ(pixels, picture.pixels);

        // The pre-segmentation is kept: the next call gives the full cut.
        Cut(pixels, selection);
        EXPECT_EQ(selection, expectedSelection);
        EXPECT_EQ(pixels, expectedPixels);
    }
}

// A cut that goes on from the flow of the one before, failing at each of its allocations: the
// kept graph is given up, nothing is drawn, and the next calls give the full cuts again.
TEST_F(EngineOutOfMemory, LazyFromAnEarlierFlowFailsAtEveryAllocationAndRecovers) {
    std::vector<uint8_t> moreMarks = marks;
    for (int32_t x = 2; x < 12; ++x)
        moreMarks[static_cast<size_t>(36) * picture.width + x] = 2;
    const auto cut = [&](const std::vector<uint8_t>& with, std::vector<uint8_t>& pixels,
                         std::vector<uint8_t>& selection) {
        pixels = picture.pixels;
        selection.assign(picture.PixelCount(), kUntouched);
        Lazy(with.data(), pixels.data(), selection.data());
    };
    std::vector<uint8_t> pixels, selection, morePixels, moreSelection;
    // The second marks are solved on from the first ones' flow, not answered from memory.
    const int64_t solvesBefore = GlobalEngineState().cut->Solves();
    cut(moreMarks, morePixels, moreSelection);
    ASSERT_EQ(GlobalEngineState().cut->Solves(), solvesBefore + 1);

    int64_t failures = 0;
    for (int64_t failAt = 1;; ++failAt, ++failures) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        // Start each round from a fresh graph whose flow is that of the first marks.
        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        cut(marks, pixels, selection);
        ASSERT_EQ(selection, expectedSelection);
        const int64_t allocations = WithFaultAt(failAt, [&] { cut(moreMarks, pixels, selection); });
        if (failAt > allocations) break;  // the call no longer reaches the fault
        EXPECT_EQ(selection, std::vector<uint8_t>(picture.PixelCount(), 0));
        EXPECT_EQ(pixels, picture.pixels);
        cut(moreMarks, pixels, selection);
        EXPECT_EQ(selection, moreSelection);
        EXPECT_EQ(pixels, morePixels);
        cut(marks, pixels, selection);
        EXPECT_EQ(selection, expectedSelection);
    }
    EXPECT_GE(failures, 5) << "the count must see the cut's allocations";
}

}  // namespace
}  // namespace mirrask
