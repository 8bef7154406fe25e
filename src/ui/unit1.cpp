/*
 * Runs the main window: it opens a picture, has its figure traced, skeletonised and pruned on a
 * worker, and shows the result over the zoomed picture. A long command checks that nothing is
 * running, hands its work to StartCommand and installs the outcome in the done callback, through
 * ReplaceFigure or SetOverlay. Painting reads the finished overlay, not the figure a job may be
 * changing. source_ holds what is needed to trace CurrentFigure again and unpruned_ its skeleton
 * before pruning, so both are dropped once they no longer match the figure. Figures are deleted
 * through the worker, so DestroyFigure needs a living worker.
 */
#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QSvgGenerator>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "cli/json_export.h"
#include "platform/painter_canvas.h"
#include "platform/qt_messages.h"
#include "platform/qt_picture.h"
#include "raster/bit_map.h"
#include "raster/bit_matrix.h"
#include "render/draw_et.h"
#include "render/drawing_bounds.h"
#include "skeleton/branches.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"
#include "transfer/bs_trans.h"
#include "ui/figure_worker.h"
#include "ui/overlay.h"
#include "ui/skeleton_copy.h"
#include "ui/unit2.h"

namespace {

// The hair threshold of pruning and the hole threshold of tracing, as the options box offers them.
constexpr int kHairMin = static_cast<int>(Pipeline::Settings::kHairMin);
constexpr int kHairMax = static_cast<int>(Pipeline::Settings::kHairMax);
constexpr int kHairDefault = static_cast<int>(Pipeline::Settings::kHairDefault);
constexpr int kHoleMin = Pipeline::Settings::kHolesMin;
constexpr int kHoleMax = Pipeline::Settings::kHolesMax;
constexpr int kHoleDefault = Pipeline::Settings::kHolesDefault;

// The zoom steps stop where a side of the displayed picture would pass this many pixels.
constexpr double kMaxZoomedSide = 1 << 20;
// How often the status bar reads the running command's progress.
constexpr int kProgressIntervalMs = 50;
// The progress bar's range: a thousand steps.
constexpr int kProgressSteps = 1000;

// Shows the hourglass while a picture loads; the default cursor comes back on every way out.
class WaitCursor {
  public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore twice for one set and take away a cursor set elsewhere.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// "Память <size>  Время <ms>": both numbers unsigned decimals.
std::string MemoryAndTime(std::int32_t size, std::uint32_t elapsed) {
    // The cast prints a size with its top bit set as a large number instead of a negative one: -1
    // would read 4294967295.
    return "Память " + std::to_string(static_cast<std::uint32_t>(size)) + "  Время " +
           std::to_string(elapsed);
}

// "Bitmaps (*.bmp)" first, as the dialog has always opened; then every format Qt's readers know
// (with the image format plugins: TIFF, WebP and more), each on its own, and all files.
QStringList PictureFilters() {
    QStringList patterns;
    QStringList single;
    // A format named "png" gives the pattern "*.png" and the entry "PNG (*.png)".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(format).toLower();
        patterns << QStringLiteral("*.") + suffix;
        single << suffix.toUpper() + QStringLiteral(" (*.") + suffix + QStringLiteral(")");
    }
    // Lower-casing can make two format names equal; the joined filter needs each suffix once.
    patterns.removeDuplicates();
    // The order matters: BuildControls preselects the all-pictures filter by its index, 1.
    return QStringList{QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("All pictures (") +
                                                              patterns.join(QLatin1Char(' ')) +
                                                              QStringLiteral(")")} +
           single + QStringList{QStringLiteral("All files (*)")};
}

QString PhaseText(Pipeline::Phase phase) {
    return QString::fromUtf8(std::string(Pipeline::PhaseName(phase)));
}

// Reports the pipeline's phases to the job, as a fraction of the phases the command runs.
Pipeline::Control ControlFor(FigureWorker::Job& job, int phases) {
    // Cancel and Progress both refer to job, so the control must not be used after the job is
    // gone.
    Pipeline::Control control;
    control.Cancel = &job.Cancel();
    control.Progress = [&job, phases](Pipeline::Phase phase, double fraction) {
        // A phase beyond the counted ones is held at the last share. With phases = 3, phase 1 at
        // fraction 0.5 reports (1 + 0.5) / 3 = 0.5, and phase 5 would count as 2.
        const int index = std::min(static_cast<int>(phase), phases - 1);
        job.Report(PhaseText(phase), (index + fraction) / phases);
    };
    return control;
}

}  // namespace

// What Tracing traced, kept to trace it again: the figure plane at one bit a pixel (the
// picture's own one-bit rows, or a plane sampled from it once), never a byte raster.
struct TForm1::TraceSource {
    // Members are initialised in the order they are declared, so Picture is filled before matrix_
    // is made from it. The matrix must be made from Picture and not from the parameter, which is
    // null once it has been moved from.
    TraceSource(std::shared_ptr<const QtPicture> picture, const Pipeline::Settings& settings)
        : Picture(std::move(picture)),
          Settings(settings),
          matrix_(BitMap::FigureMatrix(*Picture, settings.Gray)) {}

    // Tracing of the plane as Tracing made it.
    std::unique_ptr<TPolFigure> Trace() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        matrix_->ResetScan();
        return Pipeline::Trace(*matrix_, Settings);
    }
    // Every phase on the plane, with settings' own External, Prune and Threads.
    Pipeline::Result Run(const Pipeline::Settings& settings,
                         const Pipeline::Control& control) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        matrix_->ResetScan();
        return Pipeline::Run(*matrix_, settings, control);
    }

    // Holds the one-bit rows the plane may read.
    const std::shared_ptr<const QtPicture> Picture;
    // The settings as they stood at Tracing: a later change of the hole threshold in the options
    // box does not alter a repeated trace. RunSkeleton copies them and sets External itself.
    const Pipeline::Settings Settings;

  private:
    // A trace uses up the matrix's scan: one trace at a time, each from a reset scan.
    mutable std::mutex mutex_;
    // Trace and Run are const and still move this matrix's scan, since only the pointer is const;
    // that is why both take the mutex first.
    const std::unique_ptr<BitMatrix::TField> matrix_;
};

// The order of the build steps matters. The status bar comes first because BuildControls calls
// SetImageSize, which writes to ZoomLabel. FormCreate reads the check marks that BuildMenu has
// set. Until overlay_ is filled, UpdateClientGeometry sizes the client area by the picture widget
// alone.
TForm1::TForm1(MessageHandler messages, QWidget* parent)
    : QMainWindow(parent), Bitmap(std::make_unique<QtPicture>(QImage())) {
    // The handler that was in force is kept, and the destructor puts it back. If messages is
    // empty, the messages appear as boxes over this window.
    previousHandler_ =
        SetMessageHandler(messages ? std::move(messages) : QtMessages::MessageBoxHandler(this));
    worker_ = new FigureWorker(this);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressIntervalMs);
    connect(progressTimer_, &QTimer::timeout, this, &TForm1::UpdateProgress);
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    setAcceptDrops(true);
    resize(798, 579);
    BuildStatusBar();
    BuildControls();
    BuildMenu();
    FormCreate();
    // CurrentOverlay returns *overlay_, so there has to be an overlay even with no figure.
    overlay_ = Overlay::Build(nullptr);
    UpdateZoomLabel();
}

TForm1::~TForm1() {
    // Asks a running job to stop, so that the wait for the worker need not last until the job's
    // normal end.
    worker_->cancel();
    // The figure goes where it was made; the worker's destructor waits for what is posted.
    DestroyFigure();
    delete worker_;
    // Busy takes a null worker as idle, so a call during the rest of the teardown does not reach
    // the deleted object.
    worker_ = nullptr;
    BSTrans::FreeStructure(PackedStructure);
    // Comes last, so a message raised by the steps above still goes to the handler this window
    // installed.
    SetMessageHandler(std::move(previousHandler_));
}

