#pragma once
// The main window: shows the opened picture with the current figure drawn over it, and runs every
// command of its menu on that figure.

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "figure/messages.h"
#include "skeleton/pipeline.h"
#include "ui/figure_worker.h"
#include "ui/picture_view.h"
#include "ui/unit2.h"

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPainter;
class QProgressBar;
class QPushButton;
class QTimer;
class QScrollArea;
class QSpinBox;
class QtPicture;
class FigureWorker;
class Overlay;
class SkeletonCopy;
class TPolFigure;

namespace BSTrans {
struct PackedFigure;
}

// The window owns at most one figure (CurrentFigure) and, between the two transfer commands, the
// packed structure. Tracing, the skeleton commands, pruning and the regrouping commands run on
// the figure thread (FigureWorker), one at a time; meanwhile the commands that would touch the
// figure or the picture are disabled, the status bar shows the phase and a progress bar, and Esc
// or Cancel stops the command at its next phase boundary, leaving the figure as it was before.
// The window draws from an Overlay copied out of the figure, never from the figure itself, so it
// repaints while the figure is being worked on.
//
// A figure made by Tracing can have its skeleton built again (Internal or External start again
// from the traced picture), and every pruning starts from the whole skeleton.
//
// Hidden commands (in the menu but not shown) are reached by window shortcuts:
//   Ctrl+Shift+T  FigureToStructure     Ctrl+Shift+R  StructureToFigure
//   Ctrl+Shift+B  From Bond             Ctrl+Shift+I  Invert
class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    // The zoom commands keep the displayed picture between these sides (pixels): Increase
    // doubles only while both sides are below kMaxZoomSide, Decrease halves only while both are
    // above kMinZoomSide.
    static constexpr int kMaxZoomSide = 10000;
    static constexpr int kMinZoomSide = 20;
    // Image1's size before a picture is opened.
    static constexpr int kInitialImageSide = 400;

    // Installs messages as the thread's message handler while the window lives (the previous
    // one comes back when it is destroyed); an empty handler means message boxes over the
    // window.
    explicit TForm1(MessageHandler messages = {}, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The window that the Statistics command fills and the File command hides; not owned.
    void setStatisticsWindow(TForm2* form) { statistics_ = form; }
    FigureWorker* worker() const { return worker_; }

    // The File command once a file is chosen: loads the picture into Image1 at its own size,
    // destroys the figure and names the window after the file. A file the loader cannot read
    // changes nothing (picture, caption, figure and statistics stay) and is reported with a
    // warning. Refused while a command runs. Returns whether the picture was loaded.
    bool OpenPicture(const QString& path);
    // OpenPicture, then the file goes first in the recent files and the statistics window is
    // hidden: what the dialog, a dropped file, a recent file and the command line do.
    bool OpenFile(const QString& path);
    // The files named on the command line: the first is opened.
    void OpenArguments(const QStringList& arguments);

    // The recent files, most recent first (QSettings key kRecentFilesKey), at most kMaxRecent.
    static constexpr const char* kRecentFilesKey = "RecentFiles";
    static constexpr int kMaxRecent = 8;
    QStringList RecentFiles() const;

    // The displayed size over the picture's size (1 without a picture).
    double ZoomFactor() const;
    // The zoom steps of Ctrl+wheel, Zoom In and Zoom Out, ascending.
    static const std::vector<double>& ZoomSteps();
    // Shows the picture at factor times its size, keeping the picture point under anchor (a
    // point of the scroll area's viewport) where it is; the viewport's centre without one.
    void SetZoom(double factor, std::optional<QPoint> anchor = std::nullopt);
    // The next zoom step above (direction > 0) or below the present factor.
    void ZoomStep(int direction, std::optional<QPoint> anchor = std::nullopt);
    // The largest zoom at which everything drawn fits in the viewport.
    void FitToWindow();

    // Where picture pixel columns and rows start in the client area: the picture's top-left
    // corner, moved right and down when something is drawn left of or above it.
    QPoint PictureOrigin() const;
    // The picture pixel (x from the left, y up from the bottom row, as in the JSON document)
    // under a point of the client area; none without a picture.
    std::optional<QPoint> PicturePixelAt(const QPoint& clientPoint) const;

    // Processes events until no command runs (true) or timeoutMs passed (false).
    bool WaitUntilIdle(int timeoutMs = 60000);
    // A command runs on the figure thread.
    bool Busy() const;
    // Stops the running command at its next phase boundary; the figure stays as before it.
    void CancelCommand();

    // Writes what the window shows: a PNG of the picture with the drawing over it at the present
    // zoom, an SVG of the same, the JSON document of the figure or its branch table (CSV),
    // chosen by the file's extension; written whole or not at all. Returns false with a reason
    // in error.
    bool ExportView(const QString& path, QString& error);

    // Handlers of the menu and the controls.
    void FormCreate();
    void Bitmap1Click();
    void Matrix1Click();
    void Skelets1Click();
    void External1Click();
    void Inner1Click();
    void ZoomInx21Click();
    void Z1Click();
    void Default1Click();
    void Polyline1Click();
    void Skeleton1Click();
    void Circles1Click();
    void N11Click();
    void Options1Click();
    void Button1Click();
    void N12Click();
    void Transfer1Click();
    void StructureToFigure1Click();
    void Outlines1Click();
    void Invert1Click();
    void PaintBox1Paint(QPainter& painter);
    void ExportClick();
    void CloseClick();
    void HelpClick();
    // The text F1 shows: every command with its menu path and shortcut, as an HTML table.
    QString HelpText() const;

    // The one-line authorship notice of the About command.
    static constexpr const char* kAboutText =
        "skeleton: the skeleton (medial axis) of binary pictures. (c) 2026 the skeleton project. "
        "Contact: the issue tracker of the skeleton repository.";
    // The window's caption until a picture is opened.
    static constexpr const char* kProgramTitle = "skeleton";

    // The picture shown by Image1, at its own size; an empty 0 x 0 picture until one is opened.
    std::unique_ptr<QtPicture> Bitmap;

    // Window state.
    std::unique_ptr<TPolFigure> CurrentFigure;
    bool ShowPolyline = true;
    bool ShowSkeleton = true;
    bool ShowCircles = false;
    // Filled by FigureToStructure, emptied by StructureToFigure; owned.
    BSTrans::PackedFigure* PackedStructure = nullptr;

    // Controls.
    QScrollArea* ClientArea = nullptr;
    TImage* Image1 = nullptr;
    TPaintBox* PaintBox1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QPushButton* Button1 = nullptr;
    QFileDialog* OpenPictureDialog1 = nullptr;

    // Menu. File › Open is MenuItem1, the File command.
    QMenu* FileMenu = nullptr;
    QAction* MenuItem1 = nullptr;
    QMenu* RecentMenu = nullptr;
    QAction* ExportAction = nullptr;
    QAction* CloseAction = nullptr;
    QAction* QuitAction = nullptr;
    QMenu* ProcessingMenu = nullptr;
    QAction* MenuItem5 = nullptr;
    QMenu* SkeletonMenu = nullptr;
    QAction* Internal1 = nullptr;
    QAction* External1 = nullptr;
    QAction* Cutting1 = nullptr;
    QMenu* SizeMenu = nullptr;
    QAction* ZoomInx21 = nullptr;
    QAction* Z1 = nullptr;
    QAction* Default1 = nullptr;
    QAction* ZoomInAction = nullptr;
    QAction* ZoomOutAction = nullptr;
    QAction* FitAction = nullptr;
    QMenu* ViewMenu = nullptr;
    QAction* Polyline1 = nullptr;
    QAction* Skeleton1 = nullptr;
    QAction* Circles1 = nullptr;
    QAction* MenuItem10 = nullptr;
    QAction* Options1 = nullptr;
    QAction* N12 = nullptr;
    QAction* HelpAction = nullptr;
    QMenu* TransferMenu = nullptr;
    QAction* Transfer1 = nullptr;
    QAction* FigureToStructure1 = nullptr;
    QAction* StructureToFigure1 = nullptr;
    QAction* Matrix1 = nullptr;
    QAction* Invert1 = nullptr;
    // Window-wide shortcut actions of the hidden commands (a hidden menu item takes no keys).
    QAction* FigureToStructureKey = nullptr;
    QAction* StructureToFigureKey = nullptr;
    QAction* FromBondKey = nullptr;
    QAction* InvertKey = nullptr;
    QAction* CancelKey = nullptr;
    QAction* MenuKey = nullptr;

    // Status bar: zoom, cursor position, the radius of the node under the cursor; while a command
    // runs, its phase, a progress bar and Cancel.
    QLabel* ZoomLabel = nullptr;
    QLabel* PositionLabel = nullptr;
    QLabel* RadiusLabel = nullptr;
    QLabel* PhaseLabel = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The picture and settings a figure was traced from, kept so that the skeleton commands can
    // start again from the traced figure.
    struct TraceSource;

    void BuildStatusBar();
    void BuildMenu();
    void BuildControls();
    QAction* AddShortcut(const QKeySequence& keys, void (TForm1::*handler)());
    // Resizes Image1 and lets the client area follow it.
    void SetImageSize(int width, int height);
    // Places Image1 and sizes the client area so that it holds everything drawn.
    void UpdateClientGeometry();
    // The immediate refresh of PaintBox1 that ends most commands.
    void RepaintBox();
    // The overlay of CurrentFigure (rebuilt here when the figure was changed behind the window's
    // back and no command runs).
    const Overlay& CurrentOverlay();
    void SetOverlay(std::shared_ptr<const Overlay> overlay);
    // Puts figure in place of CurrentFigure; the old one is destroyed on the figure thread.
    void ReplaceFigure(std::unique_ptr<TPolFigure> figure, std::shared_ptr<const Overlay> overlay);
    void DestroyFigure();
    // Starts work on the figure thread as the command named phase; done runs afterwards on this
    // thread whether or not it was cancelled.
    void StartCommand(const QString& phase, bool cancellable,
                      std::function<void(FigureWorker::Job&)> work,
                      std::function<void(const FigureWorker::Job&)> done);
    void CommandEnded();
    void UpdateCommandStates();
    void UpdateProgress();
    void UpdateZoomLabel();
    void ShowCursorAt(const QPoint& clientPoint);
    void RunSkeleton(bool external);
    void RunRegrouping(bool invert);
    void AddRecentFile(const QString& path);
    void RemoveRecentFile(const QString& path);
    void UpdateRecentMenu();

    TForm2* statistics_ = nullptr;
    MessageHandler previousHandler_;
    FigureWorker* worker_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    std::shared_ptr<const TraceSource> source_;
    std::shared_ptr<SkeletonCopy> unpruned_;
    std::shared_ptr<const Overlay> overlay_;
    const TPolFigure* overlayFigure_ = nullptr;
    // The statistics of the figure the overlay shows, for the Statistics command while a command
    // works on the figure.
    std::optional<StatisticsValues> shownStatistics_;
    bool cancellable_ = false;
    // The client area's part that holds the picture and everything drawn.
    QSize contentSize_;
};
