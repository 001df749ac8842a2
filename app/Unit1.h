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

#include <optional>

#include "document/cutout_document.h"
#include "editor/editor.h"
#include "io/image_file.h"
#include "view/selection_display.h"
#include "window_texts.h"

class QApplication;
class QLabel;
class QSlider;
class QSpinBox;
class QCheckBox;
class QComboBox;
class QPushButton;
class QStyle;
class EngineThread;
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
// Shown while a provisional selection is shown and its exact one is being computed.
inline const QString kHintProvisional =
    QStringLiteral("已显示预估选区（浅色轮廓），正在计算精确选区……");
// Shown when the engine runs out of memory; the previous selection stays.
inline const QString kHintOutOfMemory =
    QStringLiteral("内存不足，无法计算选区，之前的选区保持不变。");
// Shown while a background effect or the composite picture is being computed.
// Shown when a control needs an image and none is open.
inline const QString kHintOpenFirst = QStringLiteral("请先打开一幅图像。");
inline const QString kHintWorking = QStringLiteral("正在处理，请耐心等待。。。。");

// The project's home page, opened by the credit label.
inline constexpr char kHomePageUrl[] = "https://quillane.example.org";

class TForm1 : public QWidget, private editor::EditorListener {
    Q_OBJECT

  public:
    // The window's designed client size, which it starts with.
    static constexpr QSize kDesignedSize{939, 570};
    // The smallest: the control column whole at its designed height (its pages and the zoom row
    // reach down to the hint line), and a picture at least 395 pixels wide beside it.
    static constexpr QSize kMinimumSize{700, 570};
    // The zoom control's range, in percent: its lowest goes lower when a fitted picture needs it.
    static constexpr int kMinZoom = 10;
    static constexpr int kMaxZoom = 1600;
    static constexpr int kMaxBrushWidth = 50;
    // How the edge brushes' strokes show over the picture while a brush is chosen.
    static constexpr QRgb kSoftEdgeTint = 0x7a1e90ff;  // blue, alpha 122
    static constexpr QRgb kHardEdgeTint = 0x7aff8c00;  // orange, alpha 122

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
    // What the user does with the cut-out, and the cut-out itself: the opened image, its marks
    // and selection, the undo history.
    const editor::Editor& Editor() const { return editor_; }
    const document::CutoutDocument& Document() const { return editor_.Document(); }
    // Whether engine work (pre-segmentation or a selection) is under way or waiting to start.
    bool EngineBusy() const { return editor_.EngineBusy(); }
    // Handles events until the engine work is done and its results are shown, or the time runs
    // out; returns whether it is done. For scripted use of the window (tests).
    bool WaitForEngine(int timeoutMs = 120000);
    // The file the image was opened from.
    const QString& ImageFileName() const { return imageFileName_; }
    // The size the shown view takes: the designed size, and what the window grew beyond it.
    QSize ViewSize() const { return viewSize_; }
    // The main view's writer options, edited with the save dialog's advanced button. The second
    // view keeps the writers' defaults: nothing in the window changes its options.
    io::OutputSettings& MainViewOutputSettings() { return mainViewOutputSettings_; }

    // The hint line: a hint, or an error shown so that it is seen (red, behind a warning sign).
    // `text` is the Chinese source, translated when shown; `values` go into its %1 and %2.
    void SetHint(const QString& text, const QStringList& values = {});
    void SetError(const QString& text, const QStringList& values = {});
    bool HintIsError() const { return hintIsError_; }
    // The hint line's text as given, before translation.
    const QString& HintSource() const { return hintSource_; }
    const QStringList& HintValues() const { return hintValues_; }
    // Whether the hint line tells of the last save.
    bool HintIsSaved() const { return hintIsSaved_; }
    // Whether the picture shows an effect's result that was not saved since.
    bool HasUnsavedResult() const { return editor_.HasUnsavedResult(); }
    // What saving writes while no effect shows (the save dialog offers it; the choice lasts).
    editor::PlainSave PlainSaveChoice() const { return plainSave_; }
    void SetPlainSaveChoice(editor::PlainSave choice) { plainSave_ = choice; }
    // Whether the selection keeps only the parts a foreground mark reaches (the check box under
    // the effect pages; remembered by the caller through foregroundPartsOnlyChosen).
    bool ForegroundPartsOnly() const;
    void SetForegroundPartsOnly(bool on);
    // How the main view shows the selection while marking (V steps through the looks, the
    // "显示" list picks one).
    view::SelectionLook SelectionLook() const { return look_; }
    void SetSelectionLook(view::SelectionLook look);
    // Whether the picture follows the window's size (it was fitted and not zoomed since).
    bool PictureFitted() const { return fitted_; }

  signals:
    // The user chose a language in the window (to be remembered).
    void languageChosen(const QString& language);
    // The user chose in the save dialog what saving writes while no effect shows.
    void plainSaveChosen(editor::PlainSave choice);
    // The user turned "仅保留相连部分" on or off.
    void foregroundPartsOnlyChosen(bool on);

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
    // What the editor reports, shown on the views and the hint line.
    void ImageAreaChanged(const document::PixelArea& area) override;
    void ImageSelectionChanged() override;
    void EdgeRegionChanged(const document::PixelArea& area) override;
    void ImageChanged() override;
    void CompositeChanged() override;
    void StageChanged() override;
    void EngineBusyChanged(bool busy) override;
    void EngineNews(editor::News news) override;

