// Painting marks: the square brush along a segment and the rectangle, against pixels worked out
// by hand.
#include <gtest/gtest.h>

#include <vector>

#include "document/marks.h"

namespace document {
namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 8;

std::vector<uint8_t> Blank() {
    return std::vector<uint8_t>(size_t(kWidth) * kHeight, kNoMark);
}

// The pixels of the closed rectangle set to `mark`, everything else none.
std::vector<uint8_t> Block(int left, int top, int right, int bottom, uint8_t mark) {
    std::vector<uint8_t> marks = Blank();
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            marks[size_t(y) * kWidth + size_t(x)] = mark;
    return marks;
}

TEST(Marks, StrokeStampsTheBrushAlongTheSegmentClippedToTheImage) {
    struct Case {
        ImagePoint from, to;
        int halfWidth;
        std::vector<uint8_t> expected;
        PixelArea touched;
    };
    const Case cases[] = {
        // A horizontal segment of length 4 with a 3-pixel brush.
        {{2, 3}, {6, 3}, 1, Block(1, 2, 7, 4, kForegroundMark), {1, 2, 7, 4}},
        // Reaching past the left and top edges: clipped.
        {{0, 0}, {0, 2}, 2, Block(0, 0, 2, 4, kForegroundMark), {0, 0, 2, 4}},
        // A single point is no segment: nothing is painted.
        {{5, 5}, {5, 5}, 3, Blank(), {}},
        // Width 1: only the pixels the stamps land on; a diagonal of length round(sqrt 8) = 3
        // stamps at 0, 1/3, 2/3 and all of the way, rounded to the nearest pixel.
        {{1, 1},
         {3, 3},
         0,
         [] {
             std::vector<uint8_t> marks = Blank();
             for (const int d : {0, 1, 2})
                 marks[size_t(1 + d) * kWidth + size_t(1 + d)] = 1;
             return marks;
         }(),
         {1, 1, 3, 3}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> marks = Blank();
        const PixelArea touched = PaintStrokeSegment({marks, kWidth, kHeight}, c.from, c.to,
                                                     c.halfWidth, kForegroundMark);
        EXPECT_EQ(marks, c.expected) << c.from.x << "," << c.from.y;
        EXPECT_EQ(touched, c.touched) << c.from.x << "," << c.from.y;
    }
}

TEST(Marks, StrokePaintsTheMarkColourIntoThePixels) {
    std::vector<uint8_t> marks = Blank();
    std::vector<uint8_t> pixels(3 * marks.size(), 7);
    PaintStrokeSegment({marks, kWidth, kHeight}, {4, 4}, {5, 4}, 0, kBackgroundMark, pixels.data());
    for (size_t p = 0; p < marks.size(); ++p) {
        const bool marked = marks[p] == kBackgroundMark;
        EXPECT_EQ(pixels[3 * p + 1], marked ? 255 : 7);
        EXPECT_EQ(pixels[3 * p + 2], marked ? 0 : 7);
    }
    EXPECT_EQ(CountMarks(marks).background, 2u);
}

TEST(Marks, RectangleIsClosedAndClippedWhicheverCornerComesFirst) {
    for (const auto& [a, b] :
         {std::pair<ImagePoint, ImagePoint>{{3, 2}, {5, 6}}, {{5, 6}, {3, 2}}, {{5, 2}, {3, 6}}}) {
        std::vector<uint8_t> marks = Blank();
        EXPECT_EQ(FillMarkRectangle({marks, kWidth, kHeight}, a, b, kBackgroundMark),
                  (PixelArea{3, 2, 5, 6}));
        EXPECT_EQ(marks, Block(3, 2, 5, 6, kBackgroundMark));
    }
    std::vector<uint8_t> marks = Blank();
    FillMarkRectangle({marks, kWidth, kHeight}, {-4, -4}, {kWidth + 3, 1}, kForegroundMark);
    EXPECT_EQ(marks, Block(0, 0, kWidth - 1, 1, kForegroundMark));
    marks = Blank();
    EXPECT_TRUE(
        FillMarkRectangle({marks, kWidth, kHeight}, {20, 1}, {30, 3}, kForegroundMark).IsEmpty());
    EXPECT_EQ(marks, Blank());
}

TEST(Marks, BrushHalfWidthFollowsTheZoomWithinTheImage) {
    EXPECT_EQ(BrushHalfWidth(100.0, 640, 480), 1);
    EXPECT_EQ(BrushHalfWidth(400.0, 640, 480), 0);
    EXPECT_EQ(BrushHalfWidth(8.0, 640, 480), 12);  // 12.5 to the even neighbour
    EXPECT_EQ(BrushHalfWidth(0.01, 640, 480), 640);
}

}  // namespace
}  // namespace document
