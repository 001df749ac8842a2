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
#include "engine_thread.h"
#include "imaging/background_effects.h"
#include "imaging/image_model.h"
#include "io/image_dialogs.h"
#include "io/image_file.h"
#include "segmentation.h"
#include "ui_Unit1.h"
#include "window_texts.h"

namespace {

// The main view's zoom before any image is opened: positive, next to 0.
constexpr double kStartZoom = 1e-12;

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
          previous_(form.HintSource()),
          previousValues_(form.HintValues()),
          previousWasNews_(form.HintIsError() || form.HintIsSaved()) {
        form_.SetHint(kHintWorking);
        hintLine_->repaint();
    }
    // A message put there meanwhile (a failure) stays.
    ~WorkingHint() {
        if (form_.HintSource() == kHintWorking)
            previousWasNews_ ? form_.SetHint(kHintDone) : form_.SetHint(previous_, previousValues_);
    }
    WorkingHint(const WorkingHint&) = delete;
    WorkingHint& operator=(const WorkingHint&) = delete;

  private:
    TForm1& form_;
    QLabel* hintLine_;
    QString previous_;
    QStringList previousValues_;
    bool previousWasNews_;
};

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

// ---- Start-up ------------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TForm1>()),
      engineThread_(std::make_unique<EngineThread>(TimingEnabled())),
      editor_(*engineThread_, *this) {
    ui->setupUi(this);
    // The window starts with the designed layout; a larger window gives the room to the picture
    // and the hint line, a narrower one takes it from the picture.
    setMinimumSize(kMinimumSize);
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
    ConnectView();
    ConnectHandlers();
    // The window shows a provisional selection at once and the exact one as soon as it is in.
    editor_.SetProvisionalSelections(true);
    FormCreate();
}

