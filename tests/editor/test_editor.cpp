// The editor driven as the window drives it, without a window: engine jobs wait in a queue
// until the test runs them, so that strokes, undo and a new image can come while a cut runs.
#include "editor/editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include "document_test_images.h"

namespace editor {
namespace {

using document::ImagePoint;
using document_testing::AskEngineDirectly;
using document_testing::EllipseBitmap;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Holds every job until the test runs it, as the engine's thread would.
class HeldJobs final : public JobRunner {
  public:
    void Start(document::EngineJob job, Done done) override {
        held_.emplace_back(std::move(job), std::move(done));
    }
    size_t Count() const { return held_.size(); }
    // Runs the oldest job and hands its outcome back.
    void RunNext() {
        auto [job, done] = std::move(held_.front());
        held_.pop_front();
        done(document::RunEngineJob(job));
    }
    void RunAll() {
        while (!held_.empty())
            RunNext();
    }
    // Runs the newest job first, as a second thread may finish it before an older one.
    void RunNewest() {
        auto [job, done] = std::move(held_.back());
        held_.pop_back();
        done(document::RunEngineJob(job));
    }
    document::EngineTask NewestTask() const { return held_.back().first.task; }

  private:
    std::deque<std::pair<document::EngineJob, Done>> held_;
};

class NewsLog final : public EditorListener {
  public:
    void ImageAreaChanged(const document::PixelArea&) override {}
    void ImageSelectionChanged() override {}
    void ImageChanged() override {}
    void CompositeChanged() override {}
    void StageChanged() override { ++stageChanges; }
    void EngineBusyChanged(bool busy) override { lastBusy = busy; }
    void EngineNews(News news) override { news_.push_back(news); }
    void EdgeRegionChanged(const document::PixelArea& area) override {
        edgeRegionChanges.push_back(area);
    }
    int Count(News news) const { return int(std::count(news_.begin(), news_.end(), news)); }

    int stageChanges = 0;
    bool lastBusy = false;
    std::vector<document::PixelArea> edgeRegionChanges;

  private:
    std::vector<News> news_;
};

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        editor_.Open(EllipseBitmap(kWidth, kHeight));
        jobs_.RunAll();
    }
    // A foreground stroke inside the ellipse and a background stroke above it, with refining on
    // at `band`; every job run, so that the refinement is there.
    void SelectRefined(int band) {
        ASSERT_TRUE(editor_.SetEdgeRefinement(band));
        Stroke({30, 24}, {34, 24}, true);
        jobs_.RunAll();
        Stroke({2, 2}, {60, 2}, false);
        jobs_.RunAll();
        ASSERT_NE(editor_.Document().Refinement(), nullptr);
    }
    // A stroke from `from` to `to` with one button, released.
    Release Stroke(ImagePoint from, ImagePoint to, bool left, bool outlinesOnly = false) {
        editor_.Press(from);
        editor_.Drag(to, left, !left, 1);
        return editor_.EndGesture(outlinesOnly);
    }
    // The selection the engine's exports give for the document's marks now.
    std::vector<uint8_t> DirectSelection() const {
        return AskEngineDirectly(editor_.Document().Image(), editor_.Document().Marks(), false)
            .selection;
    }

    HeldJobs jobs_;
    NewsLog log_;
    Editor editor_{jobs_, log_};
};

TEST_F(EditorTest, StrokesDuringACutAreComputedTogetherAfterIt) {
    ASSERT_EQ(log_.Count(News::PreSegmented), 1);
    EXPECT_EQ(Stroke({30, 24}, {34, 24}, true), Release::Computing);
    ASSERT_EQ(jobs_.Count(), 1u);
    // Two more strokes while the first cut runs: they wait, and no second job starts.
    EXPECT_EQ(Stroke({2, 2}, {60, 2}, false), Release::Computing);
    EXPECT_EQ(Stroke({2, 45}, {60, 45}, false), Release::Computing);
    EXPECT_EQ(jobs_.Count(), 1u);
    EXPECT_TRUE(editor_.EngineBusy());
    // The first cut's outcome is for marks that changed since: the queued cut computes them all.
    jobs_.RunNext();
    ASSERT_EQ(jobs_.Count(), 1u);
    jobs_.RunAll();
    EXPECT_FALSE(editor_.EngineBusy());
    EXPECT_FALSE(log_.lastBusy);
    EXPECT_EQ(log_.Count(News::SelectionShown), 1);
    EXPECT_EQ(editor_.Document().Selection(), DirectSelection());
    EXPECT_FALSE(editor_.Document().MarksChanged());
}

