#include "io/image_file.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <random>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "io/file_name.h"
#include "io/image_source.h"
#include "io/qimage_bitmap.h"
#include "io/tga_writer.h"

namespace io {

namespace {

// Extensions that keep an alpha channel when written.
const QStringList& AlphaExtensions() {
    static const QStringList extensions{"png", "tif", "tiff", "tga", "webp"};
    return extensions;
}

FileResult Failure(FileProblem problem, const QString& reason,
                   FailureKind kind = FailureKind::File) {
    return FileResult{false, problem, reason, kind};
}

LoadedImage LoadFailure(FileProblem problem, const QString& reason,
                        FailureKind kind = FailureKind::File) {
    return LoadedImage{Failure(problem, reason, kind), {}};
}

LoadedImage OutOfMemory(const QString& path) {
    return LoadFailure(FileProblem::OutOfMemory, QStringLiteral("%1: out of memory").arg(path),
                       FailureKind::Memory);
}

QString SizeText(const QSize& size) {
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// The Qt writer format for a lower-case extension; empty when none writes it.
QByteArray WriterFormat(const QString& extension) {
    if (extension.isEmpty()) return {};
    const QByteArray format = extension.toLatin1();
    return QImageWriter::supportedImageFormats().contains(format) ? format : QByteArray{};
}

LoadedImage Load(const QString& path) {
    ImageSource source(path);
    if (!source.Check().ok) return LoadedImage{source.Check(), {}};
    QImageReader& reader = source.Reader();
    // Phones and cameras store a portrait photo sideways and say in its EXIF orientation how to
    // turn it; the picture is used (and saved) the way other viewers show it.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        // The file's structure has been checked: the decoder found damage inside the data, or
        // could not get the memory for the picture, which Qt reports the same way.
        if (!source.MemoryForDecodedImage()) return OutOfMemory(path);
        return LoadFailure(
            FileProblem::Damaged,
            QStringLiteral("%1: cannot decode (%2)").arg(path, reader.errorString()));
    }
    if (!WithinImageLimits(image.size()))
        return LoadFailure(
            FileProblem::TooLarge,
            QStringLiteral("%1: %2 pixels, more than allowed").arg(path, SizeText(image.size())));
    return LoadedImage{FileResult{true, {}, {}}, BitmapFromQImage(image)};
}

// Whether the file system that holds `path` has no room left (for this user).
bool DiskFull(const QString& path) {
    struct statvfs info {};
    const QByteArray folder = EncodeFileName(QFileInfo(path).absolutePath());
    if (::statvfs(folder.constData(), &info) != 0) return false;
    return (::geteuid() == 0 ? info.f_bfree : info.f_bavail) == 0;
}

// Passes everything written on to the file and remembers the first write that failed, with its
// cause: Qt's writers report such a failure only as "Unknown error", and a later successful seek
// clears the file's own error.
class WriteWatch : public QIODevice {
  public:
    explicit WriteWatch(QFileDevice& file) : file_(file) { open(QIODevice::WriteOnly); }

    bool Failed() const { return failed_; }
    bool NoSpace() const { return noSpace_; }
    const QString& Cause() const { return cause_; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 position) override {
        return QIODevice::seek(position) && file_.seek(position);
    }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        errno = 0;
        const qint64 written = file_.write(data, length);
        if (written != length && !failed_) {
            failed_ = true;
            // Qt marks a write that failed for want of space (ENOSPC) as a resource error.
            noSpace_ = errno == ENOSPC || file_.error() == QFileDevice::ResourceError;
            cause_ = file_.errorString();
        }
        return written;
    }

  private:
    QFileDevice& file_;
    bool failed_ = false;
    bool noSpace_ = false;
    QString cause_;
};

FileResult WriteFailure(const QString& path, bool noSpace, const QString& stage,
                        const QString& cause) {
    // A write cut short part-way leaves no error code behind; the disk itself tells then.
    if (noSpace || DiskFull(path))
        return Failure(FileProblem::DiskFull,
                       QStringLiteral("%1: no space left on the device").arg(path));
    return Failure(FileProblem::WriteFailed, QStringLiteral("%1: %2 (%3)").arg(path, stage, cause));
}

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a write to `name` lands in: a link in the last component is followed, even to a file
// that does not exist yet, as opening the name for writing would.
QByteArray LinkTarget(QByteArray name) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one lookup
    for (int link = 0; link < kMaxLinks; ++link) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size()) break;
        target.truncate(length);
        const qsizetype slash = name.lastIndexOf('/');
        name = target.startsWith('/') || slash < 0 ? target : name.left(slash + 1) + target;
    }
    return name;
}

// A file written beside its target and renamed over it only when complete, so that an existing
// file survives every failure. Named by the path's own bytes (EncodeFileName): Qt's file classes
// turn every byte of a name that is not UTF-8 into U+FFFD and would write another file.
class FileBeside {
  public:
    explicit FileBeside(const QString& path) : target_(LinkTarget(EncodeFileName(path))) {}
    ~FileBeside() {
        file_.close();
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
    }
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    // Creates the temporary file; false with errno set when it cannot be.
    bool Open() {
        if (target_.isEmpty() || target_.contains('\0') || target_.endsWith('/')) {
            errno = target_.isEmpty() ? ENOENT : EINVAL;
            return false;
        }
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name =
                target_ + '.' + QByteArray::number(quint64(random()) << 32 | random(), 36);
            // Created as any new file would be (0666 less the umask).
            descriptor_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor_ >= 0) {
                temporary_ = name;
                break;
            }
            if (errno != EEXIST) return false;
        }
        if (descriptor_ < 0) return false;
        // A file written over keeps its permissions.
        struct stat existing {};
        if (::stat(target_.constData(), &existing) == 0)
            ::fchmod(descriptor_, existing.st_mode & 07777);
        if (file_.open(descriptor_, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle))
            return true;
        errno = EIO;
        return false;
    }
    QFile& File() { return file_; }

    // Puts the written file in the target's place; false with errno set when that fails, the
    // target then as it was.
    bool Commit() {
        file_.close();
        if (::fdatasync(descriptor_) != 0 && errno != EINVAL) return false;
        const int descriptor = std::exchange(descriptor_, -1);
        if (::close(descriptor) != 0 && errno != EINTR) return false;
        if (::rename(temporary_.constData(), target_.constData()) != 0) return false;
        temporary_.clear();
        return true;
    }

  private:
    QByteArray target_;
    QByteArray temporary_;
    int descriptor_ = -1;
    QFile file_;
};

}  // namespace

