/*
 * Builds a fixed-size window of read-only text boxes and fills them on request. A figure and a
 * ready set of values take the same path: the figure is first copied into StatisticsValues, then
 * FillValues writes the texts, and a null pointer on either way empties the boxes. The show
 * methods fill first and then centre and show the window. Box widths are measured once, during
 * construction, from the widest possible texts, so later fills never resize anything.
 */
#include "ui/unit2.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/qt_picture.h"
#include "skeleton/pol_figure.h"

namespace {

// Adds one "label | read-only edit" row to a group box's grid and returns the edit.
QLineEdit* AddRow(QGroupBox* group, QGridLayout* grid, const QString& caption, QLabel*& label) {
    // A new QGridLayout already reports one row, so the first caption lands in row 1, the next in
    // row 2, and row 0 stays empty.
    const int row = grid->rowCount();
    label = new QLabel(caption, group);
    auto* edit = new QLineEdit(group);
    edit->setReadOnly(true);
    // One width in both group boxes, so the boxes of all rows line up.
    edit->setFixedWidth(TForm2::EditWidthFor(*edit));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

QString Signed(std::int32_t value) { return QString::number(value); }
// Kept apart from Signed so that times above 2147483647 print as they are: 4294967295 would read
// -1 as a signed value.
QString Unsigned(std::uint32_t value) { return QString::number(value); }

}  // namespace

QStringList TForm2::WidestTexts() {
    const QString side = QString::number(QtPicture::kMaxSide);
    // The minimum stands for the counts because its minus sign makes it longer than the maximum:
    // 11 characters against 10.
    return {side + QStringLiteral("x") + side,
            QString::number(std::numeric_limits<std::int32_t>::min()),
            QString::number(std::numeric_limits<std::uint32_t>::max())};
}

int TForm2::EditWidthFor(const QLineEdit& edit) {
    int text = 0;
    // All three are measured because the font decides which one is widest.
    for (const QString& value : WidestTexts()) {
        text = std::max(text, edit.fontMetrics().horizontalAdvance(value));
    }
    // Around its text a line edit keeps its frame, its text margins and an inner margin of two
    // pixels a side; one more pixel for the cursor.
    constexpr int kInnerMargin = 2;
    const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit);
    const QMargins margins = edit.textMargins();
    // With a text of 80 pixels, a frame of 2 and no text margins this gives 80 + 4 + 4 + 1 = 89.
    return text + 2 * frame + margins.left() + margins.right() + 2 * kInnerMargin + 1;
}

// The Qt::Tool flag makes this a separate window even with a parent, which still owns it.
TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Statistics"));

    GroupBox1 = new QGroupBox(QStringLiteral("Parameters"), this);
    auto* parameters = new QGridLayout(GroupBox1);
    Edit1 = AddRow(GroupBox1, parameters, QStringLiteral("Bitmap Size"), Label1);
    Edit2 = AddRow(GroupBox1, parameters, QStringLiteral("Outlines"), Label2);
    Edit3 = AddRow(GroupBox1, parameters, QStringLiteral("Polygon's vertex"), Label3);
    // Rows appear in call order, not in the order of the member numbers.
    Edit8 = AddRow(GroupBox1, parameters, QStringLiteral("Connected components"), Label8);
    Edit4 = AddRow(GroupBox1, parameters, QStringLiteral("Skeleton's nodes"), Label4);
    Edit5 = AddRow(GroupBox1, parameters, QStringLiteral("Skeleton's edges"), Label5);

    GroupBox2 = new QGroupBox(QStringLiteral("Running Time (msec)"), this);
    auto* times = new QGridLayout(GroupBox2);
    Edit6 = AddRow(GroupBox2, times, QStringLiteral("Tracing time"), Label6);
    Edit12 = AddRow(GroupBox2, times, QStringLiteral("Span tree time"), Label12);
    Edit7 = AddRow(GroupBox2, times, QStringLiteral("Skeleton time"), Label7);
    Edit10 = AddRow(GroupBox2, times, QStringLiteral("Prunning time"), Label10);
    Edit11 = AddRow(GroupBox2, times, QStringLiteral("Total time"), Label11);

    // Until the first fill the parameter boxes hold a single space and the time boxes nothing.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit8, Edit4, Edit5}) {
        edit->setText(QStringLiteral(" "));
    }

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(Button1);
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    // Narrow margins: the longest label and its box share 264 pixels.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addLayout(buttonRow);
    // The designed size, wider only when the font needs it for the widest values.
    setFixedSize(std::max(kClientWidth, layout->sizeHint().width()), kClientHeight);
}

StatisticsValues StatisticsValues::Of(const TPolFigure& figure) {
    // The values are matched by position, so their order must follow the declaration in
    // StatisticsValues; two swapped counts would still compile.
    return {figure.BitmapWidth,     figure.BitmapHeight,        figure.Outlines,
            figure.PolygonVertices, figure.ConnectedComponents, figure.SkeletonNodes,
            figure.SkeletonEdges,   figure.TracingTime,         figure.SpanTreeTime,
            figure.SkeletonTime,    figure.PruningTime,         figure.TotalTime};
}

void TForm2::FillStatistics(const TPolFigure* figure) {
    if (figure == nullptr) {
        FillValues(nullptr);
        return;
    }
    const StatisticsValues values = StatisticsValues::Of(*figure);
    // The address of a local is enough, since FillValues reads the values before returning and
    // keeps no pointer.
    FillValues(&values);
}

void TForm2::FillValues(const StatisticsValues* figure) {
    if (figure == nullptr) {
        for (QLineEdit* edit :
             {Edit1, Edit2, Edit3, Edit8, Edit4, Edit5, Edit6, Edit12, Edit7, Edit10, Edit11}) {
            edit->clear();
        }
        return;
    }
    Edit1->setText(Signed(figure->BitmapWidth) + QStringLiteral("x") +
                   Signed(figure->BitmapHeight));
    Edit2->setText(Signed(figure->Outlines));
    Edit3->setText(Signed(figure->PolygonVertices));
    Edit8->setText(Signed(figure->ConnectedComponents));
    Edit4->setText(Signed(figure->SkeletonNodes));
    Edit5->setText(Signed(figure->SkeletonEdges));
    Edit6->setText(Unsigned(figure->TracingTime));
    Edit12->setText(Unsigned(figure->SpanTreeTime));
    Edit7->setText(Unsigned(figure->SkeletonTime));
    Edit10->setText(Unsigned(figure->PruningTime));
    Edit11->setText(Unsigned(figure->TotalTime));
}

void TForm2::ShowStatistics(const TPolFigure* figure) {
    FillStatistics(figure);
    ShowCentred();
}

void TForm2::ShowValues(const StatisticsValues* values) {
    FillValues(values);
    ShowCentred();
}

void TForm2::ShowCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() positions the window including its frame, so the frame's rectangle is centred,
        // not the client area. On an available area of 1920 x 1040 at the origin, a frame of 264 x
        // 359 goes to (828, 340). Without a primary screen the window is shown where it is.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

// Hiding keeps the window and its texts, so a later show method can reuse it.
void TForm2::Button1Click() { hide(); }