TEST_F(EditorTest, UndoDuringACutComputesTheMarksItRestores) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const std::vector<uint8_t> twoStrokes = editor_.Document().Selection();
    const std::vector<uint8_t> twoStrokesMarks = editor_.Document().Marks();
    Stroke({2, 45}, {60, 45}, false);
    ASSERT_EQ(jobs_.Count(), 1u);
    editor_.Undo();
    EXPECT_EQ(editor_.Document().Marks(), twoStrokesMarks);
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Selection(), twoStrokes);
    EXPECT_FALSE(editor_.EngineBusy());
    // Undo waits for the end of a stroke being drawn.
    editor_.Press(ImagePoint{10, 10});
    editor_.Drag(ImagePoint{20, 10}, true, false, 1);
    const std::vector<uint8_t> drawing = editor_.Document().Marks();
    editor_.Undo(true);
    EXPECT_EQ(editor_.Document().Marks(), drawing);
}

TEST_F(EditorTest, ANewImageDuringACutDropsTheOldCut) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    ASSERT_EQ(jobs_.Count(), 1u);
    editor_.Open(EllipseBitmap(40, 30, 11));
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Width(), 40);
    EXPECT_EQ(std::count(editor_.Document().Selection().begin(),
                         editor_.Document().Selection().end(), uint8_t{1}),
              0);
    EXPECT_EQ(log_.Count(News::SelectionShown), 0);
    EXPECT_EQ(editor_.CurrentGesture(), Gesture::None);
    EXPECT_FALSE(editor_.EngineBusy());
    // The new image is pre-segmented: its marks compute.
    EXPECT_EQ(Stroke({18, 15}, {22, 15}, true), Release::Computing);
    Stroke({1, 1}, {38, 1}, false);
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Selection(), DirectSelection());
}

TEST_F(EditorTest, RectanglesAndReleasesThatChangeNothing) {
    EXPECT_EQ(editor_.EndGesture(false), Release::Ignored);
    editor_.SetMarkingTool(MarkingTool::Rectangles);
    editor_.Press(ImagePoint{26, 20});
    editor_.Drag(ImagePoint{36, 28}, true, false, 1);
    ASSERT_TRUE(editor_.DraggedRectangle().has_value());
    EXPECT_EQ(editor_.DraggedRectangle()->second, (ImagePoint{36, 28}));
    EXPECT_EQ(editor_.EndGesture(false), Release::Computing);
    EXPECT_FALSE(editor_.DraggedRectangle().has_value());
    EXPECT_EQ(std::count(editor_.Document().Marks().begin(), editor_.Document().Marks().end(),
                         document::kForegroundMark),
              11 * 9);
    jobs_.RunAll();
    // Esc takes a rectangle back: its release marks nothing and computes nothing.
    editor_.Press(ImagePoint{0, 0});
    editor_.Drag(ImagePoint{10, 10}, false, true, 1);
    editor_.CancelGesture();
    EXPECT_EQ(editor_.EndGesture(false), Release::Ignored);
    EXPECT_EQ(jobs_.Count(), 0u);
}

TEST_F(EditorTest, AnEffectIsShownAndSavedUntilTheImageComesBack) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const std::vector<uint8_t>& selection = editor_.Document().Selection();
    ASSERT_GT(std::count(selection.begin(), selection.end(), uint8_t{1}), 0);
    // Black: the fill reaches a colour below every channel exactly.
    const imaging::Rgb black{0, 0, 0};
    ASSERT_TRUE(editor_.ApplyEffect(document::FillEffect{255, 0.0, black}));
    EXPECT_EQ(editor_.CurrentStage(), Stage::Effect);
    EXPECT_TRUE(editor_.HasUnsavedResult());
    // A hard fill: the background black, the object as opened.
    const imaging::Bitmap* saved = editor_.PictureToSave();
    ASSERT_NE(saved, nullptr);
    const imaging::Bitmap& image = editor_.Document().Image();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool object = selection[size_t(y) * kWidth + size_t(x)] == 1;
            ASSERT_EQ(saved->PixelAt(x, y), object ? image.PixelAt(x, y) : black) << x << "," << y;
        }
    }
    editor_.Saved();
    EXPECT_FALSE(editor_.HasUnsavedResult());
    editor_.BackToImage();
    EXPECT_EQ(editor_.CurrentStage(), Stage::Marking);
    EXPECT_EQ(editor_.PictureToSave(PlainSave::Picture)->Bytes(),
              editor_.Document().LoadedPixels());
}

