#include "io/image_source.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/file_name.h"
#include "io/image_data_check.h"

namespace io {

namespace {

// Large enough for the decoder's own buffer of the largest image kMaxImagePixels lets through,
// at 8 bytes per pixel (16-bit RGBA); Qt's default of 256 MB would refuse ordinary
// 50-megapixel photos in 16-bit formats. Beyond that, the memory there is decides.
constexpr int kReaderAllocationLimitMb = int(kMaxImagePixels * 8 / (1024 * 1024));

FileResult Failure(FileProblem problem, const QString& reason) {
    return FileResult{false, problem, reason, FailureKind::File};
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(int descriptor, size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, bytes.data() + done, size - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

ImageSource::ImageSource(const QString& path) : check_(Open(path)) {}

FileResult ImageSource::Open(const QString& path) {
    const QByteArray name = EncodeFileName(path);
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it is refused below.
    const int descriptor = name.isEmpty() || name.contains('\0')
                               ? -1
                               : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = name.isEmpty() ? ENOENT : errno;
        if (error == ENOENT || error == ENOTDIR)
            return Failure(FileProblem::Missing, QStringLiteral("%1: no such file").arg(path));
        if (error == EACCES || error == EPERM)
            return Failure(FileProblem::PermissionDenied,
                           QStringLiteral("%1: permission denied").arg(path));
        return Failure(FileProblem::Unreadable,
                       QStringLiteral("%1: cannot open (%2)")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!file_.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return Failure(FileProblem::Unreadable,
                       QStringLiteral("%1: cannot open (%2)").arg(path, file_.errorString()));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return Failure(FileProblem::Unreadable,
                       QStringLiteral("%1: cannot open (%2)")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISDIR(status.st_mode))
        return Failure(FileProblem::Folder, QStringLiteral("%1: is a directory").arg(path));
    if (!S_ISREG(status.st_mode))
        return Failure(FileProblem::NotRegularFile,
                       QStringLiteral("%1: is not a regular file").arg(path));
    if (status.st_size == 0)
        return Failure(FileProblem::Empty, QStringLiteral("%1: empty file").arg(path));

    QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
    // As Qt does for a file it opens by name: the reader of the name's extension first (TGA has
    // no signature to recognise it by), then whichever reader recognises the contents, so that
    // a misnamed photo still opens.
    const QByteArray extension = QFileInfo(path).suffix().toLower().toLatin1();
    if (!extension.isEmpty() && QImageReader::supportedImageFormats().contains(extension)) {
        reader_.emplace(&file_, extension);
        if (!reader_->canRead()) reader_.reset();
    }
    if (!reader_) {
        file_.seek(0);
        reader_.emplace(&file_);
        if (!reader_->canRead())
            return Failure(
                FileProblem::NotAnImage,
                QStringLiteral("%1: unknown image format (%2)").arg(path, reader_->errorString()));
    }
    const QByteArray format = reader_->format();
    decodedFormat_ = reader_->imageFormat();
    size_ = reader_->size();

    // Forged or absurd sizes are refused from the header, before anything is decoded.
    if (size_.isValid() && !WithinImageLimits(size_))
        return Failure(FileProblem::TooLarge,
                       QStringLiteral("%1: header claims %2 x %3 pixels, more than allowed")
                           .arg(path)
                           .arg(size_.width())
                           .arg(size_.height()));

    const std::vector<uint8_t> bytes = ReadFileBytes(descriptor, size_t(status.st_size));
    const DataCheck data = CheckImageData(bytes, format, size_);
    switch (data.problem) {
        case DataProblem::None:
            break;
        case DataProblem::Truncated:
            return Failure(FileProblem::Damaged,
                           QStringLiteral("%1: truncated (%2)").arg(path, data.detail));
        case DataProblem::Damaged:
        case DataProblem::Overclaimed:
            return Failure(FileProblem::Damaged,
                           QStringLiteral("%1: damaged (%2)").arg(path, data.detail));
    }
    return FileResult{true, {}, {}};
}

bool ImageSource::MemoryForDecodedImage() const {
    if (!size_.isValid()) return true;
    const QImage probe(
        size_, decodedFormat_ != QImage::Format_Invalid ? decodedFormat_ : QImage::Format_ARGB32);
    return !probe.isNull();
}

}  // namespace io
