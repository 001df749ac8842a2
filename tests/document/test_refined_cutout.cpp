// The cut-out document with edge refinement: off by default; on, the refinement of the accepted
// selection with the same marks is what is shown, what the effects and the composite use, and
// what the window's frame and the tool's pictures share.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "document/cutout_document.h"
#include "document/refined_effect.h"
#include "document_test_images.h"
#include "imaging/blur.h"
#include "imaging/selection_mask.h"

namespace document {
namespace {

using document_testing::EllipseBitmap;

constexpr int kWidth = 96;
constexpr int kHeight = 72;
constexpr int kBand = 4;

class RefinedCutoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cutout_.Open(image_);
        ASSERT_TRUE(cutout_.PreSegmentNow());
        cutout_.AddStrokeSegment({40, 36}, {56, 36}, 1, kForegroundMark);
        cutout_.EndStroke();
        cutout_.AddStrokeSegment({5, 5}, {90, 6}, 2, kBackgroundMark);
        cutout_.EndStroke();
    }
    // RefineEdge called directly on the document's selection and marks.
    refine::RefinedEdge DirectRefinement(int band) const {
        return refine::RefineEdge({image_.Bytes(), kWidth, kHeight}, cutout_.Marks(),
                                  cutout_.Selection(), band);
    }
    const imaging::Bitmap image_ = EllipseBitmap(kWidth, kHeight);
    CutoutDocument cutout_;
};

TEST_F(RefinedCutoutTest, OffByDefaultTheSelectionIsUsedAsItIs) {
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    EXPECT_FALSE(cutout_.EdgeRefinement());
    EXPECT_EQ(cutout_.Refinement(), nullptr);
    EXPECT_EQ(cutout_.UsedSelection(), cutout_.Selection());
    EXPECT_EQ(cutout_.Alpha(), SelectionMaskValues(cutout_.Selection()));
}

TEST_F(RefinedCutoutTest, AcceptedSelectionsAreRefinedWithTheirMarksAndShown) {
    cutout_.SetEdgeRefinement(kBand);
    EXPECT_EQ(cutout_.Refinement(), nullptr);  // nothing selected yet
    EngineOutcome outcome;
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select, &outcome), Accepted::Selection);
    ASSERT_NE(cutout_.Refinement(), nullptr);
    const refine::RefinedEdge direct = DirectRefinement(kBand);
    EXPECT_EQ(cutout_.Refinement()->selection, direct.selection);
    EXPECT_EQ(cutout_.Refinement()->alpha, direct.alpha);
    EXPECT_EQ(cutout_.Refinement()->foreground, direct.foreground);
    EXPECT_EQ(cutout_.UsedSelection(), direct.selection);
    EXPECT_EQ(cutout_.Alpha(), direct.alpha);
    EXPECT_NE(direct.selection, cutout_.Selection());  // the refinement moved the border

    // The outline shows the refined border.
    imaging::ImageModel view;
    view.SetMaskDepthTo8Bits();
    view.LoadIntoCurrentLayer(image_);
    cutout_.ShowOutcome(view, outcome);
    EXPECT_TRUE(std::equal(direct.selection.begin(), direct.selection.end(), view.Mask().Data(),
                           [](uint8_t selected, uint8_t mask) { return mask == selected * 255; }));

    // Another band width refines again at once; off goes back to the engine's selection.
    cutout_.SetEdgeRefinement(7);
    EXPECT_EQ(cutout_.Refinement()->alpha, DirectRefinement(7).alpha);
    cutout_.SetEdgeRefinement(0);
    EXPECT_EQ(cutout_.Refinement()->bandWidth, refine::DefaultBandWidth(kWidth, kHeight));
    cutout_.SetEdgeRefinement(std::nullopt);
    EXPECT_EQ(cutout_.Refinement(), nullptr);
    EXPECT_EQ(cutout_.EffectPicture(RemoveEffect{2.0}),
              EffectPicture(image_, cutout_.Selection(), RemoveEffect{2.0}, {}));

    // Showing the marks' outlines alone drops the selection and its refinement.
    cutout_.SetEdgeRefinement(kBand);
    ASSERT_NE(cutout_.Refinement(), nullptr);
    cutout_.SetMarksChanged(true);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::OutlinesOnly), Accepted::Outlines);
    EXPECT_EQ(cutout_.Refinement(), nullptr);

    // Clearing the marks drops it too.
    cutout_.AddStrokeSegment({40, 36}, {56, 36}, 1, kForegroundMark);
    cutout_.EndStroke();
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    ASSERT_NE(cutout_.Refinement(), nullptr);
    cutout_.ClearMarks();
    EXPECT_EQ(cutout_.Refinement(), nullptr);
}