TForm1::~TForm1() {
    // The engine's thread ends first, so that no outcome reaches the editor as it goes.
    engineThread_.reset();
    // The views outlive the editor's pictures (children go with the widget, after the members).
    ui->ImageEnView1->ShowModel(nullptr);
    ui->ImageEnView2->ShowModel(nullptr);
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

void TForm1::ConnectView() {
    ImageView* view1 = ui->ImageEnView1;
    // The views show the editor's pictures.
    view1->ShowModel(&editor_.Image());
    ui->ImageEnView2->ShowModel(&editor_.CompositePicture());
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
    view1->setFocus();
    // The wheel and the zoom keys stay within the zoom track bar's range.
    for (ImageView* view : {ui->ImageEnView1, ui->ImageEnView2})
        view->SetZoomRange(ui->TrackBar1->minimum(), ui->TrackBar1->maximum());
}

void TForm1::SetSelectionLook(view::SelectionLook look) {
    look_ = look;
    {
        const QSignalBlocker quiet(lookChoice_);
        lookChoice_->setCurrentIndex(int(look));
    }
    ApplySelectionLook();
}

void TForm1::ApplySelectionLook() {
    // Over an effect's result or beside the composite, the picture shows as it is.
    const bool marking = editor_.CurrentStage() == editor::Stage::Marking;
    RefreshSelectionWeights();
    ui->ImageEnView1->SetSelectionLook(marking ? look_ : view::SelectionLook::Outline);
}

void TForm1::RefreshSelectionWeights() {
    // Only the looks that show the soft edge need its weights.
    if (look_ == view::SelectionLook::Outline) {
        if (!selectionWeights_.empty()) selectionWeights_ = {};
    } else {
        selectionWeights_ = editor_.ShownSelectionWeights();
    }
    ui->ImageEnView1->SetSelectionWeights(selectionWeights_.empty() ? nullptr : &selectionWeights_);
}

void TForm1::ConnectHandlers() {
    connect(ui->BtOpen, &QPushButton::clicked, this, &TForm1::BtOpenClick);
    connect(ui->BtReset, &QPushButton::clicked, this, &TForm1::BtResetClick);
    connect(ui->BtReverse, &QPushButton::clicked, this, &TForm1::BtReverseClick);
    connect(ui->CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    for (QPushButton* cancel : {ui->Button6, ui->Button7, ui->Button8})
        connect(cancel, &QPushButton::clicked, this, &TForm1::Button6Click);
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
    connect(ui->RadioRect, &QRadioButton::toggled, this, [this](bool rectangles) {
        editor_.SetMarkingTool(rectangles ? editor::MarkingTool::Rectangles
                                          : editor::MarkingTool::Strokes);
    });
    connect(livePreview_, &QCheckBox::toggled, this,
            [this](bool on) { editor_.SetLivePreview(on); });
    connect(lookChoice_, &QComboBox::activated, this,
            [this](int index) { SetSelectionLook(view::SelectionLook(index)); });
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
    // On: provisional selections follow a stroke at interactive rates even on large photos.
    livePreview_->setChecked(true);
    livePreview_->setFocusPolicy(Qt::ClickFocus);
    // How the selection shows, in the row under the open and save buttons.
    lookLabel_ = new QLabel(this);
    lookLabel_->setObjectName(QStringLiteral("LabelLook"));
    lookLabel_->setGeometry(672, 46, 40, 16);
    lookChoice_ = new QComboBox(this);
    lookChoice_->setObjectName(QStringLiteral("LookChoice"));
    lookChoice_->setGeometry(712, 43, 116, 19);
    for (int look = 0; look < view::kSelectionLookCount; ++look)
        lookChoice_->addItem(QString());
    lookChoice_->setFocusPolicy(Qt::ClickFocus);
    AddRefineAndLanguage();
}

void TForm1::AddRefineAndLanguage() {
    // Edge refinement and its band width, in the gap between the cut-out group and the effect
    // pages, left of the language.
    refineEdge_ = new QCheckBox(this);
    refineEdge_->setObjectName(QStringLiteral("CheckBoxRefine"));
    refineEdge_->setGeometry(664, 237, 90, 17);
    refineEdge_->setFocusPolicy(Qt::ClickFocus);
    // The edge's radius: 0 is the picture's own default. Dragging shows the radius at once and
    // refines on release, not at every step.
    refineBand_ = new QSlider(Qt::Horizontal, this);
    refineBand_->setObjectName(QStringLiteral("RefineBand"));
    refineBand_->setGeometry(756, 237, 110, 17);
    refineBand_->setRange(0, refine::kMaxBandWidth);
    refineBand_->setPageStep(4);
    refineBand_->setValue(0);
    refineBand_->setTracking(false);
    refineBand_->setFocusPolicy(Qt::ClickFocus);
    refineBandValue_ = new QLabel(this);
    refineBandValue_->setObjectName(QStringLiteral("RefineBandValue"));
    refineBandValue_->setGeometry(870, 238, 36, 16);
    connect(refineBand_, &QSlider::sliderMoved, this, &TForm1::ShowRefineBand);
    connect(refineEdge_, &QCheckBox::toggled, this, &TForm1::RefineEdgeClick);
    // The edge brushes, in the gap between the effect pages and the zoom control.
    softEdgeBrush_ = new QPushButton(this);
    softEdgeBrush_->setObjectName(QStringLiteral("SoftEdgeBrush"));
    softEdgeBrush_->setGeometry(672, 469, 82, 22);
    hardEdgeBrush_ = new QPushButton(this);
    hardEdgeBrush_->setObjectName(QStringLiteral("HardEdgeBrush"));
    hardEdgeBrush_->setGeometry(756, 469, 82, 22);
    // Only the parts a foreground mark reaches, beside them.
    foregroundPartsOnly_ = new QCheckBox(this);
    foregroundPartsOnly_->setObjectName(QStringLiteral("ForegroundPartsOnly"));
    foregroundPartsOnly_->setGeometry(842, 471, 92, 17);
    foregroundPartsOnly_->setFocusPolicy(Qt::ClickFocus);
    connect(foregroundPartsOnly_, &QCheckBox::clicked, this, [this](bool on) {
        SetForegroundPartsOnly(on);
        emit foregroundPartsOnlyChosen(on);
    });
    for (QPushButton* brush : {softEdgeBrush_, hardEdgeBrush_}) {
        brush->setCheckable(true);
        brush->setFocusPolicy(Qt::ClickFocus);
    }
    connect(softEdgeBrush_, &QPushButton::clicked, this, [this](bool on) {
        ChooseEdgeBrush(on ? editor::EdgeBrush::Soft : editor::EdgeBrush::Off);
    });
    connect(hardEdgeBrush_, &QPushButton::clicked, this, [this](bool on) {
        ChooseEdgeBrush(on ? editor::EdgeBrush::Hard : editor::EdgeBrush::Off);
    });
    connect(refineBand_, &QSlider::valueChanged, this, [this](int radius) {
        ShowRefineBand(radius);
        if (refineEdge_->isChecked()) RefineEdgeClick();
    });
    // The language, right of the looks; each language named in itself.
    languageChoice_ = new QComboBox(this);
    languageChoice_->setObjectName(QStringLiteral("LanguageChoice"));
    languageChoice_->setGeometry(832, 43, 73, 19);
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
    bind(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] {
        ZoomStep(true);
    })->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    bind(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomStep(false); });
    bind(QKeySequence(Qt::Key_Escape), &TForm1::CancelStroke);
    // V shows the next look of the selection, Shift+V the one before.
    const auto stepLook = [this](int step) {
        const int count = view::kSelectionLookCount;
        SetSelectionLook(view::SelectionLook((int(look_) + step + count) % count));
    };
    bind(QKeySequence(Qt::Key_V), [stepLook] { stepLook(1); });
    bind(QKeySequence(Qt::SHIFT | Qt::Key_V), [stepLook] { stepLook(-1); });
    bind(QKeySequence(Qt::Key_BracketLeft), [this] { brushWidth_->stepDown(); });
    bind(QKeySequence(Qt::Key_BracketRight), [this] { brushWidth_->stepUp(); });
    bind(QKeySequence::Undo, &TForm1::UndoClick);
    // One shortcut for every redo key: two shortcuts on one key would cancel each other.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
        if (!redoKeys.contains(keys)) redoKeys.append(keys);
    }
    bind(QKeySequence(), &TForm1::RedoClick)->setKeys(redoKeys);
    SetTexts();
}