void TForm1::BuildControls() {
    ClientArea = new QScrollArea(this);
    // UpdateClientGeometry decides the client widget's size; a resizable scroll area would set
    // that size itself.
    ClientArea->setWidgetResizable(false);
    auto* client = new QWidget;
    // Without tracking, Qt sends move events only while a button is held, and the position label
    // has to follow the free pointer.
    client->setMouseTracking(true);
    // eventFilter watches two objects: the client widget for pointer moves and leaving, and the
    // viewport for the wheel and for size changes.
    client->installEventFilter(this);
    // Image1 keeps the displayed picture's size; PaintBox1 covers the whole client area above
    // it, which holds everything drawn (the external skeleton reaches beyond the picture).
    Image1 = new TImage(client);
    PaintBox1 = new TPaintBox(client);
    PaintBox1->raise();
    ClientArea->setWidget(client);
    ClientArea->viewport()->installEventFilter(this);
    setCentralWidget(ClientArea);
    // The empty picture has no size of its own, so a fixed square is shown until a file is opened.
    SetImageSize(kInitialImageSide, kInitialImageSide);
    connect(PaintBox1, &TPaintBox::paint, this, &TForm1::PaintBox1Paint);

    // Over the client area, not scrolled with the picture.
    GroupBox1 = new QGroupBox(QStringLiteral("Options"), ClientArea);
    GroupBox1->setGeometry(256, 8, 185, 97);
    GroupBox1->setAutoFillBackground(true);
    Label1 = new QLabel(QStringLiteral("Hair-o-metre"), GroupBox1);
    Label1->setGeometry(8, 20, 80, 22);
    SpinEdit1 = new QSpinBox(GroupBox1);
    SpinEdit1->setRange(kHairMin, kHairMax);
    SpinEdit1->setValue(kHairDefault);
    SpinEdit1->setGeometry(96, 20, 80, 22);
    Label2 = new QLabel(QStringLiteral("Hole-o-metre"), GroupBox1);
    Label2->setGeometry(8, 45, 80, 22);
    SpinEdit2 = new QSpinBox(GroupBox1);
    SpinEdit2->setRange(kHoleMin, kHoleMax);
    SpinEdit2->setValue(kHoleDefault);
    SpinEdit2->setGeometry(96, 45, 80, 22);
    Button1 = new QPushButton(QStringLiteral("Close"), GroupBox1);
    Button1->setGeometry(55, 70, 75, 24);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    GroupBox1->hide();

    OpenPictureDialog1 = new QFileDialog(this, QStringLiteral("Open Bitmap"));
    OpenPictureDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenPictureDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenPictureDialog1->setNameFilters(PictureFilters());
    // The dialog opens on every picture it can read; "Bitmaps (*.bmp)" stays the first filter.
    OpenPictureDialog1->selectNameFilter(PictureFilters().at(1));
}

void TForm1::BuildMenu() {
    QMenuBar* bar = menuBar();
    // Connects an action to its handler and returns it, so an item can be made, connected and
    // stored in one expression.
    auto handle = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    FileMenu = bar->addMenu(QStringLiteral("&File"));
    MenuItem1 = handle(FileMenu->addAction(QStringLiteral("&Open...")), &TForm1::Bitmap1Click);
    MenuItem1->setShortcut(QKeySequence::Open);
    RecentMenu = FileMenu->addMenu(QStringLiteral("Open &Recent"));
    FileMenu->addSeparator();
    ExportAction =
        handle(FileMenu->addAction(QStringLiteral("&Save View As...")), &TForm1::ExportClick);
    ExportAction->setShortcut(QKeySequence::Save);
    FileMenu->addSeparator();
    CloseAction = handle(FileMenu->addAction(QStringLiteral("&Close")), &TForm1::CloseClick);
    CloseAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    QuitAction = FileMenu->addAction(QStringLiteral("&Quit"));
    QuitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(QuitAction, &QAction::triggered, this, &QWidget::close);
    // Fills the submenu from the stored list; RecentMenu has to exist by now.
    UpdateRecentMenu();

    ProcessingMenu = bar->addMenu(QStringLiteral("&Processing"));
    MenuItem5 =
        handle(ProcessingMenu->addAction(QStringLiteral("&Tracing")), &TForm1::Matrix1Click);
    MenuItem5->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    SkeletonMenu = ProcessingMenu->addMenu(QStringLiteral("&Skeleton"));
    ProcessingMenu->setDefaultAction(SkeletonMenu->menuAction());
    Internal1 =
        handle(SkeletonMenu->addAction(QStringLiteral("&Internal")), &TForm1::Skelets1Click);
    Internal1->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    External1 =
        handle(SkeletonMenu->addAction(QStringLiteral("&External")), &TForm1::External1Click);
    External1->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    // A skeleton command needs a figure, so these stay off until a trace has been installed by
    // Matrix1Click.
    Internal1->setEnabled(false);
    External1->setEnabled(false);
    Cutting1 = handle(ProcessingMenu->addAction(QStringLiteral("P&running")), &TForm1::Inner1Click);
    Cutting1->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));

    SizeMenu = bar->addMenu(QStringLiteral("&Size"));
    ZoomInx21 =
        handle(SizeMenu->addAction(QStringLiteral("&Increase (X 2)")), &TForm1::ZoomInx21Click);
    Z1 = handle(SizeMenu->addAction(QStringLiteral("&Decrease (/ 2)")), &TForm1::Z1Click);
    Default1 = handle(SizeMenu->addAction(QStringLiteral("De&fault")), &TForm1::Default1Click);
    Default1->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
    SizeMenu->addSeparator();
    ZoomInAction = SizeMenu->addAction(QStringLiteral("Zoom I&n"));
    // Two key sequences, because on many keyboards plus is typed with Shift on the key that gives
    // an equals sign.
    ZoomInAction->setShortcuts(
        {QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))});
    connect(ZoomInAction, &QAction::triggered, this, [this] { ZoomStep(+1); });
    ZoomOutAction = SizeMenu->addAction(QStringLiteral("Zoom &Out"));
    ZoomOutAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+-")));
    connect(ZoomOutAction, &QAction::triggered, this, [this] { ZoomStep(-1); });
    FitAction = SizeMenu->addAction(QStringLiteral("Fit to &Window"));
    FitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+9")));
    connect(FitAction, &QAction::triggered, this, &TForm1::FitToWindow);

    ViewMenu = bar->addMenu(QStringLiteral("&View"));
    Polyline1 = handle(ViewMenu->addAction(QStringLiteral("&Polyline")), &TForm1::Polyline1Click);
    Skeleton1 = handle(ViewMenu->addAction(QStringLiteral("&Skeleton")), &TForm1::Skeleton1Click);
    Circles1 = handle(ViewMenu->addAction(QStringLiteral("&Circles")), &TForm1::Circles1Click);
    for (QAction* item : {Polyline1, Skeleton1, Circles1}) {
        item->setCheckable(true);
    }
    // setChecked does not emit triggered, so no view handler runs here; FormCreate copies the
    // marks into the switches afterwards.
    Polyline1->setChecked(true);
    Skeleton1->setChecked(true);
    Circles1->setChecked(false);

    MenuItem10 = handle(bar->addAction(QStringLiteral("S&tatistics")), &TForm1::N11Click);
    Options1 = handle(bar->addAction(QStringLiteral("&Options")), &TForm1::Options1Click);
    N12 = handle(bar->addAction(QStringLiteral("&About")), &TForm1::N12Click);
    HelpAction = handle(bar->addAction(QStringLiteral("&Help")), &TForm1::HelpClick);
    HelpAction->setShortcut(QKeySequence::HelpContents);

    TransferMenu = bar->addMenu(QStringLiteral("Transfer"));
    Transfer1 = TransferMenu->menuAction();
    FigureToStructure1 = handle(TransferMenu->addAction(QStringLiteral("FigureToStructure")),
                                &TForm1::Transfer1Click);
    StructureToFigure1 = handle(TransferMenu->addAction(QStringLiteral("StructureToFigure")),
                                &TForm1::StructureToFigure1Click);
    Matrix1 = handle(bar->addAction(QStringLiteral("From Bond")), &TForm1::Outlines1Click);
    Invert1 = handle(bar->addAction(QStringLiteral("Invert")), &TForm1::Invert1Click);
    // Qt does not trigger an invisible action by its shortcut, so the key combinations for these
    // commands belong to separate actions, made below with the same handlers.
    for (QAction* item : {Transfer1, FigureToStructure1, StructureToFigure1, Matrix1, Invert1}) {
        item->setVisible(false);
    }

    FigureToStructureKey =
        AddShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")), &TForm1::Transfer1Click);
    StructureToFigureKey =
        AddShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")), &TForm1::StructureToFigure1Click);
    FromBondKey =
        AddShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+B")), &TForm1::Outlines1Click);
    InvertKey = AddShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")), &TForm1::Invert1Click);
    // Escape works in the whole window; CancelCommand ignores it when nothing runs or the running
    // command cannot be cancelled.
    CancelKey = AddShortcut(QKeySequence(Qt::Key_Escape), &TForm1::CancelCommand);
    // F10 opens the first menu, as Alt does.
    MenuKey = new QAction(this);
    MenuKey->setShortcut(QKeySequence(Qt::Key_F10));
    MenuKey->setShortcutContext(Qt::WindowShortcut);
    connect(MenuKey, &QAction::triggered, this,
            [this] { menuBar()->setActiveAction(FileMenu->menuAction()); });
    addAction(MenuKey);
}