    // The main view's look: the one chosen while marking, the outline over an effect's result.
    void ApplySelectionLook();
    // The soft edge's weights for the looks, taken again from the editor when a look needs them.
    void RefreshSelectionWeights();
    // Checks one edge brush (or none) and hands it to the editor.
    void ChooseEdgeBrush(editor::EdgeBrush brush);
    // The radius shown beside its slider ("自动" for the default).
    void ShowRefineBand(int radius);
    // Shows or hides the controls that do nothing in the current state.
    void ShowUsableControls();
    // "处理完成", or what is missing when the marks are of one kind only.
    void ShowSelectionHint();
    // Takes away the box drawn while its marks were computed.
    void ClearComputedBox();
    void ConnectHandlers();
    void ConnectView();
    void ShowHint(const QString& text, const QStringList& values, bool error);
    // The shown view's zoom on the track bar and the label, without zooming again.
    void ShowZoom(double zoom);
    // The zoom control's range from the fitted zoom `zoom` (when below kMinZoom) to kMaxZoom.
    void AllowFittedZoom(double zoom);
    // While the engine computes the latest marks, waits for their selection (busy cursor, the
    // computing hint), so that what follows uses it.
    void WaitForSelection();
    // The view that shows: the main view, or the second one with the composite.
    ImageView* ShownView() const;
    // Gives the picture area to the view of the editor's stage; the other one takes no room.
    void ShowStageView();
    // The brush's half width at the main view's zoom and the brush width chosen.
    int BrushHalfWidth() const;
    // A client point of the main view as the editor takes it: nullopt outside the image.
    std::optional<document::ImagePoint> ImagePointAt(int X, int Y) const;
    // Runs an editor step that may run out of memory, with the wait text and the busy cursor;
    // says so when memory ran out. Returns whether it completed.
    bool RunWorking(const std::function<bool()>& step);
    void SetFillColour(const QColor& colour);
    // Reads a picture file; when it cannot be read, or has no pixels, the hint line says so with
    // `failureText` (its file name %1, the cause %2) and nothing is returned.
    std::optional<imaging::Bitmap> ReadPicture(const QString& fileName, const char* failureText);
    // The opened image in the main view, fitted, with its marks' overlay.
    void ShowOpenedImage();
    // Writes the picture SaveToFile saves, with the options of the view it shows in.
    io::FileResult WritePicture(const QString& fileName);
    // LoadBackgroundFile after its checks, once the busy cursor shows.
    bool BuildComposite(const QString& fileName);

    QRect DesignedGeometryOf(const QWidget* child) const;
    // Controls beyond the designed form: the error sign of the hint line and the brush width.
    void AddControls();
    void AddRefineAndLanguage();
    void AddShortcutsAndTips();
    // The texts set in code (tool tips, the brush label), in the language in use.
    void SetTexts();
    void SetToolTips();
    void Retranslate();
    // Whether an image is open; if not, the hint line asks for one.
    bool RequireImage();
    // With work not saved (an effect's result, or marks), asks whether to save it first (save,
    // discard, cancel); returns whether the caller may go on.
    bool MayDiscardResult();
    // Runs the save dialog, which suggests "<image>-cutout.png" beside the image and, while no
    // effect shows, offers what to save; returns the file name, or empty when cancelled.
    QString AskSaveFileName();
    // "<file name> — Quillane", with Qt's unsaved mark while work would be lost.
    void ShowTitle();

    std::unique_ptr<Ui::TForm1> ui;
    // Where each control of the form sits in the designed 939 x 570 layout.
    std::vector<std::pair<QWidget*, QRect>> designedGeometry_;
    // Narrower tabs, so that all four effect pages show in the page control.
    std::unique_ptr<QStyle> tabStyle_;
    bool pressStartedOnForm_ = false;
    // The stroke being drawn was started with Alt and the left button: it marks the background.
    bool altStroke_ = false;
    // A released box stays drawn until its marks are computed.
    bool boxShown_ = false;
    bool hintIsError_ = false;
    QString hintSource_;
    QStringList hintValues_;
    bool hintIsSaved_ = false;
    QString imageFileName_;
    QSize viewSize_;
    QLabel* hintIcon_ = nullptr;
    QSpinBox* brushWidth_ = nullptr;
    QLabel* brushLabel_ = nullptr;
    // "实时预览": the selection follows a stroke while it is drawn.
    QCheckBox* livePreview_ = nullptr;
    // Since the last image was chosen (for QUILLANE_TIMING).
    QElapsedTimer openTimer_;
    // From the last release (or undo, redo) on: when its provisional and exact selections showed.
    QElapsedTimer releaseTimer_;
    QComboBox* languageChoice_ = nullptr;
    // "精修边缘" and its band width (0: the picture's default) on a slider with the width shown
    // beside it, in the row under the cut-out group.
    QCheckBox* refineEdge_ = nullptr;
    QSlider* refineBand_ = nullptr;
    QLabel* refineBandValue_ = nullptr;
    // The edge brushes, under the effect pages: checked, a stroke paints where the refined edge
    // is soft (hair, fur) or hard instead of marking.
    QPushButton* softEdgeBrush_ = nullptr;
    QPushButton* hardEdgeBrush_ = nullptr;
    // "仅保留相连部分": only the parts of the selection a foreground mark reaches.
    QCheckBox* foregroundPartsOnly_ = nullptr;
    QLabel* lookLabel_ = nullptr;
    QComboBox* lookChoice_ = nullptr;
    view::SelectionLook look_ = view::SelectionLook::Outline;
    std::vector<uint8_t> selectionWeights_;
    bool fitted_ = false;
    bool zoomShown_ = false;
    bool handCursorShown_ = false;
    io::OutputSettings mainViewOutputSettings_;
    editor::PlainSave plainSave_ = editor::PlainSave::Cutout;
    // The engine's own thread, which runs the editor's jobs and hands their outcomes back to
    // this thread.
    std::unique_ptr<EngineThread> engineThread_;
    editor::Editor editor_;
};

#endif  // QUILLANE_APP_UNIT1_H
