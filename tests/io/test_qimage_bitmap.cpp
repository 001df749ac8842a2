/*
 * Tests the conversions between QImage and Bitmap in both directions: channel byte order, when
 * alpha is kept or dropped, null and empty inputs, and that large pictures converted in two halves
 * of rows match a per-pixel read through QImage.
 */
#include "io/qimage_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace io {
namespace {

using imaging::Bitmap;
using imaging::Rgb;

TEST(BitmapFromQImage, ConvertsToBlueGreenRedAndKeepsRealAlpha) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 255));
    image.setPixel(1, 0, qRgba(40, 50, 60, 7));
    const Bitmap bitmap = BitmapFromQImage(image);
    // Data() holds the colour bytes in blue, green, red order, so byte 0 is the first pixel's
    // blue, 30.
    EXPECT_EQ(bitmap.Data()[0], 30);  // blue first
    EXPECT_EQ(bitmap.PixelAt(1, 0), (Rgb{40, 50, 60}));
    EXPECT_EQ(bitmap.AlphaChannel(), (std::vector<uint8_t>{255, 7}));
}

TEST(BitmapFromQImage, DropsOpaqueAlphaAndHandlesNullImages) {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 255));
    // Alpha that is 255 everywhere is dropped, unlike the alpha of 7 above, which keeps the
    // channel.
    EXPECT_FALSE(BitmapFromQImage(image).HasAlpha());
    EXPECT_TRUE(BitmapFromQImage(QImage()).IsEmpty());
}

// Photo-sized pictures are converted in two halves of rows; every pixel must land where it
// belongs, whatever the split (an odd row count, one column, alpha or none).
TEST(BitmapFromQImage, ConvertsLargePicturesInHalvesToTheSamePixels) {
    struct Case {
        int width, height;
        QImage::Format format;
    };
    const Case cases[] = {
        {1024, 1023, QImage::Format_RGB32},   // just below the two-thread size
        {1031, 1027, QImage::Format_RGB32},   // above it, odd rows
        {1, 1100001, QImage::Format_RGB32},   // one column
        {1200, 901, QImage::Format_ARGB32},   // with alpha
        {1100, 1000, QImage::Format_RGB888},  // converted to words first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        QImage image(c.width, c.height, c.format);
        ASSERT_FALSE(image.isNull());
        // A fixed-seed linear congruential generator fills the pixels with repeatable
        // pseudo-random values, so any misplaced or duplicated row shows up as a mismatch.
        uint32_t state = 12345;
        const auto next = [&] { return state = state * 1664525u + 1013904223u; };
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The low 8 bits of each step are discarded because they repeat quickly; the next
                // three bytes become red, green and blue.
                const uint32_t r = next() >> 8;
                image.setPixel(x, y,
                               qRgba(int(r & 255), int((r >> 8) & 255), int((r >> 16) & 255),
                                     c.format == QImage::Format_ARGB32 ? int(next() >> 24) : 255));
            }
        }
        const Bitmap bitmap = BitmapFromQImage(image);
        ASSERT_EQ(bitmap.Width(), c.width);
        ASSERT_EQ(bitmap.Height(), c.height);
        EXPECT_EQ(bitmap.HasAlpha(), c.format == QImage::Format_ARGB32);
        // Mismatches are counted rather than asserted per pixel, which could flood the output with
        // millions of failures when a split goes wrong.
        int64_t wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const QRgb pixel = image.pixel(x, y);
                wrong += bitmap.PixelAt(x, y) != Rgb{uint8_t(qRed(pixel)), uint8_t(qGreen(pixel)),
                                                     uint8_t(qBlue(pixel))} ||
                         bitmap.AlphaAt(x, y) != qAlpha(pixel);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(QImageFromBitmap, RoundTripsWithAndWithoutAlpha) {
    Bitmap bitmap(3, 2);
    bitmap.SetPixel(2, 1, Rgb{9, 8, 7});
    bitmap.SetAlphaChannel({0, 1, 2, 3, 4, 5});
    const QImage withAlpha = QImageFromBitmap(bitmap);
    EXPECT_EQ(withAlpha.format(), QImage::Format_ARGB32);
    // Pixel (2,1) is the sixth pixel, so it takes the last alpha value, 5.
    EXPECT_EQ(withAlpha.pixel(2, 1), qRgba(9, 8, 7, 5));
    EXPECT_EQ(BitmapFromQImage(withAlpha), bitmap);

    // Passing false drops alpha and gives a 24-bit RGB888 image.
    const QImage opaque = QImageFromBitmap(bitmap, false);
    EXPECT_EQ(opaque.format(), QImage::Format_RGB888);
    EXPECT_EQ(opaque.pixel(2, 1), qRgb(9, 8, 7));
    EXPECT_TRUE(QImageFromBitmap(Bitmap()).isNull());
}

}  // namespace
}  // namespace io
