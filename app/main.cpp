// Corvella: the Quillane cut-out window.
#include <QApplication>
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
    PrepareApplication(application);
    TForm1 Form1;
    StartWindow(Form1, request);
    return application.exec();
}