void TForm1::SetTexts() {
    brushLabel_->setText(Tr("画笔："));
    livePreview_->setText(Tr("实时预览"));
    refineEdge_->setText(Tr("精修边缘"));
    ShowRefineBand(refineBand_->sliderPosition());
    lookLabel_->setText(Tr("显示："));
    softEdgeBrush_->setText(Tr("柔边画笔"));
    foregroundPartsOnly_->setText(Tr("仅相连部分"));
    hardEdgeBrush_->setText(Tr("硬边画笔"));
    const QStringList looks = {Tr("选区轮廓"), Tr("背景着色"), Tr("黑色背景"),
                               Tr("白色背景"), Tr("透明背景"), Tr("黑白蒙版")};
    for (int look = 0; look < looks.size(); ++look)
        lookChoice_->setItemText(look, looks[look]);
    SetToolTips();
}

void TForm1::SetToolTips() {
    // The designed controls carry theirs in the form; these are the controls added in code.
    brushWidth_->setToolTip(Tr("画笔宽度（[ 变细，] 变粗）"));
    livePreview_->setToolTip(Tr("画线时选区随笔画更新，不必等到松开鼠标"));
    refineEdge_->setToolTip(Tr("让选区的边界贴合图像的边缘，并给边缘柔和的透明度和干净的颜色"));
    refineBand_->setToolTip(Tr("精修边缘的范围：边界两侧的像素数（最左为自动：随图像大小）"));
    softEdgeBrush_->setToolTip(
        Tr("在头发、毛发等柔软的边缘上涂抹，精修边缘在那里放宽（右键擦去涂抹）"));
    hardEdgeBrush_->setToolTip(Tr("在清晰的边缘上涂抹，精修边缘在那里保持硬边（右键擦去涂抹）"));
    foregroundPartsOnly_->setToolTip(
        Tr("选区只保留与前景标记相连的部分，去掉远处颜色相近的零散区域"));
    lookChoice_->setToolTip(Tr("选区的显示方式（V 键切换到下一种，Shift+V 上一种）"));
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) Retranslate();
    QWidget::changeEvent(event);
}

void TForm1::Retranslate() {
    ui->retranslateUi(this);
    ShowTitle();
    SetTexts();
    // The texts that show values, as their controls stand now.
    TrackBar2Change(ui->TrackBar2->value());
    TrackBar5Change(ui->TrackBar5->value());
    TrackBar3Change(ui->TrackBar3->value());
    TrackBar6Change(ui->TrackBar6->value());
    ui->Label9->setText(Tr("透明度：%1").arg(ui->TrackBar4->value()));
    if (zoomShown_ || Document().HasImage()) ui->Label1->setText(ZoomCaption(ShownView()->Zoom()));
    ShowHint(hintSource_, hintValues_, hintIsError_);
    const QSignalBlocker quiet(languageChoice_);
    languageChoice_->setCurrentIndex(languageChoice_->findData(CurrentLanguage()));
}

void TForm1::FormCreate() {
    imageFileName_.clear();
    ShowUsableControls();
    ui->ImageEnView1->SetZoom(kStartZoom);
    viewSize_ = ui->ImageEnView1->size();
    ShowStageView();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (designedGeometry_.empty()) return;
    // Narrower than designed, the picture gives up the width (never below the minimum size).
    const QSize grown(width() - kDesignedSize.width(),
                      std::max(0, height() - kDesignedSize.height()));
    const QRect viewArea = DesignedGeometryOf(ui->ImageEnView1);
    // The zoom control and the credit sit in the bottom row, below the effect pages.
    constexpr int kBottomRowTop = 490;
    for (const auto& [child, designed] : designedGeometry_) {
        if (child == ui->ImageEnView1 || child == ui->ImageEnView2) continue;
        QRect placed = designed;
        if (child == ui->Label5) {
            // The hint line runs under the picture, as wide as the room allows.
            placed.translate(0, grown.height());
            placed.setWidth(designed.width() + grown.width());
        } else {
            // The control column keeps to the right edge; its bottom row to the bottom.
            if (designed.left() >= viewArea.right()) placed.translate(grown.width(), 0);
            if (designed.top() >= kBottomRowTop) placed.translate(0, grown.height());
        }
        child->setGeometry(placed);
    }
    viewSize_ = viewArea.size() + grown;
    ShownView()->resize(viewSize_);
    // A fitted picture stays fitted.
    if (fitted_ && Document().HasImage()) FitToWindow();
}

QRect TForm1::DesignedGeometryOf(const QWidget* child) const {
    for (const auto& [widget, designed] : designedGeometry_) {
        if (widget == child) return designed;
    }
    return child->geometry();
}

void TForm1::SetHint(const QString& text, const QStringList& values) {
    ShowHint(text, values, false);
}

void TForm1::SetError(const QString& text, const QStringList& values) {
    ShowHint(text, values, true);
}