// The image shows the strokes and their outlines; saving it never writes them.
TEST_F(EditorTest, SavingWithoutAnEffectNeverWritesTheMarks) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const std::vector<uint8_t>& selection = editor_.Document().Selection();
    const imaging::Bitmap& image = editor_.Document().Image();
    ASSERT_NE(editor_.Image().CurrentBitmap().Bytes(), image.Bytes());
    const imaging::Bitmap cutout = *editor_.PictureToSave(PlainSave::Cutout);
    const imaging::Bitmap mask = *editor_.PictureToSave(PlainSave::Mask);
    const imaging::Bitmap picture = *editor_.PictureToSave(PlainSave::Picture);
    EXPECT_EQ(picture.Bytes(), image.Bytes());
    ASSERT_TRUE(cutout.HasAlpha());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool object = selection[size_t(y) * kWidth + size_t(x)] == 1;
            const imaging::Rgb maskColour = object ? imaging::Rgb{255, 255, 255} : imaging::Rgb{};
            ASSERT_EQ(mask.PixelAt(x, y), maskColour) << x << "," << y;
            ASSERT_EQ(cutout.AlphaAt(x, y), object ? 255 : 0) << x << "," << y;
            if (object) {
                ASSERT_EQ(cutout.PixelAt(x, y), image.PixelAt(x, y)) << x << "," << y;
            }
        }
    }
    // After an inversion the mask and the cut-out are of what is shown.
    editor_.InvertSelection();
    const imaging::Bitmap inverted = *editor_.PictureToSave(PlainSave::Mask);
    EXPECT_EQ(inverted.PixelAt(32, 24), imaging::Rgb{});
    EXPECT_EQ(inverted.PixelAt(0, 0), (imaging::Rgb{255, 255, 255}));
    // Saving is what the marks are kept by: a new image then loses nothing.
    EXPECT_TRUE(editor_.HasUnsavedWork());
    editor_.Saved();
    EXPECT_FALSE(editor_.HasUnsavedWork());
    Stroke({40, 24}, {44, 24}, true);
    EXPECT_TRUE(editor_.HasUnsavedWork());
}

// Undo shows the marks it restores while their selection is computed.
TEST_F(EditorTest, UndoKeepsTheMarksInSight) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    Stroke({2, 45}, {60, 45}, false);
    jobs_.RunAll();
    editor_.Undo();
    ASSERT_EQ(jobs_.Count(), 1u);
    const imaging::Bitmap& shown = editor_.Image().CurrentBitmap();
    EXPECT_EQ(shown.PixelAt(32, 24), (imaging::Rgb{255, 0, 0}));
    EXPECT_EQ(shown.PixelAt(30, 2), (imaging::Rgb{0, 255, 0}));
    EXPECT_EQ(shown.PixelAt(30, 45), editor_.Document().Image().PixelAt(30, 45));
}

TEST_F(EditorTest, TheCompositeIsSavedMergedAndItsOpacityFollows) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const imaging::Rgb black{0, 0, 0};
    ASSERT_TRUE(editor_.MakeComposite(imaging::Bitmap(80, 70, black)));
    EXPECT_EQ(editor_.CurrentStage(), Stage::Composite);
    EXPECT_TRUE(editor_.HasUnsavedResult());
    editor_.SetObjectOpacity(0);
    const imaging::Bitmap* saved = editor_.PictureToSave();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Width(), 80);
    EXPECT_EQ(saved->Height(), 70);
    // A transparent object leaves the background as it was.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(saved->PixelAt(x, y), black);
    EXPECT_EQ(editor_.CompositePicture().LayerCount(), 1);
    editor_.LeaveComposite();
    EXPECT_EQ(editor_.CurrentStage(), Stage::Marking);
    EXPECT_FALSE(editor_.HasUnsavedResult());
}