// The labels about the picture sit on the left, and the widgets of a running command are permanent
// ones on the right, where a temporary status message does not cover them.
void TForm1::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    ZoomLabel = new QLabel(bar);
    PositionLabel = new QLabel(bar);
    RadiusLabel = new QLabel(bar);
    PhaseLabel = new QLabel(bar);
    Progress = new QProgressBar(bar);
    Progress->setRange(0, kProgressSteps);
    Progress->setMaximumWidth(200);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), bar);
    connect(CancelButton, &QPushButton::clicked, this, &TForm1::CancelCommand);
    bar->addWidget(ZoomLabel);
    bar->addWidget(PositionLabel);
    bar->addWidget(RadiusLabel);
    bar->addPermanentWidget(PhaseLabel);
    bar->addPermanentWidget(Progress);
    bar->addPermanentWidget(CancelButton);
    // StartCommand shows these three and CommandEnded hides them again.
    PhaseLabel->hide();
    Progress->hide();
    CancelButton->hide();
}

// A Qt shortcut takes effect only once its action has been added to a widget, hence addAction on
// the window. The window is also the action's parent and deletes it.
QAction* TForm1::AddShortcut(const QKeySequence& keys, void (TForm1::*handler)()) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    return action;
}

// ---- Displayed size, client area and drawing ----

void TForm1::SetImageSize(int width, int height) {
    // A negative side counts as 0. The widget is resized before the two updates because both read
    // its new size.
    Image1->setFixedSize(std::max(0, width), std::max(0, height));
    UpdateClientGeometry();
    UpdateZoomLabel();
}

// The picture's top-left corner in client coordinates: (0, 0) unless the drawing reaches beyond
// the picture's left or top side.
QPoint TForm1::PictureOrigin() const { return Image1->pos(); }

// Finds the smallest rectangle that holds the picture and the drawing, in displayed pixels with
// the picture's corner at (0, 0), then shifts everything so that this rectangle starts at the
// client's corner. For a picture shown 100 wide and a drawing from x = -10 to 120, left becomes
// -11 and right 121, so the content is 132 wide and Image1 moves to x = 11.
void TForm1::UpdateClientGeometry() {
    QWidget* client = ClientArea->widget();
    const int shownWidth = Image1->width();
    const int shownHeight = Image1->height();
    // The sums are made in 64 bits, so a drawing far larger than the picture does not overflow an
    // int before the limit below is applied.
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = shownWidth;
    std::int64_t bottom = shownHeight;
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    if (overlay_ != nullptr && width > 0 && height > 0 && shownWidth > 0 && shownHeight > 0) {
        const DrawEt::DrawnRect drawn = DrawEt::ToDrawnPixels(
            overlay_->Bounds(width, height), static_cast<double>(shownWidth) / width,
            static_cast<double>(shownHeight) / height);
        // One pixel more on a side where the drawing passes the picture: the pen's own width.
        left = std::min<std::int64_t>(left, drawn.Left < 0 ? drawn.Left - 1 : 0);
        top = std::min<std::int64_t>(top, drawn.Top < 0 ? drawn.Top - 1 : 0);
        right = std::max<std::int64_t>(right, drawn.Right > right ? drawn.Right + 1 : right);
        bottom = std::max<std::int64_t>(bottom, drawn.Bottom > bottom ? drawn.Bottom + 1 : bottom);
    }
    constexpr std::int64_t kWidgetLimit = QWIDGETSIZE_MAX;
    // Qt gives no widget a side beyond QWIDGETSIZE_MAX, so a larger content is cut to it.
    const QSize content(static_cast<int>(std::min(right - left, kWidgetLimit)),
                        static_cast<int>(std::min(bottom - top, kWidgetLimit)));
    // The viewport size as it would be without scroll bars, so the result does not depend on
    // whether the bars are showing at the moment.
    const QSize viewport = ClientArea->maximumViewportSize();
    // Kept apart from the client's size, which may be larger; ExportView saves this extent.
    contentSize_ = content;
    Image1->move(static_cast<int>(-left), static_cast<int>(-top));
    // Never smaller than the viewport, so the paint box and the pointer tracking also cover the
    // empty part of the window.
    client->resize(content.expandedTo(viewport));
    PaintBox1->setGeometry(client->rect());
}

// repaint draws before it returns, whereas update would wait for the event loop.
void TForm1::RepaintBox() { PaintBox1->repaint(); }

double TForm1::ZoomFactor() const {
    // The factor is not stored but derived from the displayed width: 1024 pixels shown for a
    // picture 256 wide give 4. Without a picture it is 1.
    return Bitmap->Width() > 0 ? static_cast<double>(Image1->width()) / Bitmap->Width() : 1.0;
}

// The list must stay in ascending order: ZoomStep searches it from the front for the next larger
// step and from the back for the next smaller one.
const std::vector<double>& TForm1::ZoomSteps() {
    static const std::vector<double> steps = {
        1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1.0,  1.5,
        2.0,      3.0,      4.0,     6.0,     8.0,     12.0,    16.0,    24.0, 32.0};
    return steps;
}

// Resizes the picture while the picture point under anchor keeps its place in the viewport. anchor
// is in viewport coordinates; without one the viewport's centre is held.
void TForm1::SetZoom(double factor, std::optional<QPoint> anchor) {
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    // The test is written as a negation so that it turns away a NaN as well as zero and negative
    // factors.
    if (width <= 0 || height <= 0 || !(factor > 0.0)) {
        return;
    }
    // For a picture whose longer side is 4096 the factor is held to 1048576 / 4096 = 256.
    factor = std::min(factor, kMaxZoomedSide / std::max(width, height));
    const QPoint at = anchor.value_or(ClientArea->viewport()->rect().center());
    // The picture point under the anchor, in picture pixels, before the change.
    const QPoint clientBefore = ClientArea->widget()->mapFrom(ClientArea->viewport(), at);
    const double scaleBefore = ZoomFactor();
    const QPointF picturePoint = QPointF(clientBefore - PictureOrigin()) / scaleBefore;

    // Each side is rounded by itself and kept at 1 or more, so a narrow picture does not vanish:
    // 10 pixels at 1/32 would round to 0 and become 1.
    SetImageSize(std::max(1, static_cast<int>(std::lround(width * factor))),
                 std::max(1, static_cast<int>(std::lround(height * factor))));
    // Factor and origin are read again, because SetImageSize may move Image1 and the rounding of
    // the sides changes the factor slightly.
    const QPointF clientAfter = picturePoint * ZoomFactor() + QPointF(PictureOrigin());
    // The scroll value is the point's client position less its viewport position: a point at
    // client x 500 that belongs at viewport x 200 needs 300. The bars clamp to their range, so
    // near an edge the point may shift.
    ClientArea->horizontalScrollBar()->setValue(
        static_cast<int>(std::lround(clientAfter.x() - at.x())));
    ClientArea->verticalScrollBar()->setValue(
        static_cast<int>(std::lround(clientAfter.y() - at.y())));
    RepaintBox();
}

void TForm1::ZoomStep(int direction, std::optional<QPoint> anchor) {
    const double present = ZoomFactor();
    // A step is taken from a factor that lies between two steps to the next one beyond it.
    constexpr double kSameStep = 1e-6;
    // The tolerance makes a factor that equals a step but for floating-point error count as that
    // step. From 1.2 a step up goes to 1.5 and a step down to 1.0; from 1.0 a step up also gives
    // 1.5. Beyond either end of the list nothing changes.
    const std::vector<double>& steps = ZoomSteps();
    if (direction > 0) {
        const auto next = std::find_if(steps.begin(), steps.end(), [present](double s) {
            return s > present * (1.0 + kSameStep);
        });
        if (next != steps.end()) {
            SetZoom(*next, anchor);
        }
    } else {
        // Searched from the back, the first smaller step is also the nearest one.
        const auto next = std::find_if(steps.rbegin(), steps.rend(), [present](double s) {
            return s < present * (1.0 - kSameStep);
        });
        if (next != steps.rend()) {
            SetZoom(*next, anchor);
        }
    }
}

