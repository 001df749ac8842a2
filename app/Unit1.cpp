#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>

#include "ImageView.h"
#include "document/refined_effect.h"
#include "imaging/background_effects.h"
#include "imaging/image_model.h"
#include "io/image_dialogs.h"
#include "io/image_file.h"
#include "segmentation.h"
#include "ui_Unit1.h"

// The window's texts in the language chosen; the sources are the Chinese originals.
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
            return Tr("文件不存在。");
        case io::FileProblem::PermissionDenied:
            return Tr("没有读取该文件的权限。");
        case io::FileProblem::Folder:
            return Tr("这是一个文件夹，不是图像文件。");
        case io::FileProblem::NotRegularFile:
            return Tr("不是普通文件。");
        case io::FileProblem::Empty:
            return Tr("文件是空的。");
        case io::FileProblem::NotAnImage:
            return Tr("不是可识别的图像文件。");
        case io::FileProblem::Damaged:
            return Tr("文件已损坏或不完整。");
        case io::FileProblem::TooLarge:
            return Tr("图像尺寸过大。");
        case io::FileProblem::OutOfMemory:
            return Tr("内存不足。");
        default:
            return Tr("无法读取该文件。");
    }
}

// Why a picture could not be saved, worded for the hint line.
QString SaveProblemText(io::FileProblem problem) {
    switch (problem) {
        case io::FileProblem::UnsupportedType:
            return Tr("无法保存：不支持的文件类型。");
        case io::FileProblem::NothingToSave:
            return Tr("无法保存：没有可保存的图像。");
        case io::FileProblem::CannotCreate:
            return Tr("无法保存：无法写入该文件。");
        case io::FileProblem::DiskFull:
            return Tr("无法保存：磁盘空间不足。");
        case io::FileProblem::OutOfMemory:
            return Tr("无法保存：内存不足。");
        default:
            return Tr("无法保存：写入文件失败。");
    }
}

namespace {

using document::kBackgroundMark;
using document::kForegroundMark;
// The main view's zoom before any image is opened: positive, next to 0.
constexpr double kStartZoom = 1e-12;
// The window's font size in pixels (the designed font is 11 pixels high).
constexpr int kFontPixelSize = 11;

// QUILLANE_TIMING=1 prints how long opening and computing take to stderr.
bool TimingEnabled() {
    static const bool enabled = qEnvironmentVariableIntValue("QUILLANE_TIMING") != 0;
    return enabled;
}

void ReportTiming(const char* what, const QElapsedTimer& timer) {
    if (TimingEnabled()) std::fprintf(stderr, "quillane: %s: %lld ms\n", what, timer.elapsed());
}

// Rounded to the nearest integer, halves to the even neighbour, kept inside the int range.
int RoundHalfEven(double value) {
    constexpr double limit = std::numeric_limits<int>::max() / 2;
    if (std::isnan(value)) return 0;
    return int(std::nearbyint(std::clamp(value, -limit, limit)));
}

TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

TMouseButton MouseButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::RightButton:
            return mbRight;
        case Qt::MiddleButton:
            return mbMiddle;
        default:
            return mbLeft;
    }
}

// The track bar's position for a fitted zoom: rounded down, so that the picture still fits
// without scroll bars.
int FittedPosition(double zoom) {
    return RoundHalfEven(std::floor(zoom));
}

// The zoom as the label shows it: whole percents as such, others to a tenth.
QString ZoomCaption(double zoom) {
    const double tenths = std::nearbyint(zoom * 10.0) / 10.0;
    const bool whole = tenths == std::nearbyint(tenths);
    return Tr("显示比例 (%1%)")
        .arg(whole ? QString::number(int(tenths)) : QString::number(tenths, 'f', 1));
}

// "无法打开图像“<file>”：<cause>".
QString OpenFailureText(const QString& fileName, const QString& cause) {
    return Tr("无法打开图像“%1”：%2").arg(QFileInfo(fileName).fileName(), cause);
}

// The application-wide busy cursor for the lifetime of the object, also when a step throws.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Puts the wait text on the hint line and draws it at once, so that it shows while an effect
// blocks the window; the previous hint comes back afterwards, unless it told of an earlier
// error or save, which the new picture makes stale.
class WorkingHint {
  public:
    WorkingHint(TForm1& form, QLabel* hintLine)
        : form_(form),
          hintLine_(hintLine),
          previous_(hintLine->text()),
          previousWasNews_(form.HintIsError() || form.HintIsSaved()) {
        form_.SetHint(kHintWorking);
        hintLine_->repaint();
    }
    // A message put there meanwhile (a failure) stays.
    ~WorkingHint() {
        if (form_.HintSource() == kHintWorking)
            form_.SetHint(previousWasNews_ ? kHintDone : previous_);
    }
    WorkingHint(const WorkingHint&) = delete;
    WorkingHint& operator=(const WorkingHint&) = delete;

  private:
    TForm1& form_;
    QLabel* hintLine_;
    QString previous_;
    bool previousWasNews_;
};

// Runs a step that may run out of memory on a huge picture. When it does, the selection stack
// goes back to its depth before the step and the hint line says so, rather than the error
// leaving the handler. Returns whether the step completed.
bool RunWithinMemory(imaging::ImageModel& model, TForm1& form, const std::function<void()>& step) {
    const size_t depth = model.SelectionStackDepth();
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        while (model.SelectionStackDepth() > depth)
            model.PopSelection();
        form.SetError(Tr("内存不足，无法完成处理。"));
        return false;
    }
}

imaging::Rgb RgbOf(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return {uint8_t(rgb.red()), uint8_t(rgb.green()), uint8_t(rgb.blue())};
}

// The style's tabs with less padding: the page control is 257 pixels wide and must show the
// tabs of all four pages without scroll arrows.
class CompactTabStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return kTabHorizontalSpace;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

  private:
    static constexpr int kTabHorizontalSpace = 12;
};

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

// ---- Start-up ------------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    // The designed layout is the smallest: every control shows whole at 939 x 570, and a larger
    // window gives the room to the picture and the hint line.
    setMinimumSize(kDesignedSize);
    resize(kDesignedSize);
    AddControls();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        designedGeometry_.emplace_back(child, child->geometry());
    setAcceptDrops(true);
    move(41, 89);
    setFont(WindowFont());
    ui->PageControl1->setUsesScrollButtons(false);
    tabStyle_ = std::make_unique<CompactTabStyle>();
    ui->PageControl1->tabBar()->setStyle(tabStyle_.get());
    ui->Label7->installEventFilter(this);
    AddShortcutsAndTips();
    // One engine thread: the engine is not reentrant, and its calls must keep their order.
    engineThread_.setMaxThreadCount(1);
    engineThread_.setExpiryTimeout(-1);
    ConnectHandlers();
    FormCreate();
    ui->ImageEnView1->setFocus();
    // The wheel and the zoom keys stay within the zoom track bar's range.
    for (ImageView* view : {ui->ImageEnView1, ui->ImageEnView2})
        view->SetZoomRange(ui->TrackBar1->minimum(), ui->TrackBar1->maximum());
}

