// The background effects, the composite picture and saving, driven through the window with a
// selection the engine computed from real mouse strokes (Qt Test, offscreen).
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ImageView.h"
#include "Unit1.h"
#include "document/engine_calls.h"
#include "imaging/blur.h"
#include "window_fixture.h"

using namespace window_fixture;

namespace {

// The opened disc image is 120 by 90, that is 10800 pixels. The background image is 100 by 80,
// smaller than the image, so the object layer's fit against it is checked only when it fits.
constexpr int kImageWidth = 120;
constexpr int kImageHeight = 90;
constexpr int kPixelCount = kImageWidth * kImageHeight;
constexpr int kBackgroundWidth = 100;
constexpr int kBackgroundHeight = 80;

// A smooth, opaque gradient used as the new background.
QImage GradientImage(int width, int height) {
    // Red grows as 2x and green falls as 250 - 3y, with blue fixed at 90. Pixel (3, 4) is
    // therefore (6, 238, 90), and for every size used here each channel stays within 0 to 255.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(2 * x, 250 - 3 * y, 90));
    }
    return image;
}

// The window under test, for the helpers below.
TForm1* windowUnderTest = nullptr;

// The selection holds one byte per pixel, row by row, and the value 1 marks the object. It is read
// through windowUnderTest, which init points at the current window.
const std::vector<uint8_t>& WindowSelection() {
    return windowUnderTest->Document().Selection();
}

// Whether every pixel within `reach` of (x, y) has the same label in the selection: such pixels
// lie far enough from the object's border that feathering does not touch them.
bool DeepInside(int x, int y, int reach) {
    // The square scanned has sides of 2 * reach + 1 and is clipped at the image's edges. With
    // reach 12 at (5, 5), the rows and columns 0 to 17 are scanned.
    const uint8_t label = WindowSelection()[size_t(y) * kImageWidth + size_t(x)];
    for (int v = std::max(0, y - reach); v <= std::min(kImageHeight - 1, y + reach); ++v) {
        for (int u = std::max(0, x - reach); u <= std::min(kImageWidth - 1, x + reach); ++u)
            if (WindowSelection()[size_t(v) * kImageWidth + size_t(u)] != label) return false;
    }
    return true;
}

// Same colours and the same alpha at every pixel (an absent alpha channel counting 255).
bool SamePicture(const imaging::Bitmap& a, const imaging::Bitmap& b) {
    // Bitmaps of different sizes never count as the same picture.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (size_t i = 0; i < a.PixelCount(); ++i) {
        const uint8_t alphaA = a.HasAlpha() ? a.AlphaChannel()[i] : 255;
        const uint8_t alphaB = b.HasAlpha() ? b.AlphaChannel()[i] : 255;
        // Colours are packed three bytes per pixel with no padding, so pixel i starts at byte 3 *
        // i.
        if (alphaA != alphaB ||
            !std::equal(a.Data() + 3 * i, a.Data() + 3 * i + 3, b.Data() + 3 * i))
            return false;
    }
    return true;
}

bool IsObject(size_t pixel) {
    return WindowSelection()[pixel] == 1;
}

// Alpha of pixel i of a bitmap (255 without an alpha channel).
uint8_t AlphaOf(const imaging::Bitmap& bitmap, size_t pixel) {
    return bitmap.HasAlpha() ? bitmap.AlphaChannel()[pixel] : 255;
}

// Runs `action` (which opens a modal dialog) and, once the colour chooser shows, sets its colour
// and confirms or cancels it. Returns the colour the chooser started with.
QColor AnswerColourChooser(const std::function<void()>& action, const QColor& colour,
                           bool confirm) {
    QColor startColour;
    // The answer is queued before the action because the action blocks in the dialog's own event
    // loop. The zero timer then fires inside that loop, while the chooser is the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        // qFatal ends the whole test run, not just the current case.
        if (dialog == nullptr) qFatal("no colour chooser");
        startColour = dialog->currentColor();
        dialog->setCurrentColor(colour);
        if (confirm) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    // The action returns only after the dialog has closed, so startColour has been written by
    // then.
    action();
    return startColour;
}

// Records the texts a label showed each time it was painted.
class PaintedTexts : public QObject {
  public:
    // The label must outlive this object, because the destructor removes the filter from it.
    explicit PaintedTexts(QLabel* label) : label_(label) { label_->installEventFilter(this); }
    ~PaintedTexts() override { label_->removeEventFilter(this); }
    const QStringList& Texts() const { return texts_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false lets the paint go ahead. Texts that were shown only briefly, such as a
        // wait text later replaced, are still recorded.
        if (watched == label_ && event->type() == QEvent::Paint) texts_ << label_->text();
        return false;
    }

  private:
    QLabel* label_;
    QStringList texts_;
};

}  // namespace