// The refined edge of `selection` as the document makes it with refining on at `band`.
refine::RefinedEdge RefinedAt(const document::CutoutDocument& document,
                              const std::vector<uint8_t>& selection, int band) {
    const std::vector<uint8_t>& pixels = document.LoadedPixels();
    return refine::RefineEdge({pixels, document.Width(), document.Height()}, document.Marks(),
                              selection, band);
}

// The refinement is a job of its own after the selection is shown, never part of it; one made
// for a selection that has changed since is made again.
TEST_F(EditorTest, TheEdgeIsRefinedAfterTheSelectionIsShown) {
    constexpr int band = 3;
    ASSERT_TRUE(editor_.SetEdgeRefinement(band));
    // One kind of mark selects everything: no border to refine.
    Stroke({30, 24}, {34, 24}, true);
    jobs_.RunNext();
    EXPECT_EQ(jobs_.Count(), 0u);
    Stroke({2, 2}, {60, 2}, false);
    ASSERT_EQ(jobs_.Count(), 1u);
    jobs_.RunNext();
    // The selection shows at once, unrefined; the refinement waits as its own job.
    EXPECT_EQ(log_.Count(News::SelectionShown), 2);
    EXPECT_EQ(editor_.Document().Refinement(), nullptr);
    EXPECT_TRUE(editor_.Refining());
    ASSERT_EQ(jobs_.Count(), 1u);
    EXPECT_EQ(jobs_.NewestTask(), document::EngineTask::Refine);
    EXPECT_EQ(editor_.Image().Mask().Data()[size_t(24) * kWidth + 32], 255);

    // A stroke meanwhile: its selection arrives before the old refinement.
    Stroke({2, 45}, {60, 45}, false);
    ASSERT_EQ(jobs_.Count(), 2u);
    jobs_.RunNewest();
    EXPECT_EQ(log_.Count(News::SelectionShown), 3);
    EXPECT_EQ(jobs_.Count(), 1u);  // still the old refinement only
    jobs_.RunNext();               // stale: made again for the new selection
    EXPECT_EQ(editor_.Document().Refinement(), nullptr);
    ASSERT_EQ(jobs_.Count(), 1u);
    jobs_.RunNext();
    ASSERT_NE(editor_.Document().Refinement(), nullptr);
    EXPECT_FALSE(editor_.Refining());
    EXPECT_EQ(log_.Count(News::RefinementShown), 1);
    const refine::RefinedEdge expected =
        RefinedAt(editor_.Document(), editor_.Document().Selection(), band);
    EXPECT_EQ(editor_.Document().Refinement()->alpha, expected.alpha);
    // The view's mask shows the refined selection; the looks' weights its alpha, inverted with
    // the selection.
    for (size_t pixel = 0; pixel < expected.selection.size(); ++pixel)
        ASSERT_EQ(editor_.Image().Mask().Data()[pixel], expected.selection[pixel] ? 255 : 0);
    EXPECT_EQ(editor_.ShownSelectionWeights(), expected.alpha);
    editor_.InvertSelection();
    const std::vector<uint8_t> inverted = editor_.ShownSelectionWeights();
    ASSERT_EQ(inverted.size(), expected.alpha.size());
    for (size_t pixel = 0; pixel < inverted.size(); ++pixel)
        ASSERT_EQ(inverted[pixel], 255 - expected.alpha[pixel]);
}

