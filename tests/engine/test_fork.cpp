// A process forked right after an engine call: the child has none of the library's threads, and
// its engine calls must still work (the parent's too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "child_process.h"
#include "segmentation.h"
#include "synthetic_images.h"

namespace {

using mirrask::testing::Noise;
using mirrask::testing::Picture;
using testing_support::RunInChild;

// Large enough that the cut graph is still being filled (and its coarse graph made) on the
// library's thread when Watershed has returned and the test forks.
Picture ManyRegions() {
    return Noise(1200, 900, 41);
}

std::vector<uint8_t> MarksOf(const Picture& picture) {
    std::vector<uint8_t> marks(picture.PixelCount(), 0);
    for (int32_t x = 100; x < 400; ++x) {
        marks[size_t(300) * picture.width + x] = 1;
        marks[size_t(10) * picture.width + x] = 2;
    }
    return marks;
}

// RunInChild, but the child ends with exit rather than _exit: the library's objects are then
// destroyed as in any process that ends, which joins the thread a child's Watershed starts (a
// child that vanished with it unjoined would leave its stack behind for memcheck to report).
testing_support::ChildOutcome RunInChildToItsEnd(const std::function<int()>& body) {
    return RunInChild([&]() -> int { std::exit(body()); }, 120);
}

std::vector<uint8_t> Select(const Picture& picture, const std::vector<uint8_t>& marks) {
    std::vector<uint8_t> pixels = picture.pixels, selection(picture.PixelCount(), 0xEE);
    Lazy(marks.data(), pixels.data(), selection.data());
    return selection;
}

TEST(Fork, AChildForkedRightAfterWatershedCanUseTheEngine) {
    const Picture picture = ManyRegions();
    const std::vector<uint8_t> marks = MarksOf(picture);
    ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
    const std::vector<uint8_t> expected = Select(picture, marks);
    ASSERT_EQ(expected[size_t(300) * picture.width + 200], 1);

    const struct {
        const char* name;
        std::function<bool()> childWork;
    } cases[] = {
        {"Lazy", [&] { return Select(picture, marks) == expected; }},
        {"Watershed, then Lazy",
         [&] {
             return Watershed(picture.pixels.data(), picture.width, picture.height) == 0 &&
                    Select(picture, marks) == expected;
         }},
        {"ShowLines, then Lazy",
         [&] {
             std::vector<uint8_t> pixels = picture.pixels;
             ShowLines(marks.data(), pixels.data());
             return Select(picture, marks) == expected;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        // Forked at once, while the library's thread is still at work.
        const auto outcome = RunInChildToItsEnd([&] { return c.childWork() ? 0 : 1; });
        EXPECT_TRUE(outcome.exited)
            << "the child hung or crashed (signal " << outcome.status << ")";
        EXPECT_EQ(outcome.status, 0);
        // The parent goes on as if nothing had happened.
        EXPECT_EQ(Select(picture, marks), expected);
    }
}

}  // namespace
