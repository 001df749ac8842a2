/*
 * Walks an image file's container structure without decoding any pixel, and decides whether the
 * file ends before its image data or declares more pixels than that data can encode.
 * CheckImageData picks a walker by the lower-cased format name. The PNG, GIF, JPEG, BMP and TGA
 * walkers each read their own header, find their raw or compressed pixel bytes and compare the
 * declared pixel count against a ratio for that format. Other formats, and codings without such a
 * ratio, fall back to WithinGeneralBound, which bounds pixels per byte of the whole file. Products
 * are formed in the 128-bit Wide type so that large sides and bit depths cannot wrap before the
 * comparison.
 */
#include "io/image_data_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace io {

namespace {

using Bytes = std::span<const uint8_t>;
// Products of sides and bits that may exceed 64 bits before they are compared.
using Wide = unsigned __int128;

DataCheck Problem(DataProblem problem, const QString& detail) {
    return DataCheck{problem, detail};
}

DataCheck Truncated(const QString& detail) {
    return Problem(DataProblem::Truncated, detail);
}

DataCheck Damaged(const QString& detail) {
    return Problem(DataProblem::Damaged, detail);
}

// The detail names the declared sides and the byte count they were measured against: the
// image-data bytes for most formats, the whole file for the general bound.
DataCheck Overclaimed(int64_t width, int64_t height, uint64_t dataBytes) {
    return Problem(DataProblem::Overclaimed,
                   QStringLiteral("%1 x %2 pixels declared, more than %3 bytes of image data "
                                  "can encode")
                       .arg(width)
                       .arg(height)
                       .arg(dataBytes));
}

// The caller must already know that four bytes are present at `at`; this reads them without a
// bounds check.
uint32_t BigEndian32(Bytes bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
}

uint32_t BigEndian16(Bytes bytes, size_t at) {
    return uint32_t(bytes[at]) << 8 | uint32_t(bytes[at + 1]);
}

uint32_t LittleEndian16(Bytes bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
}

// Built from two 16-bit halves, the lower address being the low half.
uint32_t LittleEndian32(Bytes bytes, size_t at) {
    return LittleEndian16(bytes, at) | LittleEndian16(bytes, at + 2) << 16;
}

// Whether the file holds `count` more bytes from `at`.
bool Holds(Bytes bytes, size_t at, uint64_t count) {
    // Testing `at <= size` first keeps `size - at` from wrapping. Comparing count with the
    // remaining bytes, rather than forming at + count, cannot overflow even for a PNG chunk length
    // of 0xFFFFFFFF.
    return at <= bytes.size() && count <= bytes.size() - at;
}

// An invalid (unknown) size passes. Example: a 100-byte file may declare at most 6,553,600 pixels,
// so 4000 x 2000 (8,000,000) is Overclaimed.
DataCheck WithinGeneralBound(Bytes bytes, QSize declared) {
    if (!declared.isValid()) return {};
    if (Wide(declared.width()) * Wide(declared.height()) >
        Wide(kMaxPixelsPerFileByte) * bytes.size())
        return Overclaimed(declared.width(), declared.height(), bytes.size());
    return {};
}

// ---- PNG: chunks up to IEND; the scanlines' bytes within deflate's ratio of the IDAT bytes.

DataCheck CheckPng(Bytes bytes) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return Damaged(QStringLiteral("no PNG signature"));
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, which is never
    // verified here.
    size_t at = sizeof kSignature;
    uint64_t width = 0, height = 0, depth = 0, colourType = 0, interlace = 0;
    uint64_t dataBytes = 0;
    bool first = true;
    for (;;) {
        // Eight bytes cover the length and type; the data and CRC are tested against the length
        // just read.
        if (!Holds(bytes, at, 8))
            return Truncated(QStringLiteral("the file ends without an IEND chunk"));
        const uint32_t length = BigEndian32(bytes, at);
        const QByteArray type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        if (!Holds(bytes, at + 8, uint64_t(length) + 4))
            return Truncated(
                QStringLiteral("the file ends inside its %1 chunk").arg(QString::fromLatin1(type)));
        if (first) {
            // IHDR data is 13 bytes: width and height (4 each), bit depth, colour type,
            // compression, filter and interlace. The data starts at +8 from the chunk, so
            // interlace sits at +20.
            if (type != "IHDR" || length != 13)
                return Damaged(QStringLiteral("the first chunk is not IHDR"));
            width = BigEndian32(bytes, at + 8);
            height = BigEndian32(bytes, at + 12);
            depth = bytes[at + 16];
            colourType = bytes[at + 17];
            interlace = bytes[at + 20];
            first = false;
        }
        // IDAT lengths add up over all IDAT chunks. A file with none keeps dataBytes at 0, and the
        // bound below then allows no scanline bytes at all.
        if (type == "IDAT") dataBytes += length;
        if (type == "IEND") break;
        // 12 + length skips the length, type, data and CRC, all of which Holds has confirmed are
        // present.
        at += 12 + size_t(length);
    }
    uint64_t channels = 0;
    // A palette index counts as one channel of `depth` bits. An unknown colour type is refused
    // before any size is computed.
    switch (colourType) {
        case 0:
            channels = 1;
            break;  // grey
        case 2:
            channels = 3;
            break;  // RGB
        case 3:
            channels = 1;
            break;  // palette
        case 4:
            channels = 2;
            break;  // grey and alpha
        case 6:
            channels = 4;
            break;  // RGBA
        default:
            return Damaged(QStringLiteral("unknown colour type %1").arg(colourType));
    }
    const Wide bitsPerRow = Wide(width) * channels * depth;
    // Each row starts with its filter byte; interlaced rows are shorter, in seven passes, so
    // only the pixels' own bits are certain there.
    const Wide scanlineBytes =
        interlace == 0 ? Wide(height) * (1 + (bitsPerRow + 7) / 8) : (bitsPerRow * height + 7) / 8;
    // Example: 1000 RGBA pixels at depth 8 are 32,000 bits, so 4,000 bytes plus the filter byte
    // per row. 1000 rows are 4,001,000 bytes, which need at least 3,877 IDAT bytes.
    if (scanlineBytes > Wide(kDeflateMaxRatio) * dataBytes)
        return Overclaimed(int64_t(width), int64_t(height), dataBytes);
    return {};
}