// The selection job refines on the engine's side, and accepting it adopts that very refinement;
// a job made before the band width changed is refined again on accepting.
TEST_F(RefinedCutoutTest, SelectionJobsRefineOnTheEnginesSide) {
    cutout_.SetEdgeRefinement(kBand);
    EngineOutcome outcome = RunEngineJob(cutout_.SelectionJob(EngineTask::Select));
    ASSERT_NE(outcome.refined, nullptr);
    ASSERT_EQ(cutout_.Accept(outcome), Accepted::Selection);
    EXPECT_EQ(cutout_.Refinement(), outcome.refined.get());
    EXPECT_EQ(outcome.refined->alpha, DirectRefinement(kBand).alpha);

    cutout_.SetMarksChanged(true);
    outcome = RunEngineJob(cutout_.SelectionJob(EngineTask::Select));
    cutout_.SetEdgeRefinement(7);
    ASSERT_EQ(cutout_.Accept(outcome), Accepted::Selection);
    ASSERT_NE(cutout_.Refinement(), nullptr);
    EXPECT_NE(cutout_.Refinement(), outcome.refined.get());
    EXPECT_EQ(cutout_.Refinement()->bandWidth, 7);
    EXPECT_EQ(cutout_.Refinement()->alpha, DirectRefinement(7).alpha);

    // Off, a job asks for nothing.
    cutout_.SetEdgeRefinement(std::nullopt);
    EXPECT_EQ(RunEngineJob(cutout_.SelectionJob(EngineTask::Select)).refined, nullptr);
}

// A region hard on the left half of the picture and soft in a square on the right half.
std::vector<uint8_t> HalfHardRegion() {
    std::vector<uint8_t> region(size_t(kWidth) * size_t(kHeight), refine::kEdgeDefault);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t pixel = size_t(y) * size_t(kWidth) + size_t(x);
            if (x < kWidth / 2) region[pixel] = refine::kEdgeHard;
            if (x >= 70 && x < 80 && y >= 30 && y < 40) region[pixel] = refine::kEdgeSoft;
        }
    return region;
}

TEST_F(RefinedCutoutTest, TheEdgeRegionRefinesAgainAtOnceAndGoesWithTheJobs) {
    const std::vector<uint8_t> region = HalfHardRegion();
    EXPECT_TRUE(cutout_.EdgeRegion().empty());
    cutout_.SetEdgeRefinement(kBand);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    const std::vector<uint8_t> plainAlpha = cutout_.Alpha();

    cutout_.SetEdgeRegion(region);
    EXPECT_EQ(cutout_.EdgeRegion(), region);
    ASSERT_NE(cutout_.Refinement(), nullptr);
    const refine::RefinedEdge direct = refine::RefineEdge(
        {image_.Bytes(), kWidth, kHeight}, cutout_.Marks(), cutout_.Selection(), kBand, region);
    EXPECT_EQ(cutout_.Alpha(), direct.alpha);
    EXPECT_NE(cutout_.Alpha(), plainAlpha);
    // The hard half keeps the refined selection's labels; the plain refinement had soft pixels
    // there.
    size_t softBefore = 0;
    for (size_t pixel = 0; pixel < region.size(); ++pixel) {
        if (region[pixel] != refine::kEdgeHard) continue;
        softBefore += plainAlpha[pixel] != 0 && plainAlpha[pixel] != 255;
        EXPECT_EQ(cutout_.Alpha()[pixel], cutout_.UsedSelection()[pixel] == 1 ? 255 : 0);
    }
    EXPECT_GT(softBefore, 0u);

    // A job made now carries the region; accepted, its refinement is taken as it is.
    cutout_.SetMarksChanged(true);
    const EngineOutcome outcome = RunEngineJob(cutout_.SelectionJob(EngineTask::Select));
    ASSERT_NE(outcome.refined, nullptr);
    EXPECT_EQ(outcome.refined->alpha, direct.alpha);
    ASSERT_EQ(cutout_.Accept(outcome), Accepted::Selection);
    EXPECT_EQ(cutout_.Refinement(), outcome.refined.get());

    // A job made before the region changed is refined again on accepting.
    cutout_.SetMarksChanged(true);
    const EngineOutcome stale = RunEngineJob(cutout_.SelectionJob(EngineTask::Select));
    cutout_.SetEdgeRegion({});
    ASSERT_EQ(cutout_.Accept(stale), Accepted::Selection);
    EXPECT_NE(cutout_.Refinement(), stale.refined.get());
    EXPECT_EQ(cutout_.Alpha(), plainAlpha);
    EXPECT_TRUE(cutout_.EdgeRegion().empty());
}