// An edge brush paints the edge region, not marks; the refinement made after it uses the region
// and differs from the one without it only within reach of the painted pixels.
TEST_F(EditorTest, EdgeBrushesPaintTheRegionTheRefinementUses) {
    constexpr int band = 2;
    ASSERT_NO_FATAL_FAILURE(SelectRefined(band));
    const std::vector<uint8_t> alphaBefore = editor_.Document().Refinement()->alpha;
    const std::vector<uint8_t> marks = editor_.Document().Marks();

    editor_.SetEdgeBrush(EdgeBrush::Soft);
    // A soft stroke across the ellipse's left border.
    EXPECT_EQ(Stroke({10, 20}, {10, 28}, true), Release::Refining);
    EXPECT_EQ(editor_.Document().Marks(), marks);
    const std::vector<uint8_t>& region = editor_.Document().EdgeRegion();
    ASSERT_EQ(region.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(region[size_t(24 * kWidth + 10)], refine::kEdgeSoft);
    EXPECT_EQ(region[size_t(24 * kWidth + 40)], refine::kEdgeDefault);
    EXPECT_EQ(editor_.Document().Refinement(), nullptr);
    jobs_.RunAll();
    ASSERT_NE(editor_.Document().Refinement(), nullptr);
    const std::vector<uint8_t>& pixels = editor_.Document().LoadedPixels();
    const refine::RefinedEdge expected = refine::RefineEdge(
        {pixels, kWidth, kHeight}, marks, editor_.Document().Selection(), band, region);
    EXPECT_EQ(editor_.Document().Refinement()->alpha, expected.alpha);
    // The right button gives the pixels back to the band's rule: the refinement as before.
    EXPECT_EQ(Stroke({10, 16}, {10, 32}, false), Release::Refining);
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Refinement()->alpha, alphaBefore);
    // A hard stroke, then a new image: the region goes with the old one.
    editor_.SetEdgeBrush(EdgeBrush::Hard);
    Stroke({20, 10}, {44, 10}, true);
    EXPECT_EQ(editor_.Document().EdgeRegion()[size_t(10 * kWidth + 30)], refine::kEdgeHard);
    jobs_.RunAll();
    editor_.Open(EllipseBitmap(kWidth, kHeight));
    jobs_.RunAll();
    EXPECT_TRUE(editor_.Document().EdgeRegion().empty());
    // With the brush still chosen, the region shown is the new image's: nothing painted.
    EXPECT_EQ(editor_.EdgeRegion(),
              std::vector<uint8_t>(size_t(kWidth * kHeight), refine::kEdgeDefault));
}

// Each edge brush stroke is one undo step: undo gives the region and its refinement back, redo
// paints it again; clearing the marks takes the region along, and undoing that brings both back.
// The listener hears of every change of the region, so that a view shows it while painting.
TEST_F(EditorTest, EdgeBrushStrokesAreUndoneAndRedone) {
    constexpr int band = 2;
    ASSERT_NO_FATAL_FAILURE(SelectRefined(band));
    const std::vector<uint8_t> alphaPlain = editor_.Document().Refinement()->alpha;
    const std::vector<uint8_t> marks = editor_.Document().Marks();
    const std::vector<uint8_t> nothingPainted(size_t(kWidth * kHeight), refine::kEdgeDefault);
    const auto regionIsPlain = [&] {
        const std::vector<uint8_t>& region = editor_.Document().EdgeRegion();
        return (region.empty() || region == nothingPainted) &&
               editor_.EdgeRegion() == nothingPainted;
    };

    log_.edgeRegionChanges.clear();
    editor_.SetEdgeBrush(EdgeBrush::Soft);
    ASSERT_EQ(log_.edgeRegionChanges.size(), 1u);
    EXPECT_EQ(log_.edgeRegionChanges[0], (document::PixelArea{0, 0, kWidth - 1, kHeight - 1}));
    editor_.Press(ImagePoint{10, 20});
    editor_.Drag(ImagePoint{10, 28}, true, false, 1);
    ASSERT_EQ(log_.edgeRegionChanges.size(), 2u);
    const document::PixelArea painted = log_.edgeRegionChanges[1];
    EXPECT_TRUE(painted.left <= 10 && painted.right >= 10 && painted.top <= 20 &&
                painted.bottom >= 28 && painted.right - painted.left <= 4)
        << painted.left << " " << painted.top << " " << painted.right << " " << painted.bottom;
    EXPECT_EQ(editor_.EdgeRegion()[size_t(24 * kWidth + 10)], refine::kEdgeSoft);
    editor_.EndGesture(false);
    jobs_.RunAll();
    const std::vector<uint8_t> regionSoft = editor_.Document().EdgeRegion();
    ASSERT_NE(regionSoft, nothingPainted);
    const std::vector<uint8_t> alphaSoft = editor_.Document().Refinement()->alpha;
    const std::vector<uint8_t>& pixels = editor_.Document().LoadedPixels();
    EXPECT_EQ(alphaSoft, refine::RefineEdge({pixels, kWidth, kHeight}, marks,
                                            editor_.Document().Selection(), band, regionSoft)
                             .alpha);

    editor_.Undo(false);
    jobs_.RunAll();
    EXPECT_TRUE(regionIsPlain());
    EXPECT_EQ(editor_.Document().Marks(), marks);
    ASSERT_NE(editor_.Document().Refinement(), nullptr);
    EXPECT_EQ(editor_.Document().Refinement()->alpha, alphaPlain);
    editor_.Redo(false);
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().EdgeRegion(), regionSoft);
    EXPECT_EQ(editor_.EdgeRegion(), regionSoft);
    EXPECT_EQ(editor_.Document().Refinement()->alpha, alphaSoft);

    editor_.ClearMarks();
    EXPECT_TRUE(regionIsPlain());
    editor_.Undo(false);
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Marks(), marks);
    EXPECT_EQ(editor_.Document().EdgeRegion(), regionSoft);
    EXPECT_EQ(editor_.EdgeRegion(), regionSoft);
    ASSERT_NE(editor_.Document().Refinement(), nullptr);
    EXPECT_EQ(editor_.Document().Refinement()->alpha, alphaSoft);
    // Back past the edge stroke to the strokes before it: the marks' own steps as ever.
    editor_.Undo(false);
    jobs_.RunAll();
    EXPECT_TRUE(regionIsPlain());
    editor_.Undo(false);
    jobs_.RunAll();
    EXPECT_NE(editor_.Document().Marks(), marks);
    EXPECT_TRUE(regionIsPlain());
}

