#pragma once
// The main window: shows the opened picture with the current figure drawn over it, and runs every
// command of its menu on that figure.

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <memory>

#include "figure/messages.h"

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QtPicture;
class TForm2;
class TPolFigure;

namespace BSTrans {
struct PackedFigure;
}

// Image1: shows a picture stretched to the widget's size, pixel blocks without smoothing, so a
// zoomed picture lies exactly under the drawing.
class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent = nullptr);

    // The picture painted over the whole widget; a null image paints nothing.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
};

// PaintBox1: a transparent surface over Image1 whose paint event is handed to the window.
class TPaintBox : public QWidget {
    Q_OBJECT

  public:
    explicit TPaintBox(QWidget* parent = nullptr);

  signals:
    // Emitted from paintEvent with a painter begun on the box.
    void paint(QPainter& painter);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window owns at most one figure (CurrentFigure) and, between the two transfer commands, the
// packed structure. Every command runs to its end on the user-interface thread.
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

    // The File command once a file is chosen: destroys the figure, loads the picture into
    // Image1 at its own size and names the window after the file. A file the loader cannot
    // read is reported as an information message; the previous picture stays (its figure is
    // gone). Returns whether the picture was loaded.
    bool OpenPicture(const QString& path);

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

    // Menu.
    QAction* MenuItem1 = nullptr;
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
    QMenu* ViewMenu = nullptr;
    QAction* Polyline1 = nullptr;
    QAction* Skeleton1 = nullptr;
    QAction* Circles1 = nullptr;
    QAction* MenuItem10 = nullptr;
    QAction* Options1 = nullptr;
    QAction* N12 = nullptr;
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

  private:
    void BuildMenu();
    void BuildControls();
    QAction* AddShortcut(const QKeySequence& keys, void (TForm1::*handler)());
    // Resizes Image1 and lets the client area follow it.
    void SetImageSize(int width, int height);
    // The immediate refresh of PaintBox1 that ends most commands.
    void RepaintBox();

    TForm2* statistics_ = nullptr;
    MessageHandler previousHandler_;
};