TForm1::~TForm1() {
    // A computation under way finishes first; its outcome then goes with this window.
    queuedTask_.reset();
    engineThread_.waitForDone();
    // The tab bar outlives this object's members: give it back the application's style first.
    ui->PageControl1->tabBar()->setStyle(nullptr);
    if (handCursorShown_) QApplication::restoreOverrideCursor();
}

ImageView* TForm1::MainView() const {
    return ui->ImageEnView1;
}
ImageView* TForm1::SecondView() const {
    return ui->ImageEnView2;
}

void TForm1::ConnectHandlers() {
    ImageView* view1 = ui->ImageEnView1;
    connect(view1, &ImageView::mouseDown, this,
            [this](Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers, QPoint position) {
                ImageEnView1MouseDown(MouseButtonOf(button), ShiftStateOf(buttons, modifiers),
                                      position.x(), position.y());
            });
    connect(view1, &ImageView::mouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position) {
                ImageEnView1MouseMove(ShiftStateOf(buttons, modifiers), position.x(), position.y());
            });
    connect(view1, &ImageView::mouseUp, this,
            [this](Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers, QPoint position) {
                ImageEnView1MouseUp(MouseButtonOf(button), ShiftStateOf(buttons, modifiers),
                                    position.x(), position.y());
            });
    connect(view1, &ImageView::keyUp, this, [this](int key, Qt::KeyboardModifiers modifiers) {
        // The released key is up by now, whatever the event's modifiers still say.
        Qt::KeyboardModifiers held = modifiers;
        if (key == Qt::Key_Control) held &= ~Qt::ControlModifier;
        ImageEnView1KeyUp(key, ShiftStateOf(QApplication::mouseButtons(), held));
    });
    connect(view1, &ImageView::zoomIn, this, &TForm1::ImageEnView1ZoomIn);
    connect(view1, &ImageView::zoomOut, this, &TForm1::ImageEnView1ZoomOut);
    connect(ui->ImageEnView2, &ImageView::zoomIn, this, &TForm1::ImageEnView2ZoomIn);
    connect(ui->ImageEnView2, &ImageView::zoomOut, this, &TForm1::ImageEnView2ZoomOut);

    connect(ui->BtOpen, &QPushButton::clicked, this, &TForm1::BtOpenClick);
    connect(ui->BtReset, &QPushButton::clicked, this, &TForm1::BtResetClick);
    connect(ui->BtReverse, &QPushButton::clicked, this, &TForm1::BtReverseClick);
    connect(ui->CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->Button8, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
    connect(ui->TrackBar2, &QSlider::valueChanged, this, &TForm1::TrackBar2Change);
    connect(ui->TrackBar5, &QSlider::valueChanged, this, &TForm1::TrackBar5Change);
    connect(ui->TrackBar3, &QSlider::valueChanged, this, &TForm1::TrackBar3Change);
    connect(ui->TrackBar6, &QSlider::valueChanged, this, &TForm1::TrackBar6Change);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->TrackBar4, &QSlider::valueChanged, this, &TForm1::TrackBar4Change);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->BtBlur, &QPushButton::clicked, this, &TForm1::BtBlurClick);
    connect(ui->BtErase, &QPushButton::clicked, this, &TForm1::BtEraseClick);
    connect(ui->BtSave, &QPushButton::clicked, this, &TForm1::BtSaveClick);

    auto* undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, &TForm1::UndoClick);
    // One shortcut for every redo key: two shortcuts on one key would cancel each other.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
        if (!redoKeys.contains(keys)) redoKeys.append(keys);
    }
    auto* redo = new QShortcut(this);
    redo->setKeys(redoKeys);
    connect(redo, &QShortcut::activated, this, &TForm1::RedoClick);
}

void TForm1::AddControls() {
    // The warning sign in the margin left of the hint line, shown with errors.
    hintIcon_ = new QLabel(this);
    hintIcon_->setObjectName(QStringLiteral("HintIcon"));
    hintIcon_->setGeometry(1, 544, 14, 14);
    hintIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    hintIcon_->hide();
    // The brush width, beside "显示选区" in the cut-out group: 1 is the designed brush, about
    // three screen pixels wide at any zoom; n is n times as wide.
    brushLabel_ = new QLabel(ui->GroupBox1);
    brushLabel_->setObjectName(QStringLiteral("LabelBrush"));
    brushLabel_->setGeometry(140, 144, 40, 17);
    brushWidth_ = new QSpinBox(ui->GroupBox1);
    brushWidth_->setObjectName(QStringLiteral("BrushWidth"));
    brushWidth_->setGeometry(180, 141, 52, 21);
    brushWidth_->setRange(1, kMaxBrushWidth);
    brushWidth_->setValue(1);
    brushWidth_->setFocusPolicy(Qt::ClickFocus);
    // Live preview, under the two marking modes in their frame (a way of marking with strokes);
    // off unless asked for.
    livePreview_ = new QCheckBox(ui->GroupBox1);
    livePreview_->setObjectName(QStringLiteral("LivePreview"));
    livePreview_->setGeometry(48, 76, 170, 17);
    livePreview_->setChecked(false);
    livePreview_->setFocusPolicy(Qt::ClickFocus);
    // Edge refinement and its band width, in the gap between the cut-out group and the effect
    // pages, left of the language.
    refineEdge_ = new QCheckBox(this);
    refineEdge_->setObjectName(QStringLiteral("CheckBoxRefine"));
    refineEdge_->setGeometry(664, 237, 90, 17);
    refineEdge_->setFocusPolicy(Qt::ClickFocus);
    refineBand_ = new QSpinBox(this);
    refineBand_->setObjectName(QStringLiteral("RefineBand"));
    refineBand_->setGeometry(756, 235, 56, 19);
    refineBand_->setRange(0, refine::kMaxBandWidth);
    refineBand_->setValue(0);
    refineBand_->setFocusPolicy(Qt::ClickFocus);
    connect(refineEdge_, &QCheckBox::toggled, this, &TForm1::RefineEdgeClick);
    connect(refineBand_, &QSpinBox::valueChanged, this, [this] {
        if (refineEdge_->isChecked()) RefineEdgeClick();
    });
    // The language, in the gap between the cut-out group and the effect pages; each language
    // named in itself.
    languageChoice_ = new QComboBox(this);
    languageChoice_->setObjectName(QStringLiteral("LanguageChoice"));
    languageChoice_->setGeometry(816, 236, 90, 19);
    languageChoice_->addItem(QStringLiteral("中文"), QStringLiteral("zh"));
    languageChoice_->addItem(QStringLiteral("English"), QStringLiteral("en"));
    languageChoice_->setCurrentIndex(languageChoice_->findData(CurrentLanguage()));
    languageChoice_->setFocusPolicy(Qt::ClickFocus);
    connect(languageChoice_, &QComboBox::activated, this, [this](int index) {
        const QString language = languageChoice_->itemData(index).toString();
        SetLanguage(language);
        emit languageChosen(language);
    });
}

