// The window's texts and languages: the Chinese originals translated into the language in use,
// the hint line's wording of file problems and the zoom, and the application-wide look.
#ifndef QUILLANE_APP_WINDOW_TEXTS_H
#define QUILLANE_APP_WINDOW_TEXTS_H

#include <QFont>
#include <QString>

#include "io/image_file.h"

class QApplication;

// The window's texts in the language chosen; the sources are the Chinese originals.
QString Tr(const char* source);
QString Tr(const QString& source);
// Why a picture could not be read, worded for the hint line (the source, for Tr).
QString ReadProblemText(io::FileProblem problem);
// Why a picture could not be saved, worded for the hint line (the source, for Tr).
QString SaveProblemText(io::FileProblem problem);
// The zoom as the label shows it: whole percents as such, others to a tenth.
QString ZoomCaption(double zoom);

// The application-wide look the window's layout is designed for: the Fusion style, and the
// language ("zh", Simplified Chinese, the default, or "en") of the window and of Qt's own dialogs.
// Call once before creating the window.
void PrepareApplication(QApplication& application, const QString& language = QStringLiteral("zh"));
// Switches the window's texts and Qt's dialogs to "zh" or "en" (anything else is "zh"); every
// window retranslates itself.
void SetLanguage(const QString& language);
QString CurrentLanguage();

// The window's font: a sans font covering Chinese, sized so that every caption fits.
QFont WindowFont();

#endif  // QUILLANE_APP_WINDOW_TEXTS_H