FileResult WriteFileBeside(const QString& path,
                           const std::function<bool(QIODevice&, QString&)>& write) {
    // Unbuffered, so that a write fails when it is made, not at some later flush that a writer
    // does not check.
    FileBeside beside(path);
    if (!beside.Open())
        return Failure(FileProblem::CannotCreate,
                       QStringLiteral("%1: cannot create (%2)").arg(path, ErrorText(errno)));
    WriteWatch watch(beside.File());
    QString writerError;
    const bool written = write(watch, writerError);
    if (!written || watch.Failed()) {
        const QString cause = watch.Failed()          ? watch.Cause()
                              : writerError.isEmpty() ? QStringLiteral("unknown error")
                                                      : writerError;
        return WriteFailure(path, watch.NoSpace(), QStringLiteral("write failed"), cause);
    }
    if (!beside.Commit()) {
        const int error = errno;
        return WriteFailure(path, error == ENOSPC || error == EDQUOT,
                            QStringLiteral("cannot complete"), ErrorText(error));
    }
    return FileResult{true, {}, {}};
}

namespace {

FileResult Save(const QString& path, const imaging::Bitmap& bitmap,
                const OutputSettings& settings) {
    const QString extension = QFileInfo(path).suffix().toLower();
    const bool tga = extension == QLatin1String("tga");
    const QByteArray format = tga ? QByteArray("tga") : WriterFormat(extension);
    if (format.isEmpty())
        return Failure(FileProblem::UnsupportedType,
                       QStringLiteral("%1: no writer for extension \"%2\"").arg(path, extension));
    if (bitmap.IsEmpty())
        return Failure(FileProblem::NothingToSave,
                       QStringLiteral("%1: the image is empty").arg(path));

    const bool withAlpha = ExtensionKeepsAlpha(extension);
    return WriteFileBeside(path, [&](QIODevice& file, QString& error) {
        if (tga) return WriteTga(file, bitmap, withAlpha);
        QImageWriter writer(&file, format);
        QImage image = QImageFromBitmap(bitmap, withAlpha);
        if (format == "tif" || format == "tiff") {
            // Qt reads 8-bit TIFF alpha back premultiplied, which loses the colours of
            // transparent pixels; 16 bits per channel keep unassociated alpha, and every 8-bit
            // value v is stored exactly as v * 257.
            if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGBA64);
            writer.setCompression(settings.tiffCompressed ? 1 : 0);  // 1: LZW, lossless
        } else if (format == "jpg" || format == "jpeg") {
            writer.setQuality(settings.jpegQuality);
        } else if (format == "webp") {
            writer.setQuality(settings.webpQuality);
        } else if (format == "png" && settings.pngCompression >= 0) {
            // Qt's PNG writer takes 0 to 100 and uses value * 9 / 100 as the zlib level.
            writer.setCompression((settings.pngCompression * 100 + 8) / 9);
        }
        if (image.isNull()) throw std::bad_alloc();
        if (writer.write(image)) return true;
        error = writer.errorString();
        return false;
    });
}

}  // namespace

bool WithinImageLimits(QSize size) {
    return imaging::WithinImageLimits(size.width(), size.height());
}

LoadedImage LoadImageFile(const QString& path) {
    try {
        return Load(path);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(path);
    } catch (const std::exception& error) {
        return LoadFailure(FileProblem::TooLarge,
                           QStringLiteral("%1: %2").arg(path, QString::fromUtf8(error.what())));
    }
}

std::vector<uint16_t> LoadGrey16Values(const QString& path) {
    try {
        ImageSource source(path);
        if (!source.Check().ok || source.Reader().imageFormat() != QImage::Format_Grayscale16)
            return {};
        QImageReader& reader = source.Reader();
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.format() != QImage::Format_Grayscale16 || !WithinImageLimits(image.size()))
            return {};
        std::vector<uint16_t> values;
        values.reserve(size_t(image.width()) * size_t(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
            values.insert(values.end(), row, row + image.width());
        }
        return values;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

FileResult SaveImageFile(const QString& path, const imaging::Bitmap& bitmap,
                         const OutputSettings& settings) {
    try {
        return Save(path, bitmap, settings);
    } catch (const std::bad_alloc&) {
        return Failure(FileProblem::OutOfMemory, QStringLiteral("%1: out of memory").arg(path),
                       FailureKind::Memory);
    }
}

QStringList WritableExtensions() {
    QStringList extensions{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "tga", "webp"};
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format).toLower();
        if (!extensions.contains(name)) extensions.append(name);
    }
    return extensions;
}

bool ExtensionKeepsAlpha(const QString& extension) {
    return AlphaExtensions().contains(extension.toLower());
}

}  // namespace io
