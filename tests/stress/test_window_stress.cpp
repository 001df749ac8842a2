// The window Corvella under thousands of random events from a seeded generator (Qt Test,
// offscreen): mouse presses, moves and releases with one or two buttons over the main view and
// the rest of the window, wheel turns, Ctrl, button clicks, slider changes, page changes, and now
// and then a file opened, a background loaded or the picture saved. After every event the
// window's invariants must hold. QUILLANE_STRESS_SEED and QUILLANE_STRESS_EVENTS override the
// seed and the event count for longer runs.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ImageView.h"
#include "Unit1.h"
#include "window_fixture.h"

namespace {

// Seed used when QUILLANE_STRESS_SEED is unset; the empty-window run and
// windowStillSelectsAfterRandomEvents use it plus 2 and plus 1, so the three runs draw different
// event streams.
constexpr uint64_t kDefaultSeed = 20261211;
// Events per run when QUILLANE_STRESS_EVENTS is unset; invariantsHoldFromAnEmptyWindow sends half
// of it, 1500.
constexpr int kDefaultEventCount = 3000;
// Size of the disc image written in initTestCase; windowStillSelectsAfterRandomEvents indexes its
// selection with this width, e.g. pixel (60, 45) at 45 * 120 + 60 = 5460.
constexpr int kImageWidth = 120;
constexpr int kImageHeight = 90;
// A second, smaller image that FileEvent opens, so that every map the window keeps must be resized
// to other dimensions.
constexpr int kSmallImageWidth = 64;
constexpr int kSmallImageHeight = 48;
// The smallest image opened: 6 pixels, so 6 marks, 6 selection bytes and 18 bytes of loaded
// pixels.
constexpr int kTinyImageWidth = 3;
constexpr int kTinyImageHeight = 2;
// How many of the last events a failure report lists.
constexpr size_t kLoggedEvents = 40;

// splitmix64: the same numbers on every machine and standard library.
class Random {
  public:
    // The whole stream depends on the seed alone: the same seed gives the same events, which is
    // what makes a failure report replayable.
    explicit Random(uint64_t seed) : state_(seed) {}
    // Each call advances the state by a fixed step and mixes it, so the output depends only on how
    // many draws came before; one extra draw anywhere shifts every later event of the run.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    int Below(int n) { return int(Next() % uint64_t(n)); }
    // Inclusive at both ends: Between(-25, 25) calls Below(51) and returns -25 plus 0 to 50; high
    // must not be below low, since Below needs a positive n.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Below(100) gives 0 to 99, so Chance(70) holds for 70 of the 100 values; Chance(0) is never
    // true and Chance(100) always is.
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const std::array<T, N>& items) {
        // Each slot is drawn with the same weight, so an item listed twice is picked twice as
        // often, as the buttons in MouseButtonEvent are.
        return items[size_t(Below(int(N)))];
    }

  private:
    // The only state: copying a Random forks the stream, so callers pass it by reference.
    uint64_t state_;
};

// Names used only in the event log; every button other than left and right is logged as middle.
QString ButtonName(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return QStringLiteral("left");
        case Qt::RightButton:
            return QStringLiteral("right");
        default:
            return QStringLiteral("middle");
    }
}

QString PointText(QPoint point) {
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

// The first index where a value is above `highest`, or -1.
ptrdiff_t FirstAbove(const std::vector<uint8_t>& values, uint8_t highest) {
    // Scans from the front, so the reported index is the lowest offending one.
    const auto at = std::find_if(values.begin(), values.end(),
                                 [highest](uint8_t value) { return value > highest; });
    // The iterator distance is the pixel's index in the map, which Problem prints.
    return at == values.end() ? -1 : at - values.begin();
}

// The pixels an opaque image opens with: blue, green, red per pixel, rows from the top.
std::vector<uint8_t> BgrOf(const QImage& image) {
    // Three bytes per pixel, in the order Problem compares with Doc().LoadedPixels().
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() returns ARGB and the alpha is dropped, so the bytes describe an image only
            // when it is opaque.
            const QRgb pixel = image.pixel(x, y);
            bytes.insert(bytes.end(),
                         {uint8_t(qBlue(pixel)), uint8_t(qGreen(pixel)), uint8_t(qRed(pixel))});
        }
    }
    return bytes;
}

// Either side nonzero counts as shown; the tests compare a hidden view's size with 0 x 0.
bool Shown(const QWidget* widget) {
    return widget->width() != 0 || widget->height() != 0;
}

}  // namespace

