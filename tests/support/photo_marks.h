// The marks the photo tests give every photo: the engine's recorded fingerprints and the
// document's selections on the photos are both of these marks, so they are made in one place.
#ifndef QUILLANE_TESTS_SUPPORT_PHOTO_MARKS_H
#define QUILLANE_TESTS_SUPPORT_PHOTO_MARKS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A foreground band across the middle and a background frame near the border, each as thick as
// 1/100 of the shorter side.
inline std::vector<uint8_t> FixedMarks(int width, int height) {
    std::vector<uint8_t> marks(size_t(width) * size_t(height), 0);
    const int thickness = std::max(2, std::min(width, height) / 100);
    const auto fill = [&](int x0, int y0, int x1, int y1, uint8_t mark) {
        for (int y = y0; y < y1; ++y)
            std::fill_n(marks.begin() + size_t(y) * size_t(width) + size_t(x0), x1 - x0, mark);
    };
    const int left = width / 20, right = width - width / 20;
    const int top = height / 20, bottom = height - height / 20;
    fill(left, top, right, top + thickness, 2);
    fill(left, bottom - thickness, right, bottom, 2);
    fill(left, top, left + thickness, bottom, 2);
    fill(right - thickness, top, right, bottom, 2);
    fill(width * 35 / 100, height / 2 - thickness / 2, width * 65 / 100,
         height / 2 - thickness / 2 + thickness, 1);
    return marks;
}

#endif  // QUILLANE_TESTS_SUPPORT_PHOTO_MARKS_H
