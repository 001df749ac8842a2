// The exports at the C boundary: what Lazy and ShowLines do when a buffer is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "segmentation.h"
#include "synthetic_images.h"

namespace {

using mirrask::testing::ObjectOnBackground;
using mirrask::testing::Picture;

// A picture pre-segmented by Watershed and marks whose cut selects part of it and draws outlines,
// so that a call given all its buffers writes both the selection and the pixels.
class ExportsWithAMissingBuffer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Watershed(picture.pixels.data(), picture.width, picture.height), 0);
        marks.assign(picture.PixelCount(), 0);
        for (int32_t x = 14; x < 26; ++x) {
            marks[static_cast<size_t>(15) * picture.width + x] = 1;
            marks[static_cast<size_t>(2) * picture.width + x] = 2;
        }
        std::vector<uint8_t> pixels = picture.pixels, selection(picture.PixelCount(), kUntouched);
        Lazy(marks.data(), pixels.data(), selection.data());
        ASSERT_NE(pixels, picture.pixels) << "the fixture must draw outlines";
        ASSERT_NE(selection, std::vector<uint8_t>(picture.PixelCount(), 0));
    }

    static constexpr uint8_t kUntouched = 0xEE;
    const Picture picture = ObjectOnBackground(40, 30);
    std::vector<uint8_t> marks;
};

TEST_F(ExportsWithAMissingBuffer, LazyWritesNothing) {
    struct Case {
        const char* name;
        bool withMarks, withPixels, withSelection;
    };
    for (const Case c : {Case{"no marks", false, true, true},
                         {"no pixels", true, false, true},
                         {"no selection", true, true, false},
                         {"nothing", false, false, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = picture.pixels;
        std::vector<uint8_t> selection(picture.PixelCount(), kUntouched);
        Lazy(c.withMarks ? marks.data() : nullptr, c.withPixels ? pixels.data() : nullptr,
             c.withSelection ? selection.data() : nullptr);
        EXPECT_EQ(pixels, picture.pixels);
        EXPECT_EQ(selection, std::vector<uint8_t>(picture.PixelCount(), kUntouched));
    }
}

TEST_F(ExportsWithAMissingBuffer, ShowLinesWritesNothing) {
    std::vector<uint8_t> pixels = picture.pixels;
    ShowLines(nullptr, pixels.data());
    EXPECT_EQ(pixels, picture.pixels);
    ShowLines(marks.data(), nullptr);
    ShowLines(nullptr, nullptr);

    // The engine is still in use afterwards: the outlines are drawn as before.
    ShowLines(marks.data(), pixels.data());
    EXPECT_NE(pixels, picture.pixels);
}

}  // namespace