void TForm1::AddShortcutsAndTips() {
    const auto bind = [this](const QKeySequence& keys, auto handler) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, handler);
        return shortcut;
    };
    bind(QKeySequence::Open, &TForm1::BtOpenClick);
    bind(QKeySequence::Save, &TForm1::BtSaveClick);
    bind(QKeySequence(Qt::CTRL | Qt::Key_0), &TForm1::FitToWindow);
    bind(QKeySequence(Qt::CTRL | Qt::Key_1), &TForm1::ZoomToActualSize);
    auto* zoomIn = bind(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { ZoomStep(true); });
    zoomIn->setKeys(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    bind(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomStep(false); });
    bind(QKeySequence(Qt::Key_Escape), &TForm1::CancelStroke);
    bind(QKeySequence(Qt::Key_BracketLeft), [this] { brushWidth_->stepDown(); });
    bind(QKeySequence(Qt::Key_BracketRight), [this] { brushWidth_->stepUp(); });

    SetTexts();
}

void TForm1::SetTexts() {
    brushLabel_->setText(Tr("画笔："));
    livePreview_->setText(Tr("实时预览"));
    refineEdge_->setText(Tr("精修边缘"));
    refineBand_->setSpecialValueText(Tr("自动"));
    const auto tip = [](QWidget* control, const QString& text) { control->setToolTip(text); };
    tip(ui->BtOpen, Tr("打开图像 (Ctrl+O)，也可把图像文件拖到窗口上"));
    tip(ui->BtSave, Tr("保存图像 (Ctrl+S)"));
    tip(ui->ImageEnView1,
        Tr("左键拖动选择前景，右键拖动选择背景；中键或按住空格拖动可平移，滚轮缩放，Esc "
           "取消正在画的笔画"));
    tip(ui->RadioSegment, Tr("用画笔画线标记"));
    tip(ui->RadioRect, Tr("拖出矩形标记"));
    tip(brushWidth_, Tr("画笔宽度（[ 变细，] 变粗）"));
    tip(ui->CheckBox1, Tr("显示或隐藏选区的轮廓"));
    tip(livePreview_, Tr("画线时选区随笔画更新，不必等到松开鼠标"));
    tip(refineEdge_, Tr("让选区的边界贴合图像的边缘，并给边缘柔和的透明度和干净的颜色"));
    tip(refineBand_, Tr("精修边缘的范围：边界两侧的像素数（自动：随图像大小）"));
    tip(ui->BtReset, Tr("清除所有标记和选区（可用 Ctrl+Z 撤销）"));
    tip(ui->BtReverse, Tr("反选 (可用 Ctrl+Z 撤销；Ctrl+Y 或 Ctrl+Shift+Z 重做)"));
    tip(ui->TrackBar1,
        Tr("显示比例（Ctrl+0 适合窗口，Ctrl+1 原始大小，Ctrl+加号 放大，Ctrl+减号 缩小）"));
    tip(ui->Button2, Tr("选择填充颜色"));
    tip(ui->TrackBar2, Tr("背景的透明度"));
    tip(ui->TrackBar5, Tr("边缘羽化的宽度"));
    tip(ui->Button3, Tr("用所选颜色填充背景"));
    tip(ui->Button6, Tr("取消，恢复原图"));
    tip(ui->TrackBar4, Tr("前景对象的透明度"));
    tip(ui->Button1, Tr("选择新的背景图像（也可把图像拖到此页上）"));
    tip(ui->Button5, Tr("把对象和背景合并为一幅图像"));
    tip(ui->Button4, Tr("取消，回到原图"));
    tip(ui->TrackBar3, Tr("模糊的强度"));
    tip(ui->BtBlur, Tr("模糊背景"));
    tip(ui->Button8, Tr("取消，恢复原图"));
    tip(ui->TrackBar6, Tr("边缘羽化的宽度"));
    tip(ui->BtErase, Tr("去掉背景，使其透明"));
    tip(ui->Button7, Tr("取消，恢复原图"));
    tip(ui->Label7, Tr("打开项目主页"));
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) Retranslate();
    QWidget::changeEvent(event);
}

void TForm1::Retranslate() {
    ui->retranslateUi(this);
    SetTexts();
    // The texts that show values, as their controls stand now.
    ui->Label3->setText(Tr("透明度：%1").arg(ui->TrackBar2->value()));
    ui->Label4->setText(Tr("羽化：%1").arg(ui->TrackBar5->value()));
    ui->Label8->setText(Tr("强度:%1").arg(ui->TrackBar3->value()));
    ui->Label6->setText(Tr("羽化：%1").arg(ui->TrackBar6->value()));
    ui->Label9->setText(Tr("透明度：%1").arg(ui->TrackBar4->value()));
    if (zoomShown_ || document_.HasImage()) {
        const ImageView* view = ShownView();
        ui->Label1->setText(ZoomCaption(view != nullptr ? view->Zoom() : ui->TrackBar1->value()));
    }
    ShowHint(hintSource_, hintIsError_);
    const QSignalBlocker quiet(languageChoice_);
    languageChoice_->setCurrentIndex(languageChoice_->findData(CurrentLanguage()));
}

void TForm1::FormCreate() {
    // Every piece of window state starts empty.
    document_ = document::CutoutDocument();
    LastPoint = {};
    RectStart = {};
    RectEnd = {};
    ImageFileName.clear();

    ui->ImageEnView1->SetZoom(kStartZoom);
    MouseMode = 0;
    ui->ImageEnView2->resize(0, 0);
    ViewWidth = ui->ImageEnView1->width();
    ViewHeight = ui->ImageEnView1->height();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (designedGeometry_.empty()) return;
    const int dx = std::max(0, width() - kDesignedSize.width());
    const int dy = std::max(0, height() - kDesignedSize.height());
    const QRect viewArea = DesignedGeometryOf(ui->ImageEnView1);
    // The zoom control and the credit sit in the bottom row, below the effect pages.
    constexpr int kBottomRowTop = 490;
    for (const auto& [child, designed] : designedGeometry_) {
        if (child == ui->ImageEnView1 || child == ui->ImageEnView2) continue;
        QRect placed = designed;
        if (child == ui->Label5) {
            // The hint line runs under the picture, as wide as the room allows.
            placed.translate(0, dy);
            placed.setWidth(designed.width() + dx);
        } else {
            // The control column keeps to the right edge; its bottom row to the bottom.
            if (designed.left() >= viewArea.right()) placed.translate(dx, 0);
            if (designed.top() >= kBottomRowTop) placed.translate(0, dy);
        }
        child->setGeometry(placed);
    }
    ViewWidth = viewArea.width() + dx;
    ViewHeight = viewArea.height() + dy;
    // Whichever view shows takes the picture area.
    for (ImageView* view : {ui->ImageEnView1, ui->ImageEnView2}) {
        if (view->width() > 0) view->resize(ViewWidth, ViewHeight);
    }
}

