// "精修边缘" in the window: off at first; on, the outline shows the refined border, and the
// effects, the composite and the saved files are the very pictures quillane-cut writes with
// --refine for the same marks (Qt Test, offscreen; the built quillane-cut run as a program).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "ImageView.h"
#include "Unit1.h"
#include "io/image_file.h"
#include "window_fixture.h"

using namespace window_fixture;

namespace {

constexpr int kImageWidth = 120;
constexpr int kImageHeight = 90;
constexpr int kBand = 4;

imaging::Bitmap Load(const QString& path) {
    io::LoadedImage loaded = io::LoadImageFile(path);
    if (!loaded.result.ok) qWarning("cannot read %s", qPrintable(path));
    loaded.bitmap.DropAlphaIfOpaque();
    return std::move(loaded.bitmap);
}

// The marks as a grey marks image (1 foreground, 2 background), as quillane-cut reads them.
QImage MarksImage(const std::vector<uint8_t>& marks, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::copy_n(marks.begin() + std::ptrdiff_t(y) * width, width, image.scanLine(y));
    return image;
}

}  // namespace

class RefineEdgeTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;
    QString discFile;

    const document::CutoutDocument& Doc() const { return form->Document(); }
    ImageView* View() const { return form->MainView(); }
    template <typename T>
    T* Control(const char* name) const {
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) qFatal("no control %s", name);
        return control;
    }
    QCheckBox* Refine() const { return Control<QCheckBox>("CheckBoxRefine"); }

    void OpenAndSelect() {
        QVERIFY(form->OpenImageFile(discFile));
        Stroke(View(), Qt::LeftButton, {{50, 45}, {60, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {60, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        const int objectPixels = CountOf(Doc().Selection(), 1);
        QVERIFY(objectPixels > 1000 && objectPixels < kImageWidth * kImageHeight / 2);
    }

    // The picture on screen, as saving writes it.
    imaging::Bitmap Saved(const QString& name) {
        const QString file = dir.filePath(name);
        if (!form->SaveToFile(file)) return {};
        return Load(file);
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        discFile = dir.filePath(QStringLiteral("disc.png"));
        QVERIFY(DiscImage(kImageWidth, kImageHeight).save(discFile));
    }

    void init() {
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void offAtFirstAndNamedInBothLanguages() {
        QVERIFY(!Refine()->isChecked());
        QCOMPARE(Refine()->text(), QStringLiteral("精修边缘"));
        QCOMPARE(Control<QSlider>("RefineBand")->value(), 0);
        auto* radius = Control<QLabel>("RefineBandValue");
        QCOMPARE(radius->text(), QStringLiteral("自动"));
        // Every caption whole inside its control, in both languages; the closed lists show
        // their longest item whole.
        const auto fits = [&] {
            QSlider* band = Control<QSlider>("RefineBand");
            band->setValue(refine::kMaxBandWidth);
            const bool widest = radius->sizeHint().width() <= radius->width();
            band->setValue(0);
            bool listsFit = true;
            for (const char* name : {"LookChoice", "LanguageChoice"}) {
                auto* list = Control<QComboBox>(name);
                listsFit = listsFit && list->sizeHint().width() <= list->width();
            }
            return Refine()->sizeHint().width() <= Refine()->width() && widest &&
                   radius->sizeHint().width() <= radius->width() && listsFit;
        };
        QVERIFY(fits());
        SetLanguage(QStringLiteral("en"));
        QCOMPARE(Refine()->text(), QStringLiteral("Refine edge"));
        QCOMPARE(radius->text(), QStringLiteral("Auto"));
        QVERIFY(fits());
        SetLanguage(QStringLiteral("zh"));
        QCOMPARE(Refine()->text(), QStringLiteral("精修边缘"));
        // Whole inside the window, clear of the cut-out group, of each other and of the lists.
        std::vector<QRect> placed;
        for (const char* name : {"CheckBoxRefine", "RefineBand", "RefineBandValue", "LookChoice",
                                 "LanguageChoice", "LabelLook"}) {
            const QRect box = Control<QWidget>(name)->geometry();
            QVERIFY2(QRect(QPoint(0, 0), TForm1::kDesignedSize).contains(box), name);
            QVERIFY2(!box.intersects(Control<QWidget>("GroupBox1")->geometry()), name);
            for (const QRect& other : placed)
                QVERIFY2(!box.intersects(other), name);
            placed.push_back(box);
        }
    }

    // Dragging the radius shows it at once; the edge is refined again when the slider is let go,
    // not at every step of the drag.
    void radiusSliderRefinesOnRelease() {
        OpenAndSelect();
        Refine()->setChecked(true);
        QVERIFY(form->WaitForEngine());
        auto* band = Control<QSlider>("RefineBand");
        QVERIFY(Doc().EdgeRefinement() == std::optional<int>(0));
        band->setSliderDown(true);
        band->setSliderPosition(kBand + 1);
        band->setSliderPosition(kBand);
        QCOMPARE(Control<QLabel>("RefineBandValue")->text(), QString::number(kBand));
        QVERIFY(Doc().EdgeRefinement() == std::optional<int>(0));
        band->setSliderDown(false);
        QVERIFY(Doc().EdgeRefinement() == std::optional<int>(kBand));
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Refinement()->bandWidth, kBand);
        // Back to the leftmost: the picture's own width, named so.
        band->setValue(0);
        QCOMPARE(Control<QLabel>("RefineBandValue")->text(), QStringLiteral("自动"));
        QVERIFY(Doc().EdgeRefinement() == std::optional<int>(0));
    }

    void outlineFollowsTheRefinedBorderWhileChecked() {
        OpenAndSelect();
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Selection()));
        Control<QSlider>("RefineBand")->setValue(kBand);
        QVERIFY(Doc().Refinement() == nullptr);  // the band width alone changes nothing
        Refine()->setChecked(true);
        // Refined apart, after the selection: the outline shows the selection meanwhile.
        QVERIFY(form->WaitForEngine());
        QVERIFY(Doc().Refinement() != nullptr);
        QCOMPARE(Doc().Refinement()->bandWidth, kBand);
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Refinement()->selection));
        QVERIFY(Doc().Refinement()->selection != Doc().Selection());
        // A new stroke's selection is refined as it arrives.
        Stroke(View(), Qt::RightButton, {{5, 85}, {60, 85}, {115, 84}});
        QVERIFY(form->WaitForEngine());
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Refinement()->selection));
        Refine()->setChecked(false);
        QVERIFY(Doc().Refinement() == nullptr);
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Selection()));
    }

    // The edge brushes work only while refining; a stroke with one paints the edge region, not
    // marks, and the refined edge follows it without a selection being computed.
    void edgeBrushesPaintTheRegion() {
        OpenAndSelect();
        auto* soft = Control<QPushButton>("SoftEdgeBrush");
        QVERIFY(!soft->isEnabled());
        Control<QSlider>("RefineBand")->setValue(kBand);
        Refine()->setChecked(true);
        QVERIFY(form->WaitForEngine());
        QVERIFY(soft->isEnabled());
        const std::vector<uint8_t> marks = Doc().Marks();
        QTest::mouseClick(soft, Qt::LeftButton);
        QVERIFY(form->Editor().CurrentEdgeBrush() == editor::EdgeBrush::Soft);
        auto* hard = Control<QPushButton>("HardEdgeBrush");
        QTest::mouseClick(hard, Qt::LeftButton);  // one brush at a time
        QVERIFY(!soft->isChecked());
        QVERIFY(form->Editor().CurrentEdgeBrush() == editor::EdgeBrush::Hard);
        // Across the disc's left border: the refined edge is the one made with the region.
        Stroke(View(), Qt::LeftButton, {{26, 44}, {42, 44}});
        QVERIFY(Doc().Marks() == marks);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().EdgeRegion()[size_t(44 * kImageWidth + 34)], refine::kEdgeHard);
        QCOMPARE(Doc().EdgeRegion()[size_t(10 * kImageWidth + 34)], refine::kEdgeDefault);
        QVERIFY(Doc().Refinement() != nullptr);
        const refine::RefinedEdge expected =
            refine::RefineEdge({Doc().LoadedPixels(), kImageWidth, kImageHeight}, marks,
                               Doc().Selection(), kBand, Doc().EdgeRegion());
        QVERIFY(Doc().Refinement()->alpha == expected.alpha);
        QVERIFY(MaskBytes(View()) == MaskOf(expected.selection));
        // While a brush is chosen, what the brushes painted shows tinted over the picture, on
        // screen only; with no brush chosen the picture shows as before.
        const QImage tinted = View()->viewport()->grab().toImage();
        QTest::mouseClick(hard, Qt::LeftButton);
        QVERIFY(form->Editor().CurrentEdgeBrush() == editor::EdgeBrush::Off);
        const QImage plain = View()->viewport()->grab().toImage();
        const QRgb tint = TForm1::kHardEdgeTint;
        const auto blend = [&](int over, int under) {
            return (over * qAlpha(tint) + under * (255 - qAlpha(tint)) + 127) / 255;
        };
        for (const int x : {28, 40}) {  // on the stroke, clear of the outline
            const QPoint at = ClientOf(View(), x, 44);
            const QColor under = plain.pixelColor(at), over = tinted.pixelColor(at);
            QVERIFY2(
                std::abs(over.red() - blend(qRed(tint), under.red())) <= 2 &&
                    std::abs(over.green() - blend(qGreen(tint), under.green())) <= 2 &&
                    std::abs(over.blue() - blend(qBlue(tint), under.blue())) <= 2,
                qPrintable(QStringLiteral("%1: %2 over %3").arg(x).arg(over.name(), under.name())));
        }
        const QPoint away = ClientOf(View(), 100, 70);
        QCOMPARE(tinted.pixel(away), plain.pixel(away));
        QVERIFY(Doc().EdgeRegion()[size_t(44 * kImageWidth + 34)] == refine::kEdgeHard);
        QTest::mouseClick(hard, Qt::LeftButton);
        // Off with refining: the brushes too, and strokes mark again.
        Refine()->setChecked(false);
        QVERIFY(!soft->isEnabled() && !hard->isEnabled() && !hard->isChecked());
        QVERIFY(form->Editor().CurrentEdgeBrush() == editor::EdgeBrush::Off);
    }

    void effectsCompositeAndSavingAreTheToolsRefinedPictures() {
        OpenAndSelect();
        Control<QSlider>("RefineBand")->setValue(kBand);
        Refine()->setChecked(true);
        QVERIFY(form->WaitForEngine());
        const QString ground = dir.filePath(QStringLiteral("ground.png"));
        QVERIFY(DiscImage(100, 80).mirrored(true, false).save(ground));
        const QString marks = dir.filePath(QStringLiteral("marks.png"));
        QVERIFY(MarksImage(Doc().Marks(), kImageWidth, kImageHeight).save(marks));
        const QColor fill = form->FillColour();
        const int opacity = Control<QSlider>("TrackBar2")->value();
        Control<QSlider>("TrackBar3")->setValue(4);

        QProcess tool;
        tool.setWorkingDirectory(dir.path());
        tool.start(QStringLiteral(QUILLANE_CUT_PROGRAM),
                   {discFile, marks, QStringLiteral("--refine-band=%1").arg(kBand),
                    QStringLiteral("--fill"),
                    QStringLiteral("%1,%2,%3").arg(fill.red()).arg(fill.green()).arg(fill.blue()),
                    QStringLiteral("tool-fill.png"), QStringLiteral("--opacity=%1").arg(opacity),
                    QStringLiteral("--blur"), QStringLiteral("4"), QStringLiteral("tool-blur.png"),
                    QStringLiteral("--cutout"), QStringLiteral("tool-cut.png"),
                    QStringLiteral("--matte"), QStringLiteral("tool-matte.png")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);

        const imaging::Bitmap toolMatte = Load(dir.filePath(QStringLiteral("tool-matte.png")));
        QCOMPARE(toolMatte.PixelCount(), Doc().Refinement()->alpha.size());
        for (size_t i = 0; i < Doc().Refinement()->alpha.size(); ++i)
            QCOMPARE(toolMatte.Data()[3 * i], Doc().Refinement()->alpha[i]);

        const struct {
            const char* button;
            const char* toolFile;
        } effects[] = {
            {"Button3", "tool-fill.png"}, {"BtBlur", "tool-blur.png"}, {"BtErase", "tool-cut.png"}};
        for (const auto& effect : effects) {
            QTest::mouseClick(Control<QPushButton>(effect.button), Qt::LeftButton);
            const imaging::Bitmap shown = View()->Model().CurrentBitmap();
            const imaging::Bitmap toolPicture = Load(dir.filePath(QLatin1String(effect.toolFile)));
            QVERIFY2(Saved(QStringLiteral("window-%1.png").arg(effect.button)) == toolPicture,
                     effect.button);
            imaging::Bitmap shownOpaqueDropped = shown;
            shownOpaqueDropped.DropAlphaIfOpaque();
            QVERIFY2(shownOpaqueDropped == toolPicture, effect.button);
        }
        const imaging::Bitmap cut = Load(dir.filePath(QStringLiteral("tool-cut.png")));
        QVERIFY(cut.HasAlpha());
        QVERIFY(cut.AlphaChannel() == Doc().Refinement()->alpha);

        QVERIFY(form->LoadBackgroundFile(ground));
        // The window places the object in the middle of the background; the tool where told.
        const imaging::Layer& object = form->SecondView()->Model().LayerAt(1);
        QCOMPARE(object.displayWidth, object.bitmap.Width());
        QProcess composite;
        composite.setWorkingDirectory(dir.path());
        composite.start(
            QStringLiteral(QUILLANE_CUT_PROGRAM),
            {discFile, marks, QStringLiteral("--refine-band=%1").arg(kBand),
             QStringLiteral("--background"), ground, QStringLiteral("tool-comp.png"),
             QStringLiteral("--at"), QStringLiteral("%1,%2").arg(object.x).arg(object.y)});
        QVERIFY(composite.waitForFinished(60000));
        QCOMPARE(composite.exitCode(), 0);
        QVERIFY(Saved(QStringLiteral("window-comp.png")) ==
                Load(dir.filePath(QStringLiteral("tool-comp.png"))));
    }
};

QTEST_MAIN(RefineEdgeTest)
#include "test_refine_edge.moc"
