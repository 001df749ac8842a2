// Loading and saving under faults: damaged, truncated and forged files, files that are not
// regular files, names that are not UTF-8, running out of memory, a full disk, and the size
// limits at their exact boundaries.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "child_process.h"
#include "file_bytes.h"
#include "io/file_name.h"
#include "io/image_data_check.h"
#include "io/image_dialogs.h"
#include "io/image_file.h"
#include "io/image_source.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLANE_ASAN 1
#endif
#endif

#ifdef QUILLANE_ASAN
// The memory tests need allocations that fail to return null, as without the sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace io {
namespace {

using imaging::Bitmap;
using imaging::Rgb;
using testing::WriteFileBytes;
using testing_support::RunInChild;

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A picture with detail everywhere, so that no format compresses it much.
QImage Noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    return image;
}

class ImageFaultTest : public ::testing::Test {
  protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = PathOf(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    QTemporaryDir dir_;
};

bool Contains(const QString& text, const char* part) {
    return text.contains(QString::fromUtf8(part));
}

// ---- Damaged, truncated and forged files ---------------------------------------------------

// Each of these decoded before, with the missing part filled in: tiny files as pictures of
// hundreds of megapixels, gigabytes and a minute of work. Each is refused from its bytes now.
TEST_F(ImageFaultTest, TruncatedAndForgedFilesAreRefusedBeforeDecoding) {
    const QByteArray jpeg = Encoded(Noise(64, 48), "jpg");
    const QByteArray gif = testing::Gif(64, 48, [](int x, int y) { return uint8_t(x * 3 + y); });
    const QByteArray bmp = Encoded(Noise(64, 48), "bmp");
    QByteArray shortBmp = Encoded(Noise(1000, 1000), "bmp").left(2000);
    Bitmap tgaPicture(64, 48, Rgb{1, 2, 3});
    ASSERT_TRUE(SaveImageFile(PathOf(QStringLiteral("whole.tga")), tgaPicture).ok);
    const QByteArray tga = testing::ReadFileBytes(PathOf(QStringLiteral("whole.tga")));
    // The TGA reader looks for its footer at the end: a file cut short keeps it.
    const QByteArray tgaCut = tga.left(tga.size() / 2) + tga.right(26);
    const QByteArray png = testing::FlatPng(64, 48);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"bomb.gif", testing::GifBomb(16000, 16000), "damaged (16000 x 16000 pixels declared"},
        {"bomb.jpg", testing::WithJpegFrameSize(jpeg, 16000, 16000),
         "damaged (16000 x 16000 pixels declared"},
        {"short.bmp", shortBmp, "truncated (the pixel data ends"},
        {"half.jpg", jpeg.left(jpeg.size() / 2), "truncated"},
        {"half.gif", gif.left(gif.size() / 2), "truncated"},
        {"half.bmp", bmp.left(bmp.size() / 2), "truncated"},
        {"half.tga", tgaCut, "truncated"},
        {"no-end.png", png.left(png.size() - 12), "truncated"},
        {"forged.png", testing::PngClaimingSize(16000, 16000), "damaged (16000 x 16000 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        const LoadedImage loaded = LoadImageFile(path);
        EXPECT_FALSE(loaded.result.ok);
        EXPECT_EQ(loaded.result.kind, FailureKind::File);
        EXPECT_EQ(loaded.result.problem, FileProblem::Damaged) << int(loaded.result.problem);
        EXPECT_TRUE(loaded.result.reason.startsWith(path + QStringLiteral(": ") +
                                                    QString::fromLatin1(c.reason)))
            << loaded.result.reason.toStdString();
        EXPECT_TRUE(loaded.bitmap.IsEmpty());
    }
    // The same formats whole open as before, as do progressive and grey JPEGs.
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(Noise(64, 48)));
    }
    const QByteArray grey =
        Encoded(Noise(64, 48).convertToFormat(QImage::Format_Grayscale8), "jpg");
    for (const auto& [name, bytes] :
         {std::pair{"whole.jpg", jpeg}, std::pair{"whole.gif", gif}, std::pair{"whole.bmp", bmp},
          std::pair{"whole.png", png}, std::pair{"progressive.jpg", progressive},
          std::pair{"grey.jpg", grey}}) {
        const LoadedImage loaded = LoadImageFile(Write(QString::fromLatin1(name), bytes));
        EXPECT_TRUE(loaded.result.ok) << name << ": " << loaded.result.reason.toStdString();
        EXPECT_EQ(loaded.bitmap.Width(), 64) << name;
    }
    EXPECT_TRUE(LoadImageFile(PathOf(QStringLiteral("whole.tga"))).result.ok);
}