// What must use the refined edge now does not wait for the job: it makes the edge itself.
TEST_F(EditorTest, SavingWhileRefiningUsesTheRefinedEdge) {
    constexpr int band = 3;
    ASSERT_TRUE(editor_.SetEdgeRefinement(band));
    Stroke({30, 24}, {34, 24}, true);
    jobs_.RunNext();
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunNext();
    ASSERT_TRUE(editor_.Refining());
    const imaging::Bitmap cutout = *editor_.PictureToSave(PlainSave::Cutout);
    ASSERT_NE(editor_.Document().Refinement(), nullptr);
    EXPECT_EQ(cutout.AlphaChannel(), editor_.Document().Refinement()->alpha);
    // The matte is that alpha as grey; inverted with the selection.
    const std::vector<uint8_t>& refinedAlpha = editor_.Document().Refinement()->alpha;
    const imaging::Bitmap matte = *editor_.PictureToSave(PlainSave::Matte);
    for (size_t pixel = 0; pixel < refinedAlpha.size(); ++pixel) {
        ASSERT_EQ(matte.Bytes()[3 * pixel], refinedAlpha[pixel]);
        ASSERT_EQ(matte.Bytes()[3 * pixel + 2], refinedAlpha[pixel]);
    }
    EXPECT_TRUE(std::any_of(refinedAlpha.begin(), refinedAlpha.end(),
                            [](uint8_t a) { return a > 0 && a < 255; }));
    editor_.InvertSelection();
    EXPECT_EQ(editor_.PictureToSave(PlainSave::Matte)->Bytes()[0], 255 - refinedAlpha[0]);
    editor_.InvertSelection();
    // The job, when it ends, finds the refinement made and changes nothing.
    const std::vector<uint8_t> alpha = editor_.Document().Refinement()->alpha;
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Refinement()->alpha, alpha);
}

