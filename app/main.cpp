// Corvella: the Quillane cut-out window.
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <cstdio>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_line.h"
#include "huge_page_malloc.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const std::optional<std::string> text = InformationRequested(arguments)) {
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    // Opening a photo then takes a fraction of the page faults (huge_page_malloc.h).
    RestartWithHugePageMalloc(argv);
    QApplication application(argc, argv);
    // argv as Qt left it: the bytes of a file name that is not UTF-8 survive there, not in
    // QCoreApplication::arguments().
    const StartRequest request = ParseStartArguments(ArgumentsAsFileNames(argc, argv));
    if (!request.error.isEmpty()) {
        std::fprintf(stderr, "Corvella: error: %s\n", qPrintable(request.error));
        return 2;
    }
    // The language and the window's size last from one run to the next.
    QSettings settings(QStringLiteral("Quillane"), QStringLiteral("Corvella"));
    PrepareApplication(application, StartLanguage(settings, request));
    TForm1 Form1;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() : QSize();
    if (const QSize size = StartSize(settings, room); size.isValid()) Form1.resize(size);
    QObject::connect(&Form1, &TForm1::languageChosen, [&settings](const QString& language) {
        RememberLanguage(settings, language);
    });
    // What saving writes with no effect shown lasts too.
    const int plainSave = settings.value(QStringLiteral("plainSave"), 0).toInt();
    if (plainSave >= 0 && plainSave <= int(editor::PlainSave::Matte))
        Form1.SetPlainSaveChoice(editor::PlainSave(plainSave));
    Form1.SetForegroundPartsOnly(
        settings.value(QStringLiteral("foregroundPartsOnly"), false).toBool());
    QObject::connect(&Form1, &TForm1::foregroundPartsOnlyChosen, [&settings](bool on) {
        settings.setValue(QStringLiteral("foregroundPartsOnly"), on);
    });
    QObject::connect(&Form1, &TForm1::plainSaveChosen, [&settings](editor::PlainSave choice) {
        settings.setValue(QStringLiteral("plainSave"), int(choice));
    });
    StartWindow(Form1, request);
    const int status = application.exec();
    RememberSize(settings, Form1.size());
    return status;
}
