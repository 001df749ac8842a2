// The window on an X server (run under xvfb-run) while the engine works on its own thread: undo
// and redo from the keyboard, and a long computation during which the window goes on painting
// and taking strokes, ending on exactly the selection of the final marks.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <random>

#include "ImageView.h"
#include "Unit1.h"
#include "segmentation.h"
#include "window_fixture.h"

using namespace window_fixture;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Random colours: the picture with the most regions, so the selection takes long.
QImage NoiseImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(int(random() & 255), int(random() & 255), int(random() & 255));
    }
    return image;
}

}  // namespace

class EngineThreadTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;

    const document::CutoutDocument& Doc() const { return form->Document(); }
    ImageView* View() const { return form->MainView(); }

    // The selection the engine computes for the window's marks, called directly.
    std::vector<uint8_t> DirectSelection() const {
        std::vector<uint8_t> pixels = Doc().LoadedPixels();
        std::vector<uint8_t> selection(Doc().Marks().size(), 0);
        Lazy(Doc().Marks().data(), pixels.data(), selection.data());
        return selection;
    }

    void Open(const QImage& image, const QString& name) {
        const QString file = dir.filePath(name);
        QVERIFY(image.save(file));
        QVERIFY(form->OpenImageFile(file));
        QVERIFY(form->WaitForEngine());
    }

  private slots:
    void init() {
        QVERIFY(dir.isValid());
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void cleanup() { form.reset(); }

    void undoAndRedoFromTheKeyboardFollowTheMarks() {
        Open(DiscImage(120, 90), QStringLiteral("disc.png"));
        Stroke(View(), Qt::LeftButton, {{50, 45}, {60, 45}, {70, 46}});
        QVERIFY(form->WaitForEngine());
        const std::vector<uint8_t> firstMarks = Doc().Marks();
        const std::vector<uint8_t> firstSelection = Doc().Selection();
        const std::vector<uint8_t> firstMask = MaskBytes(View());
        Stroke(View(), Qt::RightButton, {{5, 5}, {60, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        const std::vector<uint8_t> bothSelection = Doc().Selection();
        const std::vector<uint8_t> bothMask = MaskBytes(View());
        QVERIFY(bothSelection != firstSelection);

        QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Marks(), firstMarks);
        QCOMPARE(Doc().Selection(), firstSelection);
        QCOMPARE(Doc().Selection(), DirectSelection());
        QVERIFY(MaskBytes(View()) == firstMask);

        QTest::keyClick(form.get(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Selection(), bothSelection);
        QVERIFY(MaskBytes(View()) == bothMask);

        // Ctrl+Shift+Z redoes as well, and undoing everything leaves no selection.
        QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(form->WaitForEngine());
        QVERIFY(!View()->Model().HasSelection());
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
        QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Selection(), firstSelection);
    }

    void theWindowAnswersWhileTheEngineWorks() {
        Open(NoiseImage(2400, 1800), QStringLiteral("noise.png"));
        PaintCounter paints;
        View()->viewport()->installEventFilter(&paints);

        // The first strokes start a long computation.
        Stroke(View(), Qt::LeftButton, {{300, 300}, {1200, 400}, {2000, 900}});
        Stroke(View(), Qt::RightButton, {{100, 1600}, {2300, 1700}});
        if (!form->EngineBusy()) QSKIP("the computation ended before the test could act");
        QCOMPARE(View()->ViewCursor(), Qt::WaitCursor);
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("Label5"))->text(), kHintComputing);

        // Meanwhile: more strokes, repaints, and timers measuring how soon events are handled.
        const int paintsBefore = paints.count;
        qint64 slowestAnswerMs = 0;
        int answers = 0;
        for (int i = 0; i < 5 && form->EngineBusy(); ++i) {
            const int y = 500 + 150 * i;
            Stroke(View(), Qt::LeftButton, {{400, y}, {900, y + 40}});
            View()->viewport()->update();
            QElapsedTimer answer;
            answer.start();
            bool answered = false;
            QTimer::singleShot(0, [&] { answered = true; });
            while (!answered)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            slowestAnswerMs = std::max(slowestAnswerMs, answer.elapsed());
            ++answers;
        }
        const bool stillBusy = form->EngineBusy();
        qInfo("slowest answer while the engine worked: %lld ms over %d tries", slowestAnswerMs,
              answers);
        QVERIFY(answers > 0);
        if (stillBusy) {
            // Painting went on during the computation.
            QVERIFY(paints.count > paintsBefore);
        }
        // The strokes made meanwhile are marks, computed once the running job has ended.
        QVERIFY(Doc().Marks()[size_t(500) * 2400 + 400] == document::kForegroundMark);
        QVERIFY(form->WaitForEngine(600000));
        QCOMPARE(Doc().Selection(), DirectSelection());
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Selection()));
        QCOMPARE(View()->ViewCursor(), Qt::CrossCursor);
        View()->viewport()->removeEventFilter(&paints);
    }

    void livePreviewFollowsTheStrokeUntilItsRelease() {
        Open(DiscImage(120, 90), QStringLiteral("disc-live.png"));
        Stroke(View(), Qt::RightButton, {{5, 5}, {60, 5}, {115, 6}});
        QVERIFY(form->WaitForEngine());
        const std::vector<uint8_t> selectionBefore = Doc().Selection();
        const std::vector<uint8_t> maskBefore = MaskBytes(View());
        auto* live = form->findChild<QCheckBox*>(QStringLiteral("LivePreview"));
        QVERIFY(live != nullptr);
        // On by default.
        QVERIFY(live->isChecked());
        // Not hidden by another control: its box and the middle of its caption are itself where
        // the window is clicked.
        for (const int x : {6, live->sizeHint().width() / 2}) {
            const QPoint point = live->mapTo(form.get(), QPoint(x, live->height() / 2));
            QCOMPARE(form->childAt(point), live);
        }
        QWidget* viewport = View()->viewport();

        // Off: nothing is computed before the release.
        live->setChecked(false);
        QTest::mousePress(viewport, Qt::LeftButton, {}, ClientOf(View(), 50, 45));
        QTest::mouseMove(viewport, ClientOf(View(), 60, 45));
        QTest::mouseMove(viewport, ClientOf(View(), 70, 46));
        QVERIFY(!form->EngineBusy());
        QVERIFY(MaskBytes(View()) == maskBefore);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, ClientOf(View(), 70, 46));

        // On: the selection of the marks so far shows while the button is held, without
        // becoming the document's; Esc takes it back with the stroke.
        live->setChecked(true);
        QTest::mousePress(viewport, Qt::LeftButton, {}, ClientOf(View(), 50, 45));
        QTest::mouseMove(viewport, ClientOf(View(), 60, 45));
        QTest::mouseMove(viewport, ClientOf(View(), 70, 46));
        QVERIFY(form->WaitForEngine());
        const std::vector<uint8_t> previewMask = MaskBytes(View());
        QVERIFY(previewMask != maskBefore);
        QCOMPARE(Doc().Selection(), selectionBefore);
        QVERIFY(Doc().MarksChanged());
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(MaskBytes(View()) == maskBefore);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, ClientOf(View(), 70, 46));
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Selection(), selectionBefore);

        // A stroke drawn to its release ends on exactly the selection of the final marks. A wide
        // brush, so that the outlines the engine draws differ from the painted stroke.
        form->findChild<QSpinBox*>(QStringLiteral("BrushWidth"))->setValue(4);
        QTest::mousePress(viewport, Qt::LeftButton, {}, ClientOf(View(), 50, 45));
        QTest::mouseMove(viewport, ClientOf(View(), 60, 45));
        QVERIFY(form->WaitForEngine());
        QVERIFY(MaskBytes(View()) != maskBefore);
        QTest::mouseMove(viewport, ClientOf(View(), 70, 60));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, ClientOf(View(), 70, 60));
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Selection(), DirectSelection());
        QVERIFY(MaskBytes(View()) == MaskOf(Doc().Selection()));
        QVERIFY(!Doc().MarksChanged());

        // What the view recomposed piece by piece is what a full rebuild shows.
        const QImage shown = View()->Picture().copy();
        const auto outline = View()->SelectionOutline();
        View()->Update();
        QCOMPARE(View()->Picture(), shown);
        QVERIFY(View()->SelectionOutline() == outline);
        QVERIFY(!outline.empty());
    }

    void closingDuringAComputationIsSafe() {
        Open(NoiseImage(1600, 1200), QStringLiteral("noise-small.png"));
        Stroke(View(), Qt::LeftButton, {{100, 100}, {1500, 300}});
        Stroke(View(), Qt::RightButton, {{100, 1100}, {1500, 1100}});
        // Opening another image right away: no outcome of the first may show on it.
        Open(DiscImage(120, 90), QStringLiteral("disc2.png"));
        QVERIFY(!View()->Model().HasSelection());
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
        Stroke(View(), Qt::LeftButton, {{100, 100}, {1500, 300}});
        form.reset();
    }
};

QTEST_MAIN(EngineThreadTest)
#include "test_engine_thread.moc"
