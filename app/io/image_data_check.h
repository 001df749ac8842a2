// What an image file's bytes can hold, checked before any pixel is decoded.
//
// Decoders fill in what a file lacks: a truncated JPEG or GIF, or a BMP whose pixel data ends
// early, decodes with the missing part grey or black, and a header of a few bytes can declare a
// picture of hundreds of megapixels that the decoder then allocates and fills. These checks walk
// the file's structure (chunks, blocks, markers: linear in the file's size, nothing decoded)
// and refuse a file that ends before its image data does, or whose header declares more pixels
// than its image data can encode, so that decoding never spends more than a bounded multiple of
// the file's own size.
#ifndef QUILLANE_IO_IMAGE_DATA_CHECK_H
#define QUILLANE_IO_IMAGE_DATA_CHECK_H

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <span>

namespace io {

enum class DataProblem {
    None,
    Truncated,    // the file ends before its image data does
    Damaged,      // its structure is broken
    Overclaimed,  // its header declares more pixels than its image data can encode
};

struct DataCheck {
    DataProblem problem = DataProblem::None;
    QString detail;  // English: what was found, for the failure's reason; empty without a problem
};

// Deflate (PNG, and TIFF's deflate) never expands more than 1032 times: a match of 258 bytes
// costs at least two bits.
inline constexpr int64_t kDeflateMaxRatio = 1032;
// A GIF code of w bits (at most 12) stands for at most 2^w pixels: 4096 per 12 bits.
inline constexpr int64_t kGifMaxPixelsPerByte = 4096 * 8 / 12 + 1;
// Formats whose coding has no such limit (WebP lossless, TIFF with fax or LZW coding,
// arithmetic-coded JPEG, ...) may declare this many pixels per byte of file. Real files stay far
// below it: a flat 12-megapixel lossless WebP, the best case, has about 23,000.
inline constexpr int64_t kMaxPixelsPerFileByte = 1 << 16;

// Checks the whole file's bytes, read by Qt as `format` (png, gif, jpeg or jpg, bmp, tga; any
// other format gets only the bound of kMaxPixelsPerFileByte), of the size its header declares
// (`declared`, invalid when unknown; the structural checks read their own).
DataCheck CheckImageData(std::span<const uint8_t> bytes, const QByteArray& format, QSize declared);

}  // namespace io

#endif  // QUILLANE_IO_IMAGE_DATA_CHECK_H
