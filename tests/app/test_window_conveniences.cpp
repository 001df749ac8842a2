// What the window offers beyond its designed controls, driven with Qt Test (offscreen): keyboard
// shortcuts, the brush width, cancelling a stroke, dropped files, the question before an
// unsaved result is lost, and the hint line and zoom label telling the truth.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ImageView.h"
#include "Unit1.h"
#include "window_fixture.h"

using namespace window_fixture;

namespace {

constexpr int kImageWidth = 120;
constexpr int kImageHeight = 90;

// Answers the question about an unsaved result with `button` once it shows (and the file
// dialog that Save opens with `saveAs`); returns whether it was asked.
bool AnswerUnsavedQuestion(const std::function<void()>& action, QMessageBox::StandardButton button,
                           const QString& saveAs = {}) {
    return AnswerModal<QMessageBox>(action, [&](QMessageBox* question) {
        QCOMPARE(question->objectName(), QStringLiteral("UnsavedQuestion"));
        if (!saveAs.isEmpty()) AnswerNextFileDialog(saveAs);
        question->button(button)->click();
    });
}

}  // namespace

class WindowConveniencesTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;
    QString discFile;

    const document::CutoutDocument& Doc() const { return form->Document(); }
    ImageView* View() const { return form->MainView(); }
    QWidget* Viewport() const { return form->MainView()->viewport(); }
    template <typename T>
    T* Control(const char* name) const {
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) qFatal("no control %s", name);
        return control;
    }
    QString Hint() const { return Control<QLabel>("Label5")->text(); }
    QPoint At(int x, int y) const { return ClientOf(View(), x, y); }

    void OpenDisc() {
        QVERIFY(form->OpenImageFile(discFile));
        QVERIFY(form->WaitForEngine());
    }
    // The window made active, as the user's click would (a closed dialog leaves none active
    // here), so that its shortcuts answer.
    void Activate() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(form.get(), Qt::Key(key), modifiers);
    }
    // Fills the background, which leaves a result to save.
    void MakeResult() {
        OpenDisc();
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
        QVERIFY(form->HasUnsavedResult());
    }
    bool Drop(const QString& file, QPoint at) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        return true;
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

    void zoomKeys() {
        OpenDisc();
        form->resize(1600, 1000);
        View()->SetZoom(50);
        Key(Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(View()->Zoom(), 100.0);
        QCOMPARE(Control<QSlider>("TrackBar1")->value(), 100);
        Key(Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(View()->Zoom(), 125.0);
        QCOMPARE(Control<QLabel>("Label1")->text(), QStringLiteral("显示比例 (125%)"));
        Key(Qt::Key_Minus, Qt::ControlModifier);
        Key(Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(View()->Zoom(), 80.0);
        // Within the track bar's range: the largest step stops at 1600 %.
        for (int i = 0; i < 20; ++i)
            Key(Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(View()->Zoom(), 1600.0);
        Key(Qt::Key_0, Qt::ControlModifier);
        // The disc fits at over 1000 %: the track bar takes the fitted zoom, rounded down.
        const int fitted = Control<QSlider>("TrackBar1")->value();
        QVERIFY(fitted > 1000);
        QCOMPARE(View()->Zoom(), double(fitted));
        QCOMPARE(Control<QLabel>("Label1")->text(), QStringLiteral("显示比例 (%1%)").arg(fitted));
        QVERIFY(form->PictureFitted());
    }

    // A fitted picture follows the window's size; once zoomed by hand it keeps its zoom.
    void aFittedPictureRefitsWhenTheWindowIsResized() {
        OpenDisc();
        QVERIFY(form->PictureFitted());
        const double before = View()->Zoom();
        form->resize(1400, 900);
        QTest::qWait(1);
        QVERIFY(form->PictureFitted());
        QVERIFY(View()->Zoom() > before);
        QVERIFY(View()->horizontalScrollBar()->maximum() == 0);
        QVERIFY(View()->verticalScrollBar()->maximum() == 0);
        Key(Qt::Key_1, Qt::ControlModifier);
        QVERIFY(!form->PictureFitted());
        form->resize(1000, 700);
        QTest::qWait(1);
        QCOMPARE(View()->Zoom(), 100.0);
        // Narrower than designed, down to the minimum: the control column stays whole.
        form->resize(TForm1::kMinimumSize);
        QTest::qWait(1);
        for (const QWidget* child :
             form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible() || child == form->SecondView()) continue;
            QVERIFY2(form->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
        QVERIFY(View()->width() >= 390);
    }

    // V and the list step through the looks; each shows the selection on screen (the mask look:
    // white exactly where the selection is); over an effect's result the picture shows as it is.
    void selectionLooksFollowTheKeyAndTheList() {
        OpenDisc();
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        Activate();
        auto* list = Control<QComboBox>("LookChoice");
        QCOMPARE(list->count(), view::kSelectionLookCount);
        QVERIFY(form->SelectionLook() == view::SelectionLook::Outline);
        for (int look = 1; look <= view::kSelectionLookCount; ++look) {
            Key(Qt::Key_V);
            const auto expected = view::SelectionLook(look % view::kSelectionLookCount);
            QVERIFY(form->SelectionLook() == expected);
            QVERIFY(View()->SelectionLook() == expected);
            QCOMPARE(list->currentIndex(), look % view::kSelectionLookCount);
        }
        Key(Qt::Key_V, Qt::ShiftModifier);
        QVERIFY(form->SelectionLook() == view::SelectionLook::Mask);
        // The mask look: white where selected, black elsewhere, but for the marks and their ring.
        const QImage& shown = View()->ShownPicture();
        const std::vector<uint8_t> mask = MaskBytes(View());
        int compared = 0;
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                bool nearMark = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int mx = x + dx, my = y + dy;
                        nearMark = nearMark ||
                                   (mx >= 0 && my >= 0 && mx < kImageWidth && my < kImageHeight &&
                                    Doc().Marks()[size_t(my * kImageWidth + mx)] != 0);
                    }
                if (nearMark) continue;
                const int value = mask[size_t(y * kImageWidth + x)];
                QCOMPARE(shown.pixel(x, y), qRgb(value, value, value));
                ++compared;
            }
        }
        QVERIFY(compared > kImageWidth * kImageHeight / 2);
        // On screen: the middle of the disc white, a corner black.
        const QImage screen = Viewport()->grab().toImage();
        QCOMPARE(screen.pixel(At(60, 30) + QPoint(2, 2)), qRgb(255, 255, 255));
        QCOMPARE(screen.pixel(At(2, 80) + QPoint(2, 2)), qRgb(0, 0, 0));
        // The list picks one too; an effect's result shows as it is.
        list->setCurrentIndex(int(view::SelectionLook::OnBlack));
        emit list->activated(int(view::SelectionLook::OnBlack));
        QVERIFY(View()->SelectionLook() == view::SelectionLook::OnBlack);
        QTest::mouseClick(Control<QPushButton>("Button3"), Qt::LeftButton);
        QVERIFY(View()->SelectionLook() == view::SelectionLook::Outline);
        QVERIFY(!list->isEnabled());
        QTest::mouseClick(Control<QPushButton>("Button6"), Qt::LeftButton);
        QVERIFY(View()->SelectionLook() == view::SelectionLook::OnBlack);
    }

    // After an effect, a new stroke's selection brings the effect's picture along: what shows and
    // what is saved is the effect of the new selection, never the strokes.
    void anEffectFollowsANewStroke() {
        MakeResult();
        const std::vector<uint8_t> before = Doc().Selection();
        Stroke(View(), Qt::RightButton, {{40, 62}, {80, 62}});  // across the disc's lower part
        QVERIFY(form->WaitForEngine());
        QVERIFY(Doc().Selection() != before);
        const document::FillEffect fill{
            uint8_t(Control<QSlider>("TrackBar2")->value()),
            double(Control<QSlider>("TrackBar5")->value()),
            {uint8_t(form->FillColour().red()), uint8_t(form->FillColour().green()),
             uint8_t(form->FillColour().blue())}};
        const imaging::Bitmap expected = Doc().EffectPicture(fill);
        QVERIFY(View()->Model().CurrentBitmap().Bytes() == expected.Bytes());
        const QString file = dir.filePath(QStringLiteral("followed.png"));
        QVERIFY(form->SaveToFile(file));
        io::LoadedImage saved = io::LoadImageFile(file);
        QVERIFY(saved.result.ok);
        saved.bitmap.DropAlphaIfOpaque();
        QVERIFY(saved.bitmap.Bytes() == expected.Bytes());
    }

    // "仅相连部分" keeps only the parts of the selection a foreground mark reaches, at once and
    // for the next selections; off, the engine's selection comes back.
    void foregroundPartsOnlyDropsStrayParts() {
        // Two discs: the marks are on the left one only.
        QImage twoDiscs(kImageWidth * 2, kImageHeight, QImage::Format_RGB32);
        const QImage disc = DiscImage(kImageWidth, kImageHeight);
        for (int y = 0; y < kImageHeight; ++y)
            for (int x = 0; x < 2 * kImageWidth; ++x)
                twoDiscs.setPixel(x, y, disc.pixel(x % kImageWidth, y));
        const QString file = dir.filePath(QStringLiteral("two-discs.png"));
        QVERIFY(twoDiscs.save(file));
        QVERIFY(form->OpenImageFile(file));
        QVERIFY(form->WaitForEngine());
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {110, 6}});
        QVERIFY(form->WaitForEngine());
        const int width = 2 * kImageWidth;
        const auto selectedAt = [&](int x, int y) {
            return Doc().Selection()[size_t(y * width + x)];
        };
        QCOMPARE(int(selectedAt(60, 45)), 1);
        QCOMPARE(int(selectedAt(kImageWidth + 60, 45)), 1);  // the same colours, far away
        auto* box = Control<QCheckBox>("ForegroundPartsOnly");
        QSignalSpy chosen(form.get(), &TForm1::foregroundPartsOnlyChosen);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        QVERIFY(form->ForegroundPartsOnly());
        QCOMPARE(int(selectedAt(60, 45)), 1);
        QCOMPARE(int(selectedAt(kImageWidth + 60, 45)), 0);
        QVERIFY(MaskBytes(View())[size_t(45 * width + kImageWidth + 60)] == 0);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(int(selectedAt(kImageWidth + 60, 45)), 1);
    }

    // Every text the window shows has its English translation, and each translation is done.
    void theTranslationsAreComplete() {
        QFile file(QStringLiteral(QUILLANE_SOURCE_DIR "/app/translations/corvella_en.ts"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString ts = QString::fromUtf8(file.readAll());
        QVERIFY(!ts.contains(QStringLiteral("type=\"unfinished\"")));
        QVERIFY(!ts.contains(QStringLiteral("<translation></translation>")));
        // Every Tr("…") and every hint of the window's own source has a message.
        QStringList missing;
        for (const char* source : {"/app/Unit1.cpp", "/app/Unit1.h", "/app/window_texts.cpp"}) {
            QFile code(QStringLiteral(QUILLANE_SOURCE_DIR) + QLatin1String(source));
            QVERIFY(code.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(code.readAll());
            static const QRegularExpression literal(QStringLiteral(
                "(?:Tr\\(|QStringLiteral\\()\"([^\"]*[\\x{2E80}-\\x{9FFF}][^\"]*)\""));
            for (auto match = literal.globalMatch(text); match.hasNext();) {
                const QString chinese = match.next().captured(1);
                // A language is named in itself.
                if (chinese == QStringLiteral("中文")) continue;
                if (!ts.contains(QStringLiteral("<source>") + chinese.toHtmlEscaped() +
                                 QStringLiteral("</source>")))
                    missing << chinese;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
    }

    // The strokes and the engine's outlines are drawn on the image; with no effect shown, saving
    // writes the cut-out, the picture as opened or the mask, never them.
    void savingWithoutAnEffectWritesNoMarks() {
        OpenDisc();
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        const auto markPixels = [](const QImage& image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    count += qAlpha(pixel) == 255 && (pixel | 0xff000000) == qRgb(255, 0, 0);
                    count += qAlpha(pixel) == 255 && (pixel | 0xff000000) == qRgb(0, 255, 0);
                }
            return count;
        };
        const QImage shown(View()->Picture());
        QVERIFY(markPixels(shown.convertToFormat(QImage::Format_ARGB32)) > 0);
        // The cut-out (the default): the object's own colours, the background transparent.
        const QString cutout = dir.filePath(QStringLiteral("cutout.png"));
        QVERIFY(form->SaveToFile(cutout));
        const QImage saved = QImage(cutout).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(markPixels(saved), 0);
        QCOMPARE(qAlpha(saved.pixel(5, 5)), 0);
        QCOMPARE(saved.pixel(60, 45), QImage(discFile).pixel(60, 45));
        // The picture as opened, and the mask of the selection shown.
        form->SetPlainSaveChoice(editor::PlainSave::Picture);
        const QString picture = dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(form->SaveToFile(picture));
        QCOMPARE(QImage(picture).convertToFormat(QImage::Format_RGB32),
                 QImage(discFile).convertToFormat(QImage::Format_RGB32));
        form->SetPlainSaveChoice(editor::PlainSave::Mask);
        const QString mask = dir.filePath(QStringLiteral("mask.png"));
        QVERIFY(form->SaveToFile(mask));
        const QImage maskImage(mask);
        for (int y = 0; y < kImageHeight; ++y)
            for (int x = 0; x < kImageWidth; ++x)
                QCOMPARE(qGray(maskImage.pixel(x, y)),
                         Doc().Selection()[size_t(y) * kImageWidth + size_t(x)] == 1 ? 255 : 0);
    }

    // Marks count as work: closing or opening another picture asks first, until they are saved.
    void marksAreNotLostUnasked() {
        OpenDisc();
        QCOMPARE(form->windowTitle(), QStringLiteral("disc.png[*] — Quillane"));
        QVERIFY(!form->isWindowModified());
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        QVERIFY(form->WaitForEngine());
        QVERIFY(form->isWindowModified());
        QVERIFY(AnswerUnsavedQuestion([&] { QVERIFY(!form->close()); }, QMessageBox::Cancel));
        QVERIFY(form->isVisible());
        QVERIFY(AnswerUnsavedQuestion([&] { QVERIFY(Drop(discFile, QPoint(200, 200))); },
                                      QMessageBox::Cancel));
        QCOMPARE(CountOf(Doc().Marks(), 1) > 0, true);
        QVERIFY(form->SaveToFile(dir.filePath(QStringLiteral("marks.png"))));
        QVERIFY(!form->isWindowModified());
        QVERIFY(!AnswerUnsavedQuestion([&] { QVERIFY(form->close()); }, QMessageBox::Cancel));
    }

    // The hint line follows a change of language, also when it holds a value or a cause.
    void theHintLineFollowsTheLanguage() {
        OpenDisc();
        const QString file = dir.filePath(QStringLiteral("language.png"));
        QVERIFY(form->SaveToFile(file));
        SetLanguage(QStringLiteral("en"));
        QCOMPARE(Hint(), QStringLiteral("Saved to ") + QDir::toNativeSeparators(file));
        SetLanguage(QStringLiteral("zh"));
        QCOMPARE(Hint(), QStringLiteral("已保存到 ") + QDir::toNativeSeparators(file));
        QVERIFY(!form->OpenImageFile(dir.filePath(QStringLiteral("missing.png"))));
        SetLanguage(QStringLiteral("en"));
        QVERIFY2(!HasChinese(Hint()), qPrintable(Hint()));
        SetLanguage(QStringLiteral("zh"));
        QCOMPARE(Hint(), QStringLiteral("无法打开图像“missing.png”：文件不存在。"));
    }

    // A picture too narrow for edges selects by the marks alone, and says so.
    void aPictureTooNarrowForEdgesSaysSo() {
        QImage narrow(40, 2, QImage::Format_RGB32);
        narrow.fill(qRgb(0, 0, 0));
        for (int y = 0; y < 2; ++y)
            for (int x = 20; x < 40; ++x)
                narrow.setPixel(x, y, qRgb(255, 255, 255));
        const QString file = dir.filePath(QStringLiteral("narrow.png"));
        QVERIFY(narrow.save(file));
        QVERIFY(form->OpenImageFile(file));
        QVERIFY(form->WaitForEngine());
        Stroke(View(), Qt::LeftButton, {{0, 0}, {3, 0}});
        Stroke(View(), Qt::RightButton, {{36, 1}, {39, 1}});
        QVERIFY(form->WaitForEngine());
        QVERIFY2(Hint().startsWith(QStringLiteral("图像的宽或高不到 3 像素")), qPrintable(Hint()));
    }

    // Alt with the left button marks the background, for touchpads.
    void altAndTheLeftButtonMarkTheBackground() {
        OpenDisc();
        Stroke(View(), Qt::LeftButton, {{5, 5}, {115, 6}}, Qt::AltModifier);
        QVERIFY(form->WaitForEngine());
        QVERIFY(CountOf(Doc().Marks(), document::kBackgroundMark) > 100);
        QCOMPARE(CountOf(Doc().Marks(), document::kForegroundMark), 0);
        QVERIFY(Hint().startsWith(QStringLiteral("只有背景标记")));
    }

    void openAndSaveKeysAndNothingToSave() {
        // Before any image: saving says so without a dialog, effects ask for an image.
        Key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(Hint().contains(QStringLiteral("请先打开")));
        for (const char* button : {"Button3", "BtBlur", "BtErase", "Button1"}) {
            Control<QLabel>("Label5")->clear();
            Control<QPushButton>(button)->click();  // some sit on pages not shown
            QCOMPARE(Hint(), kHintOpenFirst);
        }
        Activate();
        AnswerFileDialog([&] { Key(Qt::Key_O, Qt::ControlModifier); }, discFile);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Width(), kImageWidth);
        const QString saved = dir.filePath(QStringLiteral("saved.png"));
        Activate();
        AnswerFileDialog([&] { Key(Qt::Key_S, Qt::ControlModifier); }, saved);
        QVERIFY(QFile::exists(saved));
        QVERIFY(form->HintIsSaved());
        // The next change replaces the news of the save.
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        QVERIFY(!Hint().startsWith(QStringLiteral("已保存到")));
    }

    void brushWidthKeysAndControl() {
        OpenDisc();
        Control<QSlider>("TrackBar1")->setValue(200);
        auto* width = Control<QSpinBox>("BrushWidth");
        QCOMPARE(width->value(), 1);
        const double zoom = View()->Zoom();
        const auto markedRows = [&](int x) {
            int rows = 0;
            for (int y = 0; y < kImageHeight; ++y)
                rows +=
                    Doc().Marks()[size_t(y) * kImageWidth + size_t(x)] == document::kForegroundMark;
            return rows;
        };
        Stroke(View(), Qt::LeftButton, {{20, 45}, {40, 45}}, Qt::ControlModifier);
        // The designed brush: half-width round(100 / zoom), zoom 200 % here.
        QCOMPARE(zoom, 200.0);
        QCOMPARE(markedRows(30), 1);
        Key(Qt::Key_BracketRight);
        Key(Qt::Key_BracketRight);
        Key(Qt::Key_BracketRight);
        QCOMPARE(width->value(), 4);
        Stroke(View(), Qt::LeftButton, {{60, 45}, {80, 45}}, Qt::ControlModifier);
        QCOMPARE(markedRows(70), 2 * 2 + 1);  // half-width round(400 / 200)
        Key(Qt::Key_BracketLeft);
        QCOMPARE(width->value(), 3);
        width->setValue(1);
        Key(Qt::Key_BracketLeft);
        QCOMPARE(width->value(), 1);
    }

    void escapeTakesBackTheStrokeBeingDrawn() {
        OpenDisc();
        const std::vector<uint8_t> pixels = BitmapBytes(View());
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(30, 30));
        QTest::mouseMove(Viewport(), At(60, 50));
        QVERIFY(CountOf(Doc().Marks(), document::kForegroundMark) > 0);
        Key(Qt::Key_Escape);
        QCOMPARE(CountOf(Doc().Marks(), document::kForegroundMark), 0);
        QVERIFY(BitmapBytes(View()) == pixels);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(60, 50));
        QVERIFY(!form->EngineBusy());
        QVERIFY(!View()->Model().HasSelection());
        QVERIFY(!Doc().CanUndo());
    }

    void aStrokeFromTheMarginStartsWhereItEntersThePicture() {
        OpenDisc();
        form->resize(1600, 1000);
        Key(Qt::Key_1, Qt::ControlModifier);  // the picture now leaves a grey margin
        Stroke(View(), Qt::LeftButton, {{100, 80}, {110, 85}}, Qt::ControlModifier);
        // A press in the margin left of the picture, dragged in along row 20.
        const QPoint margin = At(0, 20) - QPoint(40, 0);
        QVERIFY(View()->XScr2Bmp(margin.x()) < 0);
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, margin);
        QTest::mouseMove(Viewport(), At(10, 20));
        QTest::mouseMove(Viewport(), At(30, 20));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(30, 20));
        QVERIFY(form->WaitForEngine());
        // Nothing between the previous stroke's end and the entry point was marked.
        QCOMPARE(Doc().Marks()[size_t(50) * kImageWidth + 60], document::kNoMark);
        QCOMPARE(Doc().Marks()[size_t(20) * kImageWidth + 20], document::kForegroundMark);
    }

    void droppedFilesOpenOrBecomeTheBackground() {
        QVERIFY(Drop(discFile, QPoint(200, 200)));
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Width(), kImageWidth);
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {115, 6}});
        auto* pages = Control<QTabWidget>("PageControl1");
        pages->setCurrentIndex(1);
        const QString wide = dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(DiscImage(300, 100).save(wide));
        QVERIFY(Drop(wide, pages->geometry().center()));
        QCOMPARE(form->SecondView()->Model().LayerCount(), 2);
        QCOMPARE(form->SecondView()->Model().LayerAt(0).bitmap.Width(), 300);
        // The zoom label tells the second view's zoom, the opacity an opaque object.
        const QString zoomLabel = Control<QLabel>("Label1")->text();
        const double shown =
            zoomLabel.section(QLatin1Char('('), 1).section(QLatin1Char('%'), 0, 0).toDouble();
        QVERIFY2(std::abs(shown - form->SecondView()->Zoom()) < 0.05, qPrintable(zoomLabel));
        QCOMPARE(Control<QSlider>("TrackBar4")->value(), 255);
        // Anything but a local file is not taken.
        QMimeData text;
        text.setText(QStringLiteral("not a file"));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void anUnsavedResultIsNotLostUnasked() {
        MakeResult();
        // Cancel keeps the window open and the result.
        QVERIFY(AnswerUnsavedQuestion([&] { QVERIFY(!form->close()); }, QMessageBox::Cancel));
        QVERIFY(form->isVisible());
        QVERIFY(form->HasUnsavedResult());
        // Opening another picture asks too; discarding lets it go on.
        QVERIFY(AnswerUnsavedQuestion([&] { QVERIFY(Drop(discFile, QPoint(200, 200))); },
                                      QMessageBox::Discard));
        QVERIFY(form->WaitForEngine());
        QVERIFY(!form->HasUnsavedResult());
        // Save writes the file, then the window closes.
        MakeResult();
        const QString saved = dir.filePath(QStringLiteral("kept.png"));
        QVERIFY(AnswerUnsavedQuestion([&] { QVERIFY(form->close()); }, QMessageBox::Save, saved));
        QVERIFY(QFile::exists(saved));
        QVERIFY(!form->isVisible());
        // Without a result nothing is asked.
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(!AnswerUnsavedQuestion([&] { QVERIFY(form->close()); }, QMessageBox::Cancel));
    }

    // Every text the form shows, with where it is shown.
    QMap<QString, QString> VisibleTexts() const {
        QMap<QString, QString> texts;
        for (const QWidget* widget : form->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
            if (!widget->toolTip().isEmpty())
                texts[name + QStringLiteral(" tip")] = widget->toolTip();
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                texts[name] = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                texts[name] = button->text();
            else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
                texts[name] = group->title();
        }
        const auto* pages = Control<QTabWidget>("PageControl1");
        for (int i = 0; i < pages->count(); ++i)
            texts[QStringLiteral("page %1").arg(i)] = pages->tabText(i);
        return texts;
    }
    static bool HasChinese(const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF; });
    }

    void theLanguageSwitchesEveryText() {
        OpenDisc();
        Stroke(View(), Qt::LeftButton, {{50, 45}, {70, 46}});
        Stroke(View(), Qt::RightButton, {{5, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        const QMap<QString, QString> chinese = VisibleTexts();
        SetLanguage(QStringLiteral("en"));
        const QMap<QString, QString> english = VisibleTexts();
        for (auto text = english.begin(); text != english.end(); ++text) {
            if (text.key() == QStringLiteral("LanguageChoice")) continue;
            QVERIFY2(!HasChinese(text.value()), qPrintable(text.key() + ": " + text.value()));
            if (HasChinese(chinese.value(text.key())))
                QVERIFY2(text.value() != chinese.value(text.key()), qPrintable(text.key()));
        }
        QCOMPARE(Control<QPushButton>("BtOpen")->text(), QStringLiteral("Open"));
        QCOMPARE(Hint(), QStringLiteral("Done"));
        QCOMPARE(Control<QLabel>("Label1")->text(),
                 QStringLiteral("Zoom (%1%)").arg(int(View()->Zoom())));
        // Messages that come later are in English too, those of the image files included.
        QVERIFY(!form->OpenImageFile(dir.filePath(QStringLiteral("absent.png"))));
        QVERIFY2(!HasChinese(Hint()) && Hint().contains(QStringLiteral("does not exist")),
                 qPrintable(Hint()));
        SetLanguage(QStringLiteral("zh"));
        QCOMPARE(Control<QPushButton>("BtOpen")->text(), QStringLiteral("打开"));
        const QMap<QString, QString> back = VisibleTexts();
        for (auto text = back.begin(); text != back.end(); ++text) {
            if (text.key().startsWith(QStringLiteral("Label5"))) continue;  // a newer message
            if (HasChinese(chinese.value(text.key())))
                QVERIFY2(HasChinese(text.value()), qPrintable(text.key() + ": " + text.value()));
        }
    }

    void errorsStandOut() {
        QVERIFY(!form->OpenImageFile(dir.filePath(QStringLiteral("absent.png"))));
        QVERIFY(form->HintIsError());
        QVERIFY(Control<QLabel>("HintIcon")->isVisible());
        QCOMPARE(Control<QLabel>("Label5")->palette().color(QPalette::WindowText),
                 QColor(190, 0, 0));
        OpenDisc();
        QVERIFY(!form->HintIsError());
        QVERIFY(!Control<QLabel>("HintIcon")->isVisible());
    }
};

QTEST_MAIN(WindowConveniencesTest)
#include "test_window_conveniences.moc"
