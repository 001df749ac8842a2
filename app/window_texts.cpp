#include "window_texts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <cmath>
#include <memory>

QString Tr(const char* source) {
    return QCoreApplication::translate("TForm1", source);
}
QString Tr(const QString& source) {
    return QCoreApplication::translate("TForm1", source.toUtf8().constData());
}
// Why a picture could not be read, worded for the hint line.
QString ReadProblemText(io::FileProblem problem) {
    switch (problem) {
        case io::FileProblem::Missing:
            return QStringLiteral("文件不存在。");
        case io::FileProblem::PermissionDenied:
            return QStringLiteral("没有读取该文件的权限。");
        case io::FileProblem::Folder:
            return QStringLiteral("这是一个文件夹，不是图像文件。");
        case io::FileProblem::NotRegularFile:
            return QStringLiteral("不是普通文件。");
        case io::FileProblem::Empty:
            return QStringLiteral("文件是空的。");
        case io::FileProblem::NotAnImage:
            return QStringLiteral("不是可识别的图像文件。");
        case io::FileProblem::Damaged:
            return QStringLiteral("文件已损坏或不完整。");
        case io::FileProblem::TooLarge:
            return QStringLiteral("图像尺寸过大。");
        case io::FileProblem::OutOfMemory:
            return QStringLiteral("内存不足。");
        default:
            return QStringLiteral("无法读取该文件。");
    }
}

// Why a picture could not be saved, worded for the hint line.
QString SaveProblemText(io::FileProblem problem) {
    switch (problem) {
        case io::FileProblem::UnsupportedType:
            return QStringLiteral("无法保存：不支持的文件类型。");
        case io::FileProblem::NothingToSave:
            return QStringLiteral("无法保存：没有可保存的图像。");
        case io::FileProblem::CannotCreate:
            return QStringLiteral("无法保存：无法写入该文件。");
        case io::FileProblem::DiskFull:
            return QStringLiteral("无法保存：磁盘空间不足。");
        case io::FileProblem::OutOfMemory:
            return QStringLiteral("无法保存：内存不足。");
        default:
            return QStringLiteral("无法保存：写入文件失败。");
    }
}

// The zoom as the label shows it: whole percents as such, others to a tenth.
QString ZoomCaption(double zoom) {
    const double tenths = std::nearbyint(zoom * 10.0) / 10.0;
    const bool whole = tenths == std::nearbyint(tenths);
    return Tr("显示比例 (%1%)")
        .arg(whole ? QString::number(int(tenths)) : QString::number(tenths, 'f', 1));
}

namespace {

// The window's font size in pixels (the designed font is 11 pixels high).
constexpr int kFontPixelSize = 11;

}  // namespace

namespace {

// The translators of the language in use: Qt's own (its dialogs) and the window's.
struct LanguageTranslators {
    QString language = QStringLiteral("zh");
    std::unique_ptr<QTranslator> qt;
    std::unique_ptr<QTranslator> window;
};

LanguageTranslators& Translators() {
    static LanguageTranslators translators;
    return translators;
}

}  // namespace

void SetLanguage(const QString& language) {
    LanguageTranslators& translators = Translators();
    const QString chosen = language == QStringLiteral("en") ? language : QStringLiteral("zh");
    for (std::unique_ptr<QTranslator>* translator : {&translators.qt, &translators.window}) {
        if (*translator) QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
    translators.language = chosen;
    // The window's texts are written in Chinese; English comes from its translation. Qt's own
    // dialogs speak English unless given Chinese, where Qt's translations are installed.
    auto qt = std::make_unique<QTranslator>();
    if (chosen == QStringLiteral("zh") &&
        qt->load(QStringLiteral("qtbase_zh_CN"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        translators.qt = std::move(qt);
    }
    auto window = std::make_unique<QTranslator>();
    if (chosen == QStringLiteral("en") && window->load(QStringLiteral(":/i18n/corvella_en.qm"))) {
        QCoreApplication::installTranslator(window.get());
        translators.window = std::move(window);
    }
    // Without a translator change, no widget would hear of the new language.
    QEvent change(QEvent::LanguageChange);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QCoreApplication::sendEvent(widget, &change);
}

QString CurrentLanguage() {
    return Translators().language;
}

void PrepareApplication(QApplication& application, const QString& language) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        application.setStyle(fusion);
    }
    SetLanguage(language);
}

QFont WindowFont() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(kFontPixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