void TForm1::ShowHint(const QString& text, const QStringList& values, bool error) {
    hintSource_ = text;
    hintValues_ = values;
    // Translated when shown, the values too (a cause is a text of its own), so that the line
    // follows a change of language.
    QString shown = Tr(text);
    if (values.size() == 1) shown = shown.arg(Tr(values[0]));
    if (values.size() == 2) shown = shown.arg(Tr(values[0]), Tr(values[1]));
    ui->Label5->setText(shown);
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

// ---- What the editor reports ---------------------------------------------------------------

void TForm1::ImageAreaChanged(const document::PixelArea& area) {
    ui->ImageEnView1->UpdateArea(
        QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)));
}

void TForm1::EdgeRegionChanged(const document::PixelArea& area) {
    ui->ImageEnView1->RepaintArea(
        QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)));
}

void TForm1::ImageSelectionChanged() {
    RefreshSelectionWeights();
    ui->ImageEnView1->SetProvisionalOutline(editor_.SelectionProvisional());
    ui->ImageEnView1->UpdateSelection();
}

void TForm1::ImageChanged() {
    RefreshSelectionWeights();
    ui->ImageEnView1->Update();
    ShowTitle();
}

void TForm1::CompositeChanged() {
    ui->ImageEnView2->Update();
    ShowTitle();
}

void TForm1::StageChanged() {
    ShowStageView();
    ApplySelectionLook();
    // The zoom shown is the shown view's.
    if (Document().HasImage()) ShowZoom(ShownView()->Zoom());
    ShowUsableControls();
    ShowTitle();
}

bool TForm1::ForegroundPartsOnly() const {
    return foregroundPartsOnly_->isChecked();
}

void TForm1::SetForegroundPartsOnly(bool on) {
    foregroundPartsOnly_->setChecked(on);
    if (!editor_.SetForegroundPartsOnly(on)) SetError(QStringLiteral("内存不足，无法完成处理。"));
}

void TForm1::ShowRefineBand(int radius) {
    refineBandValue_->setText(radius == 0 ? Tr("自动") : QString::number(radius));
}

void TForm1::ChooseEdgeBrush(editor::EdgeBrush brush) {
    softEdgeBrush_->setChecked(brush == editor::EdgeBrush::Soft);
    hardEdgeBrush_->setChecked(brush == editor::EdgeBrush::Hard);
    editor_.SetEdgeBrush(brush);
    // While a brush is chosen, what the brushes painted shows: soft parts blue, hard ones orange.
    if (brush == editor::EdgeBrush::Off) {
        ui->ImageEnView1->SetRegionTint(nullptr, {});
    } else {
        std::vector<QRgb> colours(3, 0);
        colours[refine::kEdgeSoft] = kSoftEdgeTint;
        colours[refine::kEdgeHard] = kHardEdgeTint;
        ui->ImageEnView1->SetRegionTint(&editor_.EdgeRegion(), std::move(colours));
    }
}

void TForm1::ShowUsableControls() {
    const editor::Stage stage = editor_.CurrentStage();
    const bool object =
        stage == editor::Stage::Composite && editor_.CompositePicture().LayerCount() == 2;
    ui->Button5->setEnabled(object);
    ui->TrackBar4->setEnabled(object);
    ui->Button4->setEnabled(stage == editor::Stage::Composite);
    // The refined edge has soft alpha of its own: feathering does not apply to it.
    const bool refining = refineEdge_->isChecked();
    for (QWidget* feather :
         {static_cast<QWidget*>(ui->Label4), static_cast<QWidget*>(ui->TrackBar5),
          static_cast<QWidget*>(ui->Label6), static_cast<QWidget*>(ui->TrackBar6)})
        feather->setVisible(!refining);
    refineBand_->setEnabled(refining);
    refineBandValue_->setEnabled(refining);
    // The edge brushes shape the refined edge: only while refining, on the image.
    const bool brushes = refining && stage != editor::Stage::Composite;
    softEdgeBrush_->setEnabled(brushes);
    hardEdgeBrush_->setEnabled(brushes);
    if (!brushes && editor_.CurrentEdgeBrush() != editor::EdgeBrush::Off)
        ChooseEdgeBrush(editor::EdgeBrush::Off);
    lookChoice_->setEnabled(stage == editor::Stage::Marking);
}

void TForm1::EngineBusyChanged(bool busy) {
    ui->ImageEnView1->SetViewCursor(busy ? Qt::WaitCursor : Qt::CrossCursor);
    if (!busy) ClearComputedBox();
    if (busy && Document().PreSegmentationState() != document::PreSegmentation::Pending)
        SetHint(kHintComputing);
}

void TForm1::EngineNews(editor::News news) {
    switch (news) {
        case editor::News::PreSegmented:
            if (hintSource_ == kHintPreprocessing) SetHint(kHintMarking);
            ReportTiming("from the file to the marking hint", openTimer_);
            break;
        case editor::News::SelectionShown:
            ShowSelectionHint();
            ReportTiming("from the release to the exact selection shown", releaseTimer_);
            break;
        case editor::News::PreSegmentOutOfMemory:
            SetError(QStringLiteral("无法预处理图像“%1”，不能计算选区。"),
                     {QFileInfo(imageFileName_).fileName()});
            break;
        case editor::News::SelectionOutOfMemory:
            SetError(kHintOutOfMemory);
            break;
        case editor::News::PreviewShown:
            break;
        case editor::News::ProvisionalShown:
            if (!hintIsError_ && EngineBusy()) SetHint(kHintProvisional);
            if (EngineBusy())
                ReportTiming("from the release to the provisional selection shown", releaseTimer_);
            break;
        case editor::News::Refining:
            if (!hintIsError_) SetHint(QStringLiteral("正在精修边缘……"));
            break;
        case editor::News::RefinementShown:
            if (!hintIsError_) ShowSelectionHint();
            break;
    }
}

