/*
 * Writes the tool's outputs that are not ordinary pictures, and tells which file on disk an output
 * name stands for. IdentifyFile uses device and inode for a file that exists; for one not yet
 * written it uses WritePlace, which follows links the way the writers do. The image format comes
 * from the extension alone: CheckImageOutputName refuses an unknown one. SaveGreyImageFile sends
 * TGA to the model's writer and every other format to QImageWriter inside io::WriteFileBeside.
 * SaveRegionMapFile streams the map through a small reused buffer. PaintRegionMeans builds a new
 * bitmap from rounded per-region means.
 */
#include "output_files.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace cut {

namespace {

// Every failure made here is reported as WriteFailed, with the reason text passed through
// unchanged.
io::FileResult Failure(const QString& reason) {
    return io::FileResult{false, io::FileProblem::WriteFailed, reason};
}

// Where a file written under `path` lands: QSaveFile, and so every writer here, follows a link in
// the last component even when its target does not exist yet.
std::filesystem::path WritePlace(const std::string& path) {
    namespace fs = std::filesystem;
    // Each turn resolves the folder and, when the last component is a link, replaces it with the
    // link's target; the bound ends a cycle of links after 40 turns instead of looping forever.
    constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one lookup
    std::error_code error;
    // When the absolute form cannot be made, the path is kept as given and resolution goes on from
    // there.
    fs::path place = fs::absolute(path, error);
    if (error) place = path;
    for (int link = 0; link < kMaxLinks; ++link) {
        // weakly_canonical resolves the links in the existing part of the folder even when its
        // tail does not exist yet; on error the folder is kept unresolved.
        fs::path folder = fs::weakly_canonical(place.parent_path(), error);
        if (error) folder = place.parent_path();
        place = folder / place.filename();
        // The loop ends at the first name that is not a link, including a name that does not
        // exist.
        if (!fs::is_symlink(fs::symlink_status(place, error))) break;
        const fs::path target = fs::read_symlink(place, error);
        // If the link cannot be read, the link itself is taken as the place.
        if (error) break;
        // A relative target is joined to the link's folder: folder /out with target ../x gives
        // /out/../x, and the next turn canonicalises its folder /out/.. to /.
        place = folder / target;  // an absolute target replaces the folder
    }
    // Removes any remaining "." and ".." lexically, so two spellings of one new place give equal
    // strings.
    return place.lexically_normal();
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
    struct stat status {};
    // For an existing file only device and inode count and place stays empty, so hard links and
    // linked folders compare equal.
    if (::stat(path.c_str(), &status) == 0) return FileIdentity{status.st_dev, status.st_ino, {}};
    // Any stat failure leads here: device and inode stay 0, and only the resolved place tells two
    // such names apart.
    return FileIdentity{0, 0, WritePlace(path).string()};
}

QString ExtensionOf(const QString& path) {
    // suffix() takes the text after the last dot, so "shot.tar.PNG" gives "png".
    return QFileInfo(path).suffix().toLower();
}

bool CheckImageOutputName(const std::string& path, std::string& error) {
    const QString extension = ExtensionOf(QString::fromStdString(path));
    const QStringList known = io::WritableExtensions();
    if (!extension.isEmpty() && known.contains(extension)) return true;
    // For "out.xyz" this reads "unknown output format for 'out.xyz' (.xyz); the extension picks
    // the format: " followed by the known list.
    error = "unknown output format for '" + path + "'" +
            (extension.isEmpty() ? std::string(" (no extension)")
                                 : " (." + extension.toStdString() + ")") +
            "; the extension picks the format: " + known.join(", ").toStdString();
    return false;
}

io::FileResult SaveGreyImageFile(const QString& path, std::span<const uint8_t> values, int width,
                                 int height, std::optional<int> quality) {
    // A wrong size is the caller's error and is thrown rather than returned; a 4 x 3 picture needs
    // exactly 12 values.
    if (values.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("SaveGreyImageFile: size mismatch");
    const QString extension = ExtensionOf(path);
    // The TGA branch comes before the name check, so TGA is written whatever WritableExtensions
    // lists.
    if (extension == QLatin1String("tga")) {
        // Qt has no TGA writer; the model's writer takes three equal channels.
        imaging::Bitmap grey(width, height);
        uint8_t* pixels = grey.Data();
        // The bitmap holds three bytes per pixel; each grey value goes into all three.
        for (size_t p = 0; p < values.size(); ++p)
            pixels[3 * p] = pixels[3 * p + 1] = pixels[3 * p + 2] = values[p];
        return io::SaveImageFile(path, grey);  // lossless: no quality
    }
    std::string nameError;
    if (!CheckImageOutputName(path.toStdString(), nameError))
        return Failure(QString::fromStdString(nameError));
    QImage image(width, height, QImage::Format_Grayscale8);
    // A null QImage is reported as bad_alloc, not as a file failure.
    if (image.isNull()) throw std::bad_alloc();
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), values.data() + size_t(y) * size_t(width), size_t(width));
    // The lambda writes into the device WriteFileBeside provides; returning false with `error` set
    // makes the whole save fail.
    return io::WriteFileBeside(path, [&](QIODevice& file, QString& error) {
        QImageWriter writer(&file, extension.toLatin1());
        if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
            writer.setCompression(1);              // LZW, lossless
        if (quality) writer.setQuality(*quality);  // read by the JPEG and WebP writers only
        if (writer.write(image)) return true;
        error = writer.errorString();
        return false;
    });
}