// A flat picture of the largest allowed pixel count, compressed as far as deflate goes (8256
// pixels per byte at one bit per pixel), is a real file and opens.
TEST_F(ImageFaultTest, LargestFlatPngOpens) {
    const QString path = Write(QStringLiteral("flat.png"), testing::FlatPng(16384, 16384, 0, 1));
    const LoadedImage loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.result.ok) << loaded.result.reason.toStdString();
    EXPECT_EQ(loaded.bitmap.Width(), 16384);
    EXPECT_EQ(loaded.bitmap.Height(), 16384);
    EXPECT_EQ(loaded.bitmap.PixelAt(16383, 16383), (Rgb{0, 0, 0}));
}

// ---- Running out of memory -----------------------------------------------------------------

// A valid 4096 x 4096 picture (64 MB decoded) in a child whose address space has 32 MB to
// spare: the decoder's failure is reported as memory, not as a damaged file.
TEST_F(ImageFaultTest, OutOfMemoryWhileDecodingIsReportedAsMemory) {
    const QString path = Write(QStringLiteral("big.png"), testing::FlatPng(4096, 4096));
    ASSERT_TRUE(LoadImageFile(path).result.ok);  // the file itself is fine
    const auto outcome = RunInChild([&] {
        if (!testing_support::LimitAddressSpace(32 << 20)) return 10;
        const LoadedImage loaded = LoadImageFile(path);
        std::fprintf(stderr, "child: %s\n", qPrintable(loaded.result.reason));
        if (loaded.result.ok) return 11;
        if (loaded.result.kind != FailureKind::Memory) return 12;
        if (loaded.result.reason != path + QStringLiteral(": out of memory")) return 13;
        if (loaded.result.problem != FileProblem::OutOfMemory) return 14;
        return 0;
    });
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.status;
    EXPECT_EQ(outcome.status, 0);
}

// ---- File names ------------------------------------------------------------------------------

TEST(FileName, BytesComeBackAsTheyWere) {
    const struct {
        QByteArray bytes;
        QString decoded;  // where it is plain text
    } cases[] = {
        {"plain/name.png", QStringLiteral("plain/name.png")},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x99\x82.png", QStringLiteral("café 中 🙂.png")},
        {"latin1 caf\xE9.png", {}},
        {"\xFF\xFE\x80", {}},
        {"cut \xE4\xB8", {}},             // a sequence that ends early
        {"overlong \xC0\xAF", {}},        // "/" in two bytes
        {"surrogate \xED\xA0\x80", {}},   // U+D800 in UTF-8
        {"beyond \xF4\x90\x80\x80", {}},  // U+110000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString name = DecodeFileName(c.bytes.toStdString());
        EXPECT_EQ(EncodeFileName(name), c.bytes);
        if (!c.decoded.isEmpty()) {
            EXPECT_EQ(name, c.decoded);
            EXPECT_EQ(QFile::encodeName(name), c.bytes);  // Qt's own conversion agrees
        }
    }
    // Every single byte.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string bytes(1, char(byte));
        EXPECT_EQ(EncodeFileName(DecodeFileName(bytes)), QByteArray::fromStdString(bytes));
    }
}

// ---- What the name stands for ------------------------------------------------------------