TEST_F(RefinedCutoutTest, AnEdgeRegionOfAnotherSizeIsRefusedAndOpeningClearsIt) {
    cutout_.SetEdgeRefinement(kBand);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    const std::vector<uint8_t> region = HalfHardRegion();
    cutout_.SetEdgeRegion(region);
    EXPECT_THROW(cutout_.SetEdgeRegion(std::vector<uint8_t>(region.size() + 1, 0)),
                 std::invalid_argument);
    EXPECT_EQ(cutout_.EdgeRegion(), region);  // unchanged by the refused one
    // Off, the region is kept for later but nothing is refined.
    cutout_.SetEdgeRefinement(std::nullopt);
    cutout_.SetEdgeRegion(region);
    EXPECT_EQ(cutout_.Refinement(), nullptr);
    cutout_.Open(image_);
    EXPECT_TRUE(cutout_.EdgeRegion().empty());
}

TEST_F(RefinedCutoutTest, EffectsBlendByTheRefinedAlpha) {
    cutout_.SetEdgeRefinement(kBand);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    const refine::RefinedEdge& edge = *cutout_.Refinement();
    ASSERT_FALSE(edge.softPixels.empty());

    // Remove: the alpha is the matte, the colours the object's estimated ones, white where
    // nothing of the object is left.
    const imaging::Bitmap removed = cutout_.EffectPicture(RemoveEffect{2.0});
    ASSERT_TRUE(removed.HasAlpha());
    EXPECT_EQ(removed.AlphaChannel(), edge.alpha);
    size_t soft = 0;
    for (size_t pixel = 0; pixel < edge.alpha.size(); ++pixel) {
        const uint8_t* colour = removed.Data() + 3 * pixel;
        const uint8_t* original = image_.Data() + 3 * pixel;
        if (edge.alpha[pixel] == 255) {
            ASSERT_TRUE(std::equal(colour, colour + 3, original)) << pixel;
        } else if (edge.alpha[pixel] == 0) {
            ASSERT_TRUE(std::all_of(colour, colour + 3, [](uint8_t v) { return v == 255; }));
        } else {
            ASSERT_TRUE(std::equal(colour, colour + 3, edge.foreground.begin() + 3 * soft++));
        }
    }
    EXPECT_EQ(soft, edge.softPixels.size());

    // Fill: the object's colours where it is opaque, the fill colour and opacity where it is
    // gone, in between along the matte.
    const imaging::Bitmap filled = cutout_.EffectPicture(FillEffect{100, 3.0, {10, 200, 30}});
    ASSERT_TRUE(filled.HasAlpha());
    for (size_t pixel = 0; pixel < edge.alpha.size(); ++pixel) {
        const int x = int(pixel % kWidth), y = int(pixel / kWidth);
        const uint8_t alpha = edge.alpha[pixel];
        if (alpha == 255) {
            ASSERT_EQ(filled.PixelAt(x, y), image_.PixelAt(x, y));
            ASSERT_EQ(filled.AlphaAt(x, y), 255);
        } else if (alpha == 0) {
            ASSERT_EQ(filled.PixelAt(x, y), (imaging::Rgb{10, 200, 30}));
            ASSERT_EQ(filled.AlphaAt(x, y), 100);
        } else {
            ASSERT_GT(filled.AlphaAt(x, y), 100);
            ASSERT_LT(filled.AlphaAt(x, y), 255);
        }
    }
}

// The refined blur on a hand-made edge, against a plain pixel loop: where the object is opaque
// the picture keeps its own pixels, where it is gone it is the whole picture blurred, and on the
// soft pixels it is (a F + (255 - a) G + 127) / 255 of the object's colours F and the blur G.
// The same for the inverted object (the left part then is the background).
TEST(RefinedEffect, BlurKeepsTheObjectSharpAndBlursTheRest) {
    constexpr int kW = 12, kH = 6;
    imaging::Bitmap image(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)  // stripes: a blur changes every pixel
            image.SetPixel(
                x, y, (x + y) % 2 == 0 ? imaging::Rgb{250, 20, 90} : imaging::Rgb{10, 230, 40});
    refine::RefinedEdge edge;
    edge.width = kW;
    edge.height = kH;
    edge.bandWidth = 1;
    edge.selection.assign(size_t(kW) * kH, 0);
    edge.alpha.assign(size_t(kW) * kH, 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t pixel = size_t(y) * kW + size_t(x);
            edge.selection[pixel] = x < 6;
            edge.alpha[pixel] = x < 5 ? 255 : 0;
        }
        // Column 5 is soft, with colours of its own for the object and the background.
        const uint32_t soft = uint32_t(y * kW + 5);
        edge.alpha[soft] = uint8_t(40 * y + 20);
        edge.softPixels.push_back(soft);
        edge.foreground.insert(edge.foreground.end(), {uint8_t(100 + y), 60, 70});
        edge.background.insert(edge.background.end(), {5, uint8_t(200 - y), 9});
    }
    imaging::Bitmap blurred = image;
    constexpr double kSigma = 2.0;
    imaging::BlurThroughMask(blurred, imaging::SelectionMask(kW, kH), kSigma);
    ASSERT_NE(blurred.Bytes(), image.Bytes());

    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "as selected");
        const imaging::Bitmap picture =
            RefinedEffectPicture(image, edge, inverted, BlurEffect{kSigma}, EffectPolicy{});
        ASSERT_EQ(picture.Width(), kW);
        EXPECT_FALSE(picture.HasAlpha());
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const size_t pixel = size_t(y) * kW + size_t(x);
                const int a = inverted ? 255 - edge.alpha[pixel] : edge.alpha[pixel];
                const uint8_t* colours = (inverted ? edge.background : edge.foreground).data();
                const uint8_t* object = x == 5 ? colours + 3 * size_t(y) : image.Data() + 3 * pixel;
                for (size_t c = 0; c < 3; ++c) {
                    const int expected =
                        (a * object[c] + (255 - a) * blurred.Data()[3 * pixel + c] + 127) / 255;
                    ASSERT_EQ(picture.Data()[3 * pixel + c], expected)
                        << "x " << x << ", y " << y << ", channel " << c;
                }
            }
        }
    }
}

