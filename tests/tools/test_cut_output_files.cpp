// Files of quillane-cut besides pictures: grey masks, raw region maps, region pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "output_files.h"

namespace cut {
namespace {

// Each test gets a fresh temporary folder, removed with its contents when the fixture is
// destroyed; Path names a file inside it.
class CutOutputFiles : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return directory_.filePath(name); }
    QTemporaryDir directory_;
};

// The map file holds the values alone, four bytes each with the lowest byte first: 256 is 00 01 00
// 00, 0x12345678 is 78 56 34 12, -1 is four FF bytes and the smallest int32 ends in 0x80.
// Comparing the whole file also shows there is no header and that the length is 6 × 4 = 24 bytes.
TEST_F(CutOutputFiles, RegionMapIsLittleEndianInt32InPixelOrder) {
    const std::vector<int32_t> map{0, 1, 256, -1, 0x12345678, std::numeric_limits<int32_t>::min()};
    ASSERT_TRUE(SaveRegionMapFile(Path("map.bin"), map).ok);
    QFile file(Path("map.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::vector<uint8_t> expected{
        0,    0,    0,    0,     //
        1,    0,    0,    0,     //
        0,    1,    0,    0,     //
        0xFF, 0xFF, 0xFF, 0xFF,  //
        0x78, 0x56, 0x34, 0x12,  //
        0,    0,    0,    0x80,  //
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST_F(CutOutputFiles, GreyMaskIsOneChannelWithItsValues) {
    const int width = 7, height = 3;
    std::vector<uint8_t> values(size_t(width) * height);
    // With a width of 7, the every-third pattern shifts by one column on each row (row 1 starts at
    // index 7, and 7 % 3 = 1), so a wrong row stride would show.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 3 == 0 ? 255 : 0;
    for (const QString& name : {QStringLiteral("mask.png"), QStringLiteral("mask.tif"),
                                QStringLiteral("mask.bmp"), QStringLiteral("mask.tga")}) {
        // Each format is written, read back through io::LoadImageFile and compared pixel by pixel
        // as grey (v, v, v).
        const io::FileResult result = SaveGreyImageFile(Path(name), values, width, height);
        ASSERT_TRUE(result.ok) << result.reason.toStdString();
        const io::LoadedImage loaded = io::LoadImageFile(Path(name));
        ASSERT_TRUE(loaded.result.ok) << name.toStdString();
        ASSERT_EQ(loaded.bitmap.Width(), width);
        ASSERT_EQ(loaded.bitmap.Height(), height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t v = values[size_t(y) * width + size_t(x)];
                EXPECT_EQ(loaded.bitmap.PixelAt(x, y), (imaging::Rgb{v, v, v}))
                    << name.toStdString();
            }
    }
    // The PNG must really be an 8-bit grey image, not colour with three equal channels.
    EXPECT_TRUE(QImage(Path("mask.png")).isGrayscale());
    EXPECT_EQ(QImage(Path("mask.png")).depth(), 8);
}

TEST_F(CutOutputFiles, UnknownFormatsAreRefusedWithTheKnownOnes) {
    std::string error;
    // The extension is matched without regard to case, so ".PNG" passes.
    EXPECT_TRUE(CheckImageOutputName("out/a.PNG", error));
    EXPECT_FALSE(CheckImageOutputName("out/a.xyz", error));
    // The error names the file and its extension, then the known formats, listed from "png, jpg".
    EXPECT_NE(error.find("unknown output format for 'out/a.xyz' (.xyz)"), std::string::npos);
    EXPECT_NE(error.find("png, jpg"), std::string::npos);
    EXPECT_FALSE(CheckImageOutputName("out/noextension", error));
    EXPECT_NE(error.find("(no extension)"), std::string::npos);

    const std::vector<uint8_t> values(4, 255);
    // Saving to an unknown format fails before any file is created.
    EXPECT_FALSE(SaveGreyImageFile(Path("mask.xyz"), values, 2, 2).ok);
    EXPECT_FALSE(QFile::exists(Path("mask.xyz")));
}

// Both writes below fail, one because a folder already has the name and one because the parent
// folder is missing, and keep.bin still holds 7 as four little-endian bytes. The length 4 is
// passed to QByteArray because the zero bytes would otherwise end the string.
TEST_F(CutOutputFiles, AFailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(SaveRegionMapFile(Path("keep.bin"), std::vector<int32_t>{7}).ok);
    // A directory of that name cannot be replaced by a file.
    ASSERT_TRUE(QDir(directory_.path()).mkdir("taken.bin"));
    EXPECT_FALSE(SaveRegionMapFile(Path("taken.bin"), std::vector<int32_t>{1, 2}).ok);
    EXPECT_FALSE(SaveRegionMapFile(Path("no/such/dir/x.bin"), std::vector<int32_t>{1}).ok);
    QFile kept(Path("keep.bin"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("\x07\0\0\0", 4));
}

// IdentifyFile must give equal identities for every way of naming one file: "..", a link to the
// file or to a folder, a link back up to the parent, and a hard link. For a file not yet written
// it gives the place a write would land, following dangling links and chains of them. When a
// folder is missing, it still settles ".." by the names alone.
TEST_F(CutOutputFiles, IdentifyFileSeesThroughEverySpellingOfOneFile) {
    namespace fs = std::filesystem;
    const fs::path here = directory_.path().toStdString();
    ASSERT_TRUE(SaveRegionMapFile(Path("a.bin"), std::vector<int32_t>{1}).ok);
    ASSERT_TRUE(SaveRegionMapFile(Path("b.bin"), std::vector<int32_t>{1}).ok);
    fs::create_directory(here / "sub");
    fs::create_symlink("a.bin", here / "link-a.bin");
    fs::create_symlink(here / "sub", here / "linked-sub");
    // "up" points at "..", taken from its own folder "sub", so "sub/up" is the test folder itself.
    fs::create_directory_symlink("..", here / "sub" / "up");
    fs::create_hard_link(here / "a.bin", here / "hard-a.bin");
    fs::create_symlink("sub/new.bin", here / "dangling.bin");
    fs::create_symlink("dangling.bin", here / "to-dangling.bin");

    struct Case {
        std::string first;
        std::string second;
        bool same;
    };
    const std::vector<Case> cases{
        {"a.bin", "a.bin", true},
        {"a.bin", "./sub/../a.bin", true},
        {"a.bin", "link-a.bin", true},
        {"a.bin", "sub/up/a.bin", true},
        {"a.bin", "linked-sub/up/link-a.bin", true},
        {"a.bin", "hard-a.bin", true},
        {"a.bin", "b.bin", false},
        {"a.bin", "sub/a.bin", false},
        // Not written yet: the place the write would land.
        {"sub/new.bin", "linked-sub/new.bin", true},
        {"sub/new.bin", "dangling.bin", true},
        {"sub/new.bin", "to-dangling.bin", true},
        {"sub/new.bin", "sub/up/sub/./new.bin", true},
        {"no/such/x.bin", "no/such/../such/x.bin", true},
        {"sub/new.bin", "new.bin", false},
        {"sub/new.bin", "sub/new.png", false},
        {"dangling.bin", "a.bin", false},
    };
    for (const Case& c : cases) {
        const FileIdentity first = IdentifyFile((here / c.first).string());
        const FileIdentity second = IdentifyFile((here / c.second).string());
        EXPECT_EQ(first == second, c.same) << c.first << " and " << c.second;
    }
    // Relative names are taken from the working folder.
    const fs::path working = fs::current_path();
    // The checks here use EXPECT, not ASSERT, so a failed check does not skip restoring the
    // working folder.
    fs::current_path(here);
    EXPECT_TRUE(IdentifyFile("linked-sub/new.bin") ==
                IdentifyFile((here / "sub/new.bin").string()));
    EXPECT_TRUE(IdentifyFile("link-a.bin") == IdentifyFile((here / "a.bin").string()));
    fs::current_path(working);
}

// Each pixel becomes the mean of its region, channel by channel, rounded half up. The test lays
// the 3 × 2 pixels out as 18 bytes, three per pixel, row after row.
TEST(CutRegionMeans, PaintsEveryPixelInItsRegionsMeanRoundedHalfUp) {
    imaging::Bitmap image(3, 2);
    const std::vector<uint8_t> bytes{
        1,  100, 0,   2,  101, 0,   50, 0, 0,  // row 0: regions 0, 0, 1
        10, 0,   255, 11, 0,   254, 9,  9, 9,  // row 1: regions 1, 1, 2
    };
    std::copy(bytes.begin(), bytes.end(), image.Data());
    // Giving pixel 0 an alpha value shows that the painted result drops alpha.
    image.AlphaForWriting()[0] = 3;
    const std::vector<int32_t> map{0, 0, 1, 1, 1, 2};
    const imaging::Bitmap painted = PaintRegionMeans(image, map, 3);
    EXPECT_FALSE(painted.HasAlpha());
    // Region 0: blue (1 + 2) / 2 = 1.5 -> 2, green 100.5 -> 101, red 0.
    // Region 1: blue (50 + 10 + 11) / 3 = 23.67 -> 24, green 0, red (0 + 255 + 254) / 3 = 169.67
    // -> 170.
    const std::vector<uint8_t> expected{
        2,  101, 0,   2,  101, 0,   24, 0, 170,  //
        24, 0,   170, 24, 0,   170, 9,  9, 9,    //
    };
    // Region 2 holds one pixel, so 9, 9, 9 is its own mean and stays.
    EXPECT_EQ(std::vector<uint8_t>(painted.Data(), painted.Data() + 18), expected);

    // The third argument is the region count: a map shorter than the 6 pixels, or a region number
    // not below the count (3 of 3), throws std::invalid_argument.
    EXPECT_THROW(PaintRegionMeans(image, std::vector<int32_t>{0, 0, 0}, 1), std::invalid_argument);
    EXPECT_THROW(PaintRegionMeans(image, std::vector<int32_t>{0, 0, 0, 0, 0, 3}, 3),
                 std::invalid_argument);
}

}  // namespace
}  // namespace cut