// One object runs every test function; init builds a fresh TForm1 for each, and the event helpers
// keep held, ctrlHeld and lastPoint in step with what was sent so the next random event stays
// consistent.
class WindowStressTest : public QObject {
    Q_OBJECT

  private:
    // Built in init and destroyed in cleanup after LetGo, so buttons are released while the window
    // still exists.
    std::unique_ptr<TForm1> form;
    // The window's cut-out: its opened image, marks and selection.
    const document::CutoutDocument& Doc() const { return form->Document(); }
    // Holds the generated images and saved.png; it is removed together with the test object.
    QTemporaryDir dir;
    QString discFile;
    QString smallFile;
    QString tinyFile;
    QString backgroundFile;
    // Every bad_* file in QUILLANE_TEST_DATA; initTestCase requires at least one, since FileEvent
    // draws an index with Below(size).
    QStringList badFiles;
    // The pixels each good file opens with; Doc().LoadedPixels() must keep them while it is open.
    QHash<QString, std::vector<uint8_t>> openedPixels;

    // Buttons pressed and not yet released: MouseButtonEvent releases only a held button and
    // presses only one that is not held.
    Qt::MouseButtons held;
    // While true, every mouse, wheel and key event carries the Ctrl modifier.
    bool ctrlHeld = false;
    // Where the pointer was last sent; NearbyPoint walks from it and LetGo releases there.
    QPoint lastPoint;
    // The last kLoggedEvents descriptions, oldest first, for the failure message.
    std::deque<QString> recentEvents;
    // Class names of modal widgets the timer closed; a single entry makes Problem fail.
    QStringList modalDialogs;

    // What the run reached, so that a run whose events went nowhere fails.
    int selectionsSeen = 0;
    // Counts events after which a mark equal to 1 existed, checked against zero at the end of the
    // main run.
    int strokesMarked = 0;
    // Counts events after which the second view had a nonzero size.
    int secondViewShown = 0;