void TForm1::ShowSelectionHint() {
    ShowTitle();
    // One kind of mark gives the whole picture or none of it: say what is missing.
    const document::MarkCounts counts = document::CountMarks(Document().Marks());
    if (counts.background == 0 && counts.foreground > 0) {
        SetHint(QStringLiteral("只有前景标记：再用右键（或按住 Alt 用左键）标出一些背景。"));
    } else if (counts.foreground == 0 && counts.background > 0) {
        SetHint(QStringLiteral("只有背景标记：再用左键标出要抠出的对象。"));
    } else if (!document::OneRegionWarning(Document().Width(), Document().Height(), counts)
                    .empty()) {
        // Too narrow a picture has no edges for the selection to follow.
        SetHint(QStringLiteral("图像的宽或高不到 3 像素，找不到边缘：选区只随标记划分。"));
    } else {
        SetHint(kHintDone);
    }
}

bool TForm1::WaitForEngine(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    const auto busy = [this] {
        return EngineBusy() || editor_.Refining() || editor_.ProvisionalBusy();
    };
    while (busy() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !busy();
}

void TForm1::WaitForSelection() {
    // Effects and saves use the selection of every mark made: the one being computed.
    if (!EngineBusy()) return;
    const BusyCursor busy;
    SetHint(kHintComputing);
    while (EngineBusy())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

// ---- Zoom ----------------------------------------------------------------------------------

void TForm1::TrackBar1Change(int position) {
    zoomShown_ = true;
    fitted_ = false;
    ShownView()->SetZoom(position);
    ui->Label1->setText(ZoomCaption(position));
}

// The view applies the zoom it reports; the track bar follows it without zooming again, and the
// label shows the zoom as it is.
void TForm1::ImageEnView1ZoomIn(double NewZoom) {
    ShowZoom(NewZoom);
    fitted_ = false;
}
void TForm1::ImageEnView1ZoomOut(double NewZoom) {
    ShowZoom(NewZoom);
    fitted_ = false;
}
void TForm1::ImageEnView2ZoomIn(double NewZoom) {
    ShowZoom(NewZoom);
    fitted_ = false;
}
void TForm1::ImageEnView2ZoomOut(double NewZoom) {
    ShowZoom(NewZoom);
    fitted_ = false;
}

void TForm1::ShowZoom(double zoom) {
    const QSignalBlocker quiet(ui->TrackBar1);
    ui->TrackBar1->setValue(RoundHalfEven(zoom));
    ui->Label1->setText(ZoomCaption(zoom));
    zoomShown_ = true;
}

ImageView* TForm1::ShownView() const {
    return editor_.CurrentStage() == editor::Stage::Composite ? ui->ImageEnView2 : ui->ImageEnView1;
}

void TForm1::ShowStageView() {
    ImageView* shown = ShownView();
    ImageView* other = shown == ui->ImageEnView1 ? ui->ImageEnView2 : ui->ImageEnView1;
    shown->resize(viewSize_);
    other->resize(0, 0);
}

void TForm1::FitToWindow() {
    ImageView* view = ShownView();
    view->Fit();
    AllowFittedZoom(view->Zoom());
    // As after opening: the track bar takes the fitted zoom, within its range.
    const int position = FittedPosition(view->Zoom());
    if (ui->TrackBar1->value() !=
        std::clamp(position, ui->TrackBar1->minimum(), ui->TrackBar1->maximum())) {
        ui->TrackBar1->setValue(position);
    } else {
        view->SetZoom(ui->TrackBar1->value());
    }
    ui->Label1->setText(ZoomCaption(view->Zoom()));
    fitted_ = true;
}

void TForm1::AllowFittedZoom(double zoom) {
    // From the fitted zoom (of the largest picture) up to kMaxZoom.
    const int lowest = std::clamp(std::min(kMinZoom, FittedPosition(zoom)), 1, kMinZoom);
    const QSignalBlocker quiet(ui->TrackBar1);
    ui->TrackBar1->setRange(lowest, kMaxZoom);
    for (ImageView* view : {ui->ImageEnView1, ui->ImageEnView2})
        view->SetZoomRange(lowest, kMaxZoom);
}

void TForm1::ZoomToActualSize() {
    ui->TrackBar1->setValue(100);
    ShownView()->SetZoom(100);
    ui->Label1->setText(ZoomCaption(ShownView()->Zoom()));
    fitted_ = false;
}

void TForm1::ZoomStep(bool in) {
    // As a wheel notch: the view reports the zoom it takes, within the track bar's range.
    ShownView()->ZoomStep(in);
}

// ---- Credit label --------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui->Label7) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            Label7MouseEnter();
            return false;
        case QEvent::Leave:
            Label7MouseLeave();
            return false;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                ui->Label7->rect().contains(mouse->position().toPoint()))
                Label7Click();
            return true;
        }
        case QEvent::MouseButtonPress:
            return true;
        default:
            return QWidget::eventFilter(watched, event);
    }
}