// ---- GIF: blocks up to the trailer; every frame within 4096 pixels per 12-bit code.

// Skips a chain of data sub-blocks ending with an empty one; false when the file ends first.
bool SkipSubBlocks(Bytes bytes, size_t& at, uint64_t& dataBytes) {
    // Each sub-block is a length byte followed by that many bytes. dataBytes adds only the
    // payloads, and `at` ends just past the empty terminator.
    for (;;) {
        if (at >= bytes.size()) return false;
        const size_t length = bytes[at++];
        if (length == 0) return true;
        if (!Holds(bytes, at, length)) return false;
        at += length;
        dataBytes += length;
    }
}

DataCheck CheckGif(Bytes bytes) {
    if (bytes.size() < 6 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 &&
                             std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        return Damaged(QStringLiteral("no GIF signature"));
    // The logical screen descriptor ends at byte 13, with the sides at 6 and 8 and the flags at
    // 10.
    if (bytes.size() < 13) return Truncated(QStringLiteral("the file ends inside the GIF header"));
    const int64_t screenWidth = LittleEndian16(bytes, 6);
    const int64_t screenHeight = LittleEndian16(bytes, 8);
    const uint8_t screenFlags = bytes[10];
    size_t at = 13;
    // Flag bit 7 marks a global colour table of 3 x 2^(n+1) bytes, n being the low three bits: n =
    // 7 gives 768 bytes. If the table runs past the end, the loop reports the file as truncated.
    if (screenFlags & 0x80) at += size_t(3) << ((screenFlags & 7) + 1);
    bool haveFrame = false;
    int64_t frameWidth = 0, frameHeight = 0;
    uint64_t frameBytes = 0;
    const QString endsEarly = QStringLiteral("the file ends before the GIF trailer");
    for (;;) {
        if (at >= bytes.size()) return Truncated(endsEarly);
        const uint8_t introducer = bytes[at++];
        if (introducer == 0x3B) break;  // trailer
        // dataBytes counts one block's payload; only the first image keeps its count.
        uint64_t dataBytes = 0;
        if (introducer == 0x21) {  // extension: label, then data sub-blocks
            // ++at skips the extension's label byte. The comparison catches a file that ends right
            // after the introducer.
            if (++at > bytes.size() || !SkipSubBlocks(bytes, at, dataBytes))
                return Truncated(endsEarly);
        } else if (introducer == 0x2C) {  // image: descriptor, colour table, LZW sub-blocks
            // The descriptor's nine bytes are left, top, width and height (two bytes each,
            // little-endian), then the flags.
            if (!Holds(bytes, at, 9)) return Truncated(endsEarly);
            const int64_t width = LittleEndian16(bytes, at + 4);
            const int64_t height = LittleEndian16(bytes, at + 6);
            const uint8_t flags = bytes[at + 8];
            at += 9;
            if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
            ++at;  // LZW minimum code size
            if (at > bytes.size() || !SkipSubBlocks(bytes, at, dataBytes))
                return Truncated(endsEarly);
            // Only the first frame is measured; later frames are walked only to reach the trailer.
            if (!haveFrame) {
                haveFrame = true;
                frameWidth = width;
                frameHeight = height;
                frameBytes = dataBytes;
            }
        } else {
            return Damaged(QStringLiteral("unknown GIF block 0x%1 at byte %2")
                               .arg(introducer, 2, 16, QLatin1Char('0'))
                               .arg(at - 1));
        }
    }
    if (!haveFrame) return Damaged(QStringLiteral("the GIF holds no image"));
    // kGifMaxPixelsPerByte is 2731. Example: a 100 x 100 frame (10,000 pixels) needs at least 4
    // LZW bytes, since 3 x 2731 is only 8,193.
    if (frameWidth * frameHeight > kGifMaxPixelsPerByte * int64_t(frameBytes))
        return Overclaimed(frameWidth, frameHeight, frameBytes);
    // The decoder fills the whole screen, also where the first frame does not reach.
    if (screenWidth * screenHeight > kGifMaxPixelsPerByte * int64_t(bytes.size()))
        return Overclaimed(screenWidth, screenHeight, bytes.size());
    return {};
}

// ---- JPEG: markers up to EOI; Huffman-coded scans hold at least one bit per 8 x 8 block.

struct JpegFrame {
    // The start-of-frame marker that began the frame; it decides below which bound applies.
    uint32_t marker = 0;
    int64_t width = 0;
    int64_t height = 0;
    // The sampling factors, each 1 to 4 once the header has been validated.
    struct Component {
        int64_t horizontal;
        int64_t vertical;
    };
    std::vector<Component> components;
};

// The blocks of 8 x 8 samples that the frame's components hold together.
Wide JpegBlocks(const JpegFrame& frame) {
    // Each component's grid is the picture scaled by its factor over the largest factor, rounded
    // up, and counted in 8 x 8 blocks. Example: 100 x 100 with Y at 2x2 and chroma at 1x1 gives Y
    // 13 x 13 = 169 blocks and each 50 x 50 chroma 7 x 7 = 49, so 267 blocks.
    int64_t maxH = 1, maxV = 1;
    for (const auto& component : frame.components) {
        maxH = std::max(maxH, component.horizontal);
        maxV = std::max(maxV, component.vertical);
    }
    Wide blocks = 0;
    for (const auto& component : frame.components) {
        const int64_t columns = (frame.width * component.horizontal + maxH - 1) / maxH;
        const int64_t rows = (frame.height * component.vertical + maxV - 1) / maxV;
        blocks += Wide((columns + 7) / 8) * Wide((rows + 7) / 8);
    }
    return blocks;
}

DataCheck CheckJpeg(Bytes bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return Damaged(QStringLiteral("no JPEG start-of-image marker"));
    const QString endsEarly = QStringLiteral("the file ends without an end-of-image marker");
    const QString endsInScan = QStringLiteral("the file ends inside the image data");
    std::optional<JpegFrame> frame;
    bool haveScan = false;
    uint64_t scanBytes = 0;
    size_t at = 2;
    for (;;) {
        // Decoders skip stray bytes before a marker; so does this walk.
        const auto* next = static_cast<const uint8_t*>(
            at < bytes.size() ? std::memchr(bytes.data() + at, 0xFF, bytes.size() - at) : nullptr);
        if (next == nullptr) return Truncated(endsEarly);
        at = size_t(next - bytes.data());
        // Any run of 0xFF bytes before the marker code is skipped.
        while (at < bytes.size() && bytes[at] == 0xFF)
            ++at;  // fill bytes
        if (at >= bytes.size()) return Truncated(endsEarly);
        const uint8_t marker = bytes[at++];
        if (marker == 0xD9) break;  // end of image
        if (marker == 0xD8) return Damaged(QStringLiteral("a second start-of-image marker"));
        // These markers have no length field, so the walk resumes right after them.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (!Holds(bytes, at, 2)) return Truncated(endsEarly);
        // The length counts its own two bytes, so a value under 2 cannot describe a segment.
        const uint32_t length = BigEndian16(bytes, at);
        if (length < 2) return Damaged(QStringLiteral("a marker segment shorter than its length"));
        if (!Holds(bytes, at, length)) return Truncated(endsEarly);
        // This is the C0 to CF range without C4, C8 and CC, which share the range but are not
        // frame headers.
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Only the first frame header is read; later ones are skipped like any other segment.
        if (startOfFrame && !frame) {
            // From the length field: precision at +2, height at +3, width at +5, component count
            // at +7, then 3 bytes per component. This puts sampling at +9 + 3c.
            const uint32_t count = length >= 8 ? bytes[at + 7] : 0;
            if (count == 0 || length < 8 + 3 * count)
                return Damaged(QStringLiteral("a malformed frame header"));
            JpegFrame read{marker, BigEndian16(bytes, at + 5), BigEndian16(bytes, at + 3), {}};
            for (uint32_t c = 0; c < count; ++c) {
                const uint8_t sampling = bytes[at + 9 + 3 * c];
                // The high nibble is the horizontal factor and the low nibble the vertical one.
                const int64_t horizontal = sampling >> 4, vertical = sampling & 15;
                if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4)
                    return Damaged(QStringLiteral("a malformed frame header"));
                read.components.push_back({horizontal, vertical});
            }
            frame = std::move(read);
        }
        // For a start of scan, `at` now points at the first entropy-coded byte.
        at += length;
        if (marker != 0xDA) continue;
        // Start of scan: entropy-coded bytes up to the next marker other than a restart;
        // 0xFF 0x00 stands for a data byte 0xFF.
        haveScan = true;
        const size_t scanStart = at;
        for (;;) {
            const auto* ff = static_cast<const uint8_t*>(
                at < bytes.size() ? std::memchr(bytes.data() + at, 0xFF, bytes.size() - at)
                                  : nullptr);
            if (ff == nullptr) return Truncated(endsInScan);
            size_t after = size_t(ff - bytes.data()) + 1;
            while (after < bytes.size() && bytes[after] == 0xFF)
                ++after;
            if (after >= bytes.size()) return Truncated(endsInScan);
            const uint8_t code = bytes[after];
            // Byte stuffing and restart markers stay inside the scan, so the search resumes after
            // them.
            if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
                at = after + 1;
                continue;
            }
            // Any other marker ends the scan. `at` returns to its first 0xFF so that the outer
            // loop reads the marker, and the bytes of every scan add up, including stuffing.
            at = size_t(ff - bytes.data());
            scanBytes += at - scanStart;
            break;
        }
    }
    if (!frame) return Damaged(QStringLiteral("no frame header"));
    if (!haveScan) return Damaged(QStringLiteral("no image data"));
    // Baseline, extended and progressive Huffman coding: every block's DC coefficient takes a
    // Huffman code of at least one bit. Other codings get the general bound.
    if (frame->marker <= 0xC2) {
        // Example: the 267-block frame above needs at least 34 scan bytes, since 33 x 8 is only
        // 264.
        if (JpegBlocks(*frame) > Wide(scanBytes) * 8)
            return Overclaimed(frame->width, frame->height, scanBytes);
        return {};
    }
    // Markers above C2 (lossless, hierarchical and arithmetic codings) reach this point. Their
    // 16-bit sides fit QSize's int.
    return WithinGeneralBound(bytes, QSize(int(frame->width), int(frame->height)));
}