// After an effect, a new stroke's selection brings the effect's picture with it; strokes
// painted on it meanwhile are never saved.
TEST_F(EditorTest, AnEffectFollowsANewStroke) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const document::FillEffect fill{255, 0.0, {0, 0, 0}};
    ASSERT_TRUE(editor_.ApplyEffect(fill));
    const std::vector<uint8_t> before = editor_.Document().Selection();
    Stroke({22, 33}, {42, 33}, false);  // across the lower part of the ellipse
    // Saved before the selection comes: the effect of the selection there is, without strokes.
    const imaging::Bitmap whileComputing = *editor_.PictureToSave();
    EXPECT_EQ(whileComputing.Bytes(), editor_.Document().EffectPicture(fill).Bytes());
    jobs_.RunAll();
    ASSERT_NE(editor_.Document().Selection(), before);
    EXPECT_EQ(editor_.CurrentStage(), Stage::Effect);
    EXPECT_EQ(editor_.Image().CurrentBitmap().Bytes(),
              editor_.Document().EffectPicture(fill).Bytes());
    // Undo and inversion bring it along too: the picture is the effect made afresh.
    editor_.InvertSelection();
    const std::vector<uint8_t> inverted = editor_.Image().CurrentBitmap().Bytes();
    EXPECT_NE(inverted, editor_.Document().EffectPicture(fill).Bytes());
    editor_.BackToImage();
    ASSERT_TRUE(editor_.ApplyEffect(fill));
    EXPECT_EQ(editor_.Image().CurrentBitmap().Bytes(), inverted);
    editor_.Undo();  // the inversion
    editor_.Undo();  // the stroke: computed again
    jobs_.RunAll();
    EXPECT_EQ(editor_.Document().Selection(), before);
    EXPECT_EQ(editor_.PictureToSave()->Bytes(), editor_.Document().EffectPicture(fill).Bytes());
}