    ImageView* View() const { return form->MainView(); }
    QWindow* Window() const { return form->windowHandle(); }
    template <typename T>
    T* Control(const char* name) const {
        // A missing control stops the whole process with qFatal rather than failing one check,
        // since every later random event would depend on it.
        T* control = form->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) qFatal("no control %s", name);
        return control;
    }

    void Log(const QString& event) {
        recentEvents.push_back(event);
        // Trims from the front, so at most kLoggedEvents entries remain.
        if (recentEvents.size() > kLoggedEvents) recentEvents.pop_front();
    }

    QString RecentEvents() const {
        QString text;
        for (const QString& event : recentEvents)
            text += QStringLiteral("\n    ") + event;
        return text;
    }

    // Window rectangles never pressed: the buttons that open modal dialogs, and the credit label,
    // which opens a browser.
    bool Forbidden(QPoint point) const {
        // Five rectangles are checked for every candidate point.
        for (const char* name : {"BtOpen", "BtSave", "Button1", "Button2", "Label7"}) {
            const QWidget* control = Control<QWidget>(name);
            // The control's rectangle in form coordinates, the space all random points are drawn
            // in.
            const QRect area(control->mapTo(form.get(), QPoint(0, 0)), control->size());
            // A margin of 2 pixels keeps presses off the control's very edge.
            if (area.adjusted(-2, -2, 2, 2).contains(point)) return true;
        }
        return false;
    }

    // Mostly over the main view's place, sometimes anywhere in the window (and a little beyond).
    QPoint RandomPoint(Random& random) const {
        // Draws again until the point is outside every forbidden rectangle; this ends because most
        // of the window is not forbidden.
        for (;;) {
            QPoint point;
            if (random.Chance(70)) {
                // Fixed rectangle of the main view's place in form coordinates: right() is 648 and
                // bottom() 536, so with the 5-pixel margin x falls in 10 to 653 and y in 11 to
                // 541.
                const QRect view(15, 16, 634, 521);
                point = QPoint(random.Between(view.left() - 5, view.right() + 5),
                               random.Between(view.top() - 5, view.bottom() + 5));
            } else {
                // The other 30% fall anywhere in the form, over controls as well.
                point = QPoint(random.Below(form->width()), random.Below(form->height()));
            }
            if (!Forbidden(point)) return point;
        }
    }

    QPoint NearbyPoint(Random& random) const {
        // One time in seven or so the pointer jumps instead of walking, so strokes also cross the
        // window.
        if (random.Chance(15)) return RandomPoint(random);
        // A walk of up to 25 pixels on each axis keeps moves and releases near the press, as a
        // drag would be.
        QPoint point = lastPoint + QPoint(random.Between(-25, 25), random.Between(-25, 25));
        // Clamped into the window so the event is never sent outside it.
        point.setX(std::clamp(point.x(), 0, form->width() - 1));
        point.setY(std::clamp(point.y(), 0, form->height() - 1));
        // Rather than retrying, a forbidden point keeps the pointer where it was, which never
        // opens a dialog.
        return Forbidden(point) ? lastPoint : point;
    }

    Qt::KeyboardModifiers Modifiers() const {
        return ctrlHeld ? Qt::ControlModifier : Qt::NoModifier;
    }

    void Press(Qt::MouseButton button, QPoint point) {
        Log(QStringLiteral("press %1 at %2%3")
                .arg(ButtonName(button), PointText(point), ctrlHeld ? " with Ctrl" : ""));
        // Sent to the QWindow so that Qt routes it to whatever widget lies under the point, as
        // with a real press.
        QTest::mousePress(Window(), button, Modifiers(), point);
        // Recorded after sending, so the log and held agree even if the press triggers work in the
        // window.
        held |= button;
        lastPoint = point;
    }

    void Release(Qt::MouseButton button, QPoint point) {
        Log(QStringLiteral("release %1 at %2%3")
                .arg(ButtonName(button), PointText(point), ctrlHeld ? " with Ctrl" : ""));
        QTest::mouseRelease(Window(), button, Modifiers(), point);
        // Clears only this button's bit; others stay held.
        held &= ~Qt::MouseButtons(button);
        lastPoint = point;
    }

    void Move(QPoint point) {
        Log(QStringLiteral("move to %1").arg(PointText(point)));
        QTest::mouseMove(Window(), point);
        lastPoint = point;
    }

    // Presses and releases the left button over a visible control, through the window as a user
    // would (a button already held keeps its grab on whatever it pressed).
    void Click(QWidget* control, QPoint local) {
        // Control-local coordinates mapped to form coordinates, which Press and Release send to
        // the window.
        const QPoint point = control->mapTo(form.get(), local);
        // A left button already down would turn the click into a second press; releasing it first
        // at the control keeps press and release paired.
        if (held & Qt::LeftButton) Release(Qt::LeftButton, point);
        Log(QStringLiteral("click %1").arg(control->objectName()));
        Press(Qt::LeftButton, point);
        Release(Qt::LeftButton, point);
    }

    void MouseButtonEvent(Random& random) {
        // Left and right are listed twice, so each is drawn with 2 in 5 chance and middle with 1
        // in 5.
        static constexpr std::array<Qt::MouseButton, 5> buttons{
            Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::RightButton, Qt::MiddleButton};
        const Qt::MouseButton button = random.Pick(buttons);
        // Double-clicks only with nothing held, 5% of such draws, so they never interleave with a
        // held button.
        if (!held && random.Chance(5)) {
            const QPoint point = RandomPoint(random);
            Log(QStringLiteral("double-click %1 at %2").arg(ButtonName(button), PointText(point)));
            QTest::mouseDClick(Window(), button, Modifiers(), point);
            lastPoint = point;
        } else if (held & button) {
            Release(button, NearbyPoint(random));
        } else {
            // A second button pressed while one is held lands near the first, giving two-button
            // strokes over the same area.
            Press(button, held ? NearbyPoint(random) : RandomPoint(random));
        }
    }

    void MoveEvent(Random& random) {
        // One to six small steps per event, so drags have several points.
        const int steps = random.Between(1, 6);
        for (int i = 0; i < steps; ++i)
            Move(NearbyPoint(random));
    }

    void WheelEvent(Random& random) {
        // The viewport by default; max(1, …) keeps Below's argument positive when the main view is
        // hidden at 0 x 0.
        QWidget* target = View()->viewport();
        QPoint local = QPoint(random.Below(std::max(1, target->width())),
                              random.Below(std::max(1, target->height())));
        // A quarter of wheel turns go to the child under a random window point instead.
        if (random.Chance(25)) {
            // Over whatever lies under a random point of the window.
            const QPoint point = RandomPoint(random);
            // childAt gives null over the form's own background; then the viewport stays the
            // target.
            if (QWidget* child = form->childAt(point)) {
                target = child;
                local = child->mapFrom(form.get(), point);
            }
        }
        // One to three notches either way, 120 units each, so the delta ranges from -360 to 360.
        const int notches = random.Chance(50) ? random.Between(1, 3) : -random.Between(1, 3);
        Log(QStringLiteral("wheel %1 over %2 at %3")
                .arg(notches)
                .arg(target->objectName().isEmpty() ? target->metaObject()->className()
                                                    : target->objectName())
                .arg(PointText(local)));
        // The event carries the held buttons and Ctrl, so wheel turns during strokes and with Ctrl
        // are covered.
        QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                          held, Modifiers(), Qt::NoScrollPhase, false);
        // Delivered straight to the target, not routed through the window.
        QApplication::sendEvent(target, &event);
    }

    void KeyEvent(Random& random) {
        // Most key events toggle Ctrl; each toggle sends the matching press or release so the
        // window's view of Ctrl matches ctrlHeld.
        if (random.Chance(70)) {
            ctrlHeld = !ctrlHeld;
            Log(ctrlHeld ? QStringLiteral("Ctrl down") : QStringLiteral("Ctrl up"));
            if (ctrlHeld) {
                QTest::keyPress(View(), Qt::Key_Control, Qt::ControlModifier);
            } else {
                QTest::keyRelease(View(), Qt::Key_Control, Qt::NoModifier);
            }
            return;
        }
        static constexpr std::array<Qt::Key, 8> keys{Qt::Key_Left, Qt::Key_Right,  Qt::Key_Up,
                                                     Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                                     Qt::Key_Home, Qt::Key_A};
        // Arrow, page, Home and A keys sent to the main view with the current modifiers.
        const Qt::Key key = random.Pick(keys);
        // The key is logged by its numeric code.
        Log(QStringLiteral("key %1 on the view").arg(int(key)));
        QTest::keyClick(View(), key, Modifiers());
    }

    void ButtonEvent(Random& random) {
        // Thirteen controls, some on pages that may not be shown when drawn.
        static constexpr std::array<const char*, 13> names{
            "BtReset", "BtReverse", "RadioSegment", "RadioRect", "CheckBox1", "Button3", "Button6",
            "Button4", "Button5",   "BtBlur",       "Button8",   "BtErase",   "Button7"};
        auto* button = Control<QAbstractButton>(random.Pick(names));
        // A control on a hidden page could not be clicked through the window.
        if (!button->isVisible()) {
            // Its page is not shown: show it first, as a user would.
            auto* pages = Control<QTabWidget>("PageControl1");
            // Selects the page that holds the button before the click.
            for (int i = 0; i < pages->count(); ++i) {
                if (pages->widget(i)->isAncestorOf(button)) {
                    Log(QStringLiteral("page %1 for %2").arg(i).arg(button->objectName()));
                    pages->setCurrentIndex(i);
                }
            }
        }
        // Clicked at its centre through the window, as a user would.
        Click(button, button->rect().center());
    }

    void SliderEvent(Random& random) {
        static constexpr std::array<const char*, 6> names{"TrackBar1", "TrackBar2", "TrackBar3",
                                                          "TrackBar4", "TrackBar5", "TrackBar6"};
        auto* slider = Control<QSlider>(random.Pick(names));
        if (random.Chance(50)) {
            // Any value in the slider's range, both ends included.
            const int value = random.Between(slider->minimum(), slider->maximum());
            Log(QStringLiteral("%1 set to %2").arg(slider->objectName()).arg(value));
            // Set directly, so the window reacts to the change without a mouse or key.
            slider->setValue(value);
        } else {
            static constexpr std::array<Qt::Key, 8> keys{
                Qt::Key_Left,     Qt::Key_Right,  Qt::Key_Up,   Qt::Key_Down,
                Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End};
            const Qt::Key key = random.Pick(keys);
            Log(QStringLiteral("%1 key %2").arg(slider->objectName()).arg(int(key)));
            // The other half change the slider by keyboard steps, including jumps to its ends.
            QTest::keyClick(slider, key);
        }
    }

    void PageEvent(Random& random) {
        auto* pages = Control<QTabWidget>("PageControl1");
        // Any page, including the one already shown.
        const int index = random.Below(pages->count());
        if (random.Chance(50)) {
            Log(QStringLiteral("page %1 chosen").arg(index));
            pages->setCurrentIndex(index);
        } else {
            QTabBar* tabs = pages->tabBar();
            Log(QStringLiteral("tab %1 clicked").arg(index));
            // Half the changes come from a click on the tab, routed through the window.
            Click(tabs, tabs->tabRect(index).center());
        }
    }

    void FileEvent(Random& random) {
        // Ten outcomes: 0–1 open the disc, 2 the small or tiny image, 3–4 a bad file, 5–7 load the
        // background, 8–9 save.
        const int choice = random.Below(10);
        if (choice < 2) {
            Log(QStringLiteral("open the disc"));
            // Results are ignored here; Problem judges the window's state afterwards.
            form->OpenImageFile(discFile);
        } else if (choice < 3) {
            const QString& file = random.Chance(50) ? smallFile : tinyFile;
            Log(QStringLiteral("open %1").arg(file));
            form->OpenImageFile(file);
        } else if (choice < 5) {
            // A bad file must leave the window as it was, which Problem's checks verify.
            const QString bad = badFiles[random.Below(int(badFiles.size()))];
            Log(QStringLiteral("open %1").arg(bad));
            form->OpenImageFile(bad);
        } else if (choice < 8) {
            Log(QStringLiteral("load the background"));
            form->LoadBackgroundFile(backgroundFile);
        } else {
            Log(QStringLiteral("save"));
            // Saving always writes the same file in the temporary directory.
            form->SaveToFile(dir.filePath(QStringLiteral("saved.png")));
        }
    }

    void RandomEvent(Random& random) {
        // Weights out of 100: 25 button presses or releases, 30 moves, 5 wheel turns, 8 keys, 12
        // buttons, 10 sliders, 6 page changes, 4 file events.
        const int kind = random.Below(100);
        if (kind < 25) {
            MouseButtonEvent(random);
        } else if (kind < 55) {
            MoveEvent(random);
        } else if (kind < 60) {
            WheelEvent(random);
        } else if (kind < 68) {
            KeyEvent(random);
        } else if (kind < 80) {
            ButtonEvent(random);
        } else if (kind < 90) {
            SliderEvent(random);
        } else if (kind < 96) {
            PageEvent(random);
        } else {
            FileEvent(random);
        }
    }

    // Empty when the window's state is consistent, else what is wrong.
    QString Problem() const {
        // Checked first, because a dialog that was opened and closed may have left any other
        // state.
        if (!modalDialogs.isEmpty())
            return QStringLiteral("a modal dialog opened: ") + modalDialogs.join(", ");
        const ImageView* second = form->SecondView();
        // At most one of the two views may have a size at any time.
        if (Shown(View()) && Shown(second)) {
            return QStringLiteral("both views shown: %1 x %2 and %3 x %4")
                .arg(View()->width())
                .arg(View()->height())
                .arg(second->width())
                .arg(second->height());
        }
        // Computed in size_t so the product cannot overflow int; with nothing open it is 0 and
        // every map must be empty.
        const size_t pixelCount = size_t(Doc().Width()) * size_t(Doc().Height());
        // Marks and selection hold one byte per pixel, loaded pixels three.
        if (Doc().Marks().size() != pixelCount || Doc().Selection().size() != pixelCount ||
            Doc().LoadedPixels().size() != 3 * pixelCount) {
            return QStringLiteral("maps of %1 x %2: marks %3, selection %4, pixels %5")
                .arg(Doc().Width())
                .arg(Doc().Height())
                .arg(Doc().Marks().size())
                .arg(Doc().Selection().size())
                .arg(Doc().LoadedPixels().size());
        }
        // A mark may only be 0, 1 or 2.
        if (const ptrdiff_t at = FirstAbove(Doc().Marks(), 2); at >= 0)
            return QStringLiteral("mark %1 at %2").arg(Doc().Marks()[size_t(at)]).arg(at);
        // A selection byte may only be 0 or 1.
        if (const ptrdiff_t at = FirstAbove(Doc().Selection(), 1); at >= 0)
            return QStringLiteral("selection %1 at %2").arg(Doc().Selection()[size_t(at)]).arg(at);
        // The engine is process-wide: before this window opens an image it may hold another.
        if (!form->ImageFileName().isEmpty() &&
            Doc().PreSegmentationState() == document::PreSegmentation::Done &&
            !document::EngineHoldsImage(Doc().Id())) {
            // Checked only once an image is open and its pre-segmentation is done.
            return QStringLiteral("the engine does not hold the window's %1 x %2 image")
                .arg(Doc().Width())
                .arg(Doc().Height());
        }
        // The cast gives the initializer list a single element type, const ImageView*.
        for (const ImageView* view : {static_cast<const ImageView*>(View()), second}) {
            // Every pushed selection must have been popped by the end of the event.
            if (view->Model().SelectionStackDepth() != 0)
                return QStringLiteral("%1 keeps %2 pushed selections")
                    .arg(view->objectName())
                    .arg(view->Model().SelectionStackDepth());
        }
        // Only a pointing-hand override cursor is allowed to remain; any other shape left on
        // counts as a problem.
        if (const QCursor* cursor = QApplication::overrideCursor();
            cursor != nullptr && cursor->shape() != Qt::PointingHandCursor)
            return QStringLiteral("override cursor %1 left on").arg(int(cursor->shape()));
        if (Shown(View())) {
            const imaging::SelectionMask& mask = View()->Model().Mask();
            // An empty 0 x 0 mask is allowed; any other mask must match the document's size.
            if (!(mask.Width() == 0 && mask.Height() == 0) &&
                (mask.Width() != Doc().Width() || mask.Height() != Doc().Height()))
                return QStringLiteral("main view mask %1 x %2")
                    .arg(mask.Width())
                    .arg(mask.Height());
        }
        // value() returns an empty vector for a name not in the hash; the empty name maps to an
        // empty entry, so before any open the loaded pixels must be empty, and an open file must
        // keep the bytes recorded in initTestCase.
        if (Doc().LoadedPixels() != openedPixels.value(form->ImageFileName()))
            return QStringLiteral("the loaded pixels of %1 changed").arg(form->ImageFileName());
        if (Shown(View())) {
            const imaging::Bitmap& bitmap = View()->Model().CurrentBitmap();
            // The shown bitmap must have the document's dimensions.
            if (bitmap.Width() != Doc().Width() || bitmap.Height() != Doc().Height()) {
                return QStringLiteral("main view shows %1 x %2 for an image of %3 x %4")
                    .arg(bitmap.Width())
                    .arg(bitmap.Height())
                    .arg(Doc().Width())
                    .arg(Doc().Height());
            }
        }
        // An empty string means every check passed.
        return {};
    }

    void Tally() {
        // Counts events, not pixels: one selected pixel is enough for an event to count.
        if (std::find(Doc().Selection().begin(), Doc().Selection().end(), uint8_t(1)) !=
            Doc().Selection().end())
            ++selectionsSeen;
        if (std::find(Doc().Marks().begin(), Doc().Marks().end(), uint8_t(1)) !=
            Doc().Marks().end())
            ++strokesMarked;
        if (Shown(form->SecondView())) ++secondViewShown;
    }

    // Lets go of every button and Ctrl, so that the next test starts from rest.
    void LetGo() {
        // Releases each held button at the last point, logging it like any other event.
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (held & button) Release(button, lastPoint);
        }
        // Ctrl is released through the view, clearing ctrlHeld first so the release carries no
        // modifier.
        if (ctrlHeld) {
            ctrlHeld = false;
            Log(QStringLiteral("Ctrl up"));
            QTest::keyRelease(View(), Qt::Key_Control, Qt::NoModifier);
        }
    }

    // Sends `eventCount` random events from `seed`, checking the invariants after each.
    void RunRandomEvents(uint64_t seed, int eventCount) {
        // A fresh generator per run, so each run depends only on its own seed.
        Random random(seed);

        // A modal dialog would block the run: note it and close it. Popup menus (a scroll
        // bar's context menu) are fine and are only closed.
        QTimer dialogWatch;
        // The timer fires whenever the event loop runs, including the nested loop a modal dialog
        // starts, so a dialog opened by an event is closed from inside that loop and the run
        // continues.
        connect(&dialogWatch, &QTimer::timeout, this, [this] {
            // Popups are closed before modals are checked, and are only logged.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                Log(QStringLiteral("popup %1 closed").arg(popup->metaObject()->className()));
                popup->close();
            }
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalDialogs << modal->metaObject()->className();
                modal->close();
            }
        });
        // Polls every 50 ms for the whole run; it stops when dialogWatch leaves scope.
        dialogWatch.start(50);

        // Starts inside the main view's place, so the first walks land on the image.
        lastPoint = QPoint(300, 250);
        for (int event = 0; event < eventCount; ++event) {
            RandomEvent(random);
            const QString problem = Problem();
            if (!problem.isEmpty()) {
                // The seed and event index let a failing run be replayed by setting
                // QUILLANE_STRESS_SEED and enough events.
                QFAIL(qPrintable(QStringLiteral("seed %1, event %2: %3; last events:%4")
                                     .arg(seed)
                                     .arg(event)
                                     .arg(problem, RecentEvents())));
            }
            // Tallied only after the checks passed.
            Tally();
        }
        // Releasing everything is itself checked by the final Problem call.
        LetGo();
        QVERIFY2(Problem().isEmpty(), qPrintable(Problem() + RecentEvents()));
        // Prints the counters even when they pass, to show how far the run reached.
        qInfo("seed %llu, %d events: marks after %d, a selection after %d, the composite after %d",
              static_cast<unsigned long long>(seed), eventCount, strokesMarked, selectionsSeen,
              secondViewShown);
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        discFile = dir.filePath(QStringLiteral("disc.png"));
        QVERIFY(stress::DiscImage(kImageWidth, kImageHeight).save(discFile));
        smallFile = dir.filePath(QStringLiteral("small.png"));
        QVERIFY(stress::DiscImage(kSmallImageWidth, kSmallImageHeight).save(smallFile));
        tinyFile = dir.filePath(QStringLiteral("tiny.png"));
        QVERIFY(stress::DiscImage(kTinyImageWidth, kTinyImageHeight).save(tinyFile));
        // The expected bytes come from reading back the same PNG files the window opens.
        for (const QString& file : {discFile, smallFile, tinyFile})
            openedPixels.insert(file, BgrOf(QImage(file)));
        // Nothing opened yet: no pixels.
        openedPixels.insert(QString(), {});
        backgroundFile = dir.filePath(QStringLiteral("background.png"));
        // 80 x 60 background with a gradient: 3 * 79 = 237 and 4 * 59 = 236, both within 0 to 255.
        QImage background(80, 60, QImage::Format_RGB32);
        for (int y = 0; y < background.height(); ++y)
            for (int x = 0; x < background.width(); ++x)
                background.setPixel(x, y, qRgb(3 * x, 4 * y, 90));
        QVERIFY(background.save(backgroundFile));
        const QDir data(QStringLiteral(QUILLANE_TEST_DATA));
        // Only files, matched by name; their order is what entryList returns.
        for (const QString& name : data.entryList({QStringLiteral("bad_*")}, QDir::Files))
            badFiles << data.filePath(name);
        QVERIFY(!badFiles.isEmpty());
    }

    // Each test function starts from a new window with no buttons or Ctrl held.
    void init() {
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        held = {};
        ctrlHeld = false;
        recentEvents.clear();
        modalDialogs.clear();
        // Counters are reset so a test's checks see only its own events.
        selectionsSeen = strokesMarked = secondViewShown = 0;
    }

    void cleanup() {
        // Buttons and Ctrl are released while the window still exists.
        LetGo();
        form.reset();
    }

    void invariantsHoldUnderRandomEvents() {
        // toULongLong gives 0 for text that is not a number, which is then used as the seed.
        const uint64_t seed = qEnvironmentVariableIsSet("QUILLANE_STRESS_SEED")
                                  ? qEnvironmentVariable("QUILLANE_STRESS_SEED").toULongLong()
                                  : kDefaultSeed;
        // qEnvironmentVariableIntValue gives 0 for text that is not a number, which means no
        // events are sent.
        const int eventCount = qEnvironmentVariableIsSet("QUILLANE_STRESS_EVENTS")
                                   ? qEnvironmentVariableIntValue("QUILLANE_STRESS_EVENTS")
                                   : kDefaultEventCount;
        // The disc is open before the first event, so strokes can mark it.
        QVERIFY(form->OpenImageFile(discFile));
        RunRandomEvents(seed, eventCount);
        // A failed run stops here, so the counter checks add no further failures.
        if (QTest::currentTestFailed()) return;
        // The events reached the window: strokes marked, the engine selected, the composite
        // picture showed.
        QVERIFY(strokesMarked > 0);
        // A selection with a pixel at 1 was seen after at least one event.
        QVERIFY(selectionsSeen > 0);
        QVERIFY(secondViewShown > 0);
    }

    // The same from a window that has no image yet: effects, clicks and keys on nothing, until
    // the random file events open one.
    void invariantsHoldFromAnEmptyWindow() {
        // The window starts with no image.
        QCOMPARE(Doc().Width(), 0);
        // No counter checks follow: the run may never open an image.
        RunRandomEvents(kDefaultSeed + 2, kDefaultEventCount / 2);
    }

    void controlsBeforeAnyImageChangeNothing_data() {
        QTest::addColumn<QString>("control");
        for (const char* name : {"BtReset", "BtReverse", "Button6", "Button3", "Button5", "Button4",
                                 "BtBlur", "Button8", "BtErase", "Button7", "CheckBox1"})
            QTest::newRow(name) << QString::fromLatin1(name);
        // An empty name stands for changing the page instead of clicking a control.
        QTest::newRow("page change") << QString();
    }

    // Before any image each control finds nothing to work on: the window stays empty and the
    // main view shown.
    void controlsBeforeAnyImageChangeNothing() {
        QFETCH(QString, control);
        auto* pages = Control<QTabWidget>("PageControl1");
        if (control.isEmpty()) {
            pages->setCurrentIndex(2);
        } else {
            // findChild instead of Control, so a missing control fails this row rather than
            // stopping the process.
            auto* button = form->findChild<QAbstractButton*>(control);
            QVERIFY(button != nullptr);
            for (int i = 0; i < pages->count(); ++i) {
                // Shows the page that holds the button before clicking it.
                if (pages->widget(i)->isAncestorOf(button)) pages->setCurrentIndex(i);
            }
            // Clicked directly on the button, not routed through the window.
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(Doc().Width(), 0);
        QCOMPARE(Doc().Height(), 0);
        QVERIFY(Doc().LoadedPixels().empty());
        QVERIFY(Doc().Marks().empty());
        QVERIFY(Doc().Selection().empty());
        // The main view keeps the window's view size and the second view stays 0 x 0.
        QCOMPARE(View()->size(), QSize(form->ViewSize().width(), form->ViewSize().height()));
        QCOMPARE(form->SecondView()->size(), QSize(0, 0));
        // The main view shows no bitmap.
        QVERIFY(View()->Model().CurrentBitmap().IsEmpty());
    }

    // After the storm the window still works: a fresh image, strokes and a release give the
    // engine's selection.
    void windowStillSelectsAfterRandomEvents() {
        // Its own seed, so these 300 events differ from the other runs.
        Random random(kDefaultSeed + 1);
        QVERIFY(form->OpenImageFile(discFile));
        lastPoint = QPoint(300, 250);
        for (int event = 0; event < 300; ++event)
            RandomEvent(random);
        // Releasing everything first keeps the strokes below from starting with a button down.
        LetGo();

        // Opening the disc again gives the strokes below a known starting point.
        QVERIFY(form->OpenImageFile(discFile));
        // Random clicks may have chosen the rectangle mode.
        Control<QRadioButton>("RadioSegment")->setChecked(true);
        QWidget* viewport = View()->viewport();
        // The centre of bitmap pixel (x, y) in viewport coordinates at the current zoom.
        const auto client = [this](int x, int y) {
            return View()->BmpToScr(QPointF(x + 0.5, y + 0.5)).toPoint();
        };
        // A foreground stroke inside the disc along rows 45 to 46.
        QTest::mousePress(viewport, Qt::LeftButton, {}, client(50, 45));
        QTest::mouseMove(viewport, client(70, 46));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, client(70, 46));
        // A background stroke along the top rows.
        QTest::mousePress(viewport, Qt::RightButton, {}, client(5, 5));
        QTest::mouseMove(viewport, client(115, 6));
        QTest::mouseRelease(viewport, Qt::RightButton, {}, client(115, 6));
        // The selection already has one byte per pixel before the engine has finished.
        QCOMPARE(Doc().Selection().size(), size_t(kImageWidth) * kImageHeight);
        QVERIFY(form->WaitForEngine());
        QCOMPARE(Doc().Selection(), stress::EngineSelection(Doc()));
        // Pixel (60, 45) lies on the foreground stroke, at index 5460; pixel (110, 80), index
        // 9710, must be unselected.
        QCOMPARE(Doc().Selection()[size_t(45 * kImageWidth + 60)], uint8_t(1));
        QCOMPARE(Doc().Selection()[size_t(80 * kImageWidth + 110)], uint8_t(0));
        // The hint line shows the done message once the selection is computed.
        QCOMPARE(Control<QLabel>("Label5")->text(), kHintDone);
    }
};

QTEST_MAIN(WindowStressTest)
#include "test_window_stress.moc"