QRect TForm1::DesignedGeometryOf(const QWidget* child) const {
    for (const auto& [widget, designed] : designedGeometry_) {
        if (widget == child) return designed;
    }
    return child->geometry();
}

void TForm1::SetHint(const QString& text) {
    ShowHint(text, false);
}

void TForm1::SetError(const QString& text) {
    ShowHint(text, true);
}

void TForm1::ShowHint(const QString& text, bool error) {
    hintSource_ = text;
    ui->Label5->setText(Tr(text));
    hintIsSaved_ = false;
    // Errors stand out: in red, behind a warning sign, so that they are not missed.
    if (error != hintIsError_) {
        hintIsError_ = error;
        QPalette palette = ui->Label5->palette();
        palette.setColor(QPalette::WindowText,
                         error ? QColor(190, 0, 0) : this->palette().color(QPalette::WindowText));
        ui->Label5->setPalette(palette);
        hintIcon_->setVisible(error);
    }
}

bool TForm1::EngineHoldsImage() const {
    // A pre-segmentation under way holds it by the time a later job runs.
    const document::PreSegmentation state = document_.PreSegmentationState();
    return document_.HasImage() && (state == document::PreSegmentation::Pending ||
                                    state == document::PreSegmentation::Done);
}

// ---- Zoom ----------------------------------------------------------------------------------

void TForm1::TrackBar1Change(int position) {
    zoomShown_ = true;
    if (ui->ImageEnView1->width() > 0) {
        ui->ImageEnView1->SetZoom(position);
    } else if (ui->ImageEnView2->width() > 0) {
        ui->ImageEnView2->SetZoom(position);
    }
    ui->Label1->setText(ZoomCaption(position));
}

// The view applies the zoom it reports; the track bar follows it without zooming again, and the
// label shows the zoom as it is.
void TForm1::ImageEnView1ZoomIn(double NewZoom) {
    ShowZoom(NewZoom);
}
void TForm1::ImageEnView1ZoomOut(double NewZoom) {
    ShowZoom(NewZoom);
}
void TForm1::ImageEnView2ZoomIn(double NewZoom) {
    ShowZoom(NewZoom);
}
void TForm1::ImageEnView2ZoomOut(double NewZoom) {
    ShowZoom(NewZoom);
}

void TForm1::ShowZoom(double zoom) {
    const QSignalBlocker quiet(ui->TrackBar1);
    ui->TrackBar1->setValue(RoundHalfEven(zoom));
    ui->Label1->setText(ZoomCaption(zoom));
    zoomShown_ = true;
}

ImageView* TForm1::ShownView() const {
    if (ui->ImageEnView1->width() > 0) return ui->ImageEnView1;
    if (ui->ImageEnView2->width() > 0) return ui->ImageEnView2;
    return nullptr;
}

void TForm1::FitToWindow() {
    ImageView* view = ShownView();
    if (view == nullptr) return;
    view->Fit();
    // As after opening: the track bar takes the fitted zoom, within its range.
    const int position = FittedPosition(view->Zoom());
    if (ui->TrackBar1->value() !=
        std::clamp(position, ui->TrackBar1->minimum(), ui->TrackBar1->maximum())) {
        ui->TrackBar1->setValue(position);
    } else {
        view->SetZoom(ui->TrackBar1->value());
    }
    ui->Label1->setText(ZoomCaption(view->Zoom()));
}

void TForm1::ZoomToActualSize() {
    ImageView* view = ShownView();
    if (view == nullptr) return;
    ui->TrackBar1->setValue(100);
    view->SetZoom(100);
    ui->Label1->setText(ZoomCaption(view->Zoom()));
}

void TForm1::ZoomStep(bool in) {
    // As a wheel notch: the view reports the zoom it takes, within the track bar's range.
    if (ImageView* view = ShownView()) view->ZoomStep(in);
}

// ---- Credit label --------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Label7) {
        switch (event->type()) {
            case QEvent::Enter:
                Label7MouseEnter();
                break;
            case QEvent::Leave:
                Label7MouseLeave();
                break;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton &&
                    ui->Label7->rect().contains(mouse->position().toPoint())) {
                    Label7Click();
                }
                return true;
            }
            case QEvent::MouseButtonPress:
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Label7MouseEnter() {
    QPalette palette = ui->Label7->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ui->Label7->setPalette(palette);
    QFont font = ui->Label7->font();
    font.setUnderline(true);
    ui->Label7->setFont(font);
    if (!handCursorShown_) {
        QApplication::setOverrideCursor(Qt::PointingHandCursor);
        handCursorShown_ = true;
    }
}

void TForm1::Label7MouseLeave() {
    QPalette palette = ui->Label7->palette();
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    ui->Label7->setPalette(palette);
    QFont font = ui->Label7->font();
    font.setUnderline(false);
    ui->Label7->setFont(font);
    if (handCursorShown_) {
        QApplication::restoreOverrideCursor();
        handCursorShown_ = false;
    }
}

void TForm1::Label7Click() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePageUrl)));
}

// ---- Opening -------------------------------------------------------------------------------

void TForm1::BtOpenClick() {
    if (!MayDiscardResult()) return;
    const QString fileName = io::GetOpenImageFileName(this);
    if (fileName.isEmpty()) return;
    OpenImageFile(fileName);
}

