// The window Corvella driven with real mouse, key and wheel events (Qt Test, offscreen).
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <memory>
#include <vector>

#include "ImageView.h"
#include "Unit1.h"
#include "io/image_dialogs.h"
#include "segmentation.h"
#include "window_fixture.h"

using namespace window_fixture;

namespace {

// Size of the generated disc image used by most tests; marks, selection and alpha buffers are
// checked against kImageWidth * kImageHeight entries, one per pixel.
constexpr int kImageWidth = 120;
constexpr int kImageHeight = 90;

// What the engine answers for the window's current marks and loaded pixels.
struct EngineAnswer {
    // The loaded pixels as the engine leaves them after drawing into its own copy of them.
    std::vector<uint8_t> pixels;
    // One byte per mark, zero-filled before the engine runs; only the full computation writes into
    // it.
    std::vector<uint8_t> selection;
};

// Runs the engine on copies of the window's marks and pixels, so a test can compare what the
// window shows with an answer computed independently. With outlinesOnly only the pixels are
// written and the selection stays all zero; otherwise both buffers are filled.
EngineAnswer AskEngine(const document::CutoutDocument& cutout, bool outlinesOnly) {
    // The selection is sized from the marks, not from the pixels, because it holds one byte per
    // image pixel while the pixel buffer holds three.
    EngineAnswer answer{cutout.LoadedPixels(), std::vector<uint8_t>(cutout.Marks().size(), 0)};
    if (outlinesOnly) {
        ShowLines(cutout.Marks().data(), answer.pixels.data());
    } else {
        Lazy(cutout.Marks().data(), answer.pixels.data(), answer.selection.data());
    }
    return answer;
}

}  // namespace

// Drives a real window through Qt Test events and checks its widgets, its document and its engine
// results after each gesture. A fresh window is built before every test and destroyed after it.
class WindowTest : public QObject {
    Q_OBJECT

  private:
    // Recreated in init() and released in cleanup(), so no marks, zoom or hint carry over from one
    // test to the next.
    std::unique_ptr<TForm1> form;
    // The window's cut-out: its opened image, marks and selection.
    const document::CutoutDocument& Doc() const { return form->Document(); }
    // Holds the generated disc file for the whole run; it is created once in initTestCase() and
    // removed with the directory.
    QTemporaryDir dir;
    QString discFile;

    // The view is where mouse events land and where the shown bitmap and mask are read back.
    ImageView* View() const { return form->MainView(); }
    // Mouse and wheel events go to the viewport, not the view itself, because the scroll area
    // delivers its input there.
    QWidget* Viewport() const { return form->MainView()->viewport(); }
    template <typename T>
    T* Control(const char* name) const {
        // Looks the control up by object name, so the tests depend on those names rather than on
        // widget order.
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        // qFatal stops the whole run rather than one test, since every later check on that control
        // would be meaningless.
        if (control == nullptr) qFatal("no control %s", name);
        return control;
    }
    // The hint line is Label5; tests compare its text with the fixture's hint constants.
    QString Hint() const { return Control<QLabel>("Label5")->text(); }

    // The client point at the centre of image pixel (x, y).
    QPoint ClientOf(int x, int y) const {
        // Adding 0.5 aims at the middle of the pixel, so rounding the client point cannot slip
        // into a neighbour at any zoom, including zooms below 100 %.
        return View()->BmpToScr(QPointF(x + 0.5, y + 0.5)).toPoint();
    }

    // Presses at the first image point, moves through the others, releases at the last, and
    // lets the engine work the release started finish.
    void Stroke(Qt::MouseButton button, const std::vector<QPoint>& imagePoints,
                Qt::KeyboardModifiers modifiers = {}) {
        // The press goes to the first point, and the loop then moves through every point, the
        // first one included, so a one-point stroke still gets a move before its release.
        QTest::mousePress(Viewport(), button, modifiers,
                          ClientOf(imagePoints[0].x(), imagePoints[0].y()));
        for (const QPoint& point : imagePoints) {
            QTest::mouseMove(Viewport(), ClientOf(point.x(), point.y()));
        }
        const QPoint last = imagePoints.back();
        // The release carries the same modifiers as the press; with Ctrl held, the window defers
        // the computation instead of starting it.
        QTest::mouseRelease(Viewport(), button, modifiers, ClientOf(last.x(), last.y()));
        // Fails the calling test if the engine does not finish, so the checks after a stroke
        // always see a finished result.
        QVERIFY(form->WaitForEngine());
    }

