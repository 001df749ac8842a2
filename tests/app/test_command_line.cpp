// Corvella's command line: the help and version texts without a display, the image given at
// start opened as the open button would, and wrong arguments refused.
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Unit1.h"
#include "command_line.h"
#include "huge_page_malloc.h"
#include "window_fixture.h"

// Each private slot is one Qt Test case, and a slot ending in _data supplies the rows that QFETCH
// reads in the slot of the same name without that suffix, which then runs once per row.
class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row pairs an argument list with the text InformationRequested must begin with. The rows
    // show that --help is honoured after a file name, that a Qt option such as -platform asks for
    // no text, and that after "--" the word --help is only a file name.
    void InformationTexts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expectedStart");  // empty: no text, the window starts
        const QString help = QStringLiteral("Usage: Corvella [FILE]");
        // The expected start ends in a newline, so the version must come straight after the
        // macro's value, with nothing else on that line.
        const QString version = QStringLiteral("Corvella (Quillane) " QUILLANE_VERSION "\n");
        QTest::newRow("help") << QStringList{"--help"} << help;
        QTest::newRow("short help") << QStringList{"-h"} << help;
        QTest::newRow("help after a file") << QStringList{"a.png", "--help"} << help;
        QTest::newRow("version") << QStringList{"--version"} << version;
        QTest::newRow("file") << QStringList{"a.png"} << QString();
        QTest::newRow("Qt option") << QStringList{"-platform", "offscreen"} << QString();
        QTest::newRow("file named --help") << QStringList{"--", "--help"} << QString();
    }
    void InformationTexts() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expectedStart);
        // InformationRequested takes std::string arguments, so each QString is converted before
        // the call.
        std::vector<std::string> raw;
        for (const QString& argument : arguments)
            raw.push_back(argument.toStdString());
        const std::optional<std::string> text = InformationRequested(raw);
        if (expectedStart.isEmpty()) {
            QVERIFY(!text.has_value());
        } else {
            QVERIFY(text.has_value());
            // On failure QVERIFY2 prints the text actually returned, which is not compared whole,
            // only by its start.
            QVERIFY2(QString::fromStdString(*text).startsWith(expectedStart), text->c_str());
        }
    }

    // The error column holds only a fragment of the message. When it is empty the parse must
    // succeed and both the file and the language are compared.
    void StartArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("imageFile");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("error");  // a part of the expected error
        QTest::newRow("nothing") << QStringList{} << QString() << QString() << QString();
        QTest::newRow("one image")
            << QStringList{"photo.jpg"} << "photo.jpg" << QString() << QString();
        // A lone "-" is accepted as a file name, and "--" lets a name that begins with a dash
        // through.
        QTest::newRow("a file named -") << QStringList{"-"} << "-" << QString() << QString();
        QTest::newRow("after --") << QStringList{"--", "-odd.png"} << "-odd.png" << QString()
                                  << QString();
        QTest::newRow("English") << QStringList{"--lang", "en", "a.png"} << "a.png"
                                 << "en" << QString();
        // The language is accepted both as a separate argument and joined with "=". Only zh and en
        // pass, and a missing value gives the same message as a wrong one.
        QTest::newRow("Chinese, joined")
            << QStringList{"--lang=zh"} << QString() << "zh" << QString();
        QTest::newRow("another language")
            << QStringList{"--lang", "fr"} << QString() << QString() << "--lang takes zh or en";
        QTest::newRow("no language")
            << QStringList{"--lang"} << QString() << QString() << "--lang takes zh or en";
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << QString() << QString() << "unknown option '--bogus'";
        QTest::newRow("two images")
            << QStringList{"a.png", "b.png"} << QString() << QString() << "one image at a time";
    }
    void StartArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, imageFile);
        QFETCH(QString, language);
        QFETCH(QString, error);
        // When an error is expected, imageFile and language are not checked at all.
        const StartRequest request = ParseStartArguments(arguments);
        if (error.isEmpty()) {
            QCOMPARE(request.error, QString());
            QCOMPARE(request.imageFile, imageFile);
            QCOMPARE(request.language, language);
        } else {
            QVERIFY2(request.error.contains(error), qPrintable(request.error));
        }
    }

    // The language asked for is remembered; a size is remembered, never below the designed one.
    void LanguageAndSizeLastBetweenRuns() {
        // A fresh INI file in a temporary folder starts every value unset, whatever the user's
        // real settings hold.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // With nothing stored and no language asked for, StartLanguage falls back to "zh".
        QCOMPARE(StartLanguage(settings, {}), QStringLiteral("zh"));
        const QSize screen(1920, 1080);
        // With no stored size, StartSize gives an invalid QSize rather than a default one.
        QVERIFY(!StartSize(settings, screen).isValid());
        StartRequest english;
        english.language = QStringLiteral("en");
        // A language in the request is returned and also stored: the next call, with an empty
        // request, gets "en" back.
        QCOMPARE(StartLanguage(settings, english), QStringLiteral("en"));
        QCOMPARE(StartLanguage(settings, {}), QStringLiteral("en"));
        // RememberLanguage overwrites what the request stored, as the next check shows.
        RememberLanguage(settings, QStringLiteral("zh"));
        QCOMPARE(StartLanguage(settings, {}), QStringLiteral("zh"));
        RememberSize(settings, QSize(1400, 900));
        QCOMPARE(StartSize(settings, screen), QSize(1400, 900));
        RememberSize(settings, QSize(500, 900));
        // Worked case: the stored width 500 is raised to 939 while the height 900 is kept, so each
        // dimension is checked on its own against the designed size.
        QCOMPARE(StartSize(settings, screen), QSize(939, 900));
    }

    // A remembered size never makes the window larger than the screen's room, however large it
    // is (a damaged settings file, a larger screen last time), nor smaller than designed.
    void RememberedSizeIsClampedToTheScreen_data() {
        QTest::addColumn<QSize>("remembered");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("expected");
        // Each dimension is clamped on its own: 3000 by 800 becomes 1920 by 800, and a value near
        // the int limit still comes out as the screen's room.
        QTest::newRow("absurd") << QSize(2000000000, 2000000000) << QSize(1920, 1040)
                                << QSize(1920, 1040);
        QTest::newRow("too wide") << QSize(3000, 800) << QSize(1920, 1040) << QSize(1920, 800);
        QTest::newRow("too high") << QSize(1000, 5000) << QSize(1920, 1040) << QSize(1000, 1040);
        QTest::newRow("fits") << QSize(1200, 700) << QSize(1920, 1040) << QSize(1200, 700);
        // When the screen is smaller than the designed size, the designed size wins over the
        // screen.
        QTest::newRow("screen smaller than designed")
            << QSize(4000, 4000) << QSize(800, 500) << TForm1::kDesignedSize;
        // An invalid screen size gives the designed size.
        QTest::newRow("no screen known") << QSize(4000, 4000) << QSize() << TForm1::kDesignedSize;
    }
    void RememberedSizeIsClampedToTheScreen() {
        QFETCH(QSize, remembered);
        QFETCH(QSize, screen);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // RememberSize and StartSize share one QSettings object, so the value is read back without
        // a new file being opened.
        RememberSize(settings, remembered);
        QCOMPARE(StartSize(settings, screen), expected);
    }

    // A file whose name is not UTF-8, named on the command line, opens: the argument's bytes
    // reach the file system as they were given.
    void StartsWithAnImageWhoseNameIsNotUtf8() {
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.png"));
        // The image is first written under a plain name because QImage::save needs a QString path.
        QVERIFY(window_fixture::DiscImage(90, 60).save(plain));
        // The new name is built from bytes, with a final part that is not valid UTF-8, so that it
        // can only be made at the byte level.
        QByteArray raw = QFile::encodeName(dir.path()) + "/p\xFF\xE9.png";
        // The POSIX rename takes the raw bytes, so the name reaches the file system unchanged.
        QCOMPARE(::rename(QFile::encodeName(plain).constData(), raw.constData()), 0);
        char program[] = "Corvella";
        // argv is built as main receives it, with the program name first and a null pointer at the
        // end, matching the argument count of 2.
        char* argv[] = {program, raw.data(), nullptr};
        // ArgumentsAsFileNames produces the QStringList that ParseStartArguments takes, so the
        // byte name must survive that step for the file to open.
        const StartRequest request = ParseStartArguments(ArgumentsAsFileNames(2, argv));
        QCOMPARE(request.error, QString());
        TForm1 form;
        StartWindow(form, request);
        // The image arrives only after events are processed, so QTRY_VERIFY polls, processing
        // events, until it is there or its timeout passes.
        QTRY_VERIFY(form.Document().HasImage());
        QCOMPARE(form.Document().Width(), 90);
        ::unlink(raw.constData());
    }

    // The image named on the command line is open and pre-segmented once the window runs.
    void StartsWithTheImageGiven() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("disc.png"));
        QVERIFY(window_fixture::DiscImage(90, 60).save(file));
        // The form is built but not shown: StartWindow is expected to show it, as the isVisible
        // check below requires.
        TForm1 form;
        StartRequest request;
        request.imageFile = file;
        StartWindow(form, request);
        QVERIFY(form.isVisible());
        QTRY_VERIFY(form.Document().HasImage());
        // Pre-segmentation runs in the engine after the image is in, so the test waits for the
        // engine before it reads that state.
        QVERIFY(form.WaitForEngine());
        QCOMPARE(form.Document().Width(), 90);
        QCOMPARE(form.Document().Height(), 60);
        QCOMPARE(form.Document().PreSegmentationState(), document::PreSegmentation::Done);
    }

    // A file that cannot be read leaves the window empty, with the hint line naming it.
    void StartsEmptyWithAnUnreadableImage() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("not-an-image.png"));
        // A file with a .png name but text contents, which the loader is expected to refuse.
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain text");
        text.close();
        TForm1 form;
        StartRequest request;
        request.imageFile = file;
        StartWindow(form, request);
        QVERIFY(form.isVisible());
        // Label5 is the window's hint line. The file's name shows there only after the failed open
        // has been handled, hence the polling.
        QTRY_VERIFY(form.findChild<QLabel*>(QStringLiteral("Label5"))
                        ->text()
                        .contains(QStringLiteral("not-an-image.png")));
        QVERIFY(!form.Document().HasImage());
    }

    // The program answers --help and --version with no display at all (manual pages are made
    // from them at build time), and refuses an unknown option with status 2.
    void ProgramAnswersWithoutADisplay() {
        // Every variable that would point Qt at a display or platform is removed. An exit status
        // of 0 then shows that --help and --version are answered before any window system is
        // needed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            QProcess program;
            program.setProcessEnvironment(environment);
            // CORVELLA_PROGRAM is a macro for the path of the built program, run here as a real
            // child process.
            program.start(QStringLiteral(CORVELLA_PROGRAM), {option});
            QVERIFY(program.waitForFinished(60000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QVERIFY(program.readAllStandardOutput().startsWith(
                option == QStringLiteral("--help") ? "Usage: Corvella" : "Corvella (Quillane)"));
        }
        QProcess wrong;
        // Only for --bogus is the offscreen platform set, so the refusal is checked with a
        // platform available.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        wrong.setProcessEnvironment(environment);
        wrong.start(QStringLiteral(CORVELLA_PROGRAM), {QStringLiteral("--bogus")});
        QVERIFY(wrong.waitForFinished(60000));
        // Status 2 and the message on standard error are both required.
        QCOMPARE(wrong.exitCode(), 2);
        QVERIFY(wrong.readAllStandardError().contains("unknown option '--bogus'"));
    }

    void HugePageTunables_data() {
        // The markers stand in for the cases a QByteArray cannot express: a null pointer in place
        // of the variable, and no result at all.
        QTest::addColumn<QByteArray>("current");   // "<unset>": no GLIBC_TUNABLES at all
        QTest::addColumn<QByteArray>("expected");  // "<none>": left as it is
        QTest::newRow("unset") << QByteArray("<unset>") << QByteArray("glibc.malloc.hugetlb=1");
        // An empty value is handled like an unset one, giving the setting alone without a leading
        // colon.
        QTest::newRow("empty") << QByteArray("") << QByteArray("glibc.malloc.hugetlb=1");
        QTest::newRow("others kept")
            << QByteArray("glibc.malloc.tcache_count=0")
            << QByteArray("glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1");
        QTest::newRow("set already")
            << QByteArray("glibc.malloc.hugetlb=1") << QByteArray("<none>");
        // A hugetlb setting the user already gave, of any value and in any position, leaves the
        // variable as it is.
        QTest::newRow("user's own value, among others")
            << QByteArray("glibc.malloc.check=0:glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2")
            << QByteArray("<none>");
        // Names are matched whole: hugetlbx does not count as hugetlb, so the tunable is still
        // appended.
        QTest::newRow("a longer name is another tunable")
            << QByteArray("glibc.malloc.hugetlbx=0")
            << QByteArray("glibc.malloc.hugetlbx=0:glibc.malloc.hugetlb=1");
    }
    void HugePageTunables() {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> tunables =
            TunablesWithHugePageMalloc(current == "<unset>" ? nullptr : current.constData());
        if (expected == "<none>") {
            QVERIFY(!tunables.has_value());
        } else {
            QVERIFY(tunables.has_value());
            QCOMPARE(QByteArray::fromStdString(*tunables), expected);
        }
    }

    // The window program runs with huge-page malloc: it has started itself again, in the same
    // process, with the tunable added to what it was given.
    void ProgramRunsWithHugePageMalloc() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The preset tunable checks that the program's own setting is appended to, and does not
        // replace, what it was given.
        environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                           QStringLiteral("glibc.malloc.tcache_count=7"));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A temporary config home keeps the started program from writing into the user's settings.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(CORVELLA_PROGRAM), {});
        QVERIFY(program.waitForStarted(60000));
        // /proc/<pid>/environ holds the environment of the running process image, as NUL-separated
        // entries, and is read again after a restart.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(program.processId()));
        // glibc splits the value at its colons in place when it reads it.
        const QByteArray wanted("GLIBC_TUNABLES=glibc.malloc.tcache_count=7");
        bool restarted = false;
        // Waits (up to a minute on a busy machine) for the restart to have happened.
        for (int attempt = 0; attempt < 600 && !restarted; ++attempt) {
            if (environ.open(QIODevice::ReadOnly)) {
                const QByteArray variables = environ.readAll();
                const qsizetype at = variables.indexOf(wanted);
                // The bytes after the preset value must be a NUL, the 22-character hugetlb
                // setting, then another NUL: 24 bytes in all. That length is given explicitly
                // because the literal contains NULs and would otherwise end at the first one.
                restarted =
                    at >= 0 && variables.mid(at + wanted.size())
                                   .startsWith(QByteArray("\0glibc.malloc.hugetlb=1\0", 24));
                environ.close();
            }
            // 600 attempts at about 100 ms each give the minute's limit.
            if (!restarted) QTest::qWait(100);
        }
        // The same process ID is still running, so the restart replaced the program inside that
        // process rather than ending it.
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        program.waitForFinished(60000);
        // Checked only after the kill, so the child is stopped even when no restart was seen.
        QVERIFY(restarted);
    }
};

// QTEST_MAIN supplies main with an application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CommandLineTest)
#include "test_command_line.moc"