void TForm1::FitToWindow() {
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    if (width <= 0 || height <= 0) {
        return;
    }
    // The box covers the drawing's part outside the picture too, and the smaller of the two ratios
    // makes both directions fit. A viewport of 802 x 602 and a box of 400 x 200 give min(800 /
    // 400, 600 / 200) = 2.
    const DrawEt::PictureBox box = CurrentOverlay().Bounds(width, height);
    const QSize viewport = ClientArea->maximumViewportSize();
    // Everything drawn plus the pen's pixel on each side.
    const double factor =
        std::min((viewport.width() - 2) / box.Width(), (viewport.height() - 2) / box.Height());
    SetZoom(factor);
    // SetZoom has scrolled to hold the viewport's centre; here the content is to be seen from its
    // start.
    ClientArea->horizontalScrollBar()->setValue(0);
    ClientArea->verticalScrollBar()->setValue(0);
}

void TForm1::UpdateZoomLabel() {
    // Below a tenth the label gets one decimal, so 1/32 reads 3.1% and not 3%.
    ZoomLabel->setText(
        QStringLiteral("Zoom %1%").arg(ZoomFactor() * 100.0, 0, 'f', ZoomFactor() < 0.1 ? 1 : 0));
}

// Gives the picture pixel under a client point, with rows counted from the bottom. For a picture
// of 100 x 50 shown at 200 x 100 with its origin at (0, 0), the point (31, 9) falls in column 15
// and in row 4 from the top, so the result is (15, 45). A point beside the picture still gives a
// pixel, with a coordinate outside the picture's range; nullopt means there is no picture or
// nothing is displayed.
std::optional<QPoint> TForm1::PicturePixelAt(const QPoint& clientPoint) const {
    const int width = Bitmap->Width();
    const int height = Bitmap->Height();
    if (width <= 0 || height <= 0 || Image1->width() <= 0 || Image1->height() <= 0) {
        return std::nullopt;
    }
    const QPoint p = clientPoint - PictureOrigin();
    // floor is needed left of the picture: at twice the size the offset -1 gives -0.5, which
    // belongs to column -1, while a bare cast would give 0.
    const auto column =
        static_cast<int>(std::floor(static_cast<double>(p.x()) * width / Image1->width()));
    const auto row =
        static_cast<int>(std::floor(static_cast<double>(p.y()) * height / Image1->height()));
    return QPoint(column, height - 1 - row);
}

void TForm1::ShowCursorAt(const QPoint& clientPoint) {
    const std::optional<QPoint> pixel = PicturePixelAt(clientPoint);
    if (!pixel) {
        PositionLabel->clear();
        RadiusLabel->clear();
        return;
    }
    PositionLabel->setText(QStringLiteral("x %1, y %2").arg(pixel->x()).arg(pixel->y()));
    // The figure's point under the cursor: pixel centres are the integers.
    const QPointF p = QPointF(clientPoint - PictureOrigin()) + QPointF(0.5, 0.5);
    // Unzoomed, with a picture 50 high, the point (3, 4) becomes p = (3.5, 4.5), so x = 3 and y =
    // 50 - 0.5 - 4.5 = 45. That agrees with the pixel label, which shows 50 - 1 - 4 = 45.
    const double x = p.x() * Bitmap->Width() / Image1->width() - 0.5;
    const double y = Bitmap->Height() - 0.5 - p.y() * Bitmap->Height() / Image1->height();
    const std::optional<Overlay::Node> node = CurrentOverlay().NodeAt(x, y);
    RadiusLabel->setText(node ? QStringLiteral("radius %1").arg(node->R, 0, 'f', 2) : QString());
}

// Builds a new overlay when CurrentFigure's address differs from the one the overlay was made for.
// While a job runs the last overlay is returned as it is, because the figure may be changing. A
// change made in place keeps the address and is not noticed here, so a command that alters the
// figure has to call SetOverlay itself.
const Overlay& TForm1::CurrentOverlay() {
    if (!Busy() && overlayFigure_ != CurrentFigure.get()) {
        SetOverlay(Overlay::Build(CurrentFigure.get()));
    }
    return *overlay_;
}

// Notes which figure the overlay belongs to and takes the statistics at the same moment, so that
// N11Click can show them while a later job works on the figure. The geometry follows, since the
// new drawing may reach further beyond the picture or less far. Call it after CurrentFigure has
// been set.
void TForm1::SetOverlay(std::shared_ptr<const Overlay> overlay) {
    overlay_ = std::move(overlay);
    overlayFigure_ = CurrentFigure.get();
    if (CurrentFigure) {
        shownStatistics_ = StatisticsValues::Of(*CurrentFigure);
    } else {
        shownStatistics_.reset();
    }
    UpdateClientGeometry();
}

void TForm1::PaintBox1Paint(QPainter& painter) {
    const Overlay& overlay = CurrentOverlay();
    PainterCanvas canvas(painter);
    const DrawEt::ViewSwitches view{ShowPolyline, ShowSkeleton, ShowCircles};
    // The drawing's canvas has the picture's top-left corner at its origin.
    const QPoint origin = PictureOrigin();
    painter.translate(origin);
    // The exposed part is shifted back by as much as the painter was shifted forward, so both use
    // the picture's corner as origin. right and bottom of a QRect are its last pixels, so the
    // corners passed on are inclusive.
    const QRect exposed = PaintBox1->exposedRect().translated(-origin);
    overlay.Paint(canvas, view, Bitmap->Height(), Bitmap->Width(), Image1->height(),
                  Image1->width(), {exposed.left(), exposed.top()},
                  {exposed.right(), exposed.bottom()});
}

// Returns true for Ctrl+wheel alone, which keeps the scroll area from scrolling as well as
// zooming. The other events are looked at and passed on.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClientArea->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
            // A purely sideways wheel movement has a vertical delta of 0: it is taken, but makes
            // no step.
            const int delta = wheel->angleDelta().y();
            if (delta != 0) {
                // The event was sent to the viewport, so its position is already in the
                // coordinates SetZoom expects for the anchor, and the zoom holds the point under
                // the pointer.
                ZoomStep(delta > 0 ? +1 : -1, wheel->position().toPoint());
            }
            return true;
        }
    }
    // The client widget has to fill the viewport at least, so its size is worked out anew when the
    // window changes.
    if (watched == ClientArea->viewport() && event->type() == QEvent::Resize) {
        UpdateClientGeometry();
    }
    if (watched == ClientArea->widget() && event->type() == QEvent::MouseMove) {
        ShowCursorAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    if (watched == ClientArea->widget() && event->type() == QEvent::Leave) {
        PositionLabel->clear();
        RadiusLabel->clear();
    }
    return QMainWindow::eventFilter(watched, event);
}

// If the proposed action is not accepted, Qt sends no drop for this drag. Of several files the
// first one decides.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!Busy() && !urls.isEmpty() && urls.first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

// Of several dropped files the first is opened. A command may have started since the drag entered
// the window; OpenPicture then refuses the file.
void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        event->acceptProposedAction();
        OpenFile(urls.first().toLocalFile());
    }
}

// ---- Commands on the figure thread ----

bool TForm1::Busy() const { return worker_ != nullptr && worker_->busy(); }

bool TForm1::WaitUntilIdle(int timeoutMs) { return worker_->waitForIdle(timeoutMs); }

// Asks the job to stop and returns: the work ends where it next looks at its cancel flag, and the
// done callback still follows. UpdateProgress leaves the text set here in place until then.
void TForm1::CancelCommand() {
    if (!Busy() || !cancellable_) {
        return;
    }
    worker_->cancel();
    CancelButton->setEnabled(false);
    PhaseLabel->setText(QStringLiteral("Stopping after %1...").arg(worker_->current()->Phase()));
}