io::FileResult SaveRegionMapFile(const QString& path, std::span<const int32_t> regionMap) {
    return io::WriteFileBeside(path, [&](QIODevice& file, QString& error) {
        // In slices, so that a large map needs no second copy of itself.
        constexpr size_t kSlice = 1 << 16;
        std::vector<char> bytes;
        for (size_t start = 0; start < regionMap.size(); start += kSlice) {
            const size_t count = std::min(kSlice, regionMap.size() - start);
            bytes.resize(4 * count);
            for (size_t i = 0; i < count; ++i)
                qToLittleEndian<qint32>(regionMap[start + i], bytes.data() + 4 * i);
            // A short write counts as a failure and stops at once.
            if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
                error = file.errorString();
                return false;
            }
        }
        return true;
    });
}

imaging::Bitmap PaintRegionMeans(const imaging::Bitmap& image, std::span<const int32_t> regionMap,
                                 int32_t regionCount) {
    // With regionCount 0 and a non-empty map, this check passes and the first pixel then fails the
    // range check below.
    if (regionMap.size() != image.PixelCount() || regionCount < 0)
        throw std::invalid_argument("PaintRegionMeans: region map and image differ in size");
    struct Sums {
        uint64_t channel[3] = {0, 0, 0};
        uint64_t count = 0;
    };
    // The sums are 64-bit, so even the largest picture cannot overflow a channel sum.
    std::vector<Sums> sums(static_cast<size_t>(regionCount));
    const uint8_t* pixels = image.Data();
    for (size_t p = 0; p < regionMap.size(); ++p) {
        const int32_t region = regionMap[p];
        if (region < 0 || region >= regionCount)
            throw std::invalid_argument("PaintRegionMeans: region index out of range");
        Sums& sum = sums[size_t(region)];
        for (int c = 0; c < 3; ++c)
            sum.channel[c] += pixels[3 * p + size_t(c)];
        ++sum.count;
    }
    std::vector<uint8_t> means(3 * size_t(regionCount), 0);
    for (size_t r = 0; r < sums.size(); ++r) {
        // A region with no pixels keeps the means 0, and no pixel ever reads them.
        if (sums[r].count == 0) continue;
        for (int c = 0; c < 3; ++c)
            means[3 * r + size_t(c)] =
                uint8_t((2 * sums[r].channel[c] + sums[r].count) / (2 * sums[r].count));
    }
    imaging::Bitmap painted(image.Width(), image.Height());
    uint8_t* out = painted.Data();
    for (size_t p = 0; p < regionMap.size(); ++p)
        std::memcpy(out + 3 * p, means.data() + 3 * size_t(regionMap[p]), 3);
    return painted;
}

}  // namespace cut
