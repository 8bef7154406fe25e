#pragma once
// The statistics window: the counts and phase times of the current figure, as they were when the
// Statistics command last filled it.

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPolFigure;

// A small tool window that stays on top; not modal. Created hidden; filled and shown by the main
// window's Statistics command, hidden by Close and by the main window's File command. Its edit
// boxes are read-only and change only when the window is filled again.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    // Client area of the window, in pixels.
    static constexpr int kClientWidth = 264;
    static constexpr int kClientHeight = 359;

    explicit TForm2(QWidget* parent = nullptr);

    // Every edit box gets its value from the figure; without a figure all eleven are emptied.
    // Counts and sizes are signed decimals, times unsigned decimals in milliseconds; the bitmap
    // size reads width, "x", height without spaces.
    void FillStatistics(const TPolFigure* figure);
    // Fills the window and makes it visible, centred on the screen.
    void ShowStatistics(const TPolFigure* figure);

    // Close: hides the window.
    void Button1Click();

    // "Parameters": Bitmap Size, Outlines, Polygon's vertex, Connected components,
    // Skeleton's nodes, Skeleton's edges.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit5 = nullptr;
    // "Running Time (msec)": Tracing, Span tree, Skeleton, Prunning and Total time.
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QPushButton* Button1 = nullptr;
};