// Gives work to the worker, with done and CommandEnded to follow it, and switches the window to
// its running look. Results go from work to done through a shared object that both lambdas
// capture. work must not touch widgets, which Qt allows only on the window's thread; done may.
void TForm1::StartCommand(const QString& phase, bool cancellable,
                          std::function<void(FigureWorker::Job&)> work,
                          std::function<void(const FigureWorker::Job&)> done) {
    cancellable_ = cancellable;
    const bool started = worker_->start(
        [phase, work = std::move(work)](FigureWorker::Job& job) {
            // Reported first, so the timer finds a phase text before the work reports one of its
            // own.
            job.Report(phase, 0.0);
            work(job);
        },
        [this, done = std::move(done)](FigureWorker::Job& job) {
            // done comes first, so that the repaint in CommandEnded already shows the new figure.
            done(job);
            CommandEnded();
        });
    // Nothing was started, so no done callback would come to undo the running look; it must not be
    // switched on.
    if (!started) {
        return;
    }
    PhaseLabel->setText(phase);
    Progress->setRange(0, kProgressSteps);
    Progress->setValue(0);
    CancelButton->setEnabled(cancellable);
    PhaseLabel->show();
    Progress->show();
    CancelButton->show();
    UpdateCommandStates();
    // The timer reads the job's state at intervals, so the job has no need to call into the
    // window.
    progressTimer_->start();
}

// Undoes what StartCommand has shown. UpdateCommandStates asks Busy, so the worker must count as
// idle by now, or the items would stay disabled.
void TForm1::CommandEnded() {
    progressTimer_->stop();
    PhaseLabel->hide();
    Progress->hide();
    CancelButton->hide();
    cancellable_ = false;
    UpdateCommandStates();
    RepaintBox();
}

void TForm1::UpdateProgress() {
    const FigureWorker::Job* job = worker_->current();
    if (job == nullptr) {
        return;
    }
    // After a cancel the label keeps the text that CancelCommand wrote.
    if (!job->Cancelled()) {
        PhaseLabel->setText(job->Phase());
    }
    // A phase that reports nothing until it ends shows a busy bar.
    const double fraction = job->Fraction();
    // QProgressBar takes the range 0 to 0 as the sign for a busy bar. Otherwise a fraction of 0.25
    // sets step 250 of 1000, and the range is set back for a phase that does report.
    Progress->setRange(0, fraction < 0.0 ? 0 : kProgressSteps);
    Progress->setValue(fraction < 0.0 ? 0
                                      : static_cast<int>(std::lround(fraction * kProgressSteps)));
}

// Internal1 and External1 are missing from the list because their state also depends on the figure
// and its source; the done callbacks set it. The handlers test Busy themselves as well, since they
// can be called without the menu.
void TForm1::UpdateCommandStates() {
    const bool idle = !Busy();
    for (QAction* action : {MenuItem1, ExportAction, CloseAction, MenuItem5, Cutting1,
                            FigureToStructure1, StructureToFigure1, Matrix1, Invert1,
                            FigureToStructureKey, StructureToFigureKey, FromBondKey, InvertKey}) {
        action->setEnabled(idle);
    }
    RecentMenu->setEnabled(idle && !RecentFiles().isEmpty());
    SkeletonMenu->setEnabled(idle);
}

// Puts figure in the place of the current one. An overlay already made on the worker is taken
// over; for a null one the overlay is built here. The saved skeleton belongs to the old figure's
// components and must not be restored into the new one. source_ is left to the caller: a repeated
// trace keeps it, a new one replaces it.
void TForm1::ReplaceFigure(std::unique_ptr<TPolFigure> figure,
                           std::shared_ptr<const Overlay> overlay) {
    DestroyFigure();
    CurrentFigure = std::move(figure);
    unpruned_.reset();
    SetOverlay(overlay != nullptr ? std::move(overlay) : Overlay::Build(CurrentFigure.get()));
}

// CurrentFigure is null as soon as this returns, while the deletion itself is queued on the
// worker. source_ is not touched, because some callers go on with another figure from the same
// source; a caller that gives up the figure for good resets it too.
void TForm1::DestroyFigure() {
    unpruned_.reset();
    if (CurrentFigure) {
        TPolFigure* old = CurrentFigure.release();
        worker_->post([old] { delete old; });
    }
    // While a job runs, the drawing on the screen stays.
    if (!Busy()) {
        SetOverlay(Overlay::Build(nullptr));
    }
}

// Traces the open picture. The earlier figure and its source stay in place until the new trace has
// succeeded, so a cancelled command changes nothing on the screen.
void TForm1::Matrix1Click() {
    if (Busy()) {
        return;
    }
    // The job gets a picture object of its own, shared with the source, so later traces still have
    // it when Bitmap has been replaced.
    auto picture = std::make_shared<QtPicture>(*Bitmap);
    Pipeline::Settings settings;
    // Read here and not in the job, because widgets belong to the window's thread.
    settings.Holes = SpinEdit2->value();
    struct Made {
        std::shared_ptr<TraceSource> Source;
        std::unique_ptr<TPolFigure> Figure;
        std::shared_ptr<const Overlay> Drawing;
    };
    auto made = std::make_shared<Made>();
    StartCommand(
        PhaseText(Pipeline::Phase::Tracing), true,
        [picture, settings, made](FigureWorker::Job& job) {
            auto source = std::make_shared<TraceSource>(picture, settings);
            if (job.Cancelled()) {
                return;
            }
            // Sampling the plane counts as the first tenth of the bar, tracing as the part up to
            // 0.9 and building the overlay as the rest.
            job.Report(PhaseText(Pipeline::Phase::Tracing), 0.1);
            made->Figure = source->Trace();
            job.Report(PhaseText(Pipeline::Phase::SpanTree), 0.9);
            if (job.Cancelled()) {
                // An empty Figure tells the done callback that there is nothing to install, and
                // the reset deletes the figure on the thread that made it.
                made->Figure.reset();
                return;
            }
            made->Drawing = Overlay::Build(made->Figure.get());
            made->Source = std::move(source);
        },
        [this, made](const FigureWorker::Job& job) {
            // This branch also serves the case where the work gave up early: the pointer is then
            // null, and deleting null does nothing.
            if (!made->Figure || job.Cancelled()) {
                // Cancelled after the work ended: the figure is dropped where it was made.
                TPolFigure* dropped = made->Figure.release();
                worker_->post([dropped] { delete dropped; });
                return;
            }
            ReplaceFigure(std::move(made->Figure), made->Drawing);
            // From here on the skeleton commands can trace this figure again. Figure and source
            // come from the same job, so they match.
            source_ = made->Source;
            External1->setEnabled(true);
            Internal1->setEnabled(true);
        });
}

void TForm1::Skelets1Click() { RunSkeleton(false); }

void TForm1::External1Click() { RunSkeleton(true); }

