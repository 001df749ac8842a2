// Unit1: the window Form1 of class TForm1, its state and its handlers.
#ifndef QUILLANE_APP_UNIT1_H
#define QUILLANE_APP_UNIT1_H

#include <QColor>
#include <QElapsedTimer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QThreadPool>
#include <optional>

#include "document/cutout_document.h"
#include "io/image_file.h"

class QApplication;
class QLabel;
class QSpinBox;
class QCheckBox;
class QComboBox;
class QStyle;
class ImageView;
namespace imaging {
class ImageModel;
}

namespace Ui {
class TForm1;
}

// The keys and buttons held during a mouse or key event, as a set of these bits.
enum TShiftFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
};
using TShiftState = unsigned;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;

    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Hint-line texts.
inline const QString kHintStart = QStringLiteral("提示：");
inline const QString kHintPreprocessing =
    QStringLiteral("正在进行预处理，可能需要几秒钟，请耐心等待。。。。");
inline const QString kHintMarking = QStringLiteral(
    "按住左键拖动选择前景，按住右键拖动选择背景，按住Ctrl键盘再选择可防止立即计算。");
inline const QString kHintComputing = QStringLiteral("正在计算选区，请耐心等待。。。。");
inline const QString kHintDone = QStringLiteral("处理完成");
// Shown when the engine runs out of memory; the previous selection stays.
inline const QString kHintOutOfMemory =
    QStringLiteral("内存不足，无法计算选区，之前的选区保持不变。");
// Shown while a background effect or the composite picture is being computed.
// Shown when a control needs an image and none is open.
inline const QString kHintOpenFirst = QStringLiteral("请先打开一幅图像。");
inline const QString kHintWorking = QStringLiteral("正在处理，请耐心等待。。。。");

