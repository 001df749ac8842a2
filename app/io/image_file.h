// Reading and writing image files into and out of the image-view model.
#ifndef QUILLANE_IO_IMAGE_FILE_H
#define QUILLANE_IO_IMAGE_FILE_H

#include <QIODevice>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_limits.h"

namespace io {

// Images are refused before any pixel is allocated when their header claims more pixels than
// this (256 megapixels: a 50-megapixel photo opens, a forged or absurd header does not), or a
// side longer than kMaxImageSide (imaging/image_limits.h).
using imaging::kMaxImagePixels;
using imaging::kMaxImageSide;

// Whether a size is within kMaxImageSide and kMaxImagePixels (and not empty).
bool WithinImageLimits(QSize size);

// What a failure was about: the file (missing, unreadable, not an image, damaged, truncated, too
// large, a write that failed) or the memory needed for it, which another try may find.
enum class FailureKind { File, Memory };

// What went wrong with a file, for the program to word in its user's language.
enum class FileProblem {
    None,
    Missing,           // no such file
    PermissionDenied,  // not allowed to read it
    Unreadable,        // it cannot be read
    Folder,            // a folder, not a file
    NotRegularFile,    // a FIFO, a device, ...
    Empty,             // no bytes at all
    NotAnImage,        // no reader knows it
    Damaged,           // damaged or truncated
    TooLarge,          // beyond kMaxImagePixels or kMaxImageSide
    OutOfMemory,       // the memory for it could not be had
    UnsupportedType,   // no writer for the name's extension
    NothingToSave,     // an empty picture
    CannotCreate,      // the file cannot be created there
    WriteFailed,       // writing it failed
    DiskFull,          // no space left on the device
};

// Outcome of a load or a save. On failure `problem` says what went wrong and `reason` gives the
// technical detail (English, naming the file and the cause).
struct FileResult {
    bool ok = false;
    FileProblem problem = FileProblem::None;
    QString reason;
    FailureKind kind = FailureKind::File;
};

struct LoadedImage {
    FileResult result;
    // The image when result.ok: 24-bit blue-green-red, with an alpha channel only when the file
    // has one that is not 255 everywhere. Empty on failure.
    imaging::Bitmap bitmap;
};

// Reads the first image of the file, the format chosen by its name's extension, or by its
// contents when that format's reader cannot read them, whatever its pixel layout: grey, palette, 16
// bits per channel, CMYK, with or without alpha, the first frame of an animation. Fails, with a
// message, for a missing, empty, unreadable, truncated, damaged or unknown file, for a folder,
// FIFO or device (without waiting on it), and for a size beyond kMaxImagePixels or kMaxImageSide;
// sizes and the file's structure are checked before decoding (CheckImageData), so that decoding
// never works on more than the file's bytes can hold. Running out of memory fails with
// FailureKind::Memory. The path may come from DecodeFileName (file_name.h).
LoadedImage LoadImageFile(const QString& path);

// The values of a 16-bit grey image file, one per pixel, row-major (turned as LoadImageFile turns
// the picture), for files whose values mean something in themselves, such as marks; empty when
// the file is not a 16-bit grey image or cannot be read.
std::vector<uint16_t> LoadGrey16Values(const QString& path);

// Per-format options of the writers, as the save dialog's advanced button edits them. -1 leaves
// the writer's own default.
struct OutputSettings {
    int jpegQuality = -1;        // 0 (smallest file) to 100 (best picture); the default is 75
    int webpQuality = -1;        // the same scale; the default is 75
    int pngCompression = -1;     // zlib level 0 (none, fastest) to 9 (smallest file); default 6
    bool tiffCompressed = true;  // LZW (lossless) or none
    bool operator==(const OutputSettings&) const = default;
};

// Writes the bitmap in the format named by the file's extension, compared in lower case: png,
// jpg, jpeg, bmp, tif, tiff, tga, webp (and any other the installed writers support). The alpha
// channel is written where the format keeps one (png, tif, tiff, tga, webp); elsewhere the
// colours are written as they are. The settings apply to their formats (TIFF is LZW-compressed
// unless they say otherwise). With alpha, TIFF is written with 16 bits per channel (each byte v
// as v * 257), so that the colours under transparent pixels survive. The
// file is written beside the target and then renamed over it, so a failed save leaves an existing
// file as it was. Fails for an unknown extension, an empty bitmap or any write error.
FileResult SaveImageFile(const QString& path, const imaging::Bitmap& bitmap,
                         const OutputSettings& settings = {});

// Writes a file as SaveImageFile does: into a temporary file beside `path`, flushed and then
// renamed over it only when everything was written, so that any failure leaves an existing file
// as it was. `write` writes the contents to the device and returns false on failure, with the
// cause in its second argument when it knows one. A full disk is reported as such.
FileResult WriteFileBeside(const QString& path,
                           const std::function<bool(QIODevice&, QString&)>& write);

// Lower-case extensions SaveImageFile writes, without dots.
QStringList WritableExtensions();
// Whether SaveImageFile writes the alpha channel for this (lower-case) extension.
bool ExtensionKeepsAlpha(const QString& extension);

}  // namespace io

#endif  // QUILLANE_IO_IMAGE_FILE_H
