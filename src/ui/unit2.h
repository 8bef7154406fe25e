#pragma once
// The statistics window: the counts and phase times of the current figure, as they were when the
// Statistics command last filled it.

#include <QStringList>
#include <QWidget>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPolFigure;

// The values the window shows, copied from a figure: a copy can be shown while the figure itself
// is being worked on in the background.
struct StatisticsValues {
    static StatisticsValues Of(const TPolFigure& figure);

    std::int32_t BitmapWidth = 0;
    std::int32_t BitmapHeight = 0;
    std::int32_t Outlines = 0;
    std::int32_t PolygonVertices = 0;
    std::int32_t ConnectedComponents = 0;
    std::int32_t SkeletonNodes = 0;
    std::int32_t SkeletonEdges = 0;
    std::uint32_t TracingTime = 0;
    std::uint32_t SpanTreeTime = 0;
    std::uint32_t SkeletonTime = 0;
    std::uint32_t PruningTime = 0;
    std::uint32_t TotalTime = 0;
};

// A small tool window that stays on top; not modal. Created hidden; filled and shown by the main
// window's Statistics command, hidden by Close and by the main window's File command. Its edit
// boxes are read-only and change only when the window is filled again.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    // Client area of the window, in pixels, as designed; the width grows when the font needs more
    // for the widest values.
    static constexpr int kClientWidth = 264;
    static constexpr int kClientHeight = 359;

    explicit TForm2(QWidget* parent = nullptr);

    // Every edit box gets its value from the figure; without a figure all eleven are emptied.
    // Counts and sizes are signed decimals, times unsigned decimals in milliseconds; the bitmap
    // size reads width, "x", height without spaces.
    void FillStatistics(const TPolFigure* figure);
    void FillValues(const StatisticsValues* values);
    // Fills the window and makes it visible, centred on the screen.
    void ShowStatistics(const TPolFigure* figure);
    void ShowValues(const StatisticsValues* values);

    // The widest texts a box can hold: the largest picture's size, the longest signed count and
    // the longest time.
    static QStringList WidestTexts();
    // The width at which the edit box shows each of WidestTexts() whole.
    static int EditWidthFor(const QLineEdit& edit);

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

  private:
    void ShowCentred();
};