TEST_F(ImageFaultTest, FoldersFifosAndDevicesAreNamedForWhatTheyAre) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.png")));
    const QString fifo = PathOf(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(EncodeFileName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        const char* reason;
        FileProblem problem;
    } cases[] = {
        {PathOf(QStringLiteral("folder.png")), "is a directory", FileProblem::Folder},
        {fifo, "is not a regular file", FileProblem::NotRegularFile},
        {QStringLiteral("/dev/zero"), "is not a regular file", FileProblem::NotRegularFile},
        {PathOf(QStringLiteral("absent.png")), "no such file", FileProblem::Missing},
        {PathOf(QStringLiteral("absent/inside.png")), "no such file", FileProblem::Missing},
    };
    // In a child with an alarm: opening a FIFO for reading must not wait for a writer.
    const auto outcome = RunInChild(
        [&] {
            int failures = 0;
            for (const auto& c : cases) {
                const LoadedImage loaded = LoadImageFile(c.path);
                const bool right = !loaded.result.ok &&
                                   loaded.result.reason == c.path + QStringLiteral(": ") +
                                                               QString::fromLatin1(c.reason) &&
                                   loaded.result.problem == c.problem;
                if (!right) {
                    std::fprintf(stderr, "%s: %s / %d\n", qPrintable(c.path),
                                 qPrintable(loaded.result.reason), int(loaded.result.problem));
                    ++failures;
                }
            }
            return failures;
        },
        20);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status;
    EXPECT_EQ(outcome.status, 0);
}

// Root reads every file: the check runs as the user "nobody" then, in a child.
TEST_F(ImageFaultTest, UnreadableFileIsReportedAsPermissionDenied) {
    const QString path = Write(QStringLiteral("secret.png"), testing::FlatPng(4, 4));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions{}));
    ASSERT_EQ(chmod(EncodeFileName(dir_.path()).constData(), 0755), 0);
    const auto outcome = RunInChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
        const LoadedImage loaded = LoadImageFile(path);
        std::fprintf(stderr, "child: %s\n", qPrintable(loaded.result.reason));
        if (loaded.result.ok) return 11;
        if (loaded.result.reason != path + QStringLiteral(": permission denied")) return 12;
        return loaded.result.problem == FileProblem::PermissionDenied ? 0 : 13;
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0);
}

// A name that is not valid UTF-8 comes through DecodeFileName and opens.
TEST_F(ImageFaultTest, NamesThatAreNotUtf8Open) {
    const QByteArray folder = EncodeFileName(dir_.path());
    const QByteArray png = testing::FlatPng(5, 3);
    for (const QByteArray& name :
         {QByteArray("caf\xE9.png"), QByteArray("\xFF\xFE.png"), QByteArray("half\xE4\xB8.png")}) {
        const QByteArray bytes = folder + '/' + name;
        const int file = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, png.constData(), size_t(png.size())), png.size());
        ::close(file);
        const QString path = DecodeFileName(bytes.toStdString());
        const LoadedImage loaded = LoadImageFile(path);
        EXPECT_TRUE(loaded.result.ok) << loaded.result.reason.toStdString();
        EXPECT_EQ(loaded.bitmap.Width(), 5);
        // QTemporaryDir cannot remove what Qt cannot name.
        ::unlink(bytes.constData());
    }
}

// ---- Files that change while they are read -----------------------------------------------

// The size taken when the file was opened is only a guess by the time its bytes are read: what
// is there when they are read comes back, and no more.
TEST(ReadFileBytes, AFileShortenedAfterItsSizeWasTakenGivesWhatIsLeft) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shrinking.bin"));
    QByteArray bytes(3 * 4096 + 100, 'x');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const int descriptor = ::open(EncodeFileName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const size_t sizeWhenOpened = size_t(bytes.size());
    const struct {
        const char* name;
        size_t sizeNow;
    } cases[] = {
        {"whole", sizeWhenOpened}, {"past a page", 4096 + 10}, {"ten bytes", 10}, {"empty", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::ftruncate(descriptor, off_t(c.sizeNow)), 0);
        const std::vector<uint8_t> read = ReadFileBytes(descriptor, sizeWhenOpened);
        ASSERT_EQ(read.size(), c.sizeNow);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin(),
                               [](uint8_t a, char b) { return a == uint8_t(b); }));
    }
    ::close(descriptor);
}