void TForm1::Label7MouseEnter() {
    QPalette palette = ui->Label7->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ui->Label7->setPalette(palette);
    QFont font = ui->Label7->font();
    font.setUnderline(true);
    ui->Label7->setFont(font);
    if (!handCursorShown_) QApplication::setOverrideCursor(Qt::PointingHandCursor);
    handCursorShown_ = true;
}

void TForm1::Label7MouseLeave() {
    QPalette palette = ui->Label7->palette();
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    ui->Label7->setPalette(palette);
    QFont font = ui->Label7->font();
    font.setUnderline(false);
    ui->Label7->setFont(font);
    if (handCursorShown_) QApplication::restoreOverrideCursor();
    handCursorShown_ = false;
}

void TForm1::Label7Click() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePageUrl)));
}

// ---- Opening -------------------------------------------------------------------------------

void TForm1::BtOpenClick() {
    if (!MayDiscardResult()) return;
    const QString fileName = io::GetOpenImageFileName(this);
    if (!fileName.isEmpty()) OpenImageFile(fileName);
}

bool TForm1::OpenImageFile(const QString& fileName) {
    openTimer_.start();
    SetHint(kHintPreprocessing);
    repaint();
    std::optional<imaging::Bitmap> image = ReadPicture(fileName, "无法打开图像“%1”：%2");
    ReportTiming("reading the file", openTimer_);
    if (!image) return false;
    try {
        editor_.Open(std::move(*image));
    } catch (const std::bad_alloc&) {
        SetError(QStringLiteral("无法打开图像“%1”：%2"),
                 {QFileInfo(fileName).fileName(), QStringLiteral("内存不足。")});
        return false;
    }
    imageFileName_ = fileName;
    ShowOpenedImage();
    ShowTitle();
    ReportTiming("reading and showing the image", openTimer_);
    return true;
}

std::optional<imaging::Bitmap> TForm1::ReadPicture(const QString& fileName,
                                                   const char* failureText) {
    io::LoadedImage loaded = io::LoadImageFile(fileName);
    if (loaded.result.ok && !loaded.bitmap.IsEmpty()) return std::move(loaded.bitmap);
    const QString cause = loaded.result.ok ? QStringLiteral("图像没有像素。")
                                           : ReadProblemText(loaded.result.problem);
    SetError(QString::fromUtf8(failureText), {QFileInfo(fileName).fileName(), cause});
    return std::nullopt;
}

void TForm1::ShowOpenedImage() {
    ImageView* view = ui->ImageEnView1;
    // Marks stay visible however far the view zooms out.
    view->SetMarkOverlay(&Document().Marks(), Document().Width(), Document().Height());
    view->Fit();
    AllowFittedZoom(view->Zoom());
    ui->TrackBar1->setValue(FittedPosition(view->Zoom()));
    ui->Label1->setText(ZoomCaption(ui->TrackBar1->value()));
    ApplySelectionLook();
    view->Update();
    fitted_ = true;
}

// ---- Marking -------------------------------------------------------------------------------

TPoint TForm1::ClientToImage(int X, int Y) const {
    const int ix = ui->ImageEnView1->XScr2Bmp(X);
    const int iy = ui->ImageEnView1->YScr2Bmp(Y);
    if (ix >= 0 && ix <= Document().Width() && iy >= 0 && iy <= Document().Height())
        return {ix, iy};
    return {-1, -1};
}

std::optional<document::ImagePoint> TForm1::ImagePointAt(int X, int Y) const {
    const TPoint point = ClientToImage(X, Y);
    if (point.X == -1) return std::nullopt;
    return document::ImagePoint{point.X, point.Y};
}

int TForm1::BrushHalfWidth() const {
    // The brush is the original one at width 1 and that many times wider beyond.
    return document::BrushHalfWidth(ui->ImageEnView1->Zoom() / brushWidth_->value(),
                                    Document().Width(), Document().Height());
}

void TForm1::ImageEnView1MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Alt with the left button marks the background, for touchpads without a right button; the
    // press decides it for the whole stroke.
    altStroke_ = Button == mbLeft && (Shift & ssAlt) != 0;
    ClearComputedBox();
    editor_.Press(ImagePointAt(X, Y));
}

void TForm1::ImageEnView1MouseMove(TShiftState Shift, int X, int Y) {
    SetHint(kHintMarking);
    const bool left = (Shift & ssLeft) != 0 && !altStroke_;
    const bool right = (Shift & ssRight) != 0 || ((Shift & ssLeft) != 0 && altStroke_);
    // Ctrl defers every computation, the live preview's too.
    editor_.SetLivePreview(livePreview_->isChecked() && (Shift & ssCtrl) == 0);
    editor_.Drag(ImagePointAt(X, Y), left, right, BrushHalfWidth());
    if (const auto rectangle = editor_.DraggedRectangle()) {
        ui->ImageEnView1->SetRubberBand(QPoint(rectangle->first.x, rectangle->first.y),
                                        QPoint(rectangle->second.x, rectangle->second.y));
    }
}

