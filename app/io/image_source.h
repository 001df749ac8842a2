// An image file opened for decoding, with everything that can be known before a pixel is decoded
// already checked; shared by the loader and the open dialog's preview.
#ifndef QUILLANE_IO_IMAGE_SOURCE_H
#define QUILLANE_IO_IMAGE_SOURCE_H

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "io/image_file.h"

namespace io {

class ImageSource {
  public:
    // Opens the file and checks, in this order: that it is an existing, readable, non-empty
    // regular file (a folder, FIFO or device is refused without waiting on it); that a reader
    // recognises it (the one of the name's extension first, then any that recognises the
    // contents); that the size its header declares is within the limits; and that its bytes
    // can hold that picture (CheckImageData).
    explicit ImageSource(const QString& path);
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // ok when decoding may start; otherwise why not, as LoadImageFile reports it.
    const FileResult& Check() const { return check_; }
    // The reader, ready to decode the file; only when Check().ok.
    QImageReader& Reader() { return *reader_; }
    // The size the header declares (invalid when the reader does not tell).
    QSize DeclaredSize() const { return size_; }
    // After a failed decode: whether memory for the decoded picture can be had now. When it
    // cannot, running out of memory, not damage, is the likely cause of the failure.
    bool MemoryForDecodedImage() const;

  private:
    FileResult Open(const QString& path);

    QFile file_;
    std::optional<QImageReader> reader_;
    QSize size_;
    QImage::Format decodedFormat_ = QImage::Format_Invalid;
    FileResult check_;
};

// The bytes of an open file, read from its start without moving its position (which a reader
// owns): `size` bytes, or fewer when the file has shrunk since its size was taken. Read, not
// mapped: a mapped file that another program shortens kills the reader (SIGBUS) at the first
// byte past its new end.
std::vector<uint8_t> ReadFileBytes(int descriptor, size_t size);

}  // namespace io

#endif  // QUILLANE_IO_IMAGE_SOURCE_H