// The composite's object sits in the middle of the background, made smaller only when the
// background is too small to hold it.
TEST_F(EditorTest, TheCompositeObjectIsPlacedToFit) {
    Stroke({30, 24}, {34, 24}, true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const struct { int width, height; } backgrounds[] = {{200, 150}, {20, 40}, {40, 10}};
    for (const auto& size : backgrounds) {
        ASSERT_TRUE(editor_.MakeComposite(imaging::Bitmap(size.width, size.height)));
        const imaging::Layer& object = editor_.CompositePicture().LayerAt(1);
        const bool fits =
            object.bitmap.Width() <= size.width && object.bitmap.Height() <= size.height;
        if (fits) {
            EXPECT_EQ(object.displayWidth, object.bitmap.Width());
            EXPECT_EQ(object.displayHeight, object.bitmap.Height());
        }
        EXPECT_LE(object.displayWidth, size.width);
        EXPECT_LE(object.displayHeight, size.height);
        // Whole, and as large as the background allows on one side.
        EXPECT_TRUE(fits || object.displayWidth >= size.width - 1 ||
                    object.displayHeight >= size.height - 1);
        EXPECT_EQ(object.x, (size.width - object.displayWidth) / 2);
        EXPECT_EQ(object.y, (size.height - object.displayHeight) / 2);
        editor_.LeaveComposite();
    }
}

// ---- Provisional selections ----

// Whether the image's mask shows exactly `selection` (1 selected).
bool MaskShows(const imaging::ImageModel& image, const std::vector<uint8_t>& selection) {
    for (size_t p = 0; p < selection.size(); ++p) {
        if ((image.Mask().Data()[p] != 0) != (selection[p] != 0)) return false;
    }
    return true;
}

TEST_F(EditorTest, AProvisionalSelectionIsShownUntilTheExactOneReplacesIt) {
    editor_.SetProvisionalSelections(true);
    // The exact one first, then the provisional one late: it is never shown.
    const struct {
        const char* order;
        bool exactFirst;
    } orders[] = {{"provisional first", false}, {"exact first", true}};
    for (const auto& order : orders) {
        SetUp();
        Stroke({30, 24}, {34, 24}, true);
        ASSERT_EQ(jobs_.Count(), 2u) << order.order;
        ASSERT_EQ(jobs_.NewestTask(), document::EngineTask::Select) << order.order;
        const std::vector<uint8_t> before = editor_.Document().Selection();
        const int shownBefore = log_.Count(News::ProvisionalShown);
        if (order.exactFirst) {
            jobs_.RunNewest();
        } else {
            jobs_.RunNext();
            // Shown, but the document's selection is still the one before, and the engine busy.
            EXPECT_TRUE(editor_.SelectionProvisional()) << order.order;
            EXPECT_EQ(log_.Count(News::ProvisionalShown), shownBefore + 1) << order.order;
            EXPECT_EQ(editor_.Document().Selection(), before) << order.order;
            EXPECT_FALSE(MaskShows(editor_.Image(), before)) << order.order;
            EXPECT_TRUE(editor_.EngineBusy()) << order.order;
        }
        jobs_.RunAll();
        EXPECT_FALSE(editor_.SelectionProvisional()) << order.order;
        EXPECT_EQ(log_.Count(News::ProvisionalShown), shownBefore + (order.exactFirst ? 0 : 1))
            << order.order;
        EXPECT_EQ(editor_.Document().Selection(), DirectSelection()) << order.order;
        EXPECT_TRUE(MaskShows(editor_.Image(), DirectSelection())) << order.order;
    }
}

TEST_F(EditorTest, ANewerStrokeDropsTheOlderProvisionalSelection) {
    editor_.SetProvisionalSelections(true);
    Stroke({30, 24}, {34, 24}, true);
    ASSERT_EQ(jobs_.Count(), 2u);
    // A second stroke while both run: its provisional selection and its cut wait.
    Stroke({2, 2}, {60, 2}, false);
    ASSERT_EQ(jobs_.Count(), 2u);
    jobs_.RunNext();  // the first stroke's provisional selection: stale now
    EXPECT_FALSE(editor_.SelectionProvisional());
    EXPECT_EQ(log_.Count(News::ProvisionalShown), 0);
    // The marks as they are now get a provisional selection of their own.
    ASSERT_EQ(jobs_.NewestTask(), document::EngineTask::Provisional);
    jobs_.RunNewest();
    EXPECT_TRUE(editor_.SelectionProvisional());
    EXPECT_EQ(log_.Count(News::ProvisionalShown), 1);
    jobs_.RunAll();
    EXPECT_FALSE(editor_.SelectionProvisional());
    EXPECT_EQ(editor_.Document().Selection(), DirectSelection());
}

TEST_F(EditorTest, ALivePreviewFollowsTheStrokeWithProvisionalSelections) {
    editor_.SetProvisionalSelections(true);
    editor_.SetLivePreview(true);
    Stroke({2, 2}, {60, 2}, false);
    jobs_.RunAll();
    const int shownBefore = log_.Count(News::ProvisionalShown);
    editor_.Press(ImagePoint{20, 24});
    editor_.Drag(ImagePoint{26, 24}, true, false, 1);
    editor_.Drag(ImagePoint{32, 24}, true, false, 1);
    // One at a time: the second drag waits for the first's answer.
    ASSERT_EQ(jobs_.Count(), 1u);
    EXPECT_EQ(jobs_.NewestTask(), document::EngineTask::Provisional);
    EXPECT_FALSE(editor_.EngineBusy());
    jobs_.RunNext();
    EXPECT_TRUE(editor_.SelectionProvisional());
    // Then the marks drawn meanwhile.
    ASSERT_EQ(jobs_.Count(), 1u);
    jobs_.RunNext();
    EXPECT_EQ(log_.Count(News::ProvisionalShown), shownBefore + 2);
    EXPECT_EQ(jobs_.Count(), 0u);
    // The release computes the exact selection; the marks' provisional one is shown already.
    EXPECT_EQ(editor_.EndGesture(false), Release::Computing);
    EXPECT_EQ(jobs_.Count(), 1u);
    jobs_.RunAll();
    EXPECT_FALSE(editor_.SelectionProvisional());
    EXPECT_EQ(editor_.Document().Selection(), DirectSelection());
}

TEST(EditorAtOnce, RunsEveryJobBeforeReturning) {
    RunAtOnce runner;
    NewsLog log;
    Editor editor(runner, log);
    editor.Open(EllipseBitmap(kWidth, kHeight));
    std::vector<uint8_t> marks(size_t(kWidth) * kHeight, document::kNoMark);
    marks[size_t(24) * kWidth + 32] = document::kForegroundMark;
    marks[0] = document::kBackgroundMark;
    editor.SetMarks(marks);
    editor.ComputeSelection();
    EXPECT_FALSE(editor.EngineBusy());
    EXPECT_EQ(editor.Document().Selection(),
              AskEngineDirectly(editor.Document().Image(), marks, false).selection);
}

}  // namespace
}  // namespace editor