void TForm1::Line(TPoint P1, TPoint P2, uint8_t mark) {
    editor_.PaintSegment({P1.X, P1.Y}, {P2.X, P2.Y}, BrushHalfWidth(), mark);
}

void TForm1::setFlagRect(TPoint A, TPoint B, uint8_t mark) {
    editor_.AddRectangle({A.X, A.Y}, {B.X, B.Y}, mark);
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
        const QPoint at = event->position().toPoint();
        FormMouseUp(MouseButtonOf(event->button()),
                    ShiftStateOf(event->buttons(), event->modifiers()), at.x(), at.y());
    }
    QWidget::mouseReleaseEvent(event);
}

void TForm1::MouseUp(QObject*, TMouseButton, TShiftState Shift, int, int) {
    const bool box = editor_.DraggedRectangle().has_value();
    releaseTimer_.start();
    const editor::Release release = editor_.EndGesture((Shift & ssCtrl) != 0);
    // A box stays drawn while its marks are computed.
    boxShown_ = box && release == editor::Release::Computing;
    if (box && !boxShown_) ui->ImageEnView1->ClearRubberBand();
    if (release == editor::Release::Computing) SetHint(kHintComputing);
    if (release == editor::Release::Refining) SetHint(QStringLiteral("正在精修边缘……"));
    if (release == editor::Release::NotPreSegmented)
        SetError(QStringLiteral("图像未经预处理，无法计算选区。"));
}

void TForm1::ClearComputedBox() {
    if (boxShown_) ui->ImageEnView1->ClearRubberBand();
    boxShown_ = false;
}

// ---- Undo and redo ---------------------------------------------------------------------------

void TForm1::CancelStroke() {
    if (editor_.DraggedRectangle()) ui->ImageEnView1->ClearRubberBand();
    ClearComputedBox();
    editor_.CancelGesture();
}

namespace {

// Whether a button that draws strokes is held (undo and redo wait for the stroke's end).
bool StrokeButtonsHeld() {
    return (QApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)) != 0;
}

}  // namespace

void TForm1::UndoClick() {
    releaseTimer_.start();
    editor_.Undo(StrokeButtonsHeld());
}

void TForm1::RedoClick() {
    releaseTimer_.start();
    editor_.Redo(StrokeButtonsHeld());
}

void TForm1::ResetWithSelect() {
    editor_.BackToImage();
}

void TForm1::BtResetClick() {
    editor_.ClearMarks();
}

void TForm1::BtReverseClick() {
    editor_.InvertSelection();
}

void TForm1::CheckBox1Click() {
    const bool shown = ui->CheckBox1->isChecked();
    editor_.ShowOutline(shown);
    ui->ImageEnView1->ShowSelection(shown);
    ui->ImageEnView2->ShowSelection(shown);
}

bool TForm1::RunWorking(const std::function<bool()>& step) {
    WaitForSelection();
    const WorkingHint hint(*this, ui->Label5);
    const BusyCursor busy;
    if (step()) return true;
    SetError(QStringLiteral("内存不足，无法完成处理。"));
    return false;
}