// ---- BMP: uncompressed rows inside the file; run-length data up to its end marker.

DataCheck CheckBmp(Bytes bytes, QSize declared) {
    const QString endsEarly = QStringLiteral("the file ends inside the BMP header");
    // The 14-byte file header plus the info header's own size field.
    if (!Holds(bytes, 0, 18)) return Truncated(endsEarly);
    const uint64_t pixelOffset = LittleEndian32(bytes, 10);
    const uint32_t headerSize = LittleEndian32(bytes, 14);
    int64_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0, compression = 0;
    // A 12-byte core header has unsigned 16-bit sides. Headers of 40 bytes or more have signed
    // 32-bit sides and a compression field.
    if (headerSize == 12) {
        if (!Holds(bytes, 0, 26)) return Truncated(endsEarly);
        width = LittleEndian16(bytes, 18);
        height = LittleEndian16(bytes, 20);
        bitsPerPixel = LittleEndian16(bytes, 24);
    } else if (headerSize >= 40) {
        if (!Holds(bytes, 0, 14 + uint64_t(headerSize))) return Truncated(endsEarly);
        width = int32_t(LittleEndian32(bytes, 18));
        height = int32_t(LittleEndian32(bytes, 22));  // negative: rows from the top
        bitsPerPixel = LittleEndian16(bytes, 28);
        compression = LittleEndian32(bytes, 30);
    } else {
        return Damaged(QStringLiteral("unknown BMP header size %1").arg(headerSize));
    }
    // Top-down images store a negative height; its magnitude is the row count.
    height = height < 0 ? -height : height;
    if (width <= 0 || height == 0 || bitsPerPixel == 0)
        return Damaged(QStringLiteral("a BMP header without pixels"));
    if (pixelOffset > bytes.size())
        return Truncated(QStringLiteral("the file ends before its pixel data"));
    const uint64_t dataBytes = bytes.size() - pixelOffset;
    switch (compression) {
        case 0:    // uncompressed
        case 3:    // uncompressed, with bit fields
        case 6: {  // uncompressed, with alpha bit fields
            // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, rounded up to 96 bits,
            // which is 12 bytes.
            const Wide rowBytes = (Wide(width) * bitsPerPixel + 31) / 32 * 4;
            const Wide pixelBytes = rowBytes * Wide(height);
            // Uncompressed pixels must all be present, so a shortfall counts as truncation rather
            // than overclaiming.
            if (pixelBytes > dataBytes)
                return Truncated(QStringLiteral("the pixel data ends after %1 of %2 bytes")
                                     .arg(dataBytes)
                                     .arg(uint64_t(std::min<Wide>(pixelBytes, UINT64_MAX))));
            return {};
        }
        case 1:    // 8-bit runs
        case 2: {  // 4-bit runs
            // Pairs (count, value) up to the end-of-bitmap escape 0 1; escape 0 0 ends a row,
            // 0 2 dx dy moves, 0 n copies n pixels padded to an even number of bytes.
            size_t at = size_t(pixelOffset);
            const QString endsInRuns = QStringLiteral("the file ends inside the run-length data");
            for (;;) {
                if (!Holds(bytes, at, 2)) return Truncated(endsInRuns);
                const uint8_t count = bytes[at], value = bytes[at + 1];
                at += 2;
                // A run (count > 0) and the end-of-line escape 0 0 carry no payload to skip.
                if (count > 0 || value == 0) continue;
                if (value == 1) break;
                // The delta escape 0 2 is followed by the two bytes dx and dy.
                size_t skip = 2;
                if (value > 2) {
                    // In absolute mode, n pixels take n bytes at 8 bits or n/2 rounded up at 4
                    // bits, then padding to an even count. For example, 5 pixels at 4 bits take 3
                    // bytes, padded to 4.
                    skip = compression == 1 ? value : (size_t(value) + 1) / 2;
                    skip += skip & 1;
                }
                if (!Holds(bytes, at, skip)) return Truncated(endsInRuns);
                at += skip;
            }
            // A run of two bytes gives at most 255 pixels.
            const uint64_t runBytes = at - size_t(pixelOffset);
            // Example: 1000 x 1000 pixels need at least 7,844 run bytes, since 2,000,000 / 255 is
            // about 7,843.1.
            if (Wide(width) * Wide(height) * 2 > Wide(runBytes) * 255)
                return Overclaimed(width, height, runBytes);
            return {};
        }
        default:
            // Other compression values get only the general bound, measured on the size passed in
            // rather than on the header read here.
            return WithinGeneralBound(bytes, declared);
    }
}

