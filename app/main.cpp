// Corvella: the Quillane cut-out window.
#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_line.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const std::optional<std::string> text = InformationRequested(arguments)) {
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    QApplication application(argc, argv);
    const StartRequest request = ParseStartArguments(application.arguments().mid(1));
    if (!request.error.isEmpty()) {
        std::fprintf(stderr, "Corvella: error: %s\n", qPrintable(request.error));
        return 2;
    }
    // The language and the window's size last from one run to the next.
    QSettings settings(QStringLiteral("Quillane"), QStringLiteral("Corvella"));
    if (!request.language.isEmpty())
        settings.setValue(QStringLiteral("language"), request.language);
    PrepareApplication(application,
                       settings.value(QStringLiteral("language"), QStringLiteral("zh")).toString());
    TForm1 Form1;
    const QSize size = settings.value(QStringLiteral("windowSize")).toSize();
    if (size.isValid()) Form1.resize(size.expandedTo(TForm1::kDesignedSize));
    QObject::connect(&Form1, &TForm1::languageChosen, [&settings](const QString& language) {
        settings.setValue(QStringLiteral("language"), language);
    });
    StartWindow(Form1, request);
    const int status = application.exec();
    settings.setValue(QStringLiteral("windowSize"), Form1.size());
    return status;
}