void TForm1::RefineEdgeClick() {
    const std::optional<int> band =
        refineEdge_->isChecked() ? std::optional<int>(refineBand_->value()) : std::nullopt;
    if (band == Document().EdgeRefinement()) return;
    ShowUsableControls();
    if (!editor_.SetEdgeRefinement(band)) SetError(QStringLiteral("内存不足，无法完成处理。"));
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

bool TForm1::RequireImage() {
    if (Document().HasImage()) return true;
    SetHint(kHintOpenFirst);
    return false;
}

void TForm1::Button3Click() {
    if (!RequireImage()) return;
    const document::FillEffect fill{uint8_t(ui->TrackBar2->value()), double(ui->TrackBar5->value()),
                                    RgbOf(FillColour())};
    RunWorking([&] { return editor_.ApplyEffect(fill); });
}

void TForm1::BtBlurClick() {
    if (!RequireImage()) return;
    const document::BlurEffect blur{double(ui->TrackBar3->value())};
    RunWorking([&] { return editor_.ApplyEffect(blur); });
}

void TForm1::BtEraseClick() {
    if (!RequireImage()) return;
    const document::RemoveEffect remove{double(ui->TrackBar6->value())};
    RunWorking([&] { return editor_.ApplyEffect(remove); });
}

// ---- Replace background --------------------------------------------------------------------

void TForm1::Button1Click() {
    if (!RequireImage()) return;
    // The object layer goes before the dialog, also when the user cancels it.
    editor_.DropCompositeObject();
    const QString fileName = io::GetOpenImageFileName(this);
    if (!fileName.isEmpty()) LoadBackgroundFile(fileName);
}

bool TForm1::LoadBackgroundFile(const QString& fileName) {
    if (fileName.isEmpty() || !Document().HasImage()) return false;
    WaitForSelection();
    const WorkingHint wait(*this, ui->Label5);
    const BusyCursor busy;
    return BuildComposite(fileName);
}

bool TForm1::BuildComposite(const QString& fileName) {
    std::optional<imaging::Bitmap> background = ReadPicture(fileName, "无法加载背景“%1”：%2");
    if (!background) return false;
    if (!editor_.MakeComposite(std::move(*background))) {
        SetError(QStringLiteral("内存不足，无法完成处理。"));
        return false;
    }
    ui->ImageEnView2->Update();
    FitToWindow();
    // A new object is opaque: the opacity control says so, and the zoom shown is this view's.
    {
        const QSignalBlocker quiet(ui->TrackBar4);
        ui->TrackBar4->setValue(ui->TrackBar4->maximum());
    }
    ui->Label9->setText(Tr("透明度：%1").arg(ui->TrackBar4->value()));
    ShowUsableControls();
    return true;
}

void TForm1::TrackBar4Change(int position) {
    ui->Label9->setText(Tr("透明度：%1").arg(position));
    editor_.SetObjectOpacity(uint8_t(position));
}

void TForm1::Button5Click() {
    if (editor_.CompositePicture().LayerCount() != 2) return;
    if (!editor_.MergeComposite()) SetError(QStringLiteral("内存不足，无法完成处理。"));
}

void TForm1::Button4Click() {
    editor_.LeaveComposite();
}

// ---- Unsaved results, closing, dropped files -----------------------------------------------

bool TForm1::MayDiscardResult() {
    if (!editor_.HasUnsavedWork()) return true;
    QMessageBox question(QMessageBox::Question, QStringLiteral("Quillane"),
                         editor_.HasUnsavedResult() ? Tr("处理结果还没有保存。要先保存吗？")
                                                    : Tr("标记还没有保存。要先保存抠图吗？"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("UnsavedQuestion"));
    question.button(QMessageBox::Save)->setText(Tr("保存"));
    question.button(QMessageBox::Discard)->setText(Tr("不保存"));
    question.button(QMessageBox::Cancel)->setText(Tr("取消"));
    question.setDefaultButton(QMessageBox::Save);
    const int answer = question.exec();
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::Save) return false;
    const QString fileName = AskSaveFileName();
    return !fileName.isEmpty() && SaveToFile(fileName);
}

QString TForm1::AskSaveFileName() {
    const QFileInfo image(imageFileName_);
    io::SaveDialogExtras extras;
    if (!imageFileName_.isEmpty())
        extras.suggestedName = image.dir().filePath(image.completeBaseName() + "-cutout.png");
    int content = int(plainSave_);
    if (editor_.CurrentStage() == editor::Stage::Marking) {
        extras.contentChoices = {Tr("抠出的对象（透明背景）"), Tr("原图（不含标记）"),
                                 Tr("选区蒙版（黑白）"), Tr("透明度蒙版（灰度，含柔和边缘）")};
        extras.content = &content;
    }
    const QString fileName = io::GetSaveImageFileName(this, &mainViewOutputSettings_, extras);
    if (!fileName.isEmpty() && content != int(plainSave_)) {
        plainSave_ = editor::PlainSave(content);
        emit plainSaveChosen(plainSave_);
    }
    return fileName;
}

void TForm1::ShowTitle() {
    const QString name =
        imageFileName_.isEmpty() ? QString() : QFileInfo(imageFileName_).fileName();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Quillane")
                                  : name + QStringLiteral("[*] — Quillane"));
    setWindowModified(editor_.HasUnsavedWork());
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
    if (onReplacePage && Document().HasImage()) {
        LoadBackgroundFile(fileName);
    } else if (MayDiscardResult()) {
        OpenImageFile(fileName);
    }
}

// ---- Saving --------------------------------------------------------------------------------

void TForm1::BtSaveClick() {
    if (!Document().HasImage()) {
        SetHint(QStringLiteral("还没有可保存的图像，请先打开一幅图像。"));
        return;
    }
    const QString fileName = AskSaveFileName();
    if (!fileName.isEmpty()) SaveToFile(fileName);
}

bool TForm1::SaveToFile(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    WaitForSelection();
    // Writing a large photo takes a moment; the outcome replaces this text.
    SetHint(kHintWorking);
    ui->Label5->repaint();
    const io::FileResult result = WritePicture(fileName);
    if (!result.ok) {
        SetError(SaveProblemText(result.problem));
        return false;
    }
    SetHint(QStringLiteral("已保存到 %1"), {QDir::toNativeSeparators(fileName)});
    hintIsSaved_ = true;
    editor_.Saved();
    ShowTitle();
    return true;
}

io::FileResult TForm1::WritePicture(const QString& fileName) {
    // Each view writes with its own options: the composite with the writers' defaults.
    const bool composite = editor_.CurrentStage() == editor::Stage::Composite;
    const imaging::Bitmap* picture =
        editor_.PictureToSave(plainSave_, double(ui->TrackBar6->value()));
    if (picture == nullptr) return {false, io::FileProblem::OutOfMemory, {}, {}};
    return io::SaveImageFile(fileName, *picture,
                             composite ? io::OutputSettings{} : mainViewOutputSettings_);
}