// Another program rewrites the file (shortens it, then writes it whole again) over and over
// while it is opened and previewed: every attempt opens it or says why not, and the process
// survives (a mapped file shortened under the reader ended it with SIGBUS).
TEST_F(ImageFaultTest, AFileShrinkingWhileReadIsOpenedOrRefusedNeverACrash) {
    const QByteArray png = Encoded(Noise(600, 400), "png");
    const QString path = Write(QStringLiteral("rewritten.png"), png);
    const QByteArray name = EncodeFileName(path);
    const auto outcome = RunInChild(
        [&] {
            const int descriptor = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            if (descriptor < 0) return 10;
            std::atomic<bool> stop = false;
            std::thread rewriter([&] {
                // Shortened to a few sizes, among them none at all and a little past a page.
                const off_t sizes[] = {0, 4096 + 100, off_t(png.size() / 2)};
                for (size_t round = 0; !stop; ++round) {
                    if (::ftruncate(descriptor, sizes[round % 3]) != 0) return;
                    if (::pwrite(descriptor, png.constData(), size_t(png.size()), 0) != png.size())
                        return;
                }
            });
            int refused = 0, wrong = 0;
            ImageOpenDialog dialog;
            for (int attempt = 0; attempt < 300; ++attempt) {
                const LoadedImage loaded = LoadImageFile(path);
                if (!loaded.result.ok) {
                    ++refused;
                    if (!loaded.result.reason.startsWith(path + QStringLiteral(": "))) ++wrong;
                } else if (loaded.bitmap.Width() != 600 || loaded.bitmap.Height() != 400) {
                    ++wrong;
                }
                if (attempt % 10 == 0) emit dialog.currentChanged(path);
            }
            stop = true;
            rewriter.join();
            ::close(descriptor);
            std::fprintf(stderr, "child: %d of 300 attempts refused\n", refused);
            return wrong == 0 ? 0 : 12;
        },
        300);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status;
    EXPECT_EQ(outcome.status, 0);
}

// ---- A full disk ---------------------------------------------------------------------------

// Installs a system-call filter for this process only (no privileges needed): `rules` run on
// the call's number, loaded, and only for this machine's own architecture; any other call is
// let through.
bool InstallSystemCallFilter(std::initializer_list<sock_filter> rules) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    filter.insert(filter.end(), rules.begin(), rules.end());
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes every write to a file other than standard output and error fail as on a full disk
// (ENOSPC), for this process only.
bool FailWritesAsOnAFullDisk() {
    return InstallSystemCallFilter({
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSPC),
    });
}