bool TForm1::OpenImageFile(const QString& fileName) {
    QElapsedTimer& timer = openTimer_;
    timer.start();
    SetHint(kHintPreprocessing);
    repaint();

    io::LoadedImage loaded = io::LoadImageFile(fileName);
    ReportTiming("reading the file", timer);
    if (!loaded.result.ok || loaded.bitmap.IsEmpty()) {
        SetError(OpenFailureText(fileName, loaded.result.ok
                                               ? Tr("图像没有像素。")
                                               : ReadProblemText(loaded.result.problem)));
        return false;
    }

    // The new document and the view's copy of the pixels are made before anything changes, so
    // that running out of memory leaves the previous image, its marks and the engine as they
    // were. Loading needs a mask of the new size; if memory for it runs out, the model keeps the
    // previous image and its selection. The engine starts pre-segmenting the decoded pixels
    // themselves as soon as the document holds them, while this thread makes the view's copy and
    // shows it; the user may start marking meanwhile. (Should the view's copy fail, that job's
    // outcome is for an image no document holds, and is dropped.)
    ImageView* view = ui->ImageEnView1;
    imaging::ImageModel& model = view->Model();
    document::CutoutDocument opened;
    try {
        opened.Open(std::move(loaded.bitmap));
        StartEngineJob(opened.PreSegmentJob(), false);
        model.LoadIntoCurrentLayer(imaging::Bitmap(opened.Image()));
    } catch (const std::bad_alloc&) {
        SetError(OpenFailureText(fileName, Tr("内存不足。")));
        return false;
    }
    document_ = std::move(opened);
    queuedTask_.reset();
    ShowEngineBusy(true);
    // Marks stay visible however far the view zooms out.
    view->SetMarkOverlay(&document_.Marks(), document_.Width(), document_.Height());
    model.Deselect();
    model.SetMaskDepthTo8Bits();
    ImageFileName = fileName;
    view->resize(ViewWidth, ViewHeight);
    ui->ImageEnView2->resize(0, 0);
    view->Fit();
    ui->TrackBar1->setValue(FittedPosition(view->Zoom()));
    ui->Label1->setText(ZoomCaption(ui->TrackBar1->value()));
    MouseMode = 0;
    unsavedResult_ = false;

    view->Update();
    ReportTiming("reading and showing the image", timer);
    return true;
}

// ---- Marking -------------------------------------------------------------------------------

TPoint TForm1::ClientToImage(int X, int Y) const {
    const int ix = ui->ImageEnView1->XScr2Bmp(X);
    const int iy = ui->ImageEnView1->YScr2Bmp(Y);
    if (ix >= 0 && ix <= document_.Width() && iy >= 0 && iy <= document_.Height()) return {ix, iy};
    return {-1, -1};
}

void TForm1::ImageEnView1MouseDown(TMouseButton, TShiftState, int X, int Y) {
    MouseMode = 1;
    // A press outside the picture starts the stroke where the mouse enters it, not at the end
    // of the previous stroke.
    LastPoint = {X, Y};
}

void TForm1::ImageEnView1MouseMove(TShiftState Shift, int X, int Y) {
    SetHint(kHintMarking);
    if (ClientToImage(X, Y).X == -1 || (Shift & (ssLeft | ssRight)) == 0 || MouseMode == 0) return;
    if (ClientToImage(LastPoint.X, LastPoint.Y).X == -1) {
        LastPoint = {X, Y};
        return;
    }
    const TPoint P1 = ClientToImage(LastPoint.X, LastPoint.Y);
    const TPoint P2 = ClientToImage(X, Y);
    const bool left = (Shift & ssLeft) != 0;
    const bool right = (Shift & ssRight) != 0;
    if (ui->RadioSegment->isChecked()) {
        if (left && !right) Line(P1, P2, kForegroundMark);
        if (right && !left) Line(P1, P2, kBackgroundMark);
        LastPoint = {X, Y};
        MouseMode = 1;
        if (livePreview_->isChecked() && left != right) RequestPreview();
    }
    if (ui->RadioRect->isChecked() && left != right) {
        RectStart = P1;
        RectEnd = P2;
        ui->ImageEnView1->SetRubberBand(QPoint(RectStart.X, RectStart.Y),
                                        QPoint(RectEnd.X, RectEnd.Y));
        MouseMode = left ? 2 : 3;
    }
}

void TForm1::Line(TPoint P1, TPoint P2, uint8_t mark) {
    // The brush is the original one at width 1 and that many times wider beyond.
    const int halfWidth = document::BrushHalfWidth(ui->ImageEnView1->Zoom() / brushWidth_->value(),
                                                   document_.Width(), document_.Height());
    imaging::Bitmap& bitmap = ui->ImageEnView1->Model().CurrentBitmap();
    const bool paintBitmap =
        bitmap.Width() == document_.Width() && bitmap.Height() == document_.Height();
    const document::PixelArea touched = document_.AddStrokeSegment(
        {P1.X, P1.Y}, {P2.X, P2.Y}, halfWidth, mark, paintBitmap ? bitmap.Data() : nullptr);
    if (!touched.IsEmpty()) {
        ui->ImageEnView1->UpdateArea(
            QRect(QPoint(touched.left, touched.top), QPoint(touched.right, touched.bottom)));
    }
}

void TForm1::setFlagRect(TPoint A, TPoint B, uint8_t mark) {
    document_.AddRectangle({A.X, A.Y}, {B.X, B.Y}, mark);
}

// ---- The selection -------------------------------------------------------------------------

void TForm1::ImageEnView1MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    MouseUp(ui->ImageEnView1, Button, Shift, X, Y);
}

void TForm1::FormMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    MouseUp(this, Button, Shift, X, Y);
}

void TForm1::ImageEnView1KeyUp(int Key, TShiftState Shift) {
    if (Key == Qt::Key_Control) MouseUp(ui->ImageEnView1, mbLeft, Shift, 0, 0);
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    // Presses that children pass on (labels, pages, frames) do not start a release here.
    pressStartedOnForm_ = childAt(event->position().toPoint()) == nullptr;
    QWidget::mousePressEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    if (pressStartedOnForm_) {
        pressStartedOnForm_ = false;
        FormMouseUp(MouseButtonOf(event->button()),
                    ShiftStateOf(event->buttons(), event->modifiers()),
                    event->position().toPoint().x(), event->position().toPoint().y());
    }
    QWidget::mouseReleaseEvent(event);
}

void TForm1::MouseUp(QObject*, TMouseButton, TShiftState Shift, int, int) {
    if (MouseMode == 0) return;
    // The wait text shows only while something is computed; a release that computes nothing
    // puts the previous text back.
    const QString hintBefore = hintSource_;
    const bool errorBefore = hintIsError_;
    SetHint(kHintComputing);
    repaint();
    const auto computeNothing = [&] {
        if (hintSource_ == kHintComputing) ShowHint(hintBefore, errorBefore);
    };

    document_.EndStroke();
    if (MouseMode == 2 || MouseMode == 3) {
        setFlagRect(RectStart, RectEnd, uint8_t(MouseMode - 1));
        MouseMode = 0;
        RectStart.X = -1;
        RectEnd.X = -1;
        RectEnd.Y = RectStart.Y;
        ui->ImageEnView1->ClearRubberBand();
    }
    if (!document_.MarksChanged()) return computeNothing();
    if (!EngineHoldsImage()) {
        // Without an image the engine accepted, its buffers would not match: compute nothing.
        if (document_.HasImage()) {
            SetError(Tr("图像未经预处理，无法计算选区。"));
        } else {
            computeNothing();
        }
        return;
    }
    RequestSelection((Shift & ssCtrl) == 0 ? document::EngineTask::Select
                                           : document::EngineTask::OutlinesOnly);
}