TEST_F(RefinedCutoutTest, WindowFrameAndToolPictureGiveTheSamePixelsAlsoInverted) {
    cutout_.SetEdgeRefinement(kBand);
    EngineOutcome outcome;
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select, &outcome), Accepted::Selection);
    const std::vector<BackgroundEffect> effects = {FillEffect{140, 3.0, {10, 200, 30}},
                                                   BlurEffect{2.5}, RemoveEffect{2.0}};
    for (const bool inverted : {false, true}) {
        if (inverted) cutout_.RecordInversion();
        ASSERT_EQ(cutout_.SelectionInverted(), inverted);
        for (const BackgroundEffect& effect : effects) {
            imaging::ImageModel view;
            view.SetMaskDepthTo8Bits();
            view.LoadIntoCurrentLayer(image_);
            cutout_.ShowOutcome(view, outcome);
            cutout_.RunBackgroundEffect(view, effect);
            const imaging::Bitmap picture = cutout_.EffectPicture(effect);
            EXPECT_EQ(view.CurrentBitmap(), picture) << effect.index();
            EXPECT_NE(picture, image_) << effect.index();
        }
        // The object of an inverted selection is what the refinement left.
        const imaging::Bitmap removed = cutout_.EffectPicture(RemoveEffect{2.0});
        const std::vector<uint8_t> alpha = ObjectAlpha(*cutout_.Refinement(), inverted);
        EXPECT_EQ(removed.AlphaChannel(), alpha);
        EXPECT_EQ(alpha[size_t(36) * kWidth + 48], inverted ? 0 : 255);
    }
}

TEST_F(RefinedCutoutTest, CompositeCarriesTheSoftObject) {
    cutout_.SetEdgeRefinement(kBand);
    ASSERT_EQ(cutout_.ComputeNow(EngineTask::Select), Accepted::Selection);
    const refine::RefinedEdge& edge = *cutout_.Refinement();
    const imaging::Bitmap object = SoftObjectLayer(cutout_.Image(), edge, false);
    ASSERT_TRUE(object.HasAlpha());
    // Cropped to the pixels of non-zero alpha, each keeping its alpha.
    imaging::BoundingBox box;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (edge.alpha[size_t(y) * kWidth + size_t(x)] != 0) box.Include(x, y);
    ASSERT_EQ(object.Width(), box.Width());
    ASSERT_EQ(object.Height(), box.Height());
    for (int y = 0; y < object.Height(); ++y)
        for (int x = 0; x < object.Width(); ++x)
            ASSERT_EQ(object.AlphaAt(x, y),
                      edge.alpha[size_t(y + box.y1) * kWidth + size_t(x + box.x1)]);

    // Placed at half opacity over a white picture and merged.
    imaging::ImageModel composite =
        cutout_
            .CompositeModel(imaging::Bitmap(kWidth, kHeight, {255, 255, 255}),
                            {0, 0, 1.0, uint8_t(128)})
            .model;
    ASSERT_EQ(composite.LayerCount(), 2);
    EXPECT_EQ(composite.LayerAt(1).bitmap.AlphaAt(48 - box.x1, 36 - box.y1), 128);
    ASSERT_TRUE(composite.MergeFirstTwoLayers());
    EXPECT_EQ(composite.LayerAt(0).bitmap.Width(), kWidth);
}

}  // namespace
}  // namespace document
