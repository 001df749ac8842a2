/*
 * Builds the program's dialogs for opening and saving pictures on Qt's non-native QFileDialog,
 * whose grid layout takes the extra widgets. The open dialog previews the current file by running
 * the same ImageSource checks that opening runs before it decodes a thumbnail. The save dialog
 * offers only writable formats and keeps the default suffix in step with the chosen filter. Given
 * an OutputSettings object, it opens OutputSettingsDialog to edit that object in place.
 * GetOpenImageFileName and GetSaveImageFileName run these dialogs modally and return an empty
 * string on cancel.
 */
#include "io/image_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <algorithm>
#include <new>

#include "io/image_file.h"
#include "io/image_source.h"

namespace io {

namespace {

// The preview label's fixed side in pixels, and also the box that thumbnails are scaled into.
constexpr int kPreviewSide = 220;
// What the writers use when left to themselves, shown in place of "default".
constexpr int kDefaultQuality = 75;
constexpr int kDefaultPngCompression = 6;

// For example, png and jpg give "*.png *.jpg".
QString PatternsFor(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns.join(QLatin1Char(' '));
}

}  // namespace

// Produces one filter for every readable extension together, one filter per extension, then all
// files. Qt may list a format in more than one case, so names are lower-cased before duplicates
// are removed.
QString OpenImageFilters() {
    QStringList extensions;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        extensions << QString::fromLatin1(format).toLower();
    extensions.removeDuplicates();
    QStringList filters{
        QCoreApplication::translate("io", "所有图像 (%1)").arg(PatternsFor(extensions))};
    for (const QString& extension : extensions)
        filters << QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
    filters << QCoreApplication::translate("io", "所有文件 (*)");
    return filters.join(QStringLiteral(";;"));
}

QString SaveImageFilters() {
    // A fixed order of offered formats; one the writers lack is left out, and jpg and tif also
    // match their longer spellings.
    const QStringList preferred{"png", "jpg", "bmp", "tif", "tga", "webp"};
    QStringList filters;
    for (const QString& extension : preferred) {
        if (!WritableExtensions().contains(extension)) continue;
        QString patterns = QStringLiteral("*.") + extension;
        if (extension == QLatin1String("jpg")) patterns += QStringLiteral(" *.jpeg");
        if (extension == QLatin1String("tif")) patterns += QStringLiteral(" *.tiff");
        filters << QStringLiteral("%1 (%2)").arg(extension.toUpper(), patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

ImageOpenDialog::ImageOpenDialog(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(OpenImageFilters());

    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFixedSize(kPreviewSide, kPreviewSide);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFrameShape(QFrame::StyledPanel);
    preview_->setWordWrap(true);
    // The non-native dialog lays itself out on a grid; the preview takes a column at its right.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
    // currentChanged fires whenever the highlighted entry changes, so each selection rebuilds the
    // preview.
    connect(this, &QFileDialog::currentChanged, this, &ImageOpenDialog::ShowPreview);
}

void ImageOpenDialog::ShowPreview(const QString& path) {
    // Clearing first means that a directory, an empty path or a failed read leaves no stale
    // thumbnail.
    preview_->clear();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    try {
        // The same checks as opening: a file that would not open shows no preview either, and
        // nothing is decoded beyond what the file's bytes hold.
        ImageSource source(path);
        const QSize size = source.DeclaredSize();
        // A failed check or an unknown size shows text and decodes nothing.
        if (!source.Check().ok || !size.isValid()) {
            preview_->setText(QCoreApplication::translate("io", "无法预览"));
            return;
        }
        QImageReader& reader = source.Reader();
        // Decoding at the preview's size keeps large photos quick (JPEG scales while decoding);
        // the thumbnail is then turned as the EXIF orientation says, as the opened picture will
        // be.
        reader.setAutoTransform(true);
        // expandedTo keeps a very thin picture from scaling to nothing: 10000 x 10 scales to 220 x
        // 0 and is widened here to 220 x 1.
        reader.setScaledSize(
            size.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        const QImage thumbnail = reader.read();
        if (thumbnail.isNull()) {
            preview_->setText(QCoreApplication::translate("io", "无法预览"));
            return;
        }
        preview_->setPixmap(QPixmap::fromImage(thumbnail));
        // The size as the picture will open: turned by its EXIF orientation, if any.
        const QSize shown = reader.transformation() & QImageIOHandler::TransformationRotate90
                                ? size.transposed()
                                : size;
        // Qt sets the Rotate90 bit for both quarter turns, so either one swaps the width and
        // height.
        preview_->setToolTip(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height()));
    } catch (const std::bad_alloc&) {
        // An allocation failure while building the thumbnail shows text instead of leaving the
        // slot with an exception.
        preview_->setText(QCoreApplication::translate("io", "无法预览"));
    }
}

OutputSettingsDialog::OutputSettingsDialog(const OutputSettings& settings, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("io", "高级选项"));
    // A negative setting stands for the writer's default, and the box shows that default's number
    // instead.
    const auto spinBox = [this](int minimum, int maximum, int value, int writerDefault) {
        auto* box = new QSpinBox(this);
        box->setRange(minimum, maximum);
        box->setValue(value >= 0 ? value : writerDefault);
        return box;
    };
    jpegQuality_ = spinBox(0, 100, settings.jpegQuality, kDefaultQuality);
    jpegQuality_->setObjectName(QStringLiteral("jpegQuality"));
    webpQuality_ = spinBox(0, 100, settings.webpQuality, kDefaultQuality);
    webpQuality_->setObjectName(QStringLiteral("webpQuality"));
    pngCompression_ = spinBox(0, 9, settings.pngCompression, kDefaultPngCompression);
    pngCompression_->setObjectName(QStringLiteral("pngCompression"));
    tiffCompressed_ = new QCheckBox(QCoreApplication::translate("io", "LZW 无损压缩"), this);
    tiffCompressed_->setObjectName(QStringLiteral("tiffCompressed"));
    tiffCompressed_->setChecked(settings.tiffCompressed);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QCoreApplication::translate("io", "确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QCoreApplication::translate("io", "取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(QCoreApplication::translate("io", "JPEG 质量（0–100）："), jpegQuality_);
    form->addRow(QCoreApplication::translate("io", "WebP 质量（0–100）："), webpQuality_);
    form->addRow(QCoreApplication::translate("io", "PNG 压缩级别（0–9）："), pngCompression_);
    form->addRow(QCoreApplication::translate("io", "TIFF："), tiffCompressed_);
    form->addRow(buttons);
}

OutputSettings OutputSettingsDialog::Settings() const {
    // The values always come from the boxes, so an untouched default is returned as its number, no
    // longer as a negative value.
    return OutputSettings{jpegQuality_->value(), webpQuality_->value(), pngCompression_->value(),
                          tiffCompressed_->isChecked()};
}

ImageSaveDialog::ImageSaveDialog(QWidget* parent, OutputSettings* settings) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(SaveImageFilters());
    setDefaultSuffix(QStringLiteral("png"));
    // Choosing a filter makes its first extension the default suffix: "JPG (*.jpg *.jpeg)" gives
    // jpg, so a name typed without an extension gets the chosen format.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        static const QRegularExpression firstExtension(QStringLiteral("\\*\\.(\\w+)"));
        const QRegularExpressionMatch match = firstExtension.match(filter);
        if (match.hasMatch()) setDefaultSuffix(match.captured(1));
    });
    // Without a settings object there is nothing to edit, so no advanced button is made.
    if (settings == nullptr) return;
    advancedButton_ = new QPushButton(QCoreApplication::translate("io", "高级…"), this);
    advancedButton_->setObjectName(QStringLiteral("advancedButton"));
    connect(advancedButton_, &QPushButton::clicked, this, [this, settings] {
        // The options dialog works on a copy, and *settings changes only when that dialog is
        // accepted.
        OutputSettingsDialog options(*settings, this);
        if (options.exec() == QDialog::Accepted) *settings = options.Settings();
    });
    // The non-native dialog lays itself out on a grid: the button goes below it, at the left.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(advancedButton_, grid->rowCount(), 0);
    }
}

QString GetOpenImageFileName(QWidget* parent) {
    ImageOpenDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) gives an empty string when Qt reports no selected file.
    return dialog.selectedFiles().value(0);
}

QString GetSaveImageFileName(QWidget* parent, OutputSettings* settings,
                             const SaveDialogExtras& extras) {
    ImageSaveDialog dialog(parent, settings);
    if (!extras.suggestedName.isEmpty()) dialog.selectFile(extras.suggestedName);
    QComboBox* content = nullptr;
    // The content chooser appears only when there are choices and a place to write the answer.
    if (!extras.contentChoices.isEmpty() && extras.content != nullptr) {
        content = new QComboBox(&dialog);
        content->setObjectName(QStringLiteral("saveContent"));
        content->addItems(extras.contentChoices);
        // The stored index is clamped into range, so an index out of range for this list still
        // shows a valid choice.
        content->setCurrentIndex(
            std::clamp(*extras.content, 0, int(extras.contentChoices.size()) - 1));
        // Under the file list, beside the advanced button when there is one.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(content, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // The choice is written back only on acceptance, so a cancel leaves *extras.content unchanged.
    if (content != nullptr) *extras.content = content->currentIndex();
    return dialog.selectedFiles().value(0);
}

}  // namespace io