// ---- Engine work -----------------------------------------------------------------------------

void TForm1::RequestSelection(document::EngineTask task) {
    if (selectionJobInFlight_) {
        // The latest marks are computed when the running job ends; a selection asked for
        // meanwhile wins over outlines.
        if (queuedTask_ != document::EngineTask::Select) queuedTask_ = task;
        ShowEngineBusy(true);
        return;
    }
    selectionJobInFlight_ = true;
    StartEngineJob(document_.SelectionJob(task));
}

void TForm1::RequestPreview() {
    if (selectionJobInFlight_ || queuedTask_ || !EngineHoldsImage()) return;
    selectionJobInFlight_ = true;
    StartEngineJob(document_.PreviewJob(), false);
}

void TForm1::StartEngineJob(document::EngineJob job, bool showBusy) {
    ++jobsInFlight_;
    if (showBusy) ShowEngineBusy(true);
    QElapsedTimer requested;
    requested.start();
    engineThread_.start([this, job = std::move(job), requested] {
        QElapsedTimer running;
        running.start();
        auto outcome = std::make_shared<document::EngineOutcome>(document::RunEngineJob(job));
        const qint64 runningMs = running.elapsed();
        const bool preSegmented = outcome->task == document::EngineTask::PreSegment &&
                                  outcome->status == document::EngineStatus::Done;
        // Queued to the window's thread; dropped there if the window is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, requested, runningMs] {
                const document::EngineTask task = outcome->task;
                EngineJobFinished(std::move(*outcome));
                if (TimingEnabled() && task != document::EngineTask::PreSegment) {
                    std::fprintf(stderr, "quillane: engine job %lld ms, asked to shown %lld ms\n",
                                 runningMs, requested.elapsed());
                }
            },
            Qt::QueuedConnection);
        // With the hint on its way: the first stroke's job then finds its buffers made.
        if (preSegmented) document::PrepareOutcomeBuffers(job.image);
    });
}

void TForm1::EngineJobFinished(document::EngineOutcome&& outcome) {
    --jobsInFlight_;
    if (outcome.task != document::EngineTask::PreSegment) selectionJobInFlight_ = false;
    QElapsedTimer showTimer;
    showTimer.start();
    ImageView* view = ui->ImageEnView1;
    switch (document_.Accept(outcome)) {
        case document::Accepted::PreSegmented:
            if (hintSource_ == kHintPreprocessing) SetHint(kHintMarking);
            ReportTiming("from the file to the marking hint", openTimer_);
            break;
        case document::Accepted::Selection:
        case document::Accepted::Outlines:
            // Only what changed is recomposed: the outlines' pixels and the selection.
            for (const document::PixelArea& changed :
                 document_.ShowOutcome(view->Model(), outcome)) {
                view->UpdateArea(QRect(QPoint(changed.left, changed.top),
                                       QPoint(changed.right, changed.bottom)));
            }
            view->UpdateSelection();
            SetHint(kHintDone);
            ReportTiming("outcome into the view", showTimer);
            break;
        case document::Accepted::OutOfMemory:
            if (outcome.task == document::EngineTask::PreSegment) {
                SetError(Tr("无法预处理图像“%1”，不能计算选区。")
                             .arg(QFileInfo(ImageFileName).fileName()));
            } else {
                SetError(kHintOutOfMemory);
            }
            break;
        case document::Accepted::Preview:
            // Shown only while its stroke is still being drawn; the release computes the rest.
            if (MouseMode == 1) {
                document_.ShowPreview(view->Model(), outcome);
                view->UpdateSelection();
                previewShown_ = true;
                ReportTiming("preview into the view", showTimer);
            }
            break;
        case document::Accepted::Stale:
            break;
    }
    if (outcome.task != document::EngineTask::Preview &&
        outcome.task != document::EngineTask::PreSegment)
        previewShown_ = false;
    // Before the next job starts, so that it finds them.
    document::RecycleOutcome(std::move(outcome));
    if (queuedTask_ && !selectionJobInFlight_) {
        const document::EngineTask task = *queuedTask_;
        queuedTask_.reset();
        if (EngineHoldsImage() &&
            (task != document::EngineTask::Select || document_.MarksChanged())) {
            RequestSelection(task);
        }
    }
    ShowEngineBusy(EngineBusy());
}

void TForm1::ShowEngineBusy(bool busy) {
    ui->ImageEnView1->SetViewCursor(busy ? Qt::WaitCursor : Qt::CrossCursor);
    if (busy && document_.PreSegmentationState() != document::PreSegmentation::Pending)
        SetHint(kHintComputing);
}

bool TForm1::WaitForEngine(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (EngineBusy() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !EngineBusy();
}

// ---- Undo and redo ---------------------------------------------------------------------------

void TForm1::CancelStroke() {
    if (MouseMode == 2 || MouseMode == 3) {
        ui->ImageEnView1->ClearRubberBand();
    } else if (MouseMode == 1) {
        imaging::Bitmap& bitmap = ui->ImageEnView1->Model().CurrentBitmap();
        const bool painted =
            bitmap.Width() == document_.Width() && bitmap.Height() == document_.Height();
        const document::PixelArea area = document_.CancelStroke(painted ? bitmap.Data() : nullptr);
        if (!area.IsEmpty()) {
            ui->ImageEnView1->UpdateArea(
                QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)));
        }
        if (previewShown_) {
            // The stroke's previews go with it.
            document_.ShowSelection(ui->ImageEnView1->Model());
            ui->ImageEnView1->UpdateSelection();
            previewShown_ = false;
        }
    }
    // The release that follows computes nothing.
    MouseMode = 0;
}

void TForm1::UndoClick() {
    if (MouseMode == 1 && (QApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)))
        return;  // not in the middle of a stroke
    ApplyHistoryMove(document_.Undo());
}

void TForm1::RedoClick() {
    if (MouseMode == 1 && (QApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)))
        return;
    ApplyHistoryMove(document_.Redo());
}