// initTestCase writes the two image files once into a folder shared by every case, while init
// builds a fresh window for each case and cleanup destroys it.
class EffectsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form;
    // The window's cut-out: its opened image, marks and selection.
    const document::CutoutDocument& Doc() const { return form->Document(); }
    QTemporaryDir dir;
    QString discFile;
    QString backgroundFile;

    // The main view, which shows the opened image and its effects.
    ImageView* View() const { return form->MainView(); }
    // The second view, which holds the composite of the object over a new background.
    ImageView* Second() const { return form->SecondView(); }
    template <typename T>
    T* Control(const char* name) const {
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        // qFatal ends the run at once when a control name is not found.
        if (control == nullptr) qFatal("no control %s", name);
        return control;
    }
    QString Hint() const { return Control<QLabel>("Label5")->text(); }
    void Click(const char* button) {
        QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
    }
    void SetSlider(const char* name, int value) { Control<QSlider>(name)->setValue(value); }
    // The main view's current picture. A Bitmap taken by value from it is a copy that later
    // effects leave unchanged.
    const imaging::Bitmap& Picture() const { return View()->Model().CurrentBitmap(); }

    // Opens `file` and computes a selection of the disc with a foreground stroke inside it and a
    // background stroke above it.
    void OpenAndSelect(const QString& file) {
        QVERIFY(form->OpenImageFile(file));
        QCOMPARE(Doc().Width(), kImageWidth);
        // The foreground stroke crosses the middle of the disc, and the background stroke runs
        // along the top rows.
        Stroke(View(), Qt::LeftButton, {{50, 45}, {60, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {60, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Hint(), kHintDone);
        const int objectPixels = CountOf(Doc().Selection(), 1);
        // A sane cut is more than 1000 object pixels and fewer than half of the 10800, that is
        // 5400.
        QVERIFY(objectPixels > 1000 && objectPixels < kPixelCount / 2);
        // The main view's mask must match the document's computed selection byte for byte.
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Selection()));
    }

    void ChooseFillColour(const QColor& colour) {
        // Button2 opens the colour chooser, which is answered and confirmed here.
        AnswerColourChooser([this] { Click("Button2"); }, colour, true);
        QCOMPARE(form->FillColour(), colour);
    }

    // The selection after an effect is the computed one, and nothing is left busy.
    void VerifySelectionKept() {
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Selection()));
        QVERIFY(View()->Model().HasSelection());
        // A depth of zero means no selection is left pushed by the effect.
        QCOMPARE(View()->Model().SelectionStackDepth(), size_t(0));
        // No override cursor left means any busy cursor the effect set has been restored.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(Hint(), kHintDone);
    }

    void VerifyOpenedImageOpaque() {
        // Both the colours and an alpha of 255 everywhere must match the image as opened.
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
        for (size_t i = 0; i < size_t(kPixelCount); ++i)
            QCOMPARE(AlphaOf(Picture(), i), uint8_t(255));
    }

    // The composite's object layer holds exactly the selected pixels, opaque, and nothing else.
    void VerifyObjectLayer() {
        const imaging::ImageModel& model = Second()->Model();
        QCOMPARE(model.LayerCount(), 2);
        QCOMPARE(model.CurrentLayerIndex(), 1);
        // The box starts empty, with x1 past the right edge and x2 at -1, so the first object
        // pixel sets all four bounds.
        int x1 = kImageWidth, y1 = kImageHeight, x2 = -1, y2 = -1;
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                if (!IsObject(size_t(y) * kImageWidth + size_t(x))) continue;
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x),
                y2 = std::max(y2, y);
            }
        }
        const imaging::Layer& object = model.LayerAt(1);
        QCOMPARE(object.bitmap.Width(), x2 - x1 + 1);
        QCOMPARE(object.bitmap.Height(), y2 - y1 + 1);
        // In the middle of the background, at its own size where it fits there.
        const imaging::Layer& backLayer = model.LayerAt(0);
        // When the object is larger than the background, its shown size may differ from its own,
        // so only the centring below is checked then.
        if (object.bitmap.Width() <= backLayer.displayWidth &&
            object.bitmap.Height() <= backLayer.displayHeight) {
            QCOMPARE(object.displayWidth, object.bitmap.Width());
            QCOMPARE(object.displayHeight, object.bitmap.Height());
        }
        // Integer division is used: an odd difference leaves the object one pixel nearer the left
        // or the top.
        QCOMPARE(object.x, (backLayer.displayWidth - object.displayWidth) / 2);
        QCOMPARE(object.y, (backLayer.displayHeight - object.displayHeight) / 2);
        const imaging::SelectionMask& mask = model.Mask();
        QCOMPARE(mask.Width(), object.bitmap.Width());
        for (int y = 0; y < object.bitmap.Height(); ++y) {
            for (int x = 0; x < object.bitmap.Width(); ++x) {
                // source indexes the opened image through the box's offset, and pixel indexes the
                // cropped layer.
                const size_t source = size_t(y + y1) * kImageWidth + size_t(x + x1);
                const size_t pixel = size_t(y) * size_t(object.bitmap.Width()) + size_t(x);
                if (IsObject(source)) {
                    QCOMPARE(AlphaOf(object.bitmap, pixel), uint8_t(255));
                    // The disc's channels all lie below the view's background colour, so they
                    // come through the crop unchanged.
                    QVERIFY(std::equal(Doc().LoadedPixels().begin() + 3 * source,
                                       Doc().LoadedPixels().begin() + 3 * source + 3,
                                       object.bitmap.Data() + 3 * pixel));
                    // The mask is binary: 255 on object pixels and 0 elsewhere.
                    QCOMPARE(mask.At(x, y), uint8_t(255));
                } else {
                    QCOMPARE(AlphaOf(object.bitmap, pixel), uint8_t(0));
                    QCOMPARE(mask.At(x, y), uint8_t(0));
                }
            }
        }
        QVERIFY(model.HasSelection());
        QVERIFY(model.AspectLocked());
        // Exactly moving and resizing are allowed, with no other interaction flag.
        QCOMPARE(model.LayerInteractionFlags(),
                 unsigned(imaging::kMoveLayers | imaging::kResizeLayers));
        const QImage background = GradientImage(kBackgroundWidth, kBackgroundHeight);
        const imaging::Bitmap& ground = model.LayerAt(0).bitmap;
        QCOMPARE(ground.Width(), kBackgroundWidth);
        // Worked case: pixel (37, 21) of the gradient is (74, 187, 90), taken straight from the
        // source image.
        QCOMPARE(ground.PixelAt(37, 21),
                 (imaging::Rgb{uint8_t(qRed(background.pixel(37, 21))),
                               uint8_t(qGreen(background.pixel(37, 21))), 90}));
        // The composite takes the main view's place and size, while the main view is shrunk to
        // nothing.
        QCOMPARE(Second()->size(), QSize(634, 521));
        QCOMPARE(View()->size(), QSize(0, 0));
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        discFile = dir.filePath(QStringLiteral("disc.png"));
        QVERIFY(DiscImage(kImageWidth, kImageHeight).save(discFile));
        backgroundFile = dir.filePath(QStringLiteral("ground.png"));
        QVERIFY(GradientImage(kBackgroundWidth, kBackgroundHeight).save(backgroundFile));
    }

    void init() {
        form = std::make_unique<TForm1>();
        // Set before anything runs, so the helpers above always read the current window.
        windowUnderTest = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    // ---- The exact selection, never the provisional one ----------------------------------

    void effectsAndSavesDuringTheExactCutUseTheExactSelection_data() {
        // Both rows run the same scenario, ending either with the fill button or with a save.
        QTest::addColumn<bool>("save");
        QTest::newRow("fill") << false;
        QTest::newRow("save") << true;
    }

    // A stroke's provisional selection shows at once; an effect or a save asked for before the
    // exact one is in waits for it and uses it.
    void effectsAndSavesDuringTheExactCutUseTheExactSelection() {
        QFETCH(bool, save);
        // Large enough that the provisional selection is made over groups of regions, and unlike
        // the exact one: the disc fades into the ground over 60 pixels, so that the border is
        // decided by small differences of colour cost that groups of regions sum differently.
        constexpr int kWidth = 1200, kHeight = 900;
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        // A fixed-seed linear congruential generator adds a jitter of -4 to 4 to each channel,
        // taken from bits above 16, so every run draws the same picture.
        uint32_t noise = 777;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                const int jitter = int((noise >> 16) % 9) - 4;
                const double r = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0);
                // The disc's radius is 225. t is 0 inside it and reaches 1 at radius 285; at
                // radius 255, t is 0.5 and red is about 130 before jitter.
                const double t = std::clamp((r - kHeight / 4.0) / 60.0, 0.0, 1.0);
                const auto mix = [&](int a, int b) {
                    return std::clamp(int(std::lround(a + (b - a) * t)) + jitter, 0, 255);
                };
                picture.setPixel(x, y, qRgb(mix(230, 30), mix(140, 60), mix(40, 160)));
            }
        }
        const QString file = dir.filePath(QStringLiteral("large_disc.png"));
        QVERIFY(picture.save(file));
        QVERIFY(form->OpenImageFile(file));
        QVERIFY(form->WaitForEngine());
        // Saved: the mask, white on black; filled: opaque, unfeathered.
        form->SetPlainSaveChoice(editor::PlainSave::Mask);
        ChooseFillColour(QColor(20, 200, 90));
        SetSlider("TrackBar2", 255);
        SetSlider("TrackBar5", 0);
        // These scale the 120 by 90 coordinates tenfold, so (50, 45) becomes (500, 450), inside
        // the disc.
        const auto big = [](int x) { return x * kWidth / kImageWidth; };
        const auto high = [](int y) { return y * kHeight / kImageHeight; };
        // The first stroke's provisional selection waits for the regions and their grouping.
        Stroke(View(), Qt::LeftButton, {{big(50), high(45)}, {big(70), high(46)}});
        // The first stroke's exact cut has finished before the engine is taken.
        QVERIFY(form->WaitForEngine());

        // The engine is held by another picture's pre-segmentation while the next stroke is
        // released, so that its exact cut is still waiting when the effect or save is asked for.
        imaging::Bitmap other(2400, 1800);
        for (size_t i = 0; i < 3 * other.PixelCount(); ++i)
            other.Data()[i] = uint8_t((i * 2654435761u) >> 13);
        const document::EngineImage otherImage{
            document::NewImageId(), std::make_shared<const imaging::Bitmap>(std::move(other))};
        // The job runs directly on its own thread and holds the engine while it pre-segments. join
        // below waits for it.
        std::jthread holder([&] {
            document::EngineJob preSegment;
            preSegment.task = document::EngineTask::PreSegment;
            preSegment.image = otherImage;
            document::RunEngineJob(preSegment);
        });
        // The 100 ms wait lets the holder take the engine before the stroke is released.
        QTest::qWait(100);
        Stroke(View(), Qt::RightButton, {{5, 5}, {big(60), 5}, {kWidth - 5, 6}});
        const bool provisionalShown =
            QTest::qWaitFor([&] { return form->Editor().SelectionProvisional(); }, 20000);
        const std::vector<uint8_t> provisionalMask = MaskBytes(View());
        const bool exactStillComing = form->EngineBusy();
        const QString hintWhileProvisional = Hint();
        QString saved;
        if (save) {
            saved = dir.filePath(QStringLiteral("during_the_cut.png"));
            // The save returns only once the exact selection is in, so the engine is idle just
            // after it.
            QVERIFY(form->SaveToFile(saved));
        } else {
            Click("Button3");
        }
        // Asked for before the exact selection was in, done once it was.
        const bool busyAfter = form->EngineBusy();
        holder.join();
        QVERIFY(provisionalShown);
        QVERIFY(exactStillComing);
        QVERIFY(!busyAfter);
        QCOMPARE(hintWhileProvisional, kHintProvisional);
        // The marks have no change left uncut once the exact cut has landed.
        QVERIFY(!Doc().MarksChanged());
        const std::vector<uint8_t> exactMask = MaskOf(Doc().Selection());
        // Otherwise this test could not tell the two apart.
        QVERIFY(provisionalMask != exactMask);
        QVERIFY(MaskBytes(View()) == exactMask);
        QVERIFY(!form->Editor().SelectionProvisional());
        if (save) {
            const QImage written = QImage(saved).convertToFormat(QImage::Format_Grayscale8);
            QCOMPARE(written.size(), QSize(kWidth, kHeight));
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool object = Doc().Selection()[size_t(y) * kWidth + size_t(x)] == 1;
                    // The saved mask is 255 on the object and 0 elsewhere.
                    QCOMPARE(int(written.constScanLine(y)[x]), object ? 255 : 0);
                }
            }
        } else {
            // The bitmap stores blue, green, red, so the colour (20, 200, 90) appears as these
            // bytes. A channel one below is accepted.
            const uint8_t fill[3] = {90, 200, 20};  // blue, green, red
            const imaging::Bitmap& shown = Picture();
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
                const uint8_t* pixel = shown.Data() + 3 * i;
                if (Doc().Selection()[i] == 1) {
                    QVERIFY(std::equal(pixel, pixel + 3, Doc().LoadedPixels().begin() + 3 * i));
                } else {
                    for (int c = 0; c < 3; ++c)
                        QVERIFY(pixel[c] == fill[c] || pixel[c] + 1 == fill[c]);
                }
            }
        }
    }

    // ---- Fill ------------------------------------------------------------------------------

    void colourChooserChangesTheColourOnlyOnConfirm_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void colourChooserChangesTheColourOnlyOnConfirm() {
        QFETCH(bool, confirm);
        OpenAndSelect(discFile);
        const std::vector<uint8_t> before = BitmapBytes(View());
        const QColor chosen(10, 200, 30);
        const QColor start = AnswerColourChooser([this] { Click("Button2"); }, chosen, confirm);
        // The chooser opens on red, the window's starting fill colour, and a cancel leaves it so.
        QCOMPARE(start, QColor(255, 0, 0));
        QCOMPARE(form->FillColour(), confirm ? chosen : QColor(255, 0, 0));
        // Choosing a colour does not apply a fill, whether confirmed or cancelled.
        QVERIFY(BitmapBytes(View()) == before);
    }

    void fillGivesTheColourAndOpacityToTheBackground_data() {
        QTest::addColumn<int>("opacity");
        QTest::newRow("opaque") << 255;
        QTest::newRow("half") << 128;
        QTest::newRow("transparent") << 0;
    }

    void fillGivesTheColourAndOpacityToTheBackground() {
        QFETCH(int, opacity);
        OpenAndSelect(discFile);
        const QColor colour(20, 200, 90);
        ChooseFillColour(colour);
        // The background's alpha must equal the slider's value exactly: 255, 128 or 0.
        SetSlider("TrackBar2", opacity);
        // A feather of 0 keeps the background exactly the fill colour up to the object's border.
        SetSlider("TrackBar5", 0);
        Click("Button3");

        const uint8_t fill[3] = {90, 200, 20};  // blue, green, red
        const imaging::Bitmap& picture = Picture();
        for (size_t i = 0; i < size_t(kPixelCount); ++i) {
            const uint8_t* pixel = picture.Data() + 3 * i;
            if (IsObject(i)) {
                QVERIFY(std::equal(pixel, pixel + 3, Doc().LoadedPixels().begin() + 3 * i));
                QCOMPARE(AlphaOf(picture, i), uint8_t(255));
            } else {
                for (int c = 0; c < 3; ++c)
                    QVERIFY(pixel[c] == fill[c] || pixel[c] + 1 == fill[c]);
                QCOMPARE(AlphaOf(picture, i), uint8_t(opacity));
            }
        }
        QVERIFY(View()->Model().SelectionShown());
        VerifySelectionKept();
    }

    void featheringSoftensTheColourButNotTheAlpha() {
        OpenAndSelect(discFile);
        // With opacity 100 and feather 2, colours blend across the border while alpha stays hard
        // at 255 or 100.
        SetSlider("TrackBar2", 100);
        SetSlider("TrackBar5", 2);
        Click("Button3");
        const imaging::Bitmap& picture = Picture();
        int blendedObjectPixels = 0;
        int keptBackgroundPixels = 0;
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                const size_t i = size_t(y) * kImageWidth + size_t(x);
                const bool changed = !std::equal(picture.Data() + 3 * i, picture.Data() + 3 * i + 3,
                                                 Doc().LoadedPixels().begin() + 3 * i);
                QCOMPARE(AlphaOf(picture, i), uint8_t(IsObject(i) ? 255 : 100));
                if (IsObject(i) && changed) ++blendedObjectPixels;
                if (!IsObject(i) && picture.PixelAt(x, y) != imaging::Rgb{255, 0, 0} &&
                    picture.PixelAt(x, y) != imaging::Rgb{254, 0, 0}) {
                    ++keptBackgroundPixels;
                }
                // Far from the border the fill is as without feathering.
                if (DeepInside(x, y, 12)) {
                    QCOMPARE(changed, !IsObject(i));
                }
            }
        }
        QVERIFY(blendedObjectPixels > 0);
        QVERIFY(keptBackgroundPixels > 0);
        VerifySelectionKept();
    }

    void fillWithTheSelectionHiddenKeepsItHidden() {
        OpenAndSelect(discFile);
        Control<QCheckBox>("CheckBox1")->setChecked(false);
        Click("Button3");
        QVERIFY(!View()->Model().SelectionShown());
        VerifySelectionKept();
    }

    // ---- Blur and remove -------------------------------------------------------------------

    void blurChangesOnlyTheBackground() {
        OpenAndSelect(discFile);
        SetSlider("TrackBar3", 3);
        Click("BtBlur");

        // The background blurred as a whole through the inverted mask, the object as opened.
        imaging::Bitmap expected(kImageWidth, kImageHeight);
        // The expected picture is built with the same BlurThroughMask call, radius 3.0, over the
        // opened pixels, so the match must be exact.
        std::copy(Doc().LoadedPixels().begin(), Doc().LoadedPixels().end(), expected.Data());
        imaging::SelectionMask background(kImageWidth, kImageHeight);
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x)
                if (!IsObject(size_t(y) * kImageWidth + size_t(x))) background.SetPixel(x, y, 255);
        }
        imaging::BlurThroughMask(expected, background, 3.0);
        QVERIFY(BitmapBytes(View()) ==
                std::vector<uint8_t>(expected.Data(), expected.Data() + 3 * kPixelCount));
        int changed = 0;
        for (size_t i = 0; i < size_t(kPixelCount); ++i) {
            const bool same = std::equal(Picture().Data() + 3 * i, Picture().Data() + 3 * i + 3,
                                         Doc().LoadedPixels().begin() + 3 * i);
            if (IsObject(i)) QVERIFY(same);
            changed += !same;
            QCOMPARE(AlphaOf(Picture(), i), uint8_t(255));
        }
        // More than half of the background pixels must change: with 3000 object pixels that is
        // more than 3900 of the remaining 7800.
        QVERIFY(changed > (kPixelCount - CountOf(Doc().Selection(), 1)) / 2);
        VerifySelectionKept();
    }

    void removeLeavesTheObjectOnTransparentWhite_data() {
        QTest::addColumn<bool>("outlineChecked");
        QTest::newRow("outline shown") << true;
        QTest::newRow("outline hidden") << false;
    }

    void removeLeavesTheObjectOnTransparentWhite() {
        QFETCH(bool, outlineChecked);
        OpenAndSelect(discFile);
        Control<QCheckBox>("CheckBox1")->setChecked(outlineChecked);
        Click("BtErase");
        const imaging::Bitmap& picture = Picture();
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                const size_t i = size_t(y) * kImageWidth + size_t(x);
                const uint8_t* pixel = picture.Data() + 3 * i;
                // Alpha is hard at the border: 255 on the object and 0 on the background.
                QCOMPARE(AlphaOf(picture, i), uint8_t(IsObject(i) ? 255 : 0));
                // Colours are checked only far from the border, where feathering cannot reach.
                if (!DeepInside(x, y, 12)) continue;
                if (IsObject(i)) {
                    QVERIFY(std::equal(pixel, pixel + 3, Doc().LoadedPixels().begin() + 3 * i));
                } else {
                    for (int c = 0; c < 3; ++c)
                        QVERIFY(pixel[c] >= 254);
                }
            }
        }
        // Removing always shows the outline, whatever the check box says.
        QVERIFY(View()->Model().SelectionShown());
        VerifySelectionKept();
    }

    // ---- Every effect: cancel, repeat ------------------------------------------------------

    void cancelRestoresTheOpenedImageKeepingTheSelection_data() {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("cancel");
        // Each effect's button is paired with the cancel button on its own page.
        QTest::newRow("fill") << "Button3"
                              << "Button6";
        QTest::newRow("blur") << "BtBlur"
                              << "Button8";
        QTest::newRow("remove") << "BtErase"
                                << "Button7";
    }

    void cancelRestoresTheOpenedImageKeepingTheSelection() {
        QFETCH(QString, effect);
        QFETCH(QString, cancel);
        OpenAndSelect(discFile);
        // An opacity of 40 keeps a fill from matching the opened image. The other rows keep their
        // own defaults.
        SetSlider("TrackBar2", 40);
        Click(qPrintable(effect));
        // The effect must first change the picture, so that the restore below shows something.
        QVERIFY(BitmapBytes(View()) != Doc().LoadedPixels());
        Click(qPrintable(cancel));
        VerifyOpenedImageOpaque();
        VerifySelectionKept();
    }

    void secondApplicationReplacesTheFirst_data() {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // Each row applies the effect twice, once with each value of its slider.
        QTest::newRow("fill opacity") << "Button3"
                                      << "TrackBar2" << 60 << 200;
        QTest::newRow("fill feather") << "Button3"
                                      << "TrackBar5" << 7 << 1;
        QTest::newRow("blur") << "BtBlur"
                              << "TrackBar3" << 8 << 2;
        QTest::newRow("remove") << "BtErase"
                                << "TrackBar6" << 9 << 1;
    }

    void secondApplicationReplacesTheFirst() {
        QFETCH(QString, effect);
        QFETCH(QString, slider);
        QFETCH(int, first);
        QFETCH(int, second);
        OpenAndSelect(discFile);
        SetSlider(qPrintable(slider), first);
        Click(qPrintable(effect));
        // A copy, which later effects leave unchanged.
        const imaging::Bitmap once = Picture();
        SetSlider(qPrintable(slider), second);
        Click(qPrintable(effect));
        const imaging::Bitmap twice = Picture();
        // The second application with the new value gives a different result.
        QVERIFY(!SamePicture(twice, once));

        Click("Button6");
        Click(qPrintable(effect));
        // After Button6 and a fresh application, the result equals the second one, so it depends
        // only on the opened image and the current settings.
        QVERIFY(SamePicture(Picture(), twice));
        VerifySelectionKept();
    }

    void effectsShowTheWaitTextWhileWorking_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("fill") << "Button3";
        QTest::newRow("blur") << "BtBlur";
        QTest::newRow("remove") << "BtErase";
    }

    void effectsShowTheWaitTextWhileWorking() {
        QFETCH(QString, button);
        OpenAndSelect(discFile);
        // The filter records the wait text, which the final hint has already replaced.
        const PaintedTexts painted(Control<QLabel>("Label5"));
        Click(qPrintable(button));
        QVERIFY(painted.Texts().contains(kHintWorking));
        QCOMPARE(Hint(), kHintDone);
    }

    void savingShowsTheWaitTextThenTheOutcome() {
        OpenAndSelect(discFile);
        const PaintedTexts painted(Control<QLabel>("Label5"));
        const QString file = dir.filePath(QStringLiteral("waited.png"));
        QVERIFY(form->SaveToFile(file));
        QVERIFY(painted.Texts().contains(kHintWorking));
        // The hint names the file with the platform's native separators.
        QCOMPARE(Hint(), QStringLiteral("已保存到 ") + QDir::toNativeSeparators(file));
    }

    void pageChangeAfterAnEffectRestoresTheImage() {
        OpenAndSelect(discFile);
        Click("BtErase");
        // Showing page 2 after an effect must restore the opened image.
        Control<QTabWidget>("PageControl1")->setCurrentIndex(2);
        VerifyOpenedImageOpaque();
        VerifySelectionKept();
    }

    // ---- Replace background ----------------------------------------------------------------

    void loadingABackgroundBuildsTheComposite_data() {
        // What happens to the opened file after opening must not change the object layer.
        QTest::addColumn<QString>("openedFileAfterwards");
        QTest::newRow("file as opened") << "kept";
        QTest::newRow("file deleted") << "deleted";
        QTest::newRow("file now another size") << "resized";
    }

    void loadingABackgroundBuildsTheComposite() {
        QFETCH(QString, openedFileAfterwards);
        const QString opened = dir.filePath(QStringLiteral("opened.png"));
        // QFile::copy does not overwrite an existing file, so any copy left from an earlier row is
        // removed first.
        QFile::remove(opened);
        QVERIFY(QFile::copy(discFile, opened));
        OpenAndSelect(opened);
        if (openedFileAfterwards == "deleted") QVERIFY(QFile::remove(opened));
        // The file is replaced by a 30 by 20 gradient, so that reading it again would give the
        // wrong size.
        if (openedFileAfterwards == "resized") QVERIFY(GradientImage(30, 20).save(opened));
        // The object comes from the file (or the pixels kept from opening), not from the main
        // view, which shows the marks' outlines.
        QVERIFY(BitmapBytes(View()) != Doc().LoadedPixels());

        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        VerifyObjectLayer();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(Hint(), kHintDone);
    }

    void unreadableBackgroundChangesNothing_data() {
        // An empty contents value means no file is written at all.
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not an image") << QByteArray("this is no picture at all");
    }

    void unreadableBackgroundChangesNothing() {
        QFETCH(QByteArray, contents);
        OpenAndSelect(discFile);
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        // Button4 cancels the replace page: the main view shows again and the layers are kept.
        Click("Button4");
        const std::vector<imaging::Layer> layers = Second()->Model().Layers();

        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        // Removed first, so that the "missing" row finds no file left over from the other row.
        QFile::remove(broken);
        if (!contents.isEmpty()) {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QVERIFY(!form->LoadBackgroundFile(broken));
        QVERIFY(Hint().startsWith(QStringLiteral("无法加载背景“broken.png”：")));
        // A failed load leaves the views as the cancel left them, with the second view hidden.
        QCOMPARE(View()->size(), QSize(634, 521));
        QCOMPARE(Second()->size(), QSize(0, 0));
        QCOMPARE(Second()->Model().LayerCount(), 2);
        // Both layers' bitmaps are unchanged by the failed load.
        QVERIFY(Second()->Model().LayerAt(0).bitmap == layers[0].bitmap);
        QVERIFY(Second()->Model().LayerAt(1).bitmap == layers[1].bitmap);
    }

    void loadingBeforeAnyImageDoesNothing() {
        // No image is open, so loading a background does nothing and reports failure.
        QVERIFY(!form->LoadBackgroundFile(backgroundFile));
        QCOMPARE(Second()->size(), QSize(0, 0));
        QCOMPARE(Second()->Model().LayerCount(), 1);
    }

    void opacitySliderSetsTheObjectsAlpha() {
        OpenAndSelect(discFile);
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        SetSlider("TrackBar4", 100);
        // The label shows the slider's value.
        QCOMPARE(Control<QLabel>("Label9")->text(), QStringLiteral("透明度：100"));
        const imaging::ImageModel& model = Second()->Model();
        const imaging::Bitmap& object = model.LayerAt(1).bitmap;
        const imaging::SelectionMask& mask = model.Mask();
        for (int y = 0; y < object.Height(); ++y) {
            for (int x = 0; x < object.Width(); ++x)
                QCOMPARE(object.AlphaAt(x, y), uint8_t(mask.At(x, y) == 255 ? 100 : 0));
        }
        // The background layer has no alpha channel.
        QVERIFY(!model.LayerAt(0).bitmap.HasAlpha());
    }

    void mergingGrowsThePictureOverTheRightAndBottomEdges() {
        OpenAndSelect(discFile);
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        // A copy of the layer as it stood before the drag.
        const imaging::Layer object = Second()->Model().LayerAt(1);
        // Drag the object with the mouse towards the bottom-right corner of the background.
        const int dx = kBackgroundWidth - object.bitmap.Width() / 2;
        const int dy = kBackgroundHeight - object.bitmap.Height() / 2;
        const int cx = object.bitmap.Width() / 2;
        const int cy = object.bitmap.Height() / 2;
        Stroke(Second(), Qt::LeftButton,
               {{cx, cy}, {cx + dx / 2, cy + dy / 2}, {cx + dx, cy + dy}});
        const imaging::Layer moved = Second()->Model().LayerAt(1);
        QVERIFY(moved.x + moved.displayWidth > kBackgroundWidth);
        QVERIFY(moved.y + moved.displayHeight > kBackgroundHeight);
        // Moving keeps the shown size.
        QCOMPARE(moved.displayWidth, object.displayWidth);

        // Button5 merges the layers.
        Click("Button5");
        const imaging::ImageModel& model = Second()->Model();
        QCOMPARE(model.LayerCount(), 1);
        const imaging::Bitmap& merged = model.CurrentBitmap();
        // The merged picture grows to cover the overhang: its width is the layer's x plus its
        // shown width.
        QCOMPARE(merged.Width(), moved.x + moved.displayWidth);
        QCOMPARE(merged.Height(), moved.y + moved.displayHeight);
        // Covered by neither layer: the view's background colour, transparent.
        QCOMPARE(merged.PixelAt(merged.Width() - 1, 0), imaging::kViewBackground);
        QCOMPARE(merged.AlphaAt(merged.Width() - 1, 0), uint8_t(0));
        // The background itself, and the object over it, opaque.
        const QImage background = GradientImage(kBackgroundWidth, kBackgroundHeight);
        // Worked case: (3, 4) of the gradient is (6, 238, 90), opaque.
        QCOMPARE(merged.PixelAt(3, 4), (imaging::Rgb{6, uint8_t(250 - 12), 90}));
        QCOMPARE(merged.AlphaAt(3, 4), uint8_t(255));
        const int ox = moved.x + cx;
        const int oy = moved.y + cy;
        // The object's centre pixel keeps its colour in the merged picture.
        QCOMPARE(merged.PixelAt(ox, oy), object.bitmap.PixelAt(cx, cy));
        QCOMPARE(merged.AlphaAt(ox, oy), uint8_t(255));
        QVERIFY(!model.HasSelection());

        // A second merge does nothing.
        const imaging::Bitmap once = merged;
        // With a single layer, the merge leaves the picture unchanged.
        Click("Button5");
        QCOMPARE(model.LayerCount(), 1);
        QVERIFY(model.CurrentBitmap() == once);
    }

    void cancelOnTheReplacePageShowsTheMainViewAgain() {
        OpenAndSelect(discFile);
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        // The cancel shows the main view again but keeps both composite layers.
        Click("Button4");
        QCOMPARE(View()->size(), QSize(634, 521));
        QCOMPARE(Second()->size(), QSize(0, 0));
        QCOMPARE(Second()->Model().LayerCount(), 2);
    }

    // ---- Saving ----------------------------------------------------------------------------

    void removedBackgroundSavesTransparentOrWhite_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("keepsAlpha");
        // PNG keeps the transparency; JPEG has no alpha channel.
        QTest::newRow("png") << "png" << true;
        QTest::newRow("jpg") << "jpg" << false;
    }

    void removedBackgroundSavesTransparentOrWhite() {
        QFETCH(QString, extension);
        QFETCH(bool, keepsAlpha);
        OpenAndSelect(discFile);
        Click("BtErase");
        const QString file = dir.filePath(QStringLiteral("cutout.") + extension);
        QVERIFY(form->SaveToFile(file));
        QCOMPARE(Hint(), QStringLiteral("已保存到 ") + QDir::toNativeSeparators(file));

        const QImage saved(file);
        QCOMPARE(saved.size(), QSize(kImageWidth, kImageHeight));
        QCOMPARE(saved.hasAlphaChannel(), keepsAlpha);
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                const QRgb pixel = saved.pixel(x, y);
                const bool object = IsObject(size_t(y) * kImageWidth + size_t(x));
                if (keepsAlpha) QCOMPARE(qAlpha(pixel), object ? 255 : 0);
                if (!keepsAlpha && !object && DeepInside(x, y, 12)) {
                    // Without alpha, the removed background is saved near white. The lossy JPEG
                    // coding is allowed up to 10 below 255.
                    QVERIFY(qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245);
                }
                if (keepsAlpha && DeepInside(x, y, 12)) {
                    const uint8_t* loaded = Doc().LoadedPixels().data() + 3 * (y * kImageWidth + x);
                    const QRgb expected =
                        object ? qRgb(loaded[2], loaded[1], loaded[0]) : qRgb(255, 255, 255);
                    QVERIFY(std::abs(qRed(pixel) - qRed(expected)) <= 1);
                    QVERIFY(std::abs(qGreen(pixel) - qGreen(expected)) <= 1);
                    QVERIFY(std::abs(qBlue(pixel) - qBlue(expected)) <= 1);
                }
            }
        }
    }

    void failedSaveKeepsTheOldFileAndSaysWhy_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // Only the unknown extension has an exact message; an empty message means only the common
        // prefix is checked.
        QTest::newRow("unknown extension") << "old.xyz"
                                           << "无法保存：不支持的文件类型。";
        QTest::newRow("missing folder") << "missing/picture.png"
                                        << "";
        QTest::newRow("a folder in the way") << "folder.png"
                                             << "";
    }

    void failedSaveKeepsTheOldFileAndSaysWhy() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        OpenAndSelect(discFile);
        Click("BtErase");
        const QString target = dir.filePath(name);
        const QByteArray old("the old file");
        // The three rows set up a directory under the target name, no file at all, or an old file
        // to be kept.
        if (name == "folder.png") {
            QVERIFY(QDir(dir.path()).mkpath(name));
        } else if (!name.startsWith("missing")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        // The directory listing is compared after the save, so no new or leftover entry may
        // appear.
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        QVERIFY(!form->SaveToFile(target));
        QVERIFY(Hint().startsWith(QStringLiteral("无法保存：")));
        if (!message.isEmpty()) QCOMPARE(Hint(), message);
        if (name == "old.xyz") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The old file's contents are unchanged.
            QCOMPARE(file.readAll(), old);
        }
        if (name == "folder.png") QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The shared folder is tidied for the cases that follow.
        if (name == "folder.png") {
            QVERIFY(QDir(dir.path()).rmdir(name));
        } else {
            QFile::remove(target);
        }
    }

    void savingTheCompositeMergesItFirst() {
        OpenAndSelect(discFile);
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        const QString file = dir.filePath(QStringLiteral("composite.png"));
        QVERIFY(form->SaveToFile(file));
        const imaging::ImageModel& model = Second()->Model();
        // Saving the composite merges it first, leaving one layer at the background's size.
        QCOMPARE(model.LayerCount(), 1);
        const imaging::Bitmap& merged = model.CurrentBitmap();
        QCOMPARE(merged.Width(), kBackgroundWidth);
        QCOMPARE(merged.Height(), kBackgroundHeight);
        const QImage saved(file);
        QCOMPARE(saved.size(), QSize(kBackgroundWidth, kBackgroundHeight));
        // The pixels are sampled every 7th row and every 5th column.
        for (int y = 0; y < kBackgroundHeight; y += 7) {
            for (int x = 0; x < kBackgroundWidth; x += 5) {
                const imaging::Rgb pixel = merged.PixelAt(x, y);
                QCOMPARE(saved.pixel(x, y), qRgb(pixel.red, pixel.green, pixel.blue));
            }
        }
        // The second view is merged now: "合并" does nothing more.
        const imaging::Bitmap once = merged;
        Click("Button5");
        QVERIFY(model.CurrentBitmap() == once);
    }

    // The main view writes with the options of the save dialog's advanced button; the composite
    // keeps the writers' defaults whatever they say.
    void eachViewWritesWithItsOwnOptions() {
        OpenAndSelect(discFile);
        Click("BtErase");
        const auto savedBytes = [this](const QString& name) {
            const QString file = dir.filePath(name);
            // An empty result means the save failed.
            if (!form->SaveToFile(file)) return QByteArray();
            QFile saved(file);
            return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
        };
        form->MainViewOutputSettings().jpegQuality = 95;
        const QByteArray fine = savedBytes(QStringLiteral("fine.jpg"));
        form->MainViewOutputSettings().jpegQuality = 5;
        const QByteArray coarse = savedBytes(QStringLiteral("coarse.jpg"));
        QVERIFY(!coarse.isEmpty());
        // Quality 95 must make a file more than twice as large as quality 5.
        QVERIFY(fine.size() > 2 * coarse.size());

        // The settings are reset, and the replace page is cancelled before the background is
        // loaded.
        form->MainViewOutputSettings() = io::OutputSettings{};
        Click("Button4");
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        const QByteArray byDefault = savedBytes(QStringLiteral("composite-default.jpg"));
        form->MainViewOutputSettings().jpegQuality = 5;
        const QByteArray withMainOptions = savedBytes(QStringLiteral("composite-main.jpg"));
        QVERIFY(!byDefault.isEmpty());
        // The composite writes the same bytes whatever the main view's JPEG quality is.
        QCOMPARE(withMainOptions, byDefault);
    }

    void buttonsTakeTheirFilesFromTheDialogs() {
        OpenAndSelect(discFile);
        // The dialog opened by Button1 is answered with the background file.
        AnswerFileDialog([this] { Click("Button1"); }, backgroundFile);
        VerifyObjectLayer();
        // Cancelled, the dialog still costs the object layer; the background stays shown.
        AnswerFileDialog([this] { Click("Button1"); }, QString());
        // After the cancel, only the background layer is left, shown at full size.
        QCOMPARE(Second()->Model().LayerCount(), 1);
        QCOMPARE(Second()->Model().CurrentBitmap().Width(), kBackgroundWidth);
        QCOMPARE(Second()->size(), QSize(634, 521));

        Click("Button4");
        const QString file = dir.filePath(QStringLiteral("chosen.png"));
        QFile::remove(file);
        // A cancelled save dialog writes nothing and leaves the hint unchanged.
        AnswerFileDialog([this] { Click("BtSave"); }, QString());
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(Hint(), kHintDone);
        AnswerFileDialog([this] { Click("BtSave"); }, file);
        // BtSave writes the main view at the opened image's size.
        QCOMPARE(QImage(file).size(), QSize(kImageWidth, kImageHeight));
        QCOMPARE(Hint(), QStringLiteral("已保存到 ") + QDir::toNativeSeparators(file));
    }

    void savingAfterCancelOnTheReplacePageWritesTheMainView() {
        OpenAndSelect(discFile);
        QVERIFY(form->LoadBackgroundFile(backgroundFile));
        Click("Button4");
        const QString file = dir.filePath(QStringLiteral("main.bmp"));
        QVERIFY(form->SaveToFile(file));
        // The main view is written at its own size, and the composite keeps both layers.
        QCOMPARE(QImage(file).size(), QSize(kImageWidth, kImageHeight));
        QCOMPARE(Second()->Model().LayerCount(), 2);
    }
};

// QTEST_MAIN supplies main. The .moc include serves the Q_OBJECT class in this file.
QTEST_MAIN(EffectsTest)
#include "test_effects.moc"