    // Opens the generated disc and waits for the engine, then checks the width to be sure the
    // disc, not an earlier image, is the document.
    void OpenDisc() {
        QVERIFY(form->OpenImageFile(discFile));
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Width(), kImageWidth);
    }

    void Wheel(int notches) {
        // The wheel is turned over the middle of the viewport, so zooming is anchored at a point
        // that is always inside it.
        const QPoint centre = Viewport()->rect().center();
        // 120 units of angle delta make one wheel notch; positive notches turn the wheel away from
        // the user, which the zoom rows below treat as zooming in.
        QWheelEvent event(centre, Viewport()->mapToGlobal(centre), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        // sendEvent delivers the event synchronously, so the zoom has changed when Wheel()
        // returns.
        QApplication::sendEvent(Viewport(), &event);
    }

    // The view shows what the engine computes from the window's marks (which select something
    // unless they are all background marks).
    void VerifyShowsEngineSelection(bool selectsSomething = true) {
        // Waits first, so the comparisons are made against a finished computation and not one
        // still running.
        QVERIFY(form->WaitForEngine());
        const EngineAnswer answer = AskEngine(Doc(), false);
        // A selection is expected exactly when selectsSomething is true; a background-only
        // rectangle, for example, must select nothing.
        QCOMPARE(CountOf(answer.selection, 1) > 0, selectsSomething);
        // The document must hold exactly the engine's answer, byte for byte.
        QCOMPARE(Doc().Selection(), answer.selection);
        // The view's mask is compared through the fixture's MaskOf conversion, not with the raw
        // selection bytes.
        QVERIFY(MaskBytes(View()) == MaskOf(answer.selection));
        QVERIFY(BitmapBytes(View()) == answer.pixels);
        // The model's selection flag must agree with whether the engine selected anything.
        QCOMPARE(View()->Model().HasSelection(), selectsSomething);
        // A finished computation clears the changed flag, which is what makes a later click
        // without new marks compute nothing.
        QCOMPARE(int(Doc().MarksChanged()), 0);
        // Marks of one kind only are told what is missing.
        const document::MarkCounts counts = document::CountMarks(Doc().Marks());
        // Hint text depends on which kinds of marks exist: with both kinds the done hint shows;
        // with only one kind, or none, the hint starts with the prefix checked below.
        if (counts.foreground > 0 && counts.background > 0)
            QCOMPARE(Hint(), kHintDone);
        else
            QVERIFY2(Hint().startsWith(QStringLiteral("只有")), qPrintable(Hint()));
    }

    // A foreground stroke inside the disc and a background stroke above it.
    void MarkDiscAndGround() {
        // Foreground stroke across the disc's middle, left button, marking value 1.
        Stroke(Qt::LeftButton, {{50, 45}, {60, 45}, {70, 46}});
        // Background stroke near the top edge, right button, marking value 2; both strokes are
        // computed on their releases.
        Stroke(Qt::RightButton, {{5, 5}, {60, 5}, {115, 6}});
    }

  private slots:
    // Runs once before all tests: the disc file is saved here and then reopened by every test that
    // needs an image.
    void initTestCase() {
        QVERIFY(dir.isValid());
        discFile = dir.filePath(QStringLiteral("disc.png"));
        // The disc is drawn by the fixture at the test image size and saved as PNG in the
        // temporary directory.
        QVERIFY(DiscImage(kImageWidth, kImageHeight).save(discFile));
    }

    // Each test starts from a newly built window.
    void init() {
        form = std::make_unique<TForm1>();
        form->show();
        // Waiting for the window to be exposed makes the geometry final and lets mouse events
        // reach the viewport.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Destroying the window after each test also drops the document it holds.
    void cleanup() { form.reset(); }

    // Checks the window as it opens with no image: its title, designed size, layout, zero zoom,
    // start hint, default mode and the four page tabs.
    void startsWithTheDesignedWindow() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quillane"));
        QCOMPARE(form->size(), QSize(939, 570));
        // Narrower than designed is allowed, down to a picture beside the whole control column.
        QCOMPARE(form->minimumSize(), QSize(700, 570));
        QCOMPARE(View()->geometry(), QRect(15, 16, 634, 521));
        // The second view exists but is kept at zero size.
        QCOMPARE(form->SecondView()->size(), QSize(0, 0));
        QCOMPARE(form->ViewSize().width(), 634);
        QCOMPARE(form->ViewSize().height(), 521);
        QCOMPARE(Doc().Width(), 0);
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::None);
        QCOMPARE(int(Doc().MarksChanged()), 0);
        // Before an image is opened, the zoom holds a tiny positive value rather than zero.
        QCOMPARE(View()->Zoom(), 1e-12);
        QCOMPARE(Hint(), kHintStart);
        QCOMPARE(Control<QLabel>("Label1")->text(), QStringLiteral("显示比例："));
        QCOMPARE(View()->ViewCursor(), Qt::CrossCursor);
        QVERIFY(Control<QRadioButton>("RadioSegment")->isChecked());
        QVERIFY(!Control<QRadioButton>("RadioRect")->isChecked());
        QVERIFY(Control<QCheckBox>("CheckBox1")->isChecked());
        auto* pages = Control<QTabWidget>("PageControl1");
        QCOMPARE(pages->currentIndex(), 0);
        // Expected captions of the four pages, in tab order.
        const QStringList titles{"填充背景", "替换背景", "模糊背景", "去背景"};
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(pages->tabText(i), titles[i]);
    }

    // Checks that growing the window gives the extra room to the picture and the hint line, while
    // the controls move with the right edge and the bottom row with the bottom edge.
    void resizingGivesTheRoomToThePictureAndTheHintLine() {
        OpenDisc();
        form->resize(1400, 900);
        // One event cycle lets the window lay out its children for the new size.
        QTest::qWait(1);
        // With 1400 x 900, dx is 461 and dy is 330; the view grows by both, for a geometry of 15,
        // 16, 1095, 851.
        const int dx = 1400 - 939, dy = 900 - 570;
        QCOMPARE(View()->geometry(), QRect(15, 16, 634 + dx, 521 + dy));
        QCOMPARE(form->ViewSize().width(), 634 + dx);
        QCOMPARE(Control<QPushButton>("BtOpen")->geometry(), QRect(694 + dx, 16, 75, 25));
        QCOMPARE(Control<QTabWidget>("PageControl1")->geometry(), QRect(672 + dx, 256, 257, 209));
        QCOMPARE(Control<QSlider>("TrackBar1")->geometry(), QRect(760 + dx, 496 + dy, 161, 33));
        QCOMPARE(Control<QLabel>("Label7")->geometry(), QRect(792 + dx, 536 + dy, 140, 16));
        // The hint line keeps its left edge but grows by dx in width and moves down by dy.
        QCOMPARE(Control<QLabel>("Label5")->geometry(), QRect(16, 544 + dy, 770 + dx, 16));
        // No control is cut by the window's edge.
        for (const QWidget* child :
             form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // A zero-width child is skipped because an empty rectangle never counts as contained.
            if (child->width() == 0) continue;  // the hidden second view
            QVERIFY2(form->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
        // Marking still lands where the mouse is.
        Stroke(Qt::LeftButton, {{50, 45}, {60, 45}});
        // Index 45 * 120 + 55 = 5455 is pixel (55, 45), between the two stroke points, so the
        // resized view still maps the mouse to the right pixels.
        QCOMPARE(Doc().Marks()[size_t(45 * kImageWidth + 55)], uint8_t(1));
        // Narrower than designed down to the minimum: the picture gives up the width, the
        // controls keep to the right edge.
        form->resize(600, 400);
        // The size is clamped to the minimum of 700 x 570.
        QCOMPARE(form->size(), QSize(700, 570));
        // The view gives up the whole 939 - 700 = 239 pixels of width, leaving 395, and keeps its
        // height.
        QCOMPARE(View()->geometry(), QRect(15, 16, 634 - 239, 521));
        QCOMPARE(Control<QPushButton>("BtOpen")->geometry(), QRect(694 - 239, 16, 75, 25));
        for (const QWidget* child :
             form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden children and the zero-size second view are skipped; every other child must
            // lie inside the window.
            if (child->isVisible() && child != form->SecondView())
                QVERIFY2(form->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
        // Back to the designed size, the designed layout.
        form->resize(TForm1::kDesignedSize);
        QCOMPARE(form->size(), QSize(939, 570));
        QCOMPARE(View()->geometry(), QRect(15, 16, 634, 521));
        QCOMPARE(Control<QPushButton>("BtOpen")->geometry(), QRect(694, 16, 75, 25));
    }

    // One row per named control with its designed geometry and caption; a zero width marks a
    // label, whose size is left to the label itself.
    void controlsHaveTheirPlacesAndCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        // newRow keeps the name pointer, so every name given here is a string literal that
        // outlives the table.
        const auto row = [](const char* name, QRect geometry, const char* caption) {
            QTest::newRow(name) << QString::fromLatin1(name) << geometry
                                << QString::fromUtf8(caption);
        };
        row("BtOpen", {694, 16, 75, 25}, "打开");
        row("BtSave", {816, 16, 75, 25}, "保存");
        row("GroupBox1", {664, 64, 241, 169}, "抠图");
        row("RadioGroup1", {16, 32, 209, 65}, "选择模式");
        row("RadioSegment", {48, 56, 65, 17}, "线段");
        row("RadioRect", {136, 56, 57, 17}, "矩形");
        row("CheckBox1", {24, 144, 113, 17}, "显示选区");
        row("BtReset", {688, 176, 75, 25}, "重置");
        row("BtReverse", {800, 176, 75, 25}, "反选");
        // Controls without a caption have an empty string, and only buttons, labels and group
        // boxes compare it.
        row("PageControl1", {672, 256, 257, 209}, "");
        row("Button2", {104, 16, 33, 25}, "...");
        row("Panel2", {145, 24, 65, 17}, "");
        row("TrackBar2", {80, 52, 145, 33}, "");
        row("TrackBar5", {80, 88, 150, 45}, "");
        row("Button3", {32, 136, 75, 25}, "确定");
        row("Button6", {136, 136, 75, 25}, "取消");
        row("TrackBar4", {96, 48, 150, 45}, "");
        row("Button1", {16, 144, 75, 25}, "加载背景");
        row("Button5", {104, 144, 57, 25}, "合并");
        row("Button4", {184, 144, 59, 25}, "取消");
        row("TrackBar3", {88, 48, 150, 45}, "");
        row("BtBlur", {30, 132, 75, 25}, "确定");
        row("Button8", {136, 128, 75, 25}, "取消");
        row("TrackBar6", {80, 56, 150, 45}, "");
        row("BtErase", {30, 140, 75, 25}, "确定");
        row("Button7", {136, 136, 75, 25}, "取消");
        row("TrackBar1", {760, 496, 161, 33}, "");
        // Labels have only their top-left corner fixed, so their width and height are given as
        // zero.
        row("Label2", {0, 24, 0, 0}, "选择颜色:");
        row("Label3", {0, 56, 0, 0}, "透明度:255");
        row("Label4", {16, 96, 0, 0}, "羽化:2");
        row("Label9", {8, 56, 0, 0}, "透明度:255");
        row("Label8", {8, 56, 0, 0}, "强度:1");
        row("Label6", {8, 64, 0, 0}, "羽化:2");
        row("Label1", {656, 504, 0, 0}, "显示比例：");
        row("Label5", {16, 544, 0, 0}, "提示：");
        row("Label7", {792, 536, 0, 0}, "Power by Orravine");
    }

    // Labels size themselves, so only their place is fixed; every caption fits its control.
    void controlsHaveTheirPlacesAndCaptions() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QWidget* control = form->findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        // A zero-width row compares only the position, because a label sizes itself to its text.
        if (geometry.width() == 0) {
            QCOMPARE(control->pos(), geometry.topLeft());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(button->text(), caption);
            // Push buttons may report a size hint wider than the button, since the style pads it;
            // every other button must fit its hint.
            QVERIFY2(button->sizeHint().width() <= button->width() ||
                         qobject_cast<QPushButton*>(control) != nullptr,
                     qPrintable(name));
            // Every button, push buttons included, must hold its caption's text width plus 8
            // pixels.
            QVERIFY2(button->fontMetrics().horizontalAdvance(caption) + 8 <= button->width(),
                     qPrintable(name));
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), caption);
            // A label's own size hint must not exceed the width it was given.
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(name));
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            QCOMPARE(group->title(), caption);
        }
    }

    // The longest texts the handlers put into the labels still fit, and all four pages' tabs are
    // visible at once.
    void longestCaptionsFitAndAllTabsShow() {
        const auto fits = [](QLabel* label, const QString& text) {
            return label->fontMetrics().horizontalAdvance(text) <= label->width();
        };
        // Four digits and a percent, the largest value the zoom slider allows.
        QVERIFY(fits(Control<QLabel>("Label1"), QStringLiteral("显示比例 (1600%)")));
        // A fractional zoom, as the wheel can produce, with one decimal.
        QVERIFY(fits(Control<QLabel>("Label1"), QStringLiteral("显示比例 (101.8%)")));
        QVERIFY(fits(Control<QLabel>("Label3"), QStringLiteral("透明度：255")));
        QVERIFY(fits(Control<QLabel>("Label9"), QStringLiteral("透明度：255")));
        QVERIFY(fits(Control<QLabel>("Label4"), QStringLiteral("羽化：10")));
        QVERIFY(fits(Control<QLabel>("Label6"), QStringLiteral("羽化：10")));
        QVERIFY(fits(Control<QLabel>("Label8"), QStringLiteral("强度:10")));
        // The marking hint is the longest hint text measured here for the hint line.
        QVERIFY(fits(Control<QLabel>("Label5"), kHintMarking));
        auto* pages = Control<QTabWidget>("PageControl1");
        QTabBar* tabs = pages->tabBar();
        // The fourth tab's right edge inside the page control means all four tabs show without
        // scroll buttons.
        QVERIFY(tabs->tabRect(3).right() < pages->width());
        // The style draws a tab's caption inside the tab less its horizontal space.
        const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) <=
                    tabs->tabRect(i).width() - space);
        }
    }

    // Minimum, maximum, starting value and tick interval of each slider; TrackBar1 is the zoom
    // slider, from 10 to 1600.
    void slidersHaveTheirRanges_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("tick");
        QTest::newRow("TrackBar1") << "TrackBar1" << 10 << 1600 << 10 << 100;
        QTest::newRow("TrackBar2") << "TrackBar2" << 0 << 255 << 255 << 30;
        QTest::newRow("TrackBar5") << "TrackBar5" << 0 << 10 << 2 << 1;
        QTest::newRow("TrackBar4") << "TrackBar4" << 0 << 255 << 255 << 25;
        QTest::newRow("TrackBar3") << "TrackBar3" << 1 << 10 << 1 << 1;
        QTest::newRow("TrackBar6") << "TrackBar6" << 1 << 10 << 2 << 1;
    }

    // Every slider also steps by 1 for arrow keys and by 2 for page steps, and draws ticks.
    void slidersHaveTheirRanges() {
        QFETCH(QString, name);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(int, tick);
        auto* slider = form->findChild<QSlider*>(name);
        QVERIFY(slider != nullptr);
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), position);
        QCOMPARE(slider->tickInterval(), tick);
        QCOMPARE(slider->singleStep(), 1);
        QCOMPARE(slider->pageStep(), 2);
        QVERIFY(slider->tickPosition() != QSlider::NoTicks);
    }

    // Moving each effect slider rewrites its label with the new value.
    void effectSlidersUpdateTheirLabels() {
        Control<QSlider>("TrackBar2")->setValue(128);
        QCOMPARE(Control<QLabel>("Label3")->text(), QStringLiteral("透明度：128"));
        Control<QSlider>("TrackBar5")->setValue(7);
        QCOMPARE(Control<QLabel>("Label4")->text(), QStringLiteral("羽化：7"));
        Control<QSlider>("TrackBar3")->setValue(4);
        QCOMPARE(Control<QLabel>("Label8")->text(), QStringLiteral("强度:4"));
        Control<QSlider>("TrackBar6")->setValue(9);
        QCOMPARE(Control<QLabel>("Label6")->text(), QStringLiteral("羽化：9"));
    }

    // The zoom slider works before any image is opened, and a drag over the empty view marks
    // nothing.
    void trackBarZoomsBeforeAnyImage() {
        Control<QSlider>("TrackBar1")->setValue(75);
        // The slider value is the zoom in percent.
        QCOMPARE(View()->Zoom(), 75.0);
        QCOMPARE(Control<QLabel>("Label1")->text(), QStringLiteral("显示比例 (75%)"));
        // Press, move and release over the middle of an empty viewport, with no image opened.
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, Viewport()->rect().center());
        QTest::mouseMove(Viewport(), Viewport()->rect().center() + QPoint(20, 5));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Viewport()->rect().center());
        // Nothing is computed, so the wait text does not stay.
        QCOMPARE(Hint(), kHintMarking);
        // Nothing was marked, so the changed flag stays clear.
        QCOMPARE(int(Doc().MarksChanged()), 0);
    }

    // Each row starts at a zoom, turns the wheel, and gives the slider value and zoom label
    // expected afterwards.
    void wheelZoomReportsToTheTrackBar_data() {
        QTest::addColumn<double>("startZoom");
        QTest::addColumn<int>("notches");
        QTest::addColumn<int>("trackBar");
        QTest::addColumn<double>("endZoom");
        QTest::addColumn<QString>("label");
        // The track bar rounds; the label shows the zoom as it is.
        QTest::newRow("12.5 rounds down to even") << 10.0 << 1 << 12 << 12.5 << "12.5";
        // 16.875 / 1.25 = 13.5, which rounds to the even 14.
        QTest::newRow("13.5 rounds up to even") << 16.875 << -1 << 14 << 13.5 << "13.5";
        // 1500 x 1.25 = 1875 is clamped to the 1600 maximum.
        QTest::newRow("the range ends at 1600") << 1500.0 << 1 << 1600 << 1600.0 << "1600";
    }

    void wheelZoomReportsToTheTrackBar() {
        QFETCH(double, startZoom);
        QFETCH(int, notches);
        QFETCH(int, trackBar);
        QFETCH(double, endZoom);
        QFETCH(QString, label);
        OpenDisc();
        // The slider is first set to 50, which no row expects, so a passing row shows the wheel
        // updated it.
        Control<QSlider>("TrackBar1")->setValue(50);
        // Sets the view's starting zoom directly, the value the wheel multiplies.
        View()->SetZoom(startZoom);
        Wheel(notches);
        QCOMPARE(Control<QSlider>("TrackBar1")->value(), trackBar);
        QCOMPARE(Control<QLabel>("Label1")->text(), QStringLiteral("显示比例 (%1%)").arg(label));
        // The zoom itself keeps the unrounded value; only the slider rounds.
        QCOMPARE(View()->Zoom(), endZoom);
    }

    // Opening an image must reset the marks, selection, gesture and zoom, and load the pixels into
    // the engine, whatever came before.
    void openingPreparesEverything() {
        // Marks of an earlier image must not survive the opening.
        const QString wide = dir.filePath(QStringLiteral("wide.png"));
        // A wide image, 1600 x 400, is opened first and marked, so the disc's opening must replace
        // both.
        QVERIFY(DiscImage(1600, 400).save(wide));
        QVERIFY(form->OpenImageFile(wide));
        // The stroke runs out to x = 600, which exists only in the wide image.
        Stroke(Qt::LeftButton, {{50, 45}, {600, 45}});
        QVERIFY(CountOf(Doc().Marks(), 1) > 0);
        OpenDisc();
        QCOMPARE(Doc().Height(), kImageHeight);
        QVERIFY(document::EngineHoldsImage(Doc().Id()));
        QCOMPARE(form->ImageFileName(), discFile);
        // All marks are zero after opening, one per disc pixel.
        QCOMPARE(Doc().Marks(), std::vector<uint8_t>(size_t(kImageWidth * kImageHeight), 0));
        QCOMPARE(Doc().Selection().size(), size_t(kImageWidth * kImageHeight));
        // The view shows the loaded pixels unchanged.
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
        const QImage disc = DiscImage(kImageWidth, kImageHeight);
        // Pixel (7, 3) is used to check the channel order of the loaded buffer.
        const QRgb pixel = disc.pixel(7, 3);
        // Three bytes per pixel, row-major: 3 * (3 * 120 + 7) = 1101 is the first byte of pixel
        // (7, 3).
        const size_t at = 3 * size_t(3 * kImageWidth + 7);
        // The buffer stores blue first and red third.
        QCOMPARE(Doc().LoadedPixels()[at], uint8_t(qBlue(pixel)));
        QCOMPARE(Doc().LoadedPixels()[at + 2], uint8_t(qRed(pixel)));
        // Opening leaves the changed flag set, so the first click after it computes on the empty
        // marks.
        QCOMPARE(int(Doc().MarksChanged()), 1);
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::None);
        QCOMPARE(Hint(), kHintMarking);
        // The fitted zoom (528.3 %), rounded down so that the picture still fits.
        QCOMPARE(Control<QSlider>("TrackBar1")->value(), 528);
        QCOMPARE(View()->Zoom(), 528.0);
        QCOMPARE(Control<QLabel>("Label1")->text(), QStringLiteral("显示比例 (528%)"));
        QVERIFY(!View()->Model().HasSelection());
        QCOMPARE(View()->ViewCursor(), Qt::CrossCursor);
    }

    // Checks that a stroke is marked and painted while it is drawn, and that each release shows
    // the engine's selection.
    void strokesAndReleaseShowTheEngineSelection() {
        OpenDisc();
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, ClientOf(50, 45));
        // The mouse is still pressed, so this checks the drawing itself, before any computation.
        QTest::mouseMove(Viewport(), ClientOf(70, 45));
        // The stroke is marked and painted red while it is drawn.
        QCOMPARE(Doc().Marks()[size_t(45 * kImageWidth + 60)], uint8_t(1));
        const imaging::Rgb red{255, 0, 0};
        // Foreground marks are painted red into the shown bitmap.
        QCOMPARE(View()->Model().CurrentBitmap().PixelAt(60, 45), red);
        // The gesture stays Stroke while the button is down.
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::Stroke);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, ClientOf(70, 45));
        VerifyShowsEngineSelection();

        // Right-button stroke along the top edge adds background marks of value 2.
        Stroke(Qt::RightButton, {{5, 5}, {60, 5}, {115, 6}});
        // Pixel (30, 5) lies on that stroke.
        QCOMPARE(Doc().Marks()[size_t(5 * kImageWidth + 30)], uint8_t(2));
        VerifyShowsEngineSelection();
        // The engine found the disc: its centre is selected, the ground is not.
        QCOMPARE(Doc().Selection()[size_t(45 * kImageWidth + 60)], uint8_t(1));
        QCOMPARE(Doc().Selection()[size_t(80 * kImageWidth + 110)], uint8_t(0));
        // A selection has an outline the view can draw.
        QVERIFY(!View()->SelectionOutline().empty());
        // In segment mode the gesture still reads Stroke after the release.
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::Stroke);
        // A screenshot is saved only when the environment variable names a directory.
        if (!qEnvironmentVariableIsEmpty("QUILLANE_SCREENSHOT_DIR")) {
            form->grab().save(qEnvironmentVariable("QUILLANE_SCREENSHOT_DIR") +
                              QStringLiteral("/window_with_selection.png"));
        }
    }

    // A click that adds no marks after a finished computation starts no engine work and leaves the
    // selection and mask as they were.
    void clickAfterAComputationComputesNothing() {
        OpenDisc();
        MarkDiscAndGround();
        QVERIFY(form->WaitForEngine());
        const std::vector<uint8_t> maskBefore = MaskBytes(View());
        const std::vector<uint8_t> selectionBefore = Doc().Selection();
        // The click at (30, 30) is a single pixel outside the disc.
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ClientOf(30, 30));
        // Nothing is computed: the hint stays what it was.
        QCOMPARE(Hint(), kHintDone);
        // No engine work was started.
        QVERIFY(!form->EngineBusy());
        QCOMPARE(Doc().Selection(), selectionBefore);
        QVERIFY(MaskBytes(View()) == maskBefore);
    }

    // A stroke whose release lands on the bare window, outside the viewport, still computes as if
    // released in the view.
    void releaseOverTheWindowRunsTheSameStep() {
        OpenDisc();
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, ClientOf(50, 45));
        QTest::mouseMove(Viewport(), ClientOf(70, 45));
        // The stroke's own release went astray; a release over a bare part of the window
        // computes.
        QTest::mousePress(form.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(form.get(), Qt::LeftButton, {}, QPoint(5, 5));
        VerifyShowsEngineSelection();
    }

    // A press and release over a label is not a stroke's end and must not compute.
    void releaseOverALabelDoesNotCompute() {
        OpenDisc();
        auto* label = Control<QLabel>("Label1");
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(2, 2));
        // The flag set by opening stays set, so no computation ran.
        QCOMPARE(int(Doc().MarksChanged()), 1);
        QCOMPARE(Hint(), kHintMarking);
    }

    // Rectangle drags in three directions, with the mark value each button gives: left marks 1,
    // right marks 2.
    void rectangleCommitsOnRelease_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("mark");
        QTest::newRow("left, down-right")
            << int(Qt::LeftButton) << QPoint(40, 30) << QPoint(80, 60) << 1;
        QTest::newRow("left, up-left")
            << int(Qt::LeftButton) << QPoint(80, 60) << QPoint(40, 30) << 1;
        QTest::newRow("right, up-right")
            << int(Qt::RightButton) << QPoint(40, 60) << QPoint(80, 30) << 2;
    }

    // In rectangle mode, a drag shows a rubber band only, and the release fills the normalised
    // rectangle with the button's mark.
    void rectangleCommitsOnRelease() {
        QFETCH(int, button);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, mark);
        OpenDisc();
        QTest::mouseClick(Control<QRadioButton>("RadioRect"), Qt::LeftButton);
        QVERIFY(Control<QRadioButton>("RadioRect")->isChecked());
        const auto mouseButton = Qt::MouseButton(button);
        QTest::mousePress(Viewport(), mouseButton, {}, ClientOf(from.x(), from.y()));
        // A move through the middle before the final point, so the band is updated more than once.
        QTest::mouseMove(Viewport(), ClientOf(60, 50));
        QTest::mouseMove(Viewport(), ClientOf(to.x(), to.y()));
        QVERIFY(form->Editor().CurrentGesture() == (mark == 1
                                                        ? editor::Gesture::ForegroundRectangle
                                                        : editor::Gesture::BackgroundRectangle));
        // The dragged rectangle keeps the press point first and the current point second, without
        // ordering the corners.
        QVERIFY(form->Editor().DraggedRectangle() ==
                std::pair(document::ImagePoint{from.x(), from.y()},
                          document::ImagePoint{to.x(), to.y()}));
        // The band is an overlay: neither the marks nor the pixels hold it yet.
        QVERIFY(View()->RubberBand().has_value());
        // Before release, no pixel holds the mark yet.
        QCOMPARE(CountOf(Doc().Marks(), uint8_t(mark)), 0);
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());

        QTest::mouseRelease(Viewport(), mouseButton, {}, ClientOf(to.x(), to.y()));
        // A QRect made from two points includes both, so the filled area runs from 40 to 80 and 30
        // to 60 inclusive, 41 x 31 pixels.
        const QRect rect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                         QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                const uint8_t expected = rect.contains(x, y) ? uint8_t(mark) : 0;
                QCOMPARE(Doc().Marks()[size_t(y * kImageWidth + x)], expected);
            }
        }
        // The release ends the gesture and clears the dragged rectangle.
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::None);
        QVERIFY(!form->Editor().DraggedRectangle().has_value());
        // The box stays drawn while its marks are computed, and goes when they are.
        QVERIFY(View()->RubberBand().has_value());
        // A background rectangle selects nothing, so selectsSomething is false for mark 2.
        VerifyShowsEngineSelection(mark == 1);
        QVERIFY(!View()->RubberBand().has_value());
    }

    // Strokes made with Ctrl held are marked but not computed; releasing the Ctrl key computes
    // from everything marked.
    void ctrlDefersAndTheCtrlKeyComputes() {
        OpenDisc();
        Stroke(Qt::LeftButton, {{50, 45}, {70, 45}}, Qt::ControlModifier);
        // The changed flag stays set because no computation ran.
        QCOMPARE(int(Doc().MarksChanged()), 1);
        // Selection and mask stay all zero.
        QCOMPARE(CountOf(Doc().Selection(), 0), kImageWidth * kImageHeight);
        QCOMPARE(CountOf(MaskBytes(View()), 0), kImageWidth * kImageHeight);
        // The view shows the engine's outlines-only answer for the marks, which differs from the
        // loaded pixels.
        QVERIFY(BitmapBytes(View()) == AskEngine(Doc(), true).pixels);
        QVERIFY(BitmapBytes(View()) != Doc().LoadedPixels());
        Stroke(Qt::RightButton, {{5, 5}, {115, 5}}, Qt::ControlModifier);
        QCOMPARE(int(Doc().MarksChanged()), 1);
        QVERIFY(BitmapBytes(View()) == AskEngine(Doc(), true).pixels);
        // Both kinds of marks are now present, waiting for the computation.
        QCOMPARE(CountOf(Doc().Marks(), 1) > 0 && CountOf(Doc().Marks(), 2) > 0, true);

        // Another key does nothing; the Ctrl key's release computes from both strokes.
        QTest::keyRelease(View(), Qt::Key_Shift);
        QCOMPARE(int(Doc().MarksChanged()), 1);
        // The Ctrl release computes from both deferred strokes.
        QTest::keyRelease(View(), Qt::Key_Control);
        VerifyShowsEngineSelection();
    }

    // A rectangle drawn with Ctrl is deferred too, but the Ctrl key's release after it does not
    // compute; only the next click does.
    void ctrlRectangleThenCtrlKeyComputesNothing() {
        OpenDisc();
        QTest::mouseClick(Control<QRadioButton>("RadioRect"), Qt::LeftButton);
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::ControlModifier, ClientOf(40, 30));
        QTest::mouseMove(Viewport(), ClientOf(80, 60));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::ControlModifier, ClientOf(80, 60));
        // The gesture ends on release even though nothing is computed.
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::None);
        QCOMPARE(int(Doc().MarksChanged()), 1);
        QTest::keyRelease(View(), Qt::Key_Control);
        QCOMPARE(int(Doc().MarksChanged()), 1);
        // The next click does compute.
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ClientOf(10, 10));
        VerifyShowsEngineSelection();
    }

    // The reset button clears marks, selection and the changed flag, so a later click has nothing
    // to compute.
    void resetThenClickComputesNothing() {
        OpenDisc();
        MarkDiscAndGround();
        QTest::mouseClick(Control<QPushButton>("BtReset"), Qt::LeftButton);
        QCOMPARE(CountOf(Doc().Marks(), 0), kImageWidth * kImageHeight);
        // With the flag clear, a click without new marks starts no computation.
        QCOMPARE(int(Doc().MarksChanged()), 0);
        // The shown bitmap is back to the loaded pixels, without stroke colours.
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
        QVERIFY(!View()->Model().HasSelection());
        QVERIFY(View()->Model().Mask().IsEmpty());
        const std::vector<uint8_t> selectionBefore = Doc().Selection();

        const QString hintBefore = Hint();
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ClientOf(30, 30));
        // The hint is unchanged, another sign that nothing ran.
        QCOMPARE(Hint(), hintBefore);
        QVERIFY(!form->EngineBusy());
        QCOMPARE(Doc().Selection(), selectionBefore);
        QVERIFY(View()->Model().Mask().IsEmpty());
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
    }

    // The reverse button inverts the shown mask; twice restores it, and the document's selection
    // is never touched.
    void reverseTwiceRestores() {
        OpenDisc();
        auto* reverse = Control<QPushButton>("BtReverse");
        // Right after opening nothing is selected, and inverting keeps it so.
        QTest::mouseClick(reverse, Qt::LeftButton);
        QVERIFY(View()->Model().Mask().IsEmpty());

        MarkDiscAndGround();
        const std::vector<uint8_t> mask = MaskBytes(View());
        const std::vector<uint8_t> selection = Doc().Selection();
        QTest::mouseClick(reverse, Qt::LeftButton);
        const std::vector<uint8_t> inverted = MaskBytes(View());
        for (size_t i = 0; i < mask.size(); ++i)
            QCOMPARE(inverted[i], uint8_t(255 - mask[i]));
        // Only the view's mask is inverted; the document's selection is the engine's answer as
        // before.
        QCOMPARE(Doc().Selection(), selection);
        QTest::mouseClick(reverse, Qt::LeftButton);
        QVERIFY(MaskBytes(View()) == mask);
        QVERIFY(View()->Model().HasSelection());
    }

    // After a Ctrl stroke, the mask is all zero, so reversing selects every pixel.
    void reverseAfterACtrlReleaseSelectsEverything() {
        OpenDisc();
        MarkDiscAndGround();
        Stroke(Qt::LeftButton, {{55, 40}, {65, 40}}, Qt::ControlModifier);
        // The deferred stroke cleared the shown mask.
        QCOMPARE(CountOf(MaskBytes(View()), 0), kImageWidth * kImageHeight);
        QTest::mouseClick(Control<QPushButton>("BtReverse"), Qt::LeftButton);
        // Every one of the 120 x 90 mask bytes is 255.
        QCOMPARE(CountOf(MaskBytes(View()), 255), kImageWidth * kImageHeight);
    }

    // Changing the effect page, and an effect's cancel button, restore the loaded pixels with full
    // opacity while keeping the mask.
    void pageChangeAndCancelRestoreTheImageKeepingTheSelection() {
        OpenDisc();
        MarkDiscAndGround();
        const std::vector<uint8_t> mask = MaskBytes(View());
        // An effect left the background transparent.
        View()->Model().InvertSelection();
        View()->Model().SetSelectedAlpha(0);
        View()->Model().InvertSelection();
        QVERIFY(BitmapBytes(View()) != Doc().LoadedPixels());

        // Index 2 is the third page.
        Control<QTabWidget>("PageControl1")->setCurrentIndex(2);
        QVERIFY(BitmapBytes(View()) == Doc().LoadedPixels());
        const imaging::Bitmap& bitmap = View()->Model().CurrentBitmap();
        // After the page change, the bitmap either has no alpha channel or is fully opaque.
        QVERIFY(!bitmap.HasAlpha() ||
                CountOf(bitmap.AlphaChannel(), 255) == kImageWidth * kImageHeight);
        QVERIFY(MaskBytes(View()) == mask);
        // The page change leaves the view at its designed size and the second view hidden.
        QCOMPARE(View()->size(), QSize(634, 521));
        QCOMPARE(form->SecondView()->size(), QSize(0, 0));

        // Makes the selection almost transparent again before cancelling.
        View()->Model().SetSelectedAlpha(10);
        // Button8 is on the third page; clicking it restores full opacity.
        QTest::mouseClick(Control<QPushButton>("Button8"), Qt::LeftButton);
        QCOMPARE(CountOf(View()->Model().CurrentBitmap().AlphaChannel(), 255),
                 kImageWidth * kImageHeight);
        QVERIFY(MaskBytes(View()) == mask);
    }

    // The show-selection box toggles the outline on both views without changing the mask.
    void showSelectionCheckBoxHidesTheOutline() {
        OpenDisc();
        MarkDiscAndGround();
        const std::vector<uint8_t> mask = MaskBytes(View());
        QTest::mouseClick(Control<QCheckBox>("CheckBox1"), Qt::LeftButton);
        QVERIFY(!View()->Model().SelectionShown());
        QVERIFY(!form->SecondView()->Model().SelectionShown());
        QVERIFY(MaskBytes(View()) == mask);
        QTest::mouseClick(Control<QCheckBox>("CheckBox1"), Qt::LeftButton);
        QVERIFY(View()->Model().SelectionShown());
        QVERIFY(form->SecondView()->Model().SelectionShown());
    }

    // Four ways for opening to fail: no file at all, an empty file, text named as an image, and a
    // file cut short after a few header bytes.
    void failedOpenKeepsThePreviousImage_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing") << "missing.png" << QByteArray();
        QTest::newRow("empty") << "empty.png" << QByteArray("");
        QTest::newRow("not an image") << "notes.jpg" << QByteArray("hello, this is text\n");
        QTest::newRow("truncated png")
            << "truncated.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
    }

    void failedOpenKeepsThePreviousImage() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contents);
        const QString path = dir.filePath(fileName);
        // The missing row writes no file, so the path does not exist.
        if (fileName != QStringLiteral("missing.png")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        OpenDisc();
        // The foreground stroke is computed; the Ctrl background stroke is deferred, leaving the
        // changed flag set.
        Stroke(Qt::LeftButton, {{50, 45}, {70, 45}});
        Stroke(Qt::RightButton, {{5, 5}, {115, 5}}, Qt::ControlModifier);
        const std::vector<uint8_t> loaded = Doc().LoadedPixels();
        const std::vector<uint8_t> marks = Doc().Marks();
        const std::vector<uint8_t> bitmap = BitmapBytes(View());
        const std::vector<uint8_t> mask = MaskBytes(View());
        // State captured before the failed open, to show that nothing changes.
        const double zoom = View()->Zoom();

        // The open reports failure and the hint names the file.
        QVERIFY(!form->OpenImageFile(path));
        QVERIFY2(Hint().contains(fileName), qPrintable(Hint()));
        QCOMPARE(Doc().Width(), kImageWidth);
        QCOMPARE(Doc().Height(), kImageHeight);
        QCOMPARE(form->ImageFileName(), discFile);
        QCOMPARE(Doc().LoadedPixels(), loaded);
        QCOMPARE(Doc().Marks(), marks);
        QCOMPARE(int(Doc().MarksChanged()), 1);
        QVERIFY(BitmapBytes(View()) == bitmap);
        QVERIFY(MaskBytes(View()) == mask);
        QCOMPARE(View()->Zoom(), zoom);
        // The engine still holds the disc under the document's id.
        QVERIFY(document::EngineHoldsImage(Doc().Id()));
        // The engine still holds the disc: the deferred marks compute as before.
        QTest::keyRelease(View(), Qt::Key_Control);
        VerifyShowsEngineSelection();
    }

    // A failed open with no image yet leaves the document empty, and a click afterwards keeps the
    // failure on the hint line.
    void failedOpenBeforeAnyImageComputesNothing() {
        QVERIFY(!form->OpenImageFile(dir.filePath(QStringLiteral("nothing-here.bmp"))));
        QVERIFY(Hint().contains(QStringLiteral("nothing-here.bmp")));
        QCOMPARE(Doc().Width(), 0);
        QVERIFY(Doc().LoadedPixels().empty());
        const QString failure = Hint();
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Viewport()->rect().center());
        // The failure stays on the hint line, shown as an error.
        QCOMPARE(Hint(), failure);
        QVERIFY(form->HintIsError());
    }

    // Opening a second image after marking the first starts from empty marks, a new fit and no
    // selection.
    void openingAnotherImageStartsAfresh() {
        OpenDisc();
        MarkDiscAndGround();
        const QString wide = dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(DiscImage(1600, 400).save(wide));
        QVERIFY(form->OpenImageFile(wide));
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Width(), 1600);
        QCOMPARE(Doc().Height(), 400);
        QVERIFY(document::EngineHoldsImage(Doc().Id()));
        QCOMPARE(CountOf(Doc().Marks(), 0), 1600 * 400);
        QVERIFY(!View()->Model().HasSelection());
        QVERIFY(form->Editor().CurrentGesture() == editor::Gesture::None);
        // Fitted at 634 / 1600 = 39.625 %, which the track bar rounds down to 39 and applies, so
        // that no scroll bar shows.
        QCOMPARE(Control<QSlider>("TrackBar1")->value(), 39);
        QCOMPARE(View()->Zoom(), 39.0);
        // Processing events lets the scroll area update its bars for the new zoom.
        QCoreApplication::processEvents();
        QVERIFY(!View()->horizontalScrollBar()->isVisible());
        QVERIFY(!View()->verticalScrollBar()->isVisible());
        // Right after opening, a click computes on the empty marks.
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ClientOf(10, 10));
        QCOMPARE(int(Doc().MarksChanged()), 0);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Hint(), kHintDone);
    }

    // Half the brush width for each zoom; the rows follow 100 / zoom rounded half to even, e.g.
    // 100 / 40 = 2.5 gives 2.
    void brushFollowsTheZoom_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("halfWidth");
        QTest::newRow("10 %") << 10.0 << 10;
        QTest::newRow("25 %") << 25.0 << 4;
        QTest::newRow("40 %, 2.5 rounds to 2") << 40.0 << 2;
        QTest::newRow("50 %") << 50.0 << 2;
        QTest::newRow("100 %") << 100.0 << 1;
        QTest::newRow("150 %") << 150.0 << 1;
        QTest::newRow("200 %, 0.5 rounds to 0") << 200.0 << 0;
    }

    void brushFollowsTheZoom() {
        QFETCH(double, zoom);
        QFETCH(int, halfWidth);
        OpenDisc();
        View()->SetZoom(zoom);
        // The third argument is the mark value: 2, the background mark.
        form->Line({50, 40}, {51, 40}, 2);
        // The brush covers the two endpoints widened by halfWidth on every side; at 10 % that is
        // 41 to 61 by 30 to 50.
        const QRect brush(QPoint(50 - halfWidth, 40 - halfWidth),
                          QPoint(51 + halfWidth, 40 + halfWidth));
        const imaging::Bitmap& bitmap = View()->Model().CurrentBitmap();
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                const bool marked = brush.contains(x, y);
                QCOMPARE(Doc().Marks()[size_t(y * kImageWidth + x)], uint8_t(marked ? 2 : 0));
                // Background marks are painted green.
                if (marked) QCOMPARE(bitmap.PixelAt(x, y), (imaging::Rgb{0, 255, 0}));
            }
        }
    }

    // Sample positions round halves to the even neighbour: (0,0)-(4,2) takes 4 steps of
    // (1, 0.5), so rows 0, 0 (0.5), 1, 2 (1.5), 2.
    void lineRoundsHalvesToEven() {
        // At 200 % the brush has half width 0, so each sample marks a single pixel.
        OpenDisc();
        View()->SetZoom(200);
        form->Line({0, 0}, {4, 2}, 1);
        const std::vector<QPoint> expected{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}};
        QCOMPARE(CountOf(Doc().Marks(), 1), int(expected.size()));
        for (const QPoint& p : expected)
            QCOMPARE(Doc().Marks()[size_t(p.y() * kImageWidth + p.x())], 1);
        // The same pixel twice draws nothing.
        const uint64_t version = Doc().MarksVersion();
        form->Line({9, 9}, {9, 9}, 1);
        QCOMPARE(Doc().MarksVersion(), version);
    }

    // Client points map to image points with the column just past the last counting as inside, and
    // drawing there clips to the existing pixels.
    void marksStayInsideTheImage() {
        OpenDisc();
        // The column Doc().Width(), one past the last, counts as inside; the next one does not.
        QCOMPARE(form->ClientToImage(ClientOf(kImageWidth, 10).x(), ClientOf(0, 10).y()).X,
                 kImageWidth);
        // One column further maps to -1, outside the image.
        QCOMPARE(form->ClientToImage(ClientOf(kImageWidth + 1, 10).x(), ClientOf(0, 10).y()).X, -1);
        // Row -1 maps to -1.
        QCOMPARE(form->ClientToImage(ClientOf(0, -1).x(), ClientOf(0, -1).y()).Y, -1);
        // A stroke along that column marks only the columns that exist (a 21-pixel brush at 10 %).
        View()->SetZoom(10);
        form->Line({kImageWidth, 0}, {kImageWidth, kImageHeight}, 1);
        // The brush on column 120 covers columns 110 to 130, of which 110 to 119 exist, across all
        // 90 rows: 10 x 90 = 900 marks.
        QCOMPARE(CountOf(Doc().Marks(), 1), 10 * kImageHeight);
        // The rectangle from (120, 90) to (117, 88) is clipped to columns 117 to 119 and rows 88
        // to 89.
        form->setFlagRect({kImageWidth, kImageHeight}, {kImageWidth - 3, kImageHeight - 2}, 2);
        QCOMPARE(CountOf(Doc().Marks(), 2), 3 * 2);
    }

    // While both buttons are held nothing is drawn, but the last point still follows the mouse;
    // after one button is released, the other draws from that point.
    void bothButtonsDrawNothingButAdvance() {
        OpenDisc();
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, ClientOf(20, 20));
        QTest::mousePress(Viewport(), Qt::RightButton, {}, ClientOf(20, 20));
        QTest::mouseMove(Viewport(), ClientOf(40, 20));
        QCOMPARE(CountOf(Doc().Marks(), 0), kImageWidth * kImageHeight);
        // The last point moved to (40, 20) even though nothing was marked.
        QVERIFY(form->Editor().LastPoint() == (document::ImagePoint{40, 20}));
        QTest::mouseRelease(Viewport(), Qt::RightButton, {}, ClientOf(40, 20));
        QTest::mouseMove(Viewport(), ClientOf(50, 20));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, ClientOf(50, 20));
        // After the right button is let go, the left stroke runs from (40, 20) to (50, 20), so
        // (45, 20) is marked and (30, 20), passed while both were held, is not.
        QCOMPARE(Doc().Marks()[size_t(20 * kImageWidth + 45)], uint8_t(1));
        QCOMPARE(Doc().Marks()[size_t(20 * kImageWidth + 30)], uint8_t(0));
    }

    // Hovering the credit label turns it navy and underlined and sets a pointing-hand override
    // cursor; leaving restores the colour and removes the cursor.
    void creditLabelBehavesLikeALink() {
        auto* label = Control<QLabel>("Label7");
        const QColor normal = label->palette().color(QPalette::WindowText);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(label, &enter);
        // QColor(0, 0, 128) is navy.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QVERIFY(label->font().underline());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(label, &leave);
        QCOMPARE(label->palette().color(QPalette::WindowText), normal);
        QVERIFY(!label->font().underline());
        // Leaving removes the override cursor entirely.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // The file and colour dialogs come from Qt; PrepareApplication gives them Chinese texts.
    void qtDialogsSpeakChinese() {
        // A save dialog built without a parent is checked for its cancel button's text.
        io::ImageSaveDialog dialog(nullptr);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }
};

int main(int argc, char* argv[]) {
    // The application must exist before any widget is created.
    QApplication application(argc, argv);
    // PrepareApplication runs before the tests, so dialog texts and other application settings are
    // in place for all of them.
    PrepareApplication(application);
    WindowTest test;
    // qExec runs every private slot of the test object in order, with init and cleanup around
    // each.
    return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