void TForm1::ApplyHistoryMove(document::AfterHistoryMove after) {
    ImageView* view = ui->ImageEnView1;
    imaging::ImageModel& model = view->Model();
    switch (after) {
        case document::AfterHistoryMove::Nothing:
            return;
        case document::AfterHistoryMove::InvertSelection:
            model.InvertSelection();
            break;
        case document::AfterHistoryMove::ClearSelection:
            RestoreLoadedPixels();
            model.Deselect();
            if (document_.SelectionInverted()) model.InvertSelection();
            break;
        case document::AfterHistoryMove::Recompute:
            // The view shows the marks as they were until the selection of the restored marks
            // arrives.
            RestoreLoadedPixels();
            if (EngineHoldsImage()) RequestSelection(document::EngineTask::Select);
            break;
    }
    view->Update();
}

void TForm1::ResetWithSelect() {
    ImageView* view = ui->ImageEnView1;
    imaging::ImageModel& model = view->Model();
    view->resize(ViewWidth, ViewHeight);
    ui->ImageEnView2->resize(0, 0);
    model.ShowSelection(false);
    RestoreLoadedPixels();
    // Back to the opened image: whatever an effect made is given up.
    unsavedResult_ = false;
    model.SetSelectedAlpha(255);
    model.InvertSelection();
    model.SetSelectedAlpha(255);
    model.InvertSelection();
    model.ShowSelection(ui->CheckBox1->isChecked());
    view->Update();
}

void TForm1::BtResetClick() {
    ImageView* view = ui->ImageEnView1;
    imaging::ImageModel& model = view->Model();
    document_.ClearMarks();
    RestoreLoadedPixels();
    model.SetSelectedAlpha(255);
    model.InvertSelection();
    model.SetSelectedAlpha(255);
    model.Deselect();
    view->Update();
}

void TForm1::BtReverseClick() {
    ImageView* view = ui->ImageEnView1;
    document_.RecordInversion();
    view->Model().InvertSelection();
    view->Update();
}

void TForm1::CheckBox1Click() {
    const bool shown = ui->CheckBox1->isChecked();
    ui->ImageEnView1->ShowSelection(shown);
    ui->ImageEnView2->ShowSelection(shown);
}

void TForm1::RefineEdgeClick() {
    ImageView* view = ui->ImageEnView1;
    imaging::ImageModel& model = view->Model();
    const std::optional<int> band =
        refineEdge_->isChecked() ? std::optional<int>(refineBand_->value()) : std::nullopt;
    if (band == document_.EdgeRefinement()) return;
    const WorkingHint hint(*this, ui->Label5);
    RunWithinMemory(model, *this, [&] {
        const BusyCursor busy;
        document_.SetEdgeRefinement(band);
        // Only the mask changes: the outline is traced again, the picture stays.
        document_.ShowSelection(model);
        view->UpdateSelection();
    });
}

void TForm1::PageControl1Change(int) {
    ResetWithSelect();
}

void TForm1::Button6Click() {
    ResetWithSelect();
}

// ---- Effect page labels --------------------------------------------------------------------

void TForm1::TrackBar2Change(int position) {
    ui->Label3->setText(Tr("透明度：%1").arg(position));
}

void TForm1::TrackBar5Change(int position) {
    ui->Label4->setText(Tr("羽化：%1").arg(position));
}

void TForm1::TrackBar3Change(int position) {
    ui->Label8->setText(Tr("强度:%1").arg(position));
}

void TForm1::TrackBar6Change(int position) {
    ui->Label6->setText(Tr("羽化：%1").arg(position));
}

// ---- Background effects of the main view ---------------------------------------------------
// Each effect starts again from the opened image and works on the inverted selection between a
// push and a pop, so the selection afterwards is the one before.

void TForm1::RestoreLoadedPixels() {
    document_.RestoreLoadedPixels(ui->ImageEnView1->Model());
}

QColor TForm1::FillColour() const {
    return ui->Panel2->palette().color(QPalette::Window);
}

void TForm1::SetFillColour(const QColor& colour) {
    QPalette palette = ui->Panel2->palette();
    palette.setColor(QPalette::Window, colour);
    ui->Panel2->setPalette(palette);
}

void TForm1::Button2Click() {
    QColorDialog dialog(FillColour(), this);
    dialog.setObjectName(QStringLiteral("ColorDialog1"));
    if (dialog.exec() == QDialog::Accepted) SetFillColour(dialog.selectedColor());
}

void TForm1::RunBackgroundEffect(EffectFrame frame, const document::BackgroundEffect& effect) {
    ImageView* view = ui->ImageEnView1;
    imaging::ImageModel& model = view->Model();
    const WorkingHint hint(*this, ui->Label5);
    RunWithinMemory(model, *this, [&] {
        std::optional<BusyCursor> busy;
        if (frame.busyBeforeRestore) busy.emplace();
        RestoreLoadedPixels();
        if (!busy) busy.emplace();
        model.ShowSelection(false);
        document_.RunBackgroundEffect(model, effect);
        unsavedResult_ = true;
        model.ShowSelection(frame.alwaysShowOutline || ui->CheckBox1->isChecked());
        view->Update();
    });
}

bool TForm1::RequireImage() {
    if (document_.HasImage()) return true;
    SetHint(kHintOpenFirst);
    return false;
}

void TForm1::Button3Click() {
    if (!RequireImage()) return;
    RunBackgroundEffect(
        {}, document::FillEffect{uint8_t(ui->TrackBar2->value()), double(ui->TrackBar5->value()),
                                 RgbOf(FillColour())});
}

void TForm1::BtBlurClick() {
    if (!RequireImage()) return;
    RunBackgroundEffect({.busyBeforeRestore = true},
                        document::BlurEffect{double(ui->TrackBar3->value())});
}

void TForm1::BtEraseClick() {
    if (!RequireImage()) return;
    RunBackgroundEffect({.alwaysShowOutline = true},
                        document::RemoveEffect{double(ui->TrackBar6->value())});
}

// ---- Replace background --------------------------------------------------------------------

void TForm1::Button1Click() {
    if (!RequireImage()) return;
    // The object layer goes before the dialog, also when the user cancels it.
    ui->ImageEnView2->Model().RemoveAllLayersButFirst();
    ui->ImageEnView2->Update();
    const QString fileName = io::GetOpenImageFileName(this);
    if (fileName.isEmpty()) return;
    LoadBackgroundFile(fileName);
}

bool TForm1::LoadBackgroundFile(const QString& fileName) {
    if (fileName.isEmpty() || ImageFileName.isEmpty() || !document_.HasImage()) return false;
    imaging::ImageModel& model = ui->ImageEnView2->Model();

    const WorkingHint wait(*this, ui->Label5);
    const BusyCursor busy;
    bool built = false;
    RunWithinMemory(model, *this, [&] { built = BuildComposite(fileName); });
    return built;
}

