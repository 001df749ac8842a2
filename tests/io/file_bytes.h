// Hand-made image files for the file tests: exact bytes of small PNG, GIF and TIFF files, and
// flat PNGs of any size compressed as far as deflate goes.
#ifndef QUILLANE_TESTS_IO_FILE_BYTES_H
#define QUILLANE_TESTS_IO_FILE_BYTES_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <zlib.h>

namespace io::testing {

inline void AppendBigEndian32(QByteArray& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

inline void AppendLittleEndian(QByteArray& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

inline uint32_t Crc32(const QByteArray& bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes)
        crc = table[(crc ^ uint8_t(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline void AppendPngChunk(QByteArray& png, const char* type, const QByteArray& data) {
    AppendBigEndian32(png, uint32_t(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png.append(typed);
    AppendBigEndian32(png, Crc32(typed));
}

// A PNG with a valid header for width x height 8-bit RGB pixels and a data chunk far too short
// for them.
inline QByteArray PngClaimingSize(uint32_t width, uint32_t height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    AppendBigEndian32(header, width);
    AppendBigEndian32(header, height);
    header.append("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, no filter, no interlace
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A valid PNG of width x height black pixels of the given colour type and bit depth, its
// scanlines compressed with zlib's best level (about 1029 : 1, near deflate's limit of 1032 : 1),
// so that even a 16384 x 16384 picture takes well under a megabyte and a second or two to make.
inline QByteArray FlatPng(uint32_t width, uint32_t height, uint8_t colourType = 2,
                          uint8_t bitDepth = 8) {
    const uint64_t channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const uint64_t rowBytes = 1 + (uint64_t(width) * channels * bitDepth + 7) / 8;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    AppendBigEndian32(header, width);
    AppendBigEndian32(header, height);
    header.append(char(bitDepth));
    header.append(char(colourType));
    header.append("\x00\x00\x00", 3);  // deflate, adaptive filters, not interlaced
    AppendPngChunk(png, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<Bytef> out(1 << 16);
    QByteArray compressed;
    uint64_t remaining = rowBytes * height;  // filter byte 0 and black pixels: all zeros
    do {
        const uint64_t chunk = std::min<uint64_t>(remaining, zeros.size());
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = uInt(chunk);
        remaining -= chunk;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(out.data()),
                              qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (remaining > 0);
    deflateEnd(&stream);
    AppendPngChunk(png, "IDAT", compressed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A GIF of width x height pixels with a 256-colour table (entry i is grey i), the colour of
// each pixel given by `index`. Codes stay 9 bits wide (a clear code every 254 pixels), as simple
// encoders write them.
inline QByteArray Gif(uint16_t width, uint16_t height,
                      const std::function<uint8_t(int, int)>& index) {
    QByteArray gif("GIF89a", 6);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif.append("\xF7\x00\x00", 3);  // global table of 256 colours
    for (int i = 0; i < 256; ++i)
        gif.append(3, char(i));
    gif.append('\x2C');
    AppendLittleEndian(gif, 0, 4);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif.append('\x00');
    gif.append('\x08');  // LZW minimum code size
    QByteArray data;
    uint32_t bits = 0;
    int count = 0;
    const auto put = [&](uint32_t code) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            data.append(char(bits & 0xFF));
    };
    int pixel = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++pixel) {
            if (pixel % 254 == 0) put(256);  // clear
            put(index(x, y));
        }
    put(257);  // end of information
    if (count > 0) data.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\x00');
    gif.append('\x3B');
    return gif;
}

// A GIF of 35 bytes that declares width x height pixels and holds the LZW codes of one.
inline QByteArray GifBomb(uint16_t width, uint16_t height) {
    QByteArray gif("GIF89a", 6);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif.append("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF\x2C\x00\x00\x00\x00", 14);
    AppendLittleEndian(gif, width, 2);
    AppendLittleEndian(gif, height, 2);
    gif.append("\x00\x02\x02\x44\x01\x00\x3B", 7);
    return gif;
}

// The JPEG with the size in its frame header replaced.
inline QByteArray WithJpegFrameSize(QByteArray jpeg, uint16_t width, uint16_t height) {
    qsizetype at = 2;
    while (at + 9 < jpeg.size()) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            break;
        }
        at += 2 + (uint8_t(jpeg[at + 2]) << 8 | uint8_t(jpeg[at + 3]));
    }
    return jpeg;
}

// A 1 x 1 animated GIF of two frames: red, then blue.
inline QByteArray TwoFrameGif() {
    QByteArray gif("GIF89a", 6);
    gif.append("\x01\x00\x01\x00\x80\x00\x00", 7);  // 1 x 1, global table of 2 colours
    gif.append("\xFF\x00\x00\x00\x00\xFF", 6);      // red, blue
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (char index : {'\x44', '\x4C'}) {  // LZW codes clear, index 0 or 1, end
        gif.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
        gif.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif.append("\x02\x02", 2);
        gif.append(index);
        gif.append("\x01\x00", 2);
    }
    gif.append('\x3B');
    return gif;
}

// An uncompressed 8-bit CMYK TIFF of width x 1 pixels with the given C, M, Y, K bytes.
inline QByteArray CmykTiff(const QByteArray& cmyk) {
    const uint32_t width = uint32_t(cmyk.size() / 4);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t entryCount = 11;
    const uint32_t bitsOffset = 8 + 2 + entryCount * 12 + 4;
    const uint32_t pixelOffset = bitsOffset + 8;
    const Entry entries[] = {{256, 3, 1, width}, {257, 3, 1, 1}, {258, 3, 4, bitsOffset},
                             {259, 3, 1, 1},     {262, 3, 1, 5}, {273, 4, 1, pixelOffset},
                             {277, 3, 1, 4},     {278, 3, 1, 1}, {279, 4, 1, uint32_t(cmyk.size())},
                             {284, 3, 1, 1},     {332, 3, 1, 1}};
    QByteArray tiff("II*\x00", 4);
    AppendLittleEndian(tiff, 8, 4);
    AppendLittleEndian(tiff, entryCount, 2);
    for (const Entry& e : entries) {
        AppendLittleEndian(tiff, e.tag, 2);
        AppendLittleEndian(tiff, e.type, 2);
        AppendLittleEndian(tiff, e.count, 4);
        AppendLittleEndian(tiff, e.value, 4);  // a single SHORT sits in the low bytes
    }
    AppendLittleEndian(tiff, 0, 4);
    for (int i = 0; i < 4; ++i)
        AppendLittleEndian(tiff, 8, 2);
    tiff.append(cmyk);
    return tiff;
}

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray{};
}

}  // namespace io::testing

#endif  // QUILLANE_TESTS_IO_FILE_BYTES_H
