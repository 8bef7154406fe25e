#include "ui/unit1.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStringList>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "platform/painter_canvas.h"
#include "platform/qt_messages.h"
#include "platform/qt_picture.h"
#include "render/draw_et.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"
#include "transfer/bs_trans.h"
#include "ui/unit2.h"

namespace {

// The hair threshold of pruning and the hole threshold of tracing, as the options box offers them.
constexpr int kHairMin = static_cast<int>(Pipeline::Settings::kHairMin);
constexpr int kHairMax = static_cast<int>(Pipeline::Settings::kHairMax);
constexpr int kHairDefault = static_cast<int>(Pipeline::Settings::kHairDefault);
constexpr int kHoleMin = Pipeline::Settings::kHolesMin;
constexpr int kHoleMax = Pipeline::Settings::kHolesMax;
constexpr int kHoleDefault = Pipeline::Settings::kHolesDefault;

// Shows the hourglass while a picture loads; the default cursor comes back on every way out.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// "Память <size>  Время <ms>": both numbers unsigned decimals.
std::string MemoryAndTime(std::int32_t size, std::uint32_t elapsed) {
    return "Память " + std::to_string(static_cast<std::uint32_t>(size)) + "  Время " +
           std::to_string(elapsed);
}

QStringList PictureFilters() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    return {
        QStringLiteral("Bitmaps (*.bmp)"),
        QStringLiteral("All pictures (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")")};
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TImage::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // A stretched picture shows every source pixel as a block of equal ones, as the drawing over
    // it assumes; smoothing would blur the figure's border.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), picture_);
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TPaintBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    emit paint(painter);
}

TForm1::TForm1(MessageHandler messages, QWidget* parent)
    : QMainWindow(parent), Bitmap(std::make_unique<QtPicture>(QImage())) {
    previousHandler_ =
        SetMessageHandler(messages ? std::move(messages) : QtMessages::MessageBoxHandler(this));
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    resize(798, 579);
    BuildControls();
    BuildMenu();
    FormCreate();
}

TForm1::~TForm1() {
    CurrentFigure.reset();
    BSTrans::FreeStructure(PackedStructure);
    SetMessageHandler(std::move(previousHandler_));
}

void TForm1::BuildControls() {
    ClientArea = new QScrollArea(this);
    ClientArea->setWidgetResizable(true);
    auto* client = new QWidget;
    // Image1 keeps its own size at the top-left corner; PaintBox1 fills the whole client area
    // above it, so even what is drawn beyond the picture (the external skeleton) shows.
    auto* layout = new QGridLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new TImage(client);
    PaintBox1 = new TPaintBox(client);
    layout->addWidget(Image1, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(PaintBox1, 0, 0);
    PaintBox1->raise();
    ClientArea->setWidget(client);
    setCentralWidget(ClientArea);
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
}

void TForm1::BuildMenu() {
    QMenuBar* bar = menuBar();
    auto handle = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    MenuItem1 = handle(bar->addAction(QStringLiteral("File")), &TForm1::Bitmap1Click);

    ProcessingMenu = bar->addMenu(QStringLiteral("Processing"));
    MenuItem5 = handle(ProcessingMenu->addAction(QStringLiteral("Tracing")), &TForm1::Matrix1Click);
    SkeletonMenu = ProcessingMenu->addMenu(QStringLiteral("Skeleton"));
    ProcessingMenu->setDefaultAction(SkeletonMenu->menuAction());
    Internal1 = handle(SkeletonMenu->addAction(QStringLiteral("Internal")), &TForm1::Skelets1Click);
    External1 =
        handle(SkeletonMenu->addAction(QStringLiteral("External")), &TForm1::External1Click);
    Internal1->setEnabled(false);
    External1->setEnabled(false);
    Cutting1 = handle(ProcessingMenu->addAction(QStringLiteral("Prunning")), &TForm1::Inner1Click);

    SizeMenu = bar->addMenu(QStringLiteral("Size"));
    ZoomInx21 =
        handle(SizeMenu->addAction(QStringLiteral("Increase (X 2)")), &TForm1::ZoomInx21Click);
    Z1 = handle(SizeMenu->addAction(QStringLiteral("Decrease (/ 2)")), &TForm1::Z1Click);
    Default1 = handle(SizeMenu->addAction(QStringLiteral("Default")), &TForm1::Default1Click);

    ViewMenu = bar->addMenu(QStringLiteral("View"));
    Polyline1 = handle(ViewMenu->addAction(QStringLiteral("Polyline")), &TForm1::Polyline1Click);
    Skeleton1 = handle(ViewMenu->addAction(QStringLiteral("Skeleton")), &TForm1::Skeleton1Click);
    Circles1 = handle(ViewMenu->addAction(QStringLiteral("Circles")), &TForm1::Circles1Click);
    for (QAction* item : {Polyline1, Skeleton1, Circles1}) {
        item->setCheckable(true);
    }
    Polyline1->setChecked(true);
    Skeleton1->setChecked(true);
    Circles1->setChecked(false);

    MenuItem10 = handle(bar->addAction(QStringLiteral("Statistics")), &TForm1::N11Click);
    Options1 = handle(bar->addAction(QStringLiteral("Options")), &TForm1::Options1Click);
    N12 = handle(bar->addAction(QStringLiteral("About")), &TForm1::N12Click);

    TransferMenu = bar->addMenu(QStringLiteral("Transfer"));
    Transfer1 = TransferMenu->menuAction();
    FigureToStructure1 = handle(TransferMenu->addAction(QStringLiteral("FigureToStructure")),
                                &TForm1::Transfer1Click);
    StructureToFigure1 = handle(TransferMenu->addAction(QStringLiteral("StructureToFigure")),
                                &TForm1::StructureToFigure1Click);
    Matrix1 = handle(bar->addAction(QStringLiteral("From Bond")), &TForm1::Outlines1Click);
    Invert1 = handle(bar->addAction(QStringLiteral("Invert")), &TForm1::Invert1Click);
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
}

QAction* TForm1::AddShortcut(const QKeySequence& keys, void (TForm1::*handler)()) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    return action;
}

void TForm1::SetImageSize(int width, int height) {
    Image1->setFixedSize(width, height);
    // The client area grows with the picture at once, so the repaint that follows a zoom
    // already covers the whole picture.
    if (QLayout* layout = ClientArea->widget()->layout()) {
        layout->activate();
    }
}

void TForm1::RepaintBox() { PaintBox1->repaint(); }

void TForm1::FormCreate() {
    ShowPolyline = Polyline1->isChecked();
    ShowSkeleton = Skeleton1->isChecked();
    ShowCircles = Circles1->isChecked();
}

bool TForm1::OpenPicture(const QString& path) {
    CurrentFigure.reset();
    WaitCursor cursor;
    QString error;
    std::unique_ptr<QtPicture> picture = QtPicture::load(path, &error);
    if (!picture) {
        ShowMessage(MessageKind::Information, error.toStdString());
        return false;
    }
    Bitmap = std::move(picture);
    Image1->setPicture(Bitmap->image());
    SetImageSize(Bitmap->Width(), Bitmap->Height());
    setWindowTitle(QFileInfo(path).fileName());
    return true;
}

void TForm1::Bitmap1Click() {
    if (OpenPictureDialog1->exec() == QDialog::Accepted) {
        const QStringList files = OpenPictureDialog1->selectedFiles();
        if (!files.isEmpty()) {
            OpenPicture(files.first());
        }
    }
    if (statistics_ != nullptr) {
        statistics_->hide();
    }
}

void TForm1::Matrix1Click() {
    CurrentFigure.reset();
    Pipeline::Settings settings;
    settings.Holes = SpinEdit2->value();
    const std::vector<std::uint8_t> raster = Pipeline::SampleRaster(*Bitmap, settings);
    CurrentFigure = Pipeline::Trace(raster.data(), Bitmap->Height(), Bitmap->Width(), settings);
    External1->setEnabled(true);
    Internal1->setEnabled(true);
    RepaintBox();
}

void TForm1::Skelets1Click() {
    if (!CurrentFigure || CurrentFigure->HasSkeleton) {
        return;
    }
    Pipeline::BuildSkeleton(*CurrentFigure, false);
    External1->setEnabled(false);
    Internal1->setEnabled(false);
    RepaintBox();
}

void TForm1::External1Click() {
    if (!CurrentFigure || CurrentFigure->HasSkeleton) {
        return;
    }
    Pipeline::BuildSkeleton(*CurrentFigure, true);
    External1->setEnabled(false);
    Internal1->setEnabled(false);
    RepaintBox();
}

void TForm1::Inner1Click() {
    if (!CurrentFigure) {
        return;
    }
    Pipeline::Prune(*CurrentFigure, static_cast<double>(SpinEdit1->value()));
    RepaintBox();
}

void TForm1::ZoomInx21Click() {
    if (Image1->width() < kMaxZoomSide && Image1->height() < kMaxZoomSide) {
        SetImageSize(Image1->width() * 2, Image1->height() * 2);
    }
    RepaintBox();
}

void TForm1::Z1Click() {
    if (Image1->width() > kMinZoomSide && Image1->height() > kMinZoomSide) {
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

void TForm1::N11Click() {
    if (statistics_ != nullptr) {
        statistics_->ShowStatistics(CurrentFigure.get());
    }
}

void TForm1::Options1Click() {
    GroupBox1->show();
    GroupBox1->raise();
    SpinEdit1->setFocus();
}

void TForm1::Button1Click() { GroupBox1->hide(); }

void TForm1::N12Click() { ShowMessage(MessageKind::Custom, kAboutText); }

void TForm1::Transfer1Click() {
    if (!CurrentFigure) {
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
    CurrentFigure.reset();
    RepaintBox();
}

void TForm1::StructureToFigure1Click() {
    if (PackedStructure == nullptr) {
        return;
    }
    // The rebuilt figure replaces the current one, which would otherwise be lost.
    CurrentFigure.reset();
    std::uint32_t start = MillisecondsOfDay();
    CurrentFigure.reset(BSTrans::StructureToFigure(PackedStructure));
    std::uint32_t elapsed = MillisecondsOfDay() - start;
    ShowMessage(MessageKind::Custom, "Время " + std::to_string(elapsed));

    start = MillisecondsOfDay();
    const std::int32_t size = BSTrans::FreeStructure(PackedStructure);
    elapsed = MillisecondsOfDay() - start;
    ShowMessage(MessageKind::Custom, MemoryAndTime(size, elapsed));
    RepaintBox();
}

void TForm1::Outlines1Click() {
    if (!CurrentFigure) {
        return;
    }
    CurrentFigure->ClearComponents();
    SpanTree::BuildSpanTree(CurrentFigure.get());
    CurrentFigure->GroupComponents();
    RepaintBox();
}

void TForm1::Invert1Click() {
    if (!CurrentFigure) {
        return;
    }
    CurrentFigure->Invert();
    SpanTree::BuildSpanTree(CurrentFigure.get());
    CurrentFigure->GroupComponents();
    RepaintBox();
}

void TForm1::PaintBox1Paint(QPainter& painter) {
    PainterCanvas canvas(painter);
    const DrawEt::ViewSwitches view{ShowPolyline, ShowSkeleton, ShowCircles};
    DrawEt::PaintFigure(canvas, CurrentFigure.get(), view, Bitmap->Height(), Bitmap->Width(),
                        Image1->height(), Image1->width());
}
