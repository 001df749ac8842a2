/*
 * Turns the program's command line into either an information text or a start request, and keeps
 * the window's language and size from one run to the next in QSettings. InformationRequested runs
 * first on the raw arguments, before any display is needed. ArgumentsAsFileNames turns what Qt
 * leaves in argv into file names for ParseStartArguments. The resulting request feeds
 * StartLanguage and then StartWindow. The Start and Remember functions read and write the same two
 * fixed keys.
 */
#include "command_line.h"

#include <QSettings>
#include <QSize>
#include <QTimer>

#include "Unit1.h"
#include "io/file_name.h"

namespace {

// Printed as is for --help and -h; the options it lists are the ones ParseStartArguments accepts.
constexpr const char* kHelp = R"(Usage: Corvella [FILE]

Cuts an object out of a photograph: paint the object with the left mouse button and the
background with the right one (or drag rectangles), and the selection follows the object's
edges; then fill, replace, blur or remove the background and save the picture.

  FILE                      an image to open at start, as the open button would
  --lang LANG               the window's language: zh (Simplified Chinese, the default) or en
                            (English); remembered for the next start, as is a choice made in the
                            window
  -h, --help                this help
  --version                 the program's version

Qt's own options (for example -platform or -style) are taken as well. For cut-outs without the window, in scripts and batches, see quillane-cut.
)";

}  // namespace

// Scans in order and returns the first request it meets, so "-h --version" gives the help. Nothing
// after "--" counts, so a file named "--help" can still be opened that way.
std::optional<std::string> InformationRequested(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") return std::string(kHelp);
        if (argument == "--version")
            return std::string("Corvella (Quillane) ") + QUILLANE_VERSION + "\n";
    }
    return std::nullopt;
}

StartRequest ParseStartArguments(const QStringList& arguments) {
    StartRequest request;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == QStringLiteral("--lang") ||
                                     argument.startsWith(QStringLiteral("--lang=")))) {
            // Both "--lang=en" and "--lang en" give "en". section keeps everything after the first
            // '=', so "--lang=en=x" gives "en=x" and is refused. A trailing "--lang" with nothing
            // after it gives an empty value, which is refused below.
            const QString value = argument.contains(QLatin1Char('='))
                                      ? argument.section(QLatin1Char('='), 1)
                                      : (i + 1 < arguments.size() ? arguments[++i] : QString());
            if (value != QStringLiteral("zh") && value != QStringLiteral("en")) {
                request.error =
                    QStringLiteral("--lang takes zh or en, not '%1' (see --help)").arg(value);
                return request;
            }
            request.language = value;
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            request.error = QStringLiteral("unknown option '%1' (see --help)").arg(argument);
            return request;
        } else if (!request.imageFile.isEmpty()) {
            request.error = QStringLiteral("one image at a time: '%1' and '%2' given")
                                .arg(request.imageFile, argument);
            return request;
        } else {
            request.imageFile = argument;
        }
    }
    return request;
}

QStringList ArgumentsAsFileNames(int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments.append(io::DecodeFileName(argv[i]));
    return arguments;
}

namespace {
const QString kLanguageKey = QStringLiteral("language");
const QString kSizeKey = QStringLiteral("windowSize");
}  // namespace

QString StartLanguage(QSettings& settings, const StartRequest& request) {
    // An explicit --lang is stored before reading, so the value read back is the one asked for.
    if (!request.language.isEmpty()) RememberLanguage(settings, request.language);
    const QString remembered = settings.value(kLanguageKey).toString();
    // Anything stored other than "en", including nothing at all or a damaged value, falls back to
    // "zh".
    return remembered == QStringLiteral("en") ? remembered : QStringLiteral("zh");
}

QSize StartSize(const QSettings& settings, const QSize& available) {
    const QSize size = settings.value(kSizeKey).toSize();
    // Nothing remembered, or an unreadable value, gives an invalid size, which leaves the caller
    // to keep its own default.
    if (!size.isValid()) return QSize();
    // A size remembered on a larger screen, or a damaged settings file, must not make a window
    // larger than the screen (Qt would allocate its backing store, gigabytes, all the same).
    const QSize room = available.isValid() ? available : TForm1::kDesignedSize;
    // The lower bound is applied last, so it wins. With a remembered 3000x2000 and 1920x1040 free,
    // the result is 1920x1040 unless the designed size is larger in either dimension. Without a
    // valid screen size the result is exactly the designed size.
    return size.boundedTo(room).expandedTo(TForm1::kDesignedSize);
}

void RememberLanguage(QSettings& settings, const QString& language) {
    settings.setValue(kLanguageKey, language);
}

void RememberSize(QSettings& settings, const QSize& size) {
    settings.setValue(kSizeKey, size);
}

void StartWindow(TForm1& window, const StartRequest& request) {
    window.show();
    if (request.imageFile.isEmpty()) return;
    // Opened from the event loop, so that the window is on screen while the image loads.
    QTimer::singleShot(0, &window,
                       [&window, file = request.imageFile] { window.OpenImageFile(file); });
}