// The project's home page, opened by the credit label.
inline constexpr char kHomePageUrl[] = "https://quillane.example.org";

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

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // The window's designed client size, which is also its smallest.
    static constexpr QSize kDesignedSize{939, 570};
    static constexpr int kMaxBrushWidth = 50;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Opens the image file as "打开" does after its dialog: loads it into the main view and
    // pre-segments it. A file that cannot be read or has no pixels changes nothing but the hint
    // line, which names the file. Returns whether the image was opened.
    bool OpenImageFile(const QString& fileName);

    // Saves the picture on screen as "保存" does after its dialog: the main view's image, or,
    // while the second view is shown, its two layers merged. The format follows the extension.
    // The hint line says where the file went, or why nothing was written (an existing file is
    // then left as it was). Returns whether the file was written.
    bool SaveToFile(const QString& fileName);
    // Builds the composite picture as "加载背景" does after its dialog, with `fileName` as the
    // background. A background that cannot be read changes nothing but the hint line. Returns
    // whether the composite was built.
    bool LoadBackgroundFile(const QString& fileName);
    // The fill colour shown by Panel2.
    QColor FillColour() const;

    ImageView* MainView() const;
    ImageView* SecondView() const;
    // The cut-out being worked on: the opened image, its marks and selection, the undo history.
    document::CutoutDocument& Document() { return document_; }
    const document::CutoutDocument& Document() const { return document_; }
    // Whether engine work (pre-segmentation or a selection) is under way or waiting to start.
    bool EngineBusy() const { return jobsInFlight_ > 0 || queuedTask_.has_value(); }
    // Handles events until the engine work is done and its results are shown, or the time runs
    // out; returns whether it is done. For scripted use of the window (tests).
    bool WaitForEngine(int timeoutMs = 120000);

    // ---- Interaction state ----
    // Last mouse position of the current stroke, in the main view's client coordinates.
    TPoint LastPoint;
    // 0 idle, 1 pressed or stroking, 2 foreground rectangle, 3 background rectangle.
    int32_t MouseMode = 0;
    // Corners of the rectangle being dragged, in image coordinates.
    TPoint RectStart;
    TPoint RectEnd;
    QString ImageFileName;
    // The main view's designed size.
    int32_t ViewWidth = 0;
    int32_t ViewHeight = 0;
    // The main view's writer options, edited with the save dialog's advanced button. The second
    // view keeps the writers' defaults: nothing in the window changes its options.
    io::OutputSettings& MainViewOutputSettings() { return mainViewOutputSettings_; }

    // The hint line: a hint, or an error shown so that it is seen (red, behind a warning sign).
    void SetHint(const QString& text);
    void SetError(const QString& text);
    bool HintIsError() const { return hintIsError_; }
    // The hint line's text as given, before translation.
    const QString& HintSource() const { return hintSource_; }
    // Whether the hint line tells of the last save.
    bool HintIsSaved() const { return hintIsSaved_; }
    // Whether the picture shows an effect's result that was not saved since.
    bool HasUnsavedResult() const { return unsavedResult_; }

  signals:
    // The user chose a language in the window (to be remembered).
    void languageChosen(const QString& language);

  public slots:
    void FormCreate();
    void BtOpenClick();
    void TrackBar1Change(int position);
    void ImageEnView1MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void ImageEnView1MouseMove(TShiftState Shift, int X, int Y);
    void ImageEnView1MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void ImageEnView1KeyUp(int Key, TShiftState Shift);
    void FormMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void ImageEnView1ZoomIn(double NewZoom);
    void ImageEnView1ZoomOut(double NewZoom);
    void ImageEnView2ZoomIn(double NewZoom);
    void ImageEnView2ZoomOut(double NewZoom);
    void Label7Click();
    void Label7MouseEnter();
    void Label7MouseLeave();
    void BtResetClick();
    void BtReverseClick();
    void CheckBox1Click();
    // "精修边缘" or its band width changed: the document refines (or stops refining) the
    // selection, and the main view's outline shows the selection used.
    void RefineEdgeClick();
    void PageControl1Change(int index);
    void Button6Click();
    void TrackBar2Change(int position);
    void TrackBar5Change(int position);
    void TrackBar3Change(int position);
    void TrackBar6Change(int position);
    void Button2Click();
    void Button3Click();
    void Button1Click();
    void TrackBar4Change(int position);
    void Button5Click();
    void Button4Click();
    void BtBlurClick();
    void BtEraseClick();
    void BtSaveClick();
    // Undo and redo of the marks (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y): the selection follows.
    void UndoClick();
    void RedoClick();
    // Zoom keys: Ctrl+0 fits the picture, Ctrl+1 shows it at 100 %, Ctrl+plus and Ctrl+minus
    // zoom by one wheel notch within the zoom track bar's range.
    void FitToWindow();
    void ZoomToActualSize();
    void ZoomStep(bool in);
    // Esc: the stroke or rectangle being drawn is taken back.
    void CancelStroke();

  public:
    // The selection step run by every release: commits a dragged rectangle, then has the
    // selection computed (or, with Ctrl held, only the outlines of the marks) on the engine
    // thread; it shows when done.
    void MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // Restores the opened image in the main view, fully opaque, keeping the selection.
    void ResetWithSelect();
    // Main view client coordinates to the image point, or (-1, -1) outside the image. The
    // column just right of the image and the row just below it count as inside.
    TPoint ClientToImage(int X, int Y) const;
    // One stroke step: a square brush along the segment P1-P2 (image coordinates), sized from
    // the main view's zoom, marks the document and paints the view's bitmap.
    void Line(TPoint P1, TPoint P2, uint8_t mark);
    // Fills the closed rectangle between A and B (image coordinates), clipped to the image, into
    // the document's marks.
    void setFlagRect(TPoint A, TPoint B, uint8_t mark);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ConnectHandlers();
    void ShowHint(const QString& text, bool error);
    // The shown view's zoom on the track bar and the label, without zooming again.
    void ShowZoom(double zoom);
    // The view that shows: the main view, or the second one with the composite.
    ImageView* ShownView() const;
    // Whether the engine holds the image the window shows, so that it may be called.
    bool EngineHoldsImage() const;
    // Copies the opened pixels into the main view's bitmap (alpha and selection untouched).
    void RestoreLoadedPixels();
    // Engine work: jobs run one after another on the engine thread, and their outcomes come back
    // to this thread. At most one selection computation runs; a request meanwhile waits, and
    // then computes the marks as they are by then.
    void RequestSelection(document::EngineTask task);
    // While a stroke is drawn with live preview on: computes the marks so far when the engine
    // thread is idle (no busy cursor, nothing queued).
    void RequestPreview();
    void StartEngineJob(document::EngineJob job, bool showBusy = true);
    // Takes the outcome's buffers for the next job once it has been shown.
    void EngineJobFinished(document::EngineOutcome&& outcome);
    void ShowEngineBusy(bool busy);
    void ApplyHistoryMove(document::AfterHistoryMove after);
    // How one background effect differs in the frame around it.
    struct EffectFrame {
        bool busyBeforeRestore = false;  // the blur's busy cursor comes first
        bool alwaysShowOutline = false;  // removing shows the outline whatever "显示选区" says
    };
    // The frame of every effect on the main view: restore the opened pixels, hide the outline,
    // run the effect on the background, show the outline again, refresh.
    void RunBackgroundEffect(EffectFrame frame, const document::BackgroundEffect& effect);
    void SetFillColour(const QColor& colour);
    // LoadBackgroundFile after its checks, once the busy cursor shows.
    bool BuildComposite(const QString& fileName);

    QRect DesignedGeometryOf(const QWidget* child) const;
    // Controls beyond the designed form: the error sign of the hint line and the brush width.
    void AddControls();
    void AddShortcutsAndTips();
    // The texts set in code (tool tips, the brush label), in the language in use.
    void SetTexts();
    void Retranslate();
    // Whether an image is open; if not, the hint line asks for one.
    bool RequireImage();
    // With an effect's result not saved, asks whether to save it first (save, discard, cancel);
    // returns whether the caller may go on.
    bool MayDiscardResult();

    std::unique_ptr<Ui::TForm1> ui;
    // Where each control of the form sits in the designed 939 x 570 layout.
    std::vector<std::pair<QWidget*, QRect>> designedGeometry_;
    // Narrower tabs, so that all four effect pages show in the page control.
    std::unique_ptr<QStyle> tabStyle_;
    bool pressStartedOnForm_ = false;
    bool hintIsError_ = false;
    QString hintSource_;
    bool hintIsSaved_ = false;
    bool unsavedResult_ = false;
    QLabel* hintIcon_ = nullptr;
    QSpinBox* brushWidth_ = nullptr;
    QLabel* brushLabel_ = nullptr;
    // "实时预览": the selection follows a stroke while it is drawn.
    QCheckBox* livePreview_ = nullptr;
    // Whether the view shows a preview's selection rather than the document's.
    bool previewShown_ = false;
    // Since the last image was chosen (for QUILLANE_TIMING).
    QElapsedTimer openTimer_;
    QComboBox* languageChoice_ = nullptr;
    // "精修边缘" and its band width (0: the picture's default), in the row under the cut-out
    // group.
    QCheckBox* refineEdge_ = nullptr;
    QSpinBox* refineBand_ = nullptr;
    // The soft object layer's alpha as built, which the opacity track bar scales; empty when the
    // composite's object is a hard cut.
    std::vector<uint8_t> softObjectAlpha_;
    bool zoomShown_ = false;
    bool handCursorShown_ = false;
    io::OutputSettings mainViewOutputSettings_;
    document::CutoutDocument document_;
    int jobsInFlight_ = 0;
    bool selectionJobInFlight_ = false;
    std::optional<document::EngineTask> queuedTask_;
    // The engine's own thread; declared last so that it is waited for before anything else goes.
    QThreadPool engineThread_;
};

#endif  // QUILLANE_APP_UNIT1_H
