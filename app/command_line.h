// Corvella's command line: the help and version texts, and an image to open at start, so that a
// desktop's "open with" reaches the window. Without arguments the window starts as always.
#ifndef QUILLANE_APP_COMMAND_LINE_H
#define QUILLANE_APP_COMMAND_LINE_H

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>

class TForm1;

// The help or the version text when the arguments ask for one (--help, -h, --version), looked
// for before the application object exists, so that they need no display.
std::optional<std::string> InformationRequested(std::span<const std::string> arguments);

// What the window starts with, from the arguments Qt left (its own, such as -platform, taken
// out): an image file to open, or an error for anything else.
struct StartRequest {
    QString imageFile;  // empty: start with no image
    QString language;   // "zh" or "en" from --lang; empty: the one remembered
    QString error;      // not empty: the arguments are wrong; the text says why
};
StartRequest ParseStartArguments(const QStringList& arguments);
// The arguments left in argv once Qt has taken its own, as file names: their bytes are kept
// whether or not they are UTF-8 (io::DecodeFileName), so that any file can be named.
QStringList ArgumentsAsFileNames(int argc, char** argv);

// What lasts from one run to the next: the language and the window's size.
class QSettings;
class QSize;
// The language to start in: the one asked for (remembered from now on), else the one remembered,
// else Chinese.
QString StartLanguage(QSettings& settings, const StartRequest& request);
// The window's size to start at: the one remembered, no larger than the room the screen has
// (`available`) and never below the designed size; invalid when none is remembered.
QSize StartSize(const QSettings& settings, const QSize& available);
void RememberLanguage(QSettings& settings, const QString& language);
void RememberSize(QSettings& settings, const QSize& size);

// Shows the window and, once the event loop runs, opens the requested image as "打开" would.
void StartWindow(TForm1& window, const StartRequest& request);

#endif  // QUILLANE_APP_COMMAND_LINE_H
