// The statistics window on its own: settings, labels in their order, the texts before the first
// fill, after a fill and without a figure, and Close.

#include "ui/unit2.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <limits>

#include "skeleton/pol_figure.h"
#include "ui_test_support.h"

namespace {

struct Row {
    const char* label;
    QLabel* TForm2::*labelField;
    QLineEdit* TForm2::*editField;
};

// The rows in the window's order, parameters first.
const Row kRows[] = {
    {"Bitmap Size", &TForm2::Label1, &TForm2::Edit1},
    {"Outlines", &TForm2::Label2, &TForm2::Edit2},
    {"Polygon's vertex", &TForm2::Label3, &TForm2::Edit3},
    {"Connected components", &TForm2::Label8, &TForm2::Edit8},
    {"Skeleton's nodes", &TForm2::Label4, &TForm2::Edit4},
    {"Skeleton's edges", &TForm2::Label5, &TForm2::Edit5},
    {"Tracing time", &TForm2::Label6, &TForm2::Edit6},
    {"Span tree time", &TForm2::Label12, &TForm2::Edit12},
    {"Skeleton time", &TForm2::Label7, &TForm2::Edit7},
    {"Prunning time", &TForm2::Label10, &TForm2::Edit10},
    {"Total time", &TForm2::Label11, &TForm2::Edit11},
};
constexpr int kParameterRows = 6;

class StatisticsTest : public ::testing::Test {
  protected:
    // Before the fixture's window is constructed.
    static void SetUpTestSuite() { UiTest::Application(); }
    TForm2 form;
};

TEST_F(StatisticsTest, WindowSettingsAndLayout) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Statistics"));
    // The designed client area, wider only when the font needs room for the widest values.
    EXPECT_GE(form.width(), 264);
    EXPECT_EQ(form.height(), 359);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Parameters"));
    EXPECT_EQ(form.GroupBox2->title(), QStringLiteral("Running Time (msec)"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Close"));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_LT(form.GroupBox1->geometry().bottom(), form.GroupBox2->geometry().top());
    EXPECT_LT(form.GroupBox2->geometry().bottom(), form.Button1->geometry().top());
    EXPECT_NEAR(form.Button1->geometry().center().x(), form.width() / 2, 2);
    int previousTop = -1;
    QGroupBox* previousGroup = nullptr;
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.label);
        QLabel* label = form.*row.labelField;
        QLineEdit* edit = form.*row.editField;
        EXPECT_EQ(label->text(), QString::fromUtf8(row.label));
        EXPECT_TRUE(edit->isReadOnly());
        QGroupBox* group = i < kParameterRows ? form.GroupBox1 : form.GroupBox2;
        EXPECT_EQ(label->parentWidget(), group);
        EXPECT_EQ(edit->parentWidget(), group);
        // Label on the left, edit box on the right, rows downwards.
        EXPECT_LT(label->geometry().right(), edit->geometry().left());
        if (group == previousGroup) {
            EXPECT_GT(edit->geometry().top(), previousTop);
        }
        previousGroup = group;
        previousTop = edit->geometry().top();
    }
}

TEST_F(StatisticsTest, BeforeTheFirstFillParametersHoldASpace) {
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        SCOPED_TRACE(kRows[i].label);
        EXPECT_EQ((form.*kRows[i].editField)->text(),
                  i < kParameterRows ? QStringLiteral(" ") : QString());
    }
}

TEST_F(StatisticsTest, FillWritesEveryValue) {
    TPolFigure figure;
    figure.BitmapWidth = 400;
    figure.BitmapHeight = 300;
    figure.Outlines = 7;
    figure.PolygonVertices = 123;
    figure.ConnectedComponents = 4;
    figure.SkeletonNodes = 56;
    figure.SkeletonEdges = -1;
    figure.TracingTime = 11;
    figure.SpanTreeTime = 22;
    figure.SkeletonTime = 33;
    // A phase across the clock's wrap reads as a large unsigned number, never negative.
    figure.PruningTime = std::numeric_limits<std::uint32_t>::max();
    figure.TotalTime = 65;
    form.ShowStatistics(&figure);
    EXPECT_TRUE(form.isVisible());
    const char* expected[] = {"400x300", "7",  "123", "4",          "56", "-1",
                              "11",      "22", "33",  "4294967295", "65"};
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        SCOPED_TRACE(kRows[i].label);
        EXPECT_EQ((form.*kRows[i].editField)->text(), QString::fromLatin1(expected[i]));
    }

    // Without a figure every box is emptied; showing again refills.
    form.ShowStatistics(nullptr);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        EXPECT_TRUE((form.*row.editField)->text().isEmpty());
    }
    form.FillStatistics(&figure);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("400x300"));
}

// Each box shows the widest value it can hold without cutting it: the text, measured in the
// box's font, fits between the frame and the inner margins, and the box is not scrolled.
TEST_F(StatisticsTest, EveryBoxHoldsItsWidestValue) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const QString& value : TForm2::WidestTexts() + QStringList{QStringLiteral("4096x4096")}) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.label) + ": " + value.toStdString());
            QLineEdit* edit = form.*row.editField;
            edit->setText(value);
            edit->setCursorPosition(value.size());
            const int text = edit->fontMetrics().horizontalAdvance(value);
            const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            EXPECT_LE(text + 2 * frame + 4, edit->width());
            // With the cursor at the end, an edit box too narrow scrolls its start out of view:
            // the cursor then sits at the right border instead of right after the text.
            EXPECT_LE(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
                      text + frame + 4);
            EXPECT_LE(edit->geometry().right(), edit->parentWidget()->contentsRect().right());
        }
    }
    EXPECT_LE(form.GroupBox1->geometry().right(), form.width());
}

TEST_F(StatisticsTest, CloseHidesTheWindow) {
    form.ShowStatistics(nullptr);
    ASSERT_TRUE(form.isVisible());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