// Without a skeleton the figure gets one where it is; a figure that has one (or is being
// rebuilt after a cancel) is traced again from its source, so the command starts from the traced
// figure. A figure that did not come from Tracing (a rebuilt or regrouped one) cannot be traced
// again: its skeleton is built once and cannot be cancelled, as before.
void TForm1::RunSkeleton(bool external) {
    // With no figure there is nothing to build on, so the picture has to be traced first.
    if (Busy() || !CurrentFigure) {
        return;
    }
    // The lambdas hold their own share of the source, so it lives as long as the job needs it.
    const std::shared_ptr<const TraceSource> source = source_;
    if (CurrentFigure->HasSkeleton && source == nullptr) {
        return;
    }
    struct Made {
        std::unique_ptr<TPolFigure> Figure;
        std::shared_ptr<const Overlay> Drawing;
    };
    auto made = std::make_shared<Made>();
    // A null figure tells both lambdas that the job traces again and makes a new figure. Otherwise
    // the job works directly on the current figure, which CurrentFigure still owns; the window
    // must leave it alone until done, and the Busy checks see to that.
    TPolFigure* figure = CurrentFigure->HasSkeleton ? nullptr : CurrentFigure.get();
    StartCommand(
        PhaseText(figure != nullptr ? Pipeline::Phase::Skeleton : Pipeline::Phase::Tracing),
        source != nullptr,
        [figure, source, external, made](FigureWorker::Job& job) {
            if (figure == nullptr) {
                Pipeline::Settings settings = source->Settings;
                settings.External = external;
                // Three phases are counted, so each takes a third of the bar.
                Pipeline::Result result = source->Run(settings, ControlFor(job, 3));
                if (job.Cancelled()) {
                    return;
                }
                made->Figure = std::move(result.Figure);
                made->Drawing = Overlay::Build(made->Figure.get());
                return;
            }
            // A negative fraction means that the progress is unknown; UpdateProgress then shows
            // the busy bar.
            job.Report(PhaseText(Pipeline::Phase::Skeleton), -1.0);
            // Cancellable only when the figure can be traced again from its source.
            Pipeline::BuildSkeleton(*figure, external, Pipeline::Settings{}.Threads,
                                    source != nullptr ? &job.Cancel() : nullptr);
            // A build that was stopped may have left its work half done in the figure, so that
            // figure is not shown again. The fresh trace goes into made->Figure and replaces it in
            // the done callback.
            if (job.Cancelled() && source != nullptr) {
                // Back to the figure as Tracing made it.
                job.Report(PhaseText(Pipeline::Phase::Tracing), 1.0);
                made->Figure = source->Trace();
                made->Drawing = Overlay::Build(made->Figure.get());
                return;
            }
            made->Drawing = Overlay::Build(figure);
        },
        [this, made, figure, source](const FigureWorker::Job& job) {
            // A cancelled rebuild has not touched the figure on the screen. Only the new one, if
            // it was finished at all, is dropped.
            if (job.Cancelled() && figure == nullptr) {
                TPolFigure* dropped = made->Figure.release();
                worker_->post([dropped] { delete dropped; });
            } else if (job.Cancelled() && !made->Figure && source != nullptr) {
                // Cancelled after the skeleton was built: back to the traced figure.
                std::shared_ptr<const Overlay> drawing;
                // The lambda uses local variables by reference, which holds only because
                // runAndWait does not return before it has run.
                worker_->runAndWait([&made, &drawing, &source] {
                    made->Figure = source->Trace();
                    drawing = Overlay::Build(made->Figure.get());
                });
                ReplaceFigure(std::move(made->Figure), drawing);
            } else if (made->Figure) {
                // Either a rebuild that ran to its end, or the traced figure that the job made
                // again after a cancel.
                ReplaceFigure(std::move(made->Figure), made->Drawing);
            } else if (figure != nullptr) {
                // The skeleton was built into the current figure, whose address is unchanged, so
                // the new drawing has to be set explicitly.
                SetOverlay(made->Drawing);
            }
            // Without a source the skeleton cannot be built again: the items go off as they
            // always have.
            const bool again = source_ != nullptr || !CurrentFigure || !CurrentFigure->HasSkeleton;
            External1->setEnabled(again);
            Internal1->setEnabled(again);
        });
}

// Prunes to the hair threshold. The first pruning of a skeleton saves a copy, and later ones
// restore that copy before they cut. After a pruning at 8, one at 2 therefore starts from the full
// skeleton and not from what 8 has left.
void TForm1::Inner1Click() {
    if (Busy() || !CurrentFigure) {
        return;
    }
    TPolFigure* figure = CurrentFigure.get();
    const double hair = static_cast<double>(SpinEdit1->value());
    // A shared slot that starts with the saved copy, or null. The job fills the slot if it is
    // empty, and done moves the result to the member, so unpruned_ itself is touched only on the
    // window's thread.
    auto unpruned = std::make_shared<std::shared_ptr<SkeletonCopy>>(unpruned_);
    auto drawing = std::make_shared<std::shared_ptr<const Overlay>>();
    // Pruning is one pass over the skeleton: it is not cancelled.
    StartCommand(
        PhaseText(Pipeline::Phase::Pruning), false,
        [figure, hair, unpruned, drawing](FigureWorker::Job& job) {
            job.Report(PhaseText(Pipeline::Phase::Pruning), -1.0);
            if (figure->HasSkeleton) {
                if (*unpruned == nullptr) {
                    *unpruned = std::make_shared<SkeletonCopy>(*figure);
                } else {
                    (*unpruned)->Restore(*figure);
                }
            }
            Pipeline::Prune(*figure, hair, Pipeline::Settings{}.Threads);
            *drawing = Overlay::Build(figure);
        },
        [this, unpruned, drawing, figure](const FigureWorker::Job& /*job*/) {
            // The copy names its components by address, so it is kept only while the figure it was
            // taken from is still the current one.
            if (CurrentFigure.get() == figure) {
                unpruned_ = *unpruned;
                SetOverlay(*drawing);
            }
        });
}

// From Bond and Invert change the figure where it is; it is no longer the traced figure, so it
// cannot be traced again for the skeleton commands.
void TForm1::RunRegrouping(bool invert) {
    if (Busy() || !CurrentFigure) {
        return;
    }
    TPolFigure* figure = CurrentFigure.get();
    auto drawing = std::make_shared<std::shared_ptr<const Overlay>>();
    StartCommand(
        PhaseText(Pipeline::Phase::SpanTree), false,
        [figure, invert, drawing](FigureWorker::Job& job) {
            job.Report(PhaseText(Pipeline::Phase::SpanTree), -1.0);
            // Either change has to precede the span tree, which is built over the changed figure;
            // the grouping follows, and the overlay is made last so that it shows the new
            // components.
            if (invert) {
                figure->Invert();
            } else {
                figure->ClearComponents();
            }
            SpanTree::BuildSpanTree(figure);
            figure->GroupComponents();
            *drawing = Overlay::Build(figure);
        },
        [this, drawing](const FigureWorker::Job& /*job*/) {
            source_.reset();
            // The saved skeleton names components by address, and after a regrouping those
            // addresses may no longer hold.
            unpruned_.reset();
            SetOverlay(*drawing);
        });
}

void TForm1::Outlines1Click() { RunRegrouping(false); }

void TForm1::Invert1Click() { RunRegrouping(true); }

// ---- Files ----

void TForm1::FormCreate() {
    // The switches, which painting reads, take their first values from the menu, so BuildMenu must
    // have run before.
    ShowPolyline = Polyline1->isChecked();
    ShowSkeleton = Skeleton1->isChecked();
    ShowCircles = Circles1->isChecked();
}

// Loads first and changes the window only on success: if the file cannot be read, the picture, the
// figure and the title stay as they were. Returns false when a command is running, without a
// message, and when loading fails, with one.
bool TForm1::OpenPicture(const QString& path) {
    if (Busy()) {
        return false;
    }
    std::unique_ptr<QtPicture> picture;
    QString error;
    {
        // The cursor object lives in this block alone, so the hourglass is gone before a message
        // box can appear.
        WaitCursor cursor;
        picture = QtPicture::load(path, &error);
    }
    if (!picture) {
        ShowMessage(MessageKind::Warning, error.toStdString());
        return false;
    }
    DestroyFigure();
    // The source belongs to the picture that is being replaced and would keep its rows in memory.
    source_.reset();
    Bitmap = std::move(picture);
    Image1->setPicture(Bitmap->image());
    // Must follow the change of Bitmap, because the geometry and the zoom label are worked out
    // from the picture's new size.
    SetImageSize(Bitmap->Width(), Bitmap->Height());
    ClientArea->horizontalScrollBar()->setValue(0);
    ClientArea->verticalScrollBar()->setValue(0);
    setWindowTitle(QFileInfo(path).fileName());
    RepaintBox();
    return true;
}

bool TForm1::OpenFile(const QString& path) {
    const bool opened = OpenPicture(path);
    if (opened) {
        AddRecentFile(path);
    } else if (!Busy()) {
        // Reached when the load itself failed. A refusal because a command is running says nothing
        // about the file, so its entry then stays.
        RemoveRecentFile(path);
    }
    // The window may run without a statistics window; if there is one, it is hidden whether or not
    // the file could be opened.
    if (statistics_ != nullptr) {
        statistics_->hide();
    }
    return opened;
}

// The first argument is opened and further ones are ignored.
void TForm1::OpenArguments(const QStringList& arguments) {
    if (!arguments.isEmpty()) {
        OpenFile(arguments.first());
    }
}

void TForm1::Bitmap1Click() {
    // exec runs an event loop of its own until the dialog closes, so the Busy check inside
    // OpenPicture still matters after this one.
    if (!Busy() && OpenPictureDialog1->exec() == QDialog::Accepted) {
        const QStringList files = OpenPictureDialog1->selectedFiles();
        if (!files.isEmpty()) {
            OpenPicture(files.first());
            AddRecentFile(files.first());
        }
    }
    if (statistics_ != nullptr) {
        statistics_->hide();
    }
}