// Small files fit the device's buffer and fail only when it is flushed (QSaveFile would then
// commit an empty file over the old one); large ones fail inside the writer.
TEST_F(ImageFaultTest, AFullDiskIsNamedAndKeepsTheExistingFile) {
    const Bitmap small(8, 8, Rgb{1, 2, 3});
    Bitmap large(400, 300);
    const QImage noise = Noise(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb p = noise.pixel(x, y);
            large.SetPixel(x, y, Rgb{uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))});
        }
    const struct {
        const char* name;
        const Bitmap* bitmap;
    } cases[] = {{"small.png", &small}, {"large.png", &large}, {"small.bmp", &small},
                 {"large.jpg", &large}, {"small.tga", &small}, {"large.tif", &large}};
    // Each save once while writes work: the undefined-behaviour sanitizer checks a type the
    // first time it meets it by writing to a pipe, which the filter would fail. The children
    // inherit the types already checked.
    for (const auto& c : cases) {
        const QString scratch = PathOf(QStringLiteral("scratch-") + QString::fromLatin1(c.name));
        ASSERT_TRUE(SaveImageFile(scratch, *c.bitmap).ok);
        QFile::remove(scratch);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), "precious");
        const auto outcome = RunInChild([&] {
            if (!FailWritesAsOnAFullDisk()) return 10;
            const FileResult saved = SaveImageFile(path, *c.bitmap);
            std::fprintf(stderr, "child: %s\n", qPrintable(saved.reason));
            if (saved.ok) return 11;
            if (saved.reason != path + QStringLiteral(": no space left on the device")) return 12;
            return saved.problem == FileProblem::DiskFull ? 0 : 13;
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(testing::ReadFileBytes(path), QByteArray("precious"));
        QFile::remove(path);
    }
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

    // Other files written through WriteFileBeside (the tool's region map) the same way.
    const QString map = Write(QStringLiteral("regions.bin"), "precious");
    const auto outcome = RunInChild([&] {
        if (!FailWritesAsOnAFullDisk()) return 10;
        const FileResult saved = WriteFileBeside(
            map, [](QIODevice& file, QString&) { return file.write(QByteArray(100, 'x')) == 100; });
        return !saved.ok && saved.reason == map + QStringLiteral(": no space left on the device")
                   ? 0
                   : 11;
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(testing::ReadFileBytes(map), QByteArray("precious"));
}

// ---- A read-only file system ---------------------------------------------------------------

// Makes every creation of a file fail as on a read-only file system (EROFS), for this process
// only; reading goes on as before.
bool RefuseCreatingFilesAsOnAReadOnlyFileSystem() {
    return InstallSystemCallFilter({
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
        // openat(folder, name, flags, mode): the flags are the third argument.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EROFS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

// Saving where nothing can be created names the cause, and the existing file stays.
TEST_F(ImageFaultTest, SavingOnAReadOnlyFileSystemNamesTheCause) {
    const QString existing = Write(QStringLiteral("existing.png"), "precious");
    for (const QString& path : {existing, PathOf(QStringLiteral("new.png"))}) {
        SCOPED_TRACE(path.toStdString());
        const auto outcome = RunInChild([&] {
            if (!RefuseCreatingFilesAsOnAReadOnlyFileSystem()) return 10;
            const FileResult saved = SaveImageFile(path, Bitmap(4, 4, Rgb{1, 2, 3}));
            std::fprintf(stderr, "child: %s\n", qPrintable(saved.reason));
            if (saved.ok) return 11;
            if (saved.reason != path + QStringLiteral(": cannot create (Read-only file system)"))
                return 12;
            return saved.problem == FileProblem::CannotCreate ? 0 : 13;
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, 0);
    }
    EXPECT_EQ(testing::ReadFileBytes(existing), QByteArray("precious"));
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("new.png"))));
}

// ---- Size limits at their boundaries -------------------------------------------------------

// Real files at each limit and just past it: the widest and the largest allowed open and
// preview; one column or the fewest pixels more are refused as too large, by both.
TEST_F(ImageFaultTest, SizeLimitsHoldAtTheirExactBoundaries) {
    // 6452 x 41605 is the smallest pixel count above kMaxImagePixels (by 4) with both sides
    // within kMaxImageSide.
    static_assert(kMaxImagePixels == 16384LL * 16384 && kMaxImageSide == 65535);
    static_assert(6452LL * 41605 > kMaxImagePixels && 6452LL * 41605 - kMaxImagePixels == 4);
    const struct {
        const char* name;
        uint32_t width, height;
        bool opens;
    } cases[] = {
        {"widest.png", 65535, 1, true},          {"too-wide.png", 65536, 1, false},
        {"tallest.png", 1, 65535, true},         {"too-tall.png", 1, 65536, false},
        {"most-pixels.png", 16384, 16384, true}, {"too-many-pixels.png", 6452, 41605, false},
    };
    ImageOpenDialog dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            Write(QString::fromLatin1(c.name), testing::FlatPng(c.width, c.height, 0, 1));
        emit dialog.currentChanged(path);
        if (c.opens) {
            EXPECT_FALSE(dialog.Preview()->pixmap().isNull());
            EXPECT_EQ(dialog.Preview()->toolTip(),
                      QStringLiteral("%1 x %2").arg(c.width).arg(c.height));
        } else {
            EXPECT_TRUE(dialog.Preview()->pixmap().isNull());
            EXPECT_EQ(dialog.Preview()->text(), QStringLiteral("无法预览"));
        }
        // The largest is opened once, by LargestFlatPngOpens.
        if (c.width * uint64_t(c.height) == uint64_t(kMaxImagePixels)) continue;
        const LoadedImage loaded = LoadImageFile(path);
        EXPECT_EQ(loaded.result.ok, c.opens) << loaded.result.reason.toStdString();
        if (c.opens) {
            EXPECT_EQ(loaded.bitmap.Width(), int(c.width));
            EXPECT_EQ(loaded.bitmap.Height(), int(c.height));
        } else {
            EXPECT_EQ(loaded.result.problem, FileProblem::TooLarge) << int(loaded.result.problem);
        }
    }
}

}  // namespace
}  // namespace io
