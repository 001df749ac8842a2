// The document's selection on real photos: with marks that put both kinds of marks into no
// region, exactly the engine's recorded selection (the fingerprints of
// tests/engine/photos/test_photo_fingerprints.cpp, same marks); with a foreground dot dropped on
// the background frame, the engine's selection everywhere but in the regions holding both kinds.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/cutout_document.h"
#include "photo_marks.h"
#include "presegmentation.h"

namespace document {
namespace {

// 64-bit FNV-1a over raw bytes, as the engine's fingerprints.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

bool LoadPhoto(const std::string& path, imaging::Bitmap& bitmap) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return false;
    image = image.convertToFormat(QImage::Format_BGR888);
    bitmap = imaging::Bitmap(image.width(), image.height());
    const size_t rowBytes = size_t(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), rowBytes, bitmap.Data() + size_t(y) * rowBytes);
    return true;
}

struct Recorded {
    const char* file;
    uint64_t pixels;  // of the decoded file
    int64_t selectedCount;
    uint64_t selection;
};

void PrintTo(const Recorded& recorded, std::ostream* out) {
    *out << recorded.file;
}

class PhotoSelections : public ::testing::TestWithParam<Recorded> {
  protected:
    void SetUp() override {
        const std::string path = std::string(QUILLANE_PHOTOS) + "/" + GetParam().file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no photo at " << path;
        ASSERT_TRUE(LoadPhoto(path, image_)) << path;
        if (Fingerprint(image_.Bytes()) != GetParam().pixels)
            GTEST_SKIP() << "this image decoder gives other pixels";
        cutout_.Open(image_);
        ASSERT_TRUE(cutout_.PreSegmentNow());
    }
    std::vector<uint8_t> Select(std::vector<uint8_t> marks, bool split) {
        cutout_.SetSplitMixedRegions(split);
        cutout_.SetMarks(std::move(marks));
        EXPECT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
        return cutout_.Selection();
    }

    imaging::Bitmap image_;
    CutoutDocument cutout_;
};

TEST_P(PhotoSelections, WithoutMixedRegionsTheSelectionIsTheEnginesRecordedOne) {
    const std::vector<uint8_t> selection =
        Select(FixedMarks(image_.Width(), image_.Height()), true);
    EXPECT_EQ(std::count(selection.begin(), selection.end(), 1), GetParam().selectedCount);
    EXPECT_EQ(Fingerprint(selection), GetParam().selection);
}

TEST_P(PhotoSelections, AForegroundDotOnTheFrameChangesOnlyItsRegion) {
    const int width = image_.Width(), height = image_.Height();
    std::vector<uint8_t> marks = FixedMarks(width, height);
    const std::optional<mirrask::RegionPartition> regions =
        mirrask::PreSegment(image_.Data(), width, height);
    ASSERT_TRUE(regions);
    // On the top of the frame, from a third of the way along, the first pixel whose region has
    // unmarked pixels too.
    std::vector<uint8_t> hasUnmarked(size_t(regions->regionCount), 0);
    for (size_t p = 0; p < marks.size(); ++p)
        if (marks[p] == kNoMark) hasUnmarked[size_t(regions->regionMap[p])] = 1;
    size_t dot = size_t(height / 20 + 1) * size_t(width) + size_t(width / 3);
    while (hasUnmarked[size_t(regions->regionMap[dot])] == 0)
        ++dot;
    ASSERT_EQ(marks[dot], kBackgroundMark);
    marks[dot] = kForegroundMark;
    const std::vector<uint8_t> whole = Select(marks, false);
    const std::vector<uint8_t> split = Select(marks, true);
    const int32_t mixed = regions->regionMap[dot];
    int64_t changed = 0, regionSize = 0;
    for (size_t p = 0; p < split.size(); ++p) {
        if (regions->regionMap[p] == mixed) {
            ++regionSize;
            changed += split[p] != whole[p];
        } else {
            ASSERT_EQ(split[p], whole[p]) << "pixel " << p << " outside the region of the dot";
        }
    }
    EXPECT_EQ(split[dot], 1);
    // The region cut hands the region to the object; its pixels, background-marked all around
    // the dot, are not.
    EXPECT_GT(changed, 0) << "of " << regionSize << " pixels in the dot's region";
}

const Recorded kPhotos[] = {
    {"skimage_astronaut.png", 0x2d1728bd9d41e93bull, 17804, 0xf58c8520b60b1b7dull},
    {"mate_Garden.jpg", 0x75fe3eec3597e92cull, 185478, 0x164e28b5232e0ccbull},
    {"Dragonfly_by_Bolly.jpg", 0xe026ba8b6d95be53ull, 664803, 0xcb55340e2b55efceull},
};

INSTANTIATE_TEST_SUITE_P(Photos, PhotoSelections, ::testing::ValuesIn(kPhotos),
                         [](const ::testing::TestParamInfo<Recorded>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace document