QStringList TForm1::RecentFiles() const {
    // Read from the settings on each call, so there is no second list to keep in step. A key that
    // was never written gives an empty list.
    return QSettings().value(QString::fromLatin1(kRecentFilesKey)).toStringList();
}

void TForm1::AddRecentFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return;
    }
    // With absolute paths a file counts as the same one however it was named. Removing it before
    // it is put in front moves a known file to the top instead of listing it twice.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(absolute);
    files.prepend(absolute);
    // The newest entry is at the front, so the oldest ones fall off the end.
    while (files.size() > kMaxRecent) {
        files.removeLast();
    }
    QSettings().setValue(QString::fromLatin1(kRecentFilesKey), files);
    UpdateRecentMenu();
}

void TForm1::RemoveRecentFile(const QString& path) {
    QStringList files = RecentFiles();
    // removeAll returns the number of entries taken out; for a file that is not listed neither the
    // settings nor the menu is touched.
    if (files.removeAll(QFileInfo(path).absoluteFilePath()) > 0) {
        QSettings().setValue(QString::fromLatin1(kRecentFilesKey), files);
        UpdateRecentMenu();
    }
}

void TForm1::UpdateRecentMenu() {
    // The submenu is built anew each time, and clear also deletes the old actions that the menu
    // owns, together with their connections.
    RecentMenu->clear();
    const QStringList files = RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        // The ampersand makes the number the access key: "&1 cat.bmp" is chosen with 1. The menu
        // shows the bare file name, and the full path goes into the tool tip and the data.
        QAction* item = RecentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()));
        item->setToolTip(file);
        item->setData(file);
        // file is captured by value, because the local list is gone by the time the item is
        // chosen.
        connect(item, &QAction::triggered, this, [this, file] { OpenFile(file); });
    }
    RecentMenu->setEnabled(!files.isEmpty() && !Busy());
}

// Returns the window to its state at start. The figure and source go first, then the picture and
// its displayed size.
void TForm1::CloseClick() {
    if (Busy()) {
        return;
    }
    DestroyFigure();
    source_.reset();
    // Bitmap is not set to null: a picture of size 0 stands for "none open", and the checks for a
    // width or height of 0 elsewhere rely on that.
    Bitmap = std::make_unique<QtPicture>(QImage());
    Image1->setPicture(QImage());
    SetImageSize(kInitialImageSide, kInitialImageSide);
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    if (statistics_ != nullptr) {
        statistics_->hide();
    }
    RepaintBox();
}

// ---- Size and view ----

void TForm1::ZoomInx21Click() {
    // Both sides must be below the limit before doubling, so neither can reach twice kMaxZoomSide.
    // The command doubles the displayed size itself and does not use the list of zoom steps.
    if (Image1->width() < kMaxZoomSide && Image1->height() < kMaxZoomSide) {
        SetImageSize(Image1->width() * 2, Image1->height() * 2);
    }
    RepaintBox();
}

void TForm1::Z1Click() {
    if (Image1->width() > kMinZoomSide && Image1->height() > kMinZoomSide) {
        // Integer division drops an odd pixel: 101 becomes 50, and doubling then gives 100.
        SetImageSize(Image1->width() / 2, Image1->height() / 2);
    }
    RepaintBox();
}

void TForm1::Default1Click() {
    SetImageSize(Bitmap->Width(), Bitmap->Height());
    RepaintBox();
}

// A view item is checkable, so triggering it has already flipped its check mark; the mark is set
// from the switch, which keeps both in step also when the handler is called directly.
void TForm1::Polyline1Click() {
    ShowPolyline = !ShowPolyline;
    Polyline1->setChecked(ShowPolyline);
    RepaintBox();
}

void TForm1::Skeleton1Click() {
    ShowSkeleton = !ShowSkeleton;
    Skeleton1->setChecked(ShowSkeleton);
    RepaintBox();
}

void TForm1::Circles1Click() {
    ShowCircles = !ShowCircles;
    Circles1->setChecked(ShowCircles);
    RepaintBox();
}

// ---- Statistics, options, about, help ----

void TForm1::N11Click() {
    // Without a statistics window the command does nothing.
    if (statistics_ == nullptr) {
        return;
    }
    if (Busy()) {
        // The figure is being worked on: the values of the figure on the screen.
        statistics_->ShowValues(shownStatistics_ ? &*shownStatistics_ : nullptr);
        return;
    }
    // No job is running, so the figure can be read directly; the argument is null when there is
    // none.
    statistics_->ShowStatistics(CurrentFigure.get());
}

// The options are a child widget laid over the client area and not a dialog, so the box is raised
// above its neighbours and the rest of the window stays usable. The values are read when a command
// starts.
void TForm1::Options1Click() {
    GroupBox1->show();
    GroupBox1->raise();
    SpinEdit1->setFocus();
}

void TForm1::Button1Click() { GroupBox1->hide(); }

void TForm1::N12Click() { ShowMessage(MessageKind::Custom, kAboutText); }

// Builds an HTML table of the commands. Most captions and all keys come from the actions
// themselves, so a renamed item or another key appears here without an edit; a new command needs
// its own entry. For a hidden command the keys come from its separate shortcut action, such as
// FromBondKey beside the caption of Matrix1.
QString TForm1::HelpText() const {
    struct Entry {
        QString Path;
        QAction* Action;
        QString What;
    };
    // The ampersand only marks the access key: "De&fault" gives "Default".
    auto caption = [](const QAction* action) { return action->text().remove(QLatin1Char('&')); };
    const QString file = caption(FileMenu->menuAction());
    const QString processing = caption(ProcessingMenu->menuAction());
    const QString skeleton =
        processing + QStringLiteral(" › ") + caption(SkeletonMenu->menuAction());
    const QString size = caption(SizeMenu->menuAction());
    const QString view = caption(ViewMenu->menuAction());
    auto in = [&caption](const QString& menu, const QAction* action) {
        return menu + QStringLiteral(" › ") + caption(action);
    };
    const std::vector<Entry> entries = {
        {in(file, MenuItem1), MenuItem1,
         QStringLiteral("open a picture (also: drop a file on the window)")},
        {in(file, ExportAction), ExportAction,
         QStringLiteral("save the view as PNG or SVG, the figure as JSON, its branches as CSV")},
        {in(file, CloseAction), CloseAction, QStringLiteral("close the picture")},
        {in(file, QuitAction), QuitAction, QStringLiteral("quit")},
        {in(processing, MenuItem5), MenuItem5,
         QStringLiteral("trace the outlines (Hole-o-metre of Options)")},
        {in(skeleton, Internal1), Internal1, QStringLiteral("the skeleton of the figure")},
        {in(skeleton, External1), External1, QStringLiteral("the skeleton of its complement")},
        {in(processing, Cutting1), Cutting1,
         QStringLiteral("prune end branches (Hair-o-metre of Options)")},
        {QStringLiteral("Esc"), CancelKey, QStringLiteral("stop the running command")},
        {in(size, ZoomInx21), ZoomInx21, QStringLiteral("twice the size")},
        {in(size, Z1), Z1, QStringLiteral("half the size")},
        {in(size, Default1), Default1, QStringLiteral("the picture's own size")},
        {in(size, ZoomInAction), ZoomInAction, QStringLiteral("next zoom step (also Ctrl+wheel)")},
        {in(size, ZoomOutAction), ZoomOutAction, QStringLiteral("previous zoom step")},
        {in(size, FitAction), FitAction, QStringLiteral("everything drawn in the window")},
        {in(view, Polyline1), Polyline1, QStringLiteral("outlines on or off")},
        {in(view, Skeleton1), Skeleton1, QStringLiteral("bones on or off")},
        {in(view, Circles1), Circles1, QStringLiteral("inscribed circles on or off")},
        {caption(MenuItem10), MenuItem10, QStringLiteral("counts and phase times")},
        {caption(Options1), Options1, QStringLiteral("the hair and hole thresholds")},
        {caption(HelpAction), HelpAction, QStringLiteral("this help")},
        {QStringLiteral("Transfer › FigureToStructure"), FigureToStructureKey,
         QStringLiteral("pack the figure into the flat structure")},
        {QStringLiteral("Transfer › StructureToFigure"), StructureToFigureKey,
         QStringLiteral("rebuild the figure from it")},
        {caption(Matrix1), FromBondKey,
         QStringLiteral("re-run the adjacency sweep and the grouping")},
        {caption(Invert1), InvertKey,
         QStringLiteral("the complement of the figure inside a frame")},
    };
    QString html = QStringLiteral(
        "<table cellspacing='4'><tr><th align='left'>command</th>"
        "<th align='left'>shortcut</th><th align='left'></th></tr>");
    for (const Entry& e : entries) {
        QStringList keys;
        // An action can have several sequences, and Zoom In shows both of its own; one without a
        // shortcut gets an empty cell.
        for (const QKeySequence& k : e.Action->shortcuts()) {
            keys << k.toString(QKeySequence::NativeText);
        }
        // This form of arg puts in all three texts in one pass, so a "%1" inside one of them is
        // not replaced again. The texts are escaped because they go into HTML.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(e.Path.toHtmlEscaped(), keys.join(QStringLiteral(", ")).toHtmlEscaped(),
                         e.What.toHtmlEscaped());
    }
    html += QStringLiteral("</table>");
    return html;
}