bool TForm1::BuildComposite(const QString& fileName) {
    ImageView* second = ui->ImageEnView2;
    imaging::ImageModel& model = second->Model();
    // Both pictures are read before anything changes, so that a background that cannot be
    // read leaves the second view as it was.
    io::LoadedImage background = io::LoadImageFile(fileName);
    if (!background.result.ok || background.bitmap.IsEmpty()) {
        const QString message = background.result.ok ? Tr("图像没有像素。")
                                                     : ReadProblemText(background.result.problem);
        SetError(Tr("无法加载背景“%1”：%2").arg(QFileInfo(fileName).fileName(), message));
        return false;
    }
    // The object is the opened image read again from its file, without the marks drawn on the
    // main view. When the file is gone or now holds another picture size, the pixels kept from
    // opening are the same image.
    io::LoadedImage object = io::LoadImageFile(ImageFileName);
    imaging::Bitmap objectBitmap;
    if (object.result.ok && object.bitmap.Width() == document_.Width() &&
        object.bitmap.Height() == document_.Height()) {
        objectBitmap = std::move(object.bitmap);
    } else {
        objectBitmap = document_.LoadedPixelsBitmap();
    }

    second->resize(ViewWidth, ViewHeight);
    ui->ImageEnView1->resize(0, 0);
    if (document_.Refinement() != nullptr) {
        // The refined object: its estimated colours with the soft alpha, from the opened image.
        imaging::Bitmap softObject = document_.SoftObject();
        softObjectAlpha_ = softObject.HasAlpha()
                               ? softObject.AlphaChannel()
                               : std::vector<uint8_t>(softObject.PixelCount(), 255);
        document::BuildSoftComposite(model, std::move(background.bitmap), std::move(softObject));
    } else {
        softObjectAlpha_.clear();
        document::BuildComposite(model, std::move(background.bitmap), std::move(objectBitmap),
                                 document_.Selection());
    }
    second->Fit();
    second->Update();
    // A new object is opaque: the opacity control says so, and the zoom shown is this view's.
    {
        const QSignalBlocker quiet(ui->TrackBar4);
        ui->TrackBar4->setValue(ui->TrackBar4->maximum());
    }
    ui->Label9->setText(Tr("透明度：%1").arg(ui->TrackBar4->value()));
    ShowZoom(second->Zoom());
    unsavedResult_ = true;
    return true;
}

void TForm1::TrackBar4Change(int position) {
    ui->Label9->setText(Tr("透明度：%1").arg(position));
    ImageView* second = ui->ImageEnView2;
    imaging::ImageModel& model = second->Model();
    if (model.LayerCount() == 2) unsavedResult_ = true;
    model.MakeLayerCurrent(1);
    if (model.LayerCount() == 2 && !softObjectAlpha_.empty() &&
        softObjectAlpha_.size() == model.LayerAt(1).bitmap.PixelCount()) {
        document::SetSoftObjectOpacity(model, softObjectAlpha_, uint8_t(position));
    } else {
        model.SetSelectedAlpha(uint8_t(position));
    }
    second->Update();
}

void TForm1::Button5Click() {
    ImageView* second = ui->ImageEnView2;
    imaging::ImageModel& model = second->Model();
    if (model.LayerCount() != 2) return;
    model.Deselect();
    RunWithinMemory(model, *this, [&] { model.MergeFirstTwoLayers(); });
    model.MakeLayerCurrent(0);
    second->Update();
}

void TForm1::Button4Click() {
    ui->ImageEnView1->resize(ViewWidth, ViewHeight);
    ui->ImageEnView2->resize(0, 0);
    unsavedResult_ = false;
    ShowZoom(ui->ImageEnView1->Zoom());
}

// ---- Unsaved results, closing, dropped files -----------------------------------------------

bool TForm1::MayDiscardResult() {
    if (!unsavedResult_) return true;
    QMessageBox question(QMessageBox::Question, windowTitle(),
                         Tr("处理结果还没有保存。要先保存吗？"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("UnsavedQuestion"));
    question.button(QMessageBox::Save)->setText(Tr("保存"));
    question.button(QMessageBox::Discard)->setText(Tr("不保存"));
    question.button(QMessageBox::Cancel)->setText(Tr("取消"));
    question.setDefaultButton(QMessageBox::Save);
    switch (question.exec()) {
        case QMessageBox::Save: {
            const QString fileName = io::GetSaveImageFileName(this, &mainViewOutputSettings_);
            return !fileName.isEmpty() && SaveToFile(fileName);
        }
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (MayDiscardResult()) {
        event->accept();
    } else {
        event->ignore();
    }
}

namespace {

// The first local file among dropped things, or empty.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString fileName = DroppedFile(event->mimeData());
    if (fileName.isEmpty()) return;
    event->acceptProposedAction();
    // Dropped on the replace page, a picture becomes the new background.
    const bool onReplacePage = ui->PageControl1->currentWidget() == ui->TabSheet2 &&
                               ui->PageControl1->geometry().contains(event->position().toPoint());
    if (onReplacePage && document_.HasImage()) {
        LoadBackgroundFile(fileName);
        return;
    }
    if (MayDiscardResult()) OpenImageFile(fileName);
}

// ---- Saving --------------------------------------------------------------------------------

void TForm1::BtSaveClick() {
    if (!document_.HasImage()) {
        SetHint(Tr("还没有可保存的图像，请先打开一幅图像。"));
        return;
    }
    const QString fileName = io::GetSaveImageFileName(this, &mainViewOutputSettings_);
    if (fileName.isEmpty()) return;
    SaveToFile(fileName);
}

bool TForm1::SaveToFile(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    // Writing a large photo takes a moment; the outcome replaces this text.
    SetHint(kHintWorking);
    ui->Label5->repaint();
    const imaging::Bitmap* picture = nullptr;
    // Each view writes with its own options.
    io::OutputSettings settings;
    if (ui->ImageEnView1->width() != 0) {
        picture = &ui->ImageEnView1->Model().CurrentBitmap();
        settings = mainViewOutputSettings_;
    } else if (ui->ImageEnView2->width() != 0) {
        ImageView* second = ui->ImageEnView2;
        imaging::ImageModel& model = second->Model();
        if (model.LayerCount() == 2) {
            // The second view stays merged, as after "合并", with its selection kept.
            if (!RunWithinMemory(model, *this, [&] { model.MergeFirstTwoLayers(); })) return false;
            second->Update();
        }
        picture = &model.CurrentBitmap();
    }
    if (picture == nullptr) return false;

    const io::FileResult result = io::SaveImageFile(fileName, *picture, settings);
    if (!result.ok) {
        SetError(SaveProblemText(result.problem));
        return false;
    }
    SetHint(Tr("已保存到 %1").arg(QDir::toNativeSeparators(fileName)));
    hintIsSaved_ = true;
    unsavedResult_ = false;
    return true;
}