// ---- TGA: uncompressed pixels inside the file; run-length packets within their ratio.

DataCheck CheckTga(Bytes bytes, QSize declared) {
    if (!Holds(bytes, 0, 18))
        return Truncated(QStringLiteral("the file ends inside the TGA header"));
    // The header holds the ID length at 0, the colour-map type at 1, the image type at 2, the map
    // entry count at 5 and the entry bits at 7. The sides are at 12 and 14 and the pixel depth is
    // at 16.
    const uint64_t mapEntries = bytes[1] != 0 ? LittleEndian16(bytes, 5) : 0;
    // Pixels follow the 18-byte header, the image ID and the colour map, whose entries round up to
    // whole bytes: 256 entries of 24 bits add 768.
    const uint64_t pixelStart = 18 + uint64_t(bytes[0]) + mapEntries * ((bytes[7] + 7u) / 8);
    const int64_t width = LittleEndian16(bytes, 12), height = LittleEndian16(bytes, 14);
    // The depth rounds up to whole bytes, so 15 or 16 bits give 2.
    const uint64_t bytesPerPixel = (bytes[16] + 7u) / 8;
    const uint8_t type = bytes[2];
    const uint64_t dataBytes = bytes.size() > pixelStart ? bytes.size() - pixelStart : 0;
    // Types 1 to 3 are the uncompressed colour-mapped, true-colour and grey forms; types 9 to 11
    // below are their run-length forms.
    if (type >= 1 && type <= 3) {
        const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * bytesPerPixel;
        if (pixelStart > bytes.size() || pixelBytes > dataBytes)
            return Truncated(QStringLiteral("the pixel data ends after %1 of %2 bytes")
                                 .arg(dataBytes)
                                 .arg(pixelBytes));
        return {};
    }
    if (type >= 9 && type <= 11) {
        // A packet of at least two bytes gives at most 128 pixels.
        if (width * height > 64 * int64_t(dataBytes)) return Overclaimed(width, height, dataBytes);
        return {};
    }
    return WithinGeneralBound(bytes, declared);
}

}  // namespace

// Format names are compared lower-cased, so both "JPEG" and "jpg" reach CheckJpeg. The PNG, GIF
// and JPEG walkers ignore `declared`, and BMP and TGA use it only in their fallback.
DataCheck CheckImageData(std::span<const uint8_t> bytes, const QByteArray& format, QSize declared) {
    const QByteArray name = format.toLower();
    if (name == "png") return CheckPng(bytes);
    if (name == "gif") return CheckGif(bytes);
    if (name == "jpeg" || name == "jpg") return CheckJpeg(bytes);
    if (name == "bmp" || name == "dib") return CheckBmp(bytes, declared);
    if (name == "tga") return CheckTga(bytes, declared);
    return WithinGeneralBound(bytes, declared);
}

}  // namespace io