void TForm1::HelpClick() {
    // The box is shown without blocking and nobody keeps its pointer, so it deletes itself when
    // closed. Each call makes a new one.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("skeleton: commands"),
                                HelpText(), QMessageBox::Ok, this);
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("help"));
    box->setModal(false);
    box->show();
}

// ---- Hidden transfer commands ----

void TForm1::Transfer1Click() {
    if (Busy() || !CurrentFigure) {
        return;
    }
    const std::uint32_t start = MillisecondsOfDay();
    const std::int32_t size = BSTrans::FigureToStructure(CurrentFigure.get(), PackedStructure);
    const std::uint32_t elapsed = MillisecondsOfDay() - start;
    // 0: the structure cannot describe this figure (FigureToStructure has said so); the figure
    // stays the current one.
    if (size == 0) {
        return;
    }
    ShowMessage(MessageKind::Custom, MemoryAndTime(size, elapsed));
    // Once packed, the figure is given up; StructureToFigure1Click can build it again. Without its
    // source that figure cannot be traced again.
    DestroyFigure();
    source_.reset();
    RepaintBox();
}

void TForm1::StructureToFigure1Click() {
    if (Busy() || PackedStructure == nullptr) {
        return;
    }
    // The rebuilt figure replaces the current one, which would otherwise be lost. It is made on
    // the figure thread, where every figure of the window lives.
    DestroyFigure();
    source_.reset();
    std::uint32_t start = MillisecondsOfDay();
    TPolFigure* rebuilt = nullptr;
    std::shared_ptr<const Overlay> drawing;
    BSTrans::PackedFigure* packed = PackedStructure;
    // The window waits here until the figure is made, which is what lets the lambda write to a
    // local variable by reference.
    worker_->runAndWait([&rebuilt, packed] { rebuilt = BSTrans::StructureToFigure(packed); });
    std::uint32_t elapsed = MillisecondsOfDay() - start;
    CurrentFigure.reset(rebuilt);
    SetOverlay(Overlay::Build(CurrentFigure.get()));
    ShowMessage(MessageKind::Custom, "Время " + std::to_string(elapsed));

    start = MillisecondsOfDay();
    // The structure serves one rebuild and is then released; the size returned here goes into the
    // second message.
    const std::int32_t size = BSTrans::FreeStructure(PackedStructure);
    elapsed = MillisecondsOfDay() - start;
    ShowMessage(MessageKind::Custom, MemoryAndTime(size, elapsed));
    RepaintBox();
}

// ---- Saving the view ----

void TForm1::ExportClick() {
    if (Busy()) {
        return;
    }
    QString filter;
    // After a file has been opened the title holds its name, so "cat.bmp" offers "cat.png". With
    // no picture open the offer is "view.png".
    const QString base = windowTitle() == QString::fromLatin1(kProgramTitle)
                             ? QStringLiteral("view")
                             : QFileInfo(windowTitle()).completeBaseName();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save View As"), base + QStringLiteral(".png"),
        QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg);;JSON document (*.json);;"
                       "Branch table (*.csv)"),
        &filter);
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!ExportView(path, error)) {
        ShowMessage(MessageKind::Warning, error.toStdString());
    }
}

// Writes the view or the figure in the format that the path's suffix names, upper or lower case.
// All bytes are made in memory before the file is opened, so a failure to encode leaves an
// existing file untouched. On false, error holds the text to show.
bool TForm1::ExportView(const QString& path, QString& error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Everything drawn, without the part of the client area that only fills the window.
    const QSize size = contentSize_;
    const QPoint origin = PictureOrigin();
    // Shared by PNG and SVG: it draws the whole content, scrolled out of sight or not, with the
    // present zoom and view switches. It shifts the painter by origin itself, so it must be given
    // one that has no shift yet.
    auto paintDrawing = [this, origin, size](QPainter& painter) {
        PainterCanvas canvas(painter);
        painter.translate(origin);
        const DrawEt::ViewSwitches view{ShowPolyline, ShowSkeleton, ShowCircles};
        const QRect all = QRect(QPoint(0, 0), size).translated(-origin);
        CurrentOverlay().Paint(canvas, view, Bitmap->Height(), Bitmap->Width(), Image1->height(),
                               Image1->width(), {all.left(), all.top()},
                               {all.right(), all.bottom()});
    };
    QByteArray bytes;
    if (suffix == QStringLiteral("png")) {
        QImage image(size, QImage::Format_RGB32);
        // QImage reports a failed allocation by being null and not by an exception.
        if (image.isNull()) {
            error = QStringLiteral("%1: no memory for a %2 x %3 picture")
                        .arg(path)
                        .arg(size.width())
                        .arg(size.height());
            return false;
        }
        image.fill(Qt::white);
        {
            // The painter has to end before the image is encoded, hence the block.
            QPainter painter(&image);
            painter.translate(origin);
            Image1->paintPart(painter, Image1->rect());
            // Takes back the shift made for the picture; paintDrawing applies its own, and the two
            // would add up.
            painter.resetTransform();
            paintDrawing(painter);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            error = QStringLiteral("%1: the PNG could not be encoded").arg(path);
            return false;
        }
    } else if (suffix == QStringLiteral("svg")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        // With a view box equal to the size, one unit of the SVG is one displayed pixel, as in the
        // PNG.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(windowTitle());
        {
            // The generator completes the document when its painter ends, so this block must close
            // before bytes is used.
            QPainter painter(&generator);
            if (!Bitmap->image().isNull()) {
                // The picture is passed in its own pixels with the displayed rectangle as target,
                // not enlarged beforehand.
                painter.drawImage(QRect(origin, Image1->size()), Bitmap->image());
            }
            paintDrawing(painter);
        }
    } else if (suffix == QStringLiteral("json")) {
        // Asked again here because ExportView can be called without ExportClick, and a figure must
        // not be read while a job changes it.
        if (Busy() || !CurrentFigure) {
            error = QStringLiteral("%1: there is no figure to write").arg(path);
            return false;
        }
        // The complement's skeleton is the only one with a frame contour.
        bool external = false;
        for (const auto* c = SIMSET::FirstOf<StructureTD::TContour>(&CurrentFigure->Contours);
             c != nullptr; c = SIMSET::SucOf<StructureTD::TContour>(c)) {
            external = external || c->Frame;
        }
        bytes = QByteArray::fromStdString(
            Cli::FigureToJson(*CurrentFigure, Bitmap->Width(), Bitmap->Height(), external).dump() +
            "\n");
    } else if (suffix == QStringLiteral("csv")) {
        if (Busy() || !CurrentFigure) {
            error = QStringLiteral("%1: there is no figure to write").arg(path);
            return false;
        }
        bytes = QByteArray::fromStdString(Branches::ToCsv(Branches::BranchTable(*CurrentFigure)));
    } else {
        error = QStringLiteral("%1: unknown format (not .png, .svg, .json or .csv)").arg(path);
        return false;
    }
    QSaveFile file(path);
    // QSaveFile collects the data in a temporary file and puts it in place at commit, so a failure
    // before that leaves the old file as it was. The tests stop at the first failure, and a write
    // that comes up short counts as one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
