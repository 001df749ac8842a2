// Starts the real program Corvella on an X server (run under xvfb-run) and checks a screenshot
// of its window: its place and size, and that the captions are drawn.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Client area of the window on the screen (no window manager runs under Xvfb).
const QRect kWindow(41, 89, 939, 570);

bool IsFace(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}
bool IsText(QRgb pixel) {
    return qGray(pixel) < 110;
}

int TextPixels(const QImage& shot, const QRect& clientArea) {
    int count = 0;
    const QRect area = clientArea.translated(kWindow.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += IsText(shot.pixel(x, y));
    }
    return count;
}

// Runs xdotool with the arguments; returns its output.
QString XDoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The window of the program started last, once mapped, or 0.
QString WaitForWindow() {
    for (int attempt = 0; attempt < 150; ++attempt) {
        const QString id = XDoTool({"search", "--onlyvisible", "--name", "Quillane$"});
        if (!id.isEmpty()) return id.section(QLatin1Char('\n'), -1);
        QTest::qWait(200);
    }
    return {};
}

// The number of pixels that differ between two shots inside an area.
int Differences(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// Starts the program with its own settings folder.
void Start(QProcess& corvella, const QTemporaryDir& settings, const QStringList& arguments) {
    corvella.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    corvella.setProcessEnvironment(environment);
    corvella.start(QStringLiteral(CORVELLA_PROGRAM), arguments);
}

}  // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void windowShowsItsControlsAndCaptions() {
        QProcess corvella;
        corvella.setProcessChannelMode(QProcess::ForwardedChannels);
        // Settings of its own, so that no size or language remembered from another run applies.
        QTemporaryDir settings;
        QVERIFY(settings.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        corvella.setProcessEnvironment(environment);
        corvella.start(QStringLiteral(CORVELLA_PROGRAM), {});
        QVERIFY2(corvella.waitForStarted(10000), qPrintable(corvella.errorString()));

        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        QImage shot;
        // Wait until the window is mapped and its hint line is drawn.
        for (int attempt = 0; attempt < 150; ++attempt) {
            QTest::qWait(200);
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            if (IsFace(shot.pixel(kWindow.topLeft())) &&
                TextPixels(shot, QRect(16, 544, 40, 16)) > 0) {
                break;
            }
        }
        corvella.terminate();
        if (!corvella.waitForFinished(10000)) corvella.kill();
        shot.save(QStringLiteral("corvella_screenshot.png"));

        // The window covers exactly its client rectangle: face colour on its inner edges, the
        // black root window just outside.
        const QRect w = kWindow;
        const int midX = w.left() + 500;
        const int midY = w.top() + 300;
        QVERIFY(IsFace(shot.pixel(w.left(), midY)));
        QVERIFY(IsFace(shot.pixel(w.right(), midY)));
        QVERIFY(IsFace(shot.pixel(midX, w.top())));
        QVERIFY(IsFace(shot.pixel(midX, w.bottom())));
        QCOMPARE(qGray(shot.pixel(w.left() - 1, midY)), 0);
        QCOMPARE(qGray(shot.pixel(w.right() + 1, midY)), 0);
        QCOMPARE(qGray(shot.pixel(midX, w.top() - 1)), 0);
        QCOMPARE(qGray(shot.pixel(midX, w.bottom() + 1)), 0);

        // The empty main view shows only its background.
        QCOMPARE(TextPixels(shot, QRect(25, 26, 614, 501)), 0);

        // Every caption leaves text-coloured pixels inside its control.
        const std::pair<const char*, QRect> captions[] = {
            {"打开", {694, 16, 75, 25}},
            {"保存", {816, 16, 75, 25}},
            {"抠图", {664, 64, 60, 16}},
            {"选择模式", {680, 90, 80, 14}},
            {"线段", {664 + 48, 64 + 56, 65, 17}},
            {"矩形", {664 + 136, 64 + 56, 57, 17}},
            {"显示选区", {664 + 24, 64 + 144, 113, 17}},
            {"重置", {688, 176, 75, 25}},
            {"反选", {800, 176, 75, 25}},
            {"tabs", {672, 256, 257, 22}},
            {"选择颜色:", {672, 280, 100, 40}},
            {"确定 取消", {672, 380, 257, 50}},
            {"显示比例：", {656, 504, 80, 16}},
            {"提示：", {16, 544, 60, 16}},
            {"Power by Orravine", {792, 536, 140, 16}},
        };
        for (const auto& [caption, area] : captions) {
            QVERIFY2(TextPixels(shot, area) > 10, caption);
        }
        // The four tabs share the bar: text in each quarter of it.
        for (int quarter = 0; quarter < 4; ++quarter) {
            QVERIFY2(TextPixels(shot, QRect(672 + quarter * 60 + 4, 258, 50, 18)) > 10,
                     qPrintable(QString::number(quarter)));
        }
    }

    // The real program in English with a photo named on its command line, driven by X events:
    // the window system resizes it, a stroke selects, Ctrl+Z and Ctrl+Y undo and redo it. The
    // English and the Chinese windows are kept as shots.
    void englishWindowWithAPhotoUnderRealEvents() {
        QTemporaryDir settings;
        QVERIFY(settings.isValid());
        // The shared photo where it is there, else a generated picture of the same size.
        QString photo = QStringLiteral(QUILLANE_PHOTOS "/skimage_astronaut.png");
        if (!QFile::exists(photo)) {
            photo = settings.filePath(QStringLiteral("picture.png"));
            QImage picture(512, 512, QImage::Format_RGB32);
            picture.fill(qRgb(20, 30, 90));
            QPainter painter(&picture);
            painter.setBrush(QColor(230, 140, 40));
            painter.drawEllipse(QPoint(256, 256), 150, 190);
            painter.end();
            QVERIFY(picture.save(photo));
        }
        QProcess corvella;
        Start(corvella, settings, {"--lang", "en", photo});
        QVERIFY2(corvella.waitForStarted(10000), qPrintable(corvella.errorString()));
        const QString window = WaitForWindow();
        QVERIFY(!window.isEmpty());
        // The photo shows in the picture area once it is opened and prepared.
        const QRect view(15 + 41, 16 + 89, 634, 521);
        QImage shot;
        for (int attempt = 0; attempt < 150; ++attempt) {
            QTest::qWait(200);
            shot = Screen();
            if (TextPixels(shot, view.translated(-41, -89)) > 1000) break;
        }
        QVERIFY(TextPixels(shot, view.translated(-41, -89)) > 1000);
        shot.save(QStringLiteral("corvella_english.png"));

        // Larger by the window system: the control column moves to the new right edge, the
        // picture area takes the room.
        XDoTool({"windowsize", window, "1200", "700"});
        const QRect openButton(694 + 261, 16, 75, 25);
        for (int attempt = 0; attempt < 50 && TextPixels(shot, openButton) == 0; ++attempt) {
            QTest::qWait(200);
            shot = Screen();
        }
        QVERIFY(TextPixels(shot, openButton) > 10);
        const QRect grownView(56, 105, 634 + 261, 521 + 130);
        QTest::qWait(500);
        const QImage before = Screen();

        // A stroke with the left button over the astronaut, then its selection.
        XDoTool({"windowfocus", "--sync", window});
        XDoTool({"mousemove", "300", "330", "mousedown", "1", "mousemove", "320", "360",
                 "mousemove", "340", "400", "mouseup", "1"});
        QTest::qWait(3000);
        const QImage stroked = Screen();
        QVERIFY(Differences(before, stroked, grownView) > 100);
        stroked.save(QStringLiteral("corvella_english_selection.png"));

        // Ctrl+Z: no marks, no selection, the picture as before the stroke.
        XDoTool({"key", "ctrl+z"});
        QTest::qWait(2000);
        QCOMPARE(Differences(before, Screen(), grownView), 0);
        // Ctrl+Y: the stroke and its selection are back.
        XDoTool({"key", "ctrl+y"});
        QTest::qWait(3000);
        QVERIFY(Differences(before, Screen(), grownView) > 100);
        // A background stroke, then V: what is left out shows tinted, the marks ringed.
        XDoTool({"mousemove", "200", "120", "mousedown", "3", "mousemove", "500", "125",
                 "mousemove", "800", "120", "mouseup", "3"});
        QTest::qWait(4000);
        const QImage outlined = Screen();
        XDoTool({"key", "v"});
        QTest::qWait(1500);
        const QImage tinted = Screen();
        tinted.save(QStringLiteral("corvella_english_tinted.png"));
        QVERIFY(Differences(outlined, tinted, grownView) > 10000);
        corvella.terminate();
        if (!corvella.waitForFinished(10000)) corvella.kill();

        // The same in Chinese, for the record.
        QProcess chinese;
        Start(chinese, settings, {"--lang", "zh", photo});
        QVERIFY(chinese.waitForStarted(10000));
        QVERIFY(!WaitForWindow().isEmpty());
        QTest::qWait(3000);
        Screen().save(QStringLiteral("corvella_chinese.png"));
        chinese.terminate();
        if (!chinese.waitForFinished(10000)) chinese.kill();
    }
};

QTEST_MAIN(ScreenshotTest)
#include "test_screenshot.moc"
