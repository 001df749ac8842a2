// Pictures and marks shared by the document's tests.
#ifndef QUILLANE_TESTS_DOCUMENT_TEST_IMAGES_H
#define QUILLANE_TESTS_DOCUMENT_TEST_IMAGES_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"
#include "segmentation.h"
#include "synthetic_images.h"

namespace document_testing {

// A red ellipse on teal with a little noise, as a bitmap.
inline imaging::Bitmap EllipseBitmap(int width, int height, uint32_t seed = 7) {
    const mirrask::testing::Picture picture =
        mirrask::testing::ObjectOnBackground(width, height, seed);
    imaging::Bitmap bitmap(width, height);
    std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.Data());
    return bitmap;
}

// What the engine's exports give for the marks on the image, called directly.
struct DirectAnswer {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> selection;
};
inline DirectAnswer AskEngineDirectly(const imaging::Bitmap& image,
                                      const std::vector<uint8_t>& marks, bool outlinesOnly) {
    DirectAnswer answer{image.Bytes(), std::vector<uint8_t>(marks.size(), 0)};
    if (Watershed(image.Data(), image.Width(), image.Height()) != 0) return {};
    if (outlinesOnly)
        ShowLines(marks.data(), answer.pixels.data());
    else
        Lazy(marks.data(), answer.pixels.data(), answer.selection.data());
    return answer;
}

}  // namespace document_testing

#endif  // QUILLANE_TESTS_DOCUMENT_TEST_IMAGES_H
