// The main window driven offscreen: menu, enabled states, every command with its effect on the
// figure, zoom limits, view switches and what the paint box draws, the hidden commands and their
// messages, and the File command through its dialog.

#include "ui/unit1.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <regex>

#include "platform/qt_picture.h"
#include "skeleton/pol_figure.h"
#include "transfer/bs_trans.h"
#include "ui/unit2.h"
#include "ui_test_support.h"

namespace {

// A menu item's caption without the mark of its mnemonic.
QString Caption(const QAction* action) { return action->text().remove(QLatin1Char('&')); }

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TConnected;
using StructureTD::TContour;
using UiTest::Message;

// Reads the length of the Contours list itself, not the figure's Outlines value. The two can
// differ: after External on the ring picture the list holds 4 contours while Outlines stays 3.
int CountContours(const TPolFigure& figure) { return figure.Contours.Cardinal(); }
int CountComponents(const TPolFigure& figure) { return figure.Components.Cardinal(); }
// Sums the node lists of the components, which gives a figure to compare with the stored
// SkeletonNodes. A figure without components or without a skeleton gives 0.
int CountNodes(const TPolFigure& figure) {
    int nodes = 0;
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        nodes += c->Nodes.Cardinal();
    }
    return nodes;
}
// Counts the contours marked as Frame. The tests use it to tell the complement, with 1 frame, from
// the figure as traced, with 0.
int CountFrames(const TPolFigure& figure) {
    int frames = 0;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        frames += c->Frame ? 1 : 0;
    }
    return frames;
}

// Pixels of the pure colours the drawing uses.
struct Colours {
    int Lime = 0;
    int Red = 0;
    int Gray = 0;
};

// Counts exact colour matches, so a pixel blended with its neighbours falls in no group. The test
// pictures are black and white and add nothing to the counts.
Colours Count(const QImage& image) {
    Colours colours;
    // A grabbed image may come in another pixel format; one conversion up front gives the loop a
    // known layout.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            // qRgb gives opaque values, so the alpha bits are set here too; otherwise a pixel with
            // another alpha byte would not compare equal.
            const QRgb c = rgb.pixel(x, y) | 0xff000000u;
            // Each comparison is a bool that adds 1 or 0; a pixel can match one of the three
            // colours at most.
            colours.Lime += c == qRgb(0, 255, 0);
            colours.Red += c == qRgb(255, 0, 0);
            colours.Gray += c == qRgb(128, 128, 128);
        }
    }
    return colours;
}

// Gives each test a new window, a new folder with both pictures and an empty message log, so tests
// do not depend on their order.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because Qt needs its application object before any widget is built.
        UiTest::Application();
        ASSERT_TRUE(dir.isValid());
        // The handler records messages in place of showing boxes, so a command that reports
        // something does not stop the test waiting for OK.
        form = std::make_unique<TForm1>([this](MessageKind kind, const std::string& text) {
            messages.push_back({kind, text});
        });
        // The Statistics command fills the window handed over here, and the tests read its edits
        // through this pointer.
        statistics = new TForm2(form.get());
        form->setStatisticsWindow(statistics);
        // The form is the context object, so the connection ends with it. The counter rises with
        // each paint signal.
        QObject::connect(form->PaintBox1, &TPaintBox::paint, form.get(),
                         [this](QPainter&) { ++paints; });
        form->show();
        // Lets the window reach the screen before the test body runs, so that a test which notes
        // the paint count does not start from a window still to be shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The file names matter: opening a picture puts its name in the window caption, and tests
        // compare that with ring.bmp and rectangle.bmp.
        ring = UiTest::WriteBmp(dir, QStringLiteral("ring.bmp"), UiTest::RingAndBar());
        rectangle = UiTest::WriteBmp(dir, QStringLiteral("rectangle.bmp"), UiTest::Rectangle());
    }

    // What the client area shows: the picture with the drawing over it.
    QImage Grab() const { return form->ClientArea->widget()->grab().toImage(); }

    // A failed ASSERT leaves this helper but not the calling test, which goes on with the window
    // as it was. The same holds for Trigger and Call.
    void Open(const QString& path) { ASSERT_TRUE(form->OpenPicture(path)); }

    // Triggers a menu item (or calls a handler) and waits until the command it started on the
    // figure thread has ended.
    void Trigger(QAction* action) {
        // Goes through the action, so a disabled item does nothing and a checkable one flips its
        // mark before its handler runs.
        action->trigger();
        // Without the wait the next line of a test could look at CurrentFigure while the command
        // is still at work.
        ASSERT_TRUE(form->WaitUntilIdle());
    }
    // Runs a handler without its menu item, so the item's enabled state and visibility play no
    // part.
    void Call(void (TForm1::*handler)()) {
        (form.get()->*handler)();
        ASSERT_TRUE(form->WaitUntilIdle());
    }

    // Declared before the form, so it is destroyed after it: the picture files outlast the window
    // that opened them.
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    TForm2* statistics = nullptr;
    // Grows through the whole test, so expected sizes and indexes count from its start, unless the
    // test clears the log itself.
    std::vector<Message> messages;
    // Tests compare it with a value noted earlier, because the number of paints caused by showing
    // the window is not fixed.
    int paints = 0;
    // Full path inside dir, as returned by WriteBmp; the same holds for rectangle.
    QString ring;
    QString rectangle;
};

TEST_F(WindowTest, StartsWithItsControlsMenuAndCaption) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("skeleton"));
    EXPECT_EQ(form->CurrentFigure, nullptr);
    EXPECT_EQ(form->PackedStructure, nullptr);
    EXPECT_TRUE(form->ShowPolyline);
    EXPECT_TRUE(form->ShowSkeleton);
    EXPECT_FALSE(form->ShowCircles);
    EXPECT_EQ(form->Image1->pos(), QPoint(0, 0));
    // The size before any picture is opened. The zoom limit test sets it again by hand.
    EXPECT_EQ(form->Image1->size(), QSize(400, 400));
    EXPECT_EQ(form->PaintBox1->geometry(), form->ClientArea->widget()->rect());

    EXPECT_FALSE(form->GroupBox1->isVisible());
    EXPECT_EQ(form->GroupBox1->title(), QStringLiteral("Options"));
    EXPECT_EQ(form->GroupBox1->geometry(), QRect(256, 8, 185, 97));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Hair-o-metre"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Hole-o-metre"));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Close"));
    EXPECT_EQ(form->SpinEdit1->minimum(), 0);
    EXPECT_EQ(form->SpinEdit1->maximum(), 100);
    // Tests that do not touch the two spin boxes run with these starting values, 2 and 20.
    EXPECT_EQ(form->SpinEdit1->value(), 2);
    EXPECT_EQ(form->SpinEdit2->minimum(), 0);
    EXPECT_EQ(form->SpinEdit2->maximum(), 10000);
    EXPECT_EQ(form->SpinEdit2->value(), 20);

    EXPECT_EQ(form->OpenPictureDialog1->windowTitle(), QStringLiteral("Open Bitmap"));
    // Must be fatal: first() on an empty list is not allowed.
    ASSERT_FALSE(form->OpenPictureDialog1->nameFilters().isEmpty());
    EXPECT_EQ(form->OpenPictureDialog1->nameFilters().first(), QStringLiteral("Bitmaps (*.bmp)"));

    // The menu bar in its order: caption (without its mnemonic mark), the item, whether it shows.
    struct Item {
        const char* caption;
        QAction* action;
        bool visible;
    };
    const std::vector<Item> bar = {
        {"File", form->FileMenu->menuAction(), true},
        {"Processing", form->ProcessingMenu->menuAction(), true},
        {"Size", form->SizeMenu->menuAction(), true},
        {"View", form->ViewMenu->menuAction(), true},
        {"Statistics", form->MenuItem10, true},
        {"Options", form->Options1, true},
        {"About", form->N12, true},
        {"Help", form->HelpAction, true},
        {"Transfer", form->Transfer1, false},
        {"From Bond", form->Matrix1, false},
        {"Invert", form->Invert1, false},
    };
    const QList<QAction*> actions = form->menuBar()->actions();
    // Also guards the loop below, which indexes actions by the positions of the table.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(bar.size()));
    for (std::size_t i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(bar[i].caption);
        EXPECT_EQ(actions[static_cast<qsizetype>(i)], bar[i].action);
        EXPECT_EQ(Caption(bar[i].action), QString::fromUtf8(bar[i].caption));
        // The last three entries are expected to be hidden, yet they still count in the bar's list
        // of 11 actions.
        EXPECT_EQ(bar[i].action->isVisible(), bar[i].visible);
    }
    // File opens its menu; its first item is the File command of the dialog.
    EXPECT_EQ(form->FileMenu->actions().first(), form->MenuItem1);
    EXPECT_EQ(form->MenuItem1->shortcut(), QKeySequence(QKeySequence::Open));

    // Each menu begins with its items in their order; Size has the zoom steps after its own.
    struct SubItem {
        QMenu* menu;
        std::vector<std::pair<const char*, QAction*>> items;
    };
    const std::vector<SubItem> menus = {
        {form->ProcessingMenu,
         {{"Tracing", form->MenuItem5},
          {"Skeleton", form->SkeletonMenu->menuAction()},
          {"Prunning", form->Cutting1}}},
        {form->SkeletonMenu, {{"Internal", form->Internal1}, {"External", form->External1}}},
        {form->SizeMenu,
         {{"Increase (X 2)", form->ZoomInx21},
          {"Decrease (/ 2)", form->Z1},
          {"Default", form->Default1}}},
        {form->ViewMenu,
         {{"Polyline", form->Polyline1},
          {"Skeleton", form->Skeleton1},
          {"Circles", form->Circles1}}},
        {form->TransferMenu,
         {{"FigureToStructure", form->FigureToStructure1},
          {"StructureToFigure", form->StructureToFigure1}}},
    };
    for (const SubItem& menu : menus) {
        SCOPED_TRACE(menu.menu->title().toStdString());
        // At least, not equal: a menu may have further items after those listed. The exact totals
        // are checked after the loop.
        ASSERT_GE(menu.menu->actions().size(), static_cast<qsizetype>(menu.items.size()));
        for (std::size_t i = 0; i < menu.items.size(); ++i) {
            EXPECT_EQ(menu.menu->actions()[static_cast<qsizetype>(i)], menu.items[i].second);
            EXPECT_EQ(Caption(menu.items[i].second), QString::fromUtf8(menu.items[i].first));
        }
    }
    // The three items listed above and four more after them.
    EXPECT_EQ(form->SizeMenu->actions().size(), 7);
    EXPECT_EQ(form->ViewMenu->actions().size(), 3);
    EXPECT_EQ(form->ProcessingMenu->actions().size(), 3);
    EXPECT_EQ(form->ProcessingMenu->defaultAction(), form->SkeletonMenu->menuAction());
    // Both skeleton commands start disabled; Tracing enables them.
    EXPECT_FALSE(form->Internal1->isEnabled());
    EXPECT_FALSE(form->External1->isEnabled());
    EXPECT_TRUE(form->Polyline1->isChecked());
    EXPECT_TRUE(form->Skeleton1->isChecked());
    EXPECT_FALSE(form->Circles1->isChecked());
    EXPECT_FALSE(form->FigureToStructure1->isVisible());
    EXPECT_FALSE(form->StructureToFigure1->isVisible());
    EXPECT_TRUE(messages.empty());
}

// Tracing without a picture still creates a figure, only an empty one. The commands after it must
// cope with that, which is a different state from having no figure at all.
TEST_F(WindowTest, TracingBeforeAnyPictureGivesAnEmptyFigure) {
    Trigger(form->MenuItem5);
    ASSERT_NE(form->CurrentFigure, nullptr);
    EXPECT_EQ(CountContours(*form->CurrentFigure), 0);
    EXPECT_TRUE(form->Internal1->isEnabled());
    EXPECT_TRUE(form->External1->isEnabled());
    Trigger(form->Internal1);
    // There is nothing to build from, so the flag stays false although the command ran.
    EXPECT_FALSE(form->CurrentFigure->HasSkeleton);
    // Traced: the skeleton can be built again.
    EXPECT_TRUE(form->Internal1->isEnabled());
    EXPECT_TRUE(form->External1->isEnabled());
    Trigger(form->MenuItem10);
    EXPECT_TRUE(statistics->isVisible());
    // An empty figure fills the edits with zeros, whereas with no figure they stay blank.
    EXPECT_EQ(statistics->Edit1->text(), QStringLiteral("0x0"));
    for (QLineEdit* edit : {statistics->Edit2, statistics->Edit3, statistics->Edit8,
                            statistics->Edit4, statistics->Edit5}) {
        EXPECT_EQ(edit->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, SkeletonCommandsFollowTheStateTable) {
    Open(ring);
    EXPECT_FALSE(form->Internal1->isEnabled());
    Trigger(form->MenuItem5);
    ASSERT_NE(form->CurrentFigure, nullptr);
    // The disc's outer edge, its hole and the bar make 3 outlines; the disc and the bar make 2
    // components.
    EXPECT_EQ(form->CurrentFigure->Outlines, 3);
    EXPECT_EQ(form->CurrentFigure->ConnectedComponents, 2);
    EXPECT_TRUE(form->Internal1->isEnabled());
    EXPECT_TRUE(form->External1->isEnabled());

    Trigger(form->Internal1);
    ASSERT_TRUE(form->CurrentFigure->HasSkeleton);
    // Kept as the reference for the second Internal run further down.
    const int nodes = form->CurrentFigure->SkeletonNodes;
    EXPECT_GT(nodes, 0);
    // The stored count and the lists must agree.
    EXPECT_EQ(CountNodes(*form->CurrentFigure), nodes);
    // A traced figure can have its skeleton built again: both items stay enabled.
    EXPECT_TRUE(form->Internal1->isEnabled());
    EXPECT_TRUE(form->External1->isEnabled());

    // Each starts again from the traced figure: External after Internal gives the same figure
    // as External right after Tracing, and Internal again the same skeleton as the first time.
    Call(&TForm1::External1Click);
    ASSERT_TRUE(form->CurrentFigure->HasSkeleton);
    EXPECT_EQ(CountFrames(*form->CurrentFigure), 1);
    // Outlines still describes the traced figure and does not include the frame that External
    // added.
    EXPECT_EQ(form->CurrentFigure->Outlines, 3);
    Call(&TForm1::Skelets1Click);
    // No frame is left, so this run did not build on the complement that External produced. The
    // equal node counts below confirm it.
    EXPECT_EQ(CountFrames(*form->CurrentFigure), 0);
    EXPECT_EQ(CountNodes(*form->CurrentFigure), nodes);
    EXPECT_EQ(form->CurrentFigure->SkeletonNodes, nodes);

    // A new Tracing replaces the figure and enables them again.
    Trigger(form->MenuItem5);
    EXPECT_FALSE(form->CurrentFigure->HasSkeleton);
    EXPECT_TRUE(form->Internal1->isEnabled());

    // Opening a picture destroys the figure but leaves the items as they are; they do nothing.
    Open(rectangle);
    EXPECT_EQ(form->CurrentFigure, nullptr);
    EXPECT_TRUE(form->Internal1->isEnabled());
    // The items are still enabled, so these triggers do reach the handlers, which must manage
    // without a figure.
    Trigger(form->Internal1);
    Trigger(form->External1);
    EXPECT_EQ(form->CurrentFigure, nullptr);
    EXPECT_TRUE(form->Internal1->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, ExternalBuildsTheSkeletonOfTheComplement) {
    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->External1);
    ASSERT_TRUE(form->CurrentFigure->HasSkeleton);
    EXPECT_EQ(CountFrames(*form->CurrentFigure), 1);
    // The 3 traced contours and the added frame.
    EXPECT_EQ(CountContours(*form->CurrentFigure), 4);
    // The frame with the ring and the bar as holes, and the ring's former hole.
    EXPECT_EQ(CountComponents(*form->CurrentFigure), 2);
    EXPECT_GT(form->CurrentFigure->SkeletonNodes, 0);
    EXPECT_TRUE(form->Internal1->isEnabled());
    EXPECT_TRUE(form->External1->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, TracingAndPruningUseTheOptions) {
    Open(ring);
    // The upper limit of the box. The whole picture has 60 x 40 = 2400 pixels, and no outline is
    // kept; with 20 all three come back.
    form->SpinEdit2->setValue(10000);
    Trigger(form->MenuItem5);
    EXPECT_EQ(form->CurrentFigure->Outlines, 0);
    form->SpinEdit2->setValue(20);
    Trigger(form->MenuItem5);
    EXPECT_EQ(form->CurrentFigure->Outlines, 3);

    // Prunning without a skeleton leaves the figure as it is.
    Trigger(form->Cutting1);
    EXPECT_EQ(form->CurrentFigure->SkeletonNodes, 0);

    Trigger(form->Internal1);
    const int built = form->CurrentFigure->SkeletonNodes;
    // Pruning with 0 may remove nodes or leave them all, hence the check with LE; going on to 100
    // must remove at least one more, hence LT.
    form->SpinEdit1->setValue(0);
    Trigger(form->Cutting1);
    const int pruned0 = form->CurrentFigure->SkeletonNodes;
    form->SpinEdit1->setValue(100);
    Trigger(form->Cutting1);
    const int pruned100 = form->CurrentFigure->SkeletonNodes;
    // A second run with the same value must change nothing, so pruning is stable once it has been
    // applied.
    Trigger(form->Cutting1);
    EXPECT_LE(pruned0, built);
    EXPECT_LT(pruned100, pruned0);
    EXPECT_EQ(form->CurrentFigure->SkeletonNodes, pruned100);
    EXPECT_EQ(CountNodes(*form->CurrentFigure), pruned100);
    // Even the largest value leaves part of the skeleton.
    EXPECT_GT(pruned100, 0);
}

// Unlike the zoom commands at their limits, this one must not even repaint when it has nothing to
// work on.
TEST_F(WindowTest, PruningWithoutAFigureDoesNothing) {
    const int before = paints;
    Trigger(form->Cutting1);
    EXPECT_EQ(form->CurrentFigure, nullptr);
    EXPECT_EQ(paints, before);
}

TEST_F(WindowTest, ZoomStaysWithinItsLimitsAndAlwaysRepaints) {
    Open(ring);
    EXPECT_EQ(form->Image1->size(), QSize(60, 40));
    // Doubling: 60 x 40 -> ... -> 7680 x 5120 -> 15360 x 10240, then no more.
    for (int i = 0; i < 8; ++i) {
        Trigger(form->ZoomInx21);
    }
    // Eight doublings multiply by 256: 60 x 256 = 15360 and 40 x 256 = 10240.
    EXPECT_EQ(form->Image1->size(), QSize(15360, 10240));
    int before = paints;
    Trigger(form->ZoomInx21);
    EXPECT_EQ(form->Image1->size(), QSize(15360, 10240));
    // The size did not change, so the paint must come from the command itself and not from a
    // resize.
    EXPECT_GT(paints, before);

    Trigger(form->Default1);
    EXPECT_EQ(form->Image1->size(), QSize(60, 40));
    // Halving while both sides are above 20: 60 x 40 -> 30 x 20, then no more.
    Trigger(form->Z1);
    // After one halving the height is 20, which is no longer above 20, so the next attempt is
    // refused.
    EXPECT_EQ(form->Image1->size(), QSize(30, 20));
    before = paints;
    Trigger(form->Z1);
    EXPECT_EQ(form->Image1->size(), QSize(30, 20));
    EXPECT_GT(paints, before);

    Trigger(form->Default1);
    EXPECT_EQ(form->Image1->size(), QSize(60, 40));
}

// From 400 the size doubles five times, 800, 1600, 3200, 6400, 12800, and then stops. Downwards it
// goes 200, 100, 50, 25, 12: 25 is still above 20, and its half is rounded down.
TEST_F(WindowTest, ZoomLimitsFromTheInitialSize) {
    struct Case {
        const char* name;
        void (TForm1::*command)();
        int steps;
        QSize expected;
    };
    for (const Case& c : {Case{"increase", &TForm1::ZoomInx21Click, 10, QSize(12800, 12800)},
                          Case{"decrease", &TForm1::Z1Click, 10, QSize(12, 12)}}) {
        SCOPED_TRACE(c.name);
        // Without a picture the default size is 0 x 0, which also clears what the previous case
        // left behind.
        form->Default1Click();
        form->ZoomInx21Click();  // 0 x 0 without a picture: no doubling
        EXPECT_EQ(form->Image1->size(), QSize(0, 0));
        // Puts back the starting size by hand, since Default cannot give it without a picture.
        form->Image1->setFixedSize(400, 400);
        // Ten steps are twice the five that have an effect, so the later ones test the limit.
        for (int i = 0; i < c.steps; ++i) {
            (form.get()->*c.command)();
        }
        EXPECT_EQ(form->Image1->size(), c.expected);
    }
}

TEST_F(WindowTest, ViewSwitchesChooseTheLayers) {
    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    // Circles is off at the start, so one trigger turns on the last of the three layers.
    Trigger(form->Circles1);
    EXPECT_TRUE(form->ShowCircles);
    EXPECT_TRUE(form->Circles1->isChecked());
    Colours all = Count(Grab());
    EXPECT_GT(all.Lime, 0);
    EXPECT_GT(all.Red, 0);
    EXPECT_GT(all.Gray, 0);

    Trigger(form->Polyline1);
    EXPECT_FALSE(form->ShowPolyline);
    EXPECT_FALSE(form->Polyline1->isChecked());
    // Polyline is off now, while the skeleton must still be drawn.
    Colours some = Count(Grab());
    EXPECT_EQ(some.Lime, 0);
    EXPECT_GT(some.Red, 0);

    Trigger(form->Skeleton1);
    Trigger(form->Circles1);
    EXPECT_FALSE(form->ShowSkeleton);
    EXPECT_FALSE(form->Skeleton1->isChecked());
    EXPECT_FALSE(form->ShowCircles);
    EXPECT_FALSE(form->Circles1->isChecked());
    // All three off: only the picture, as it shows without any figure.
    const QImage none = Grab();
    // Takes the figure out of the window for one grab, to get the bare picture for comparison. It
    // has to go back afterwards because the end of the test draws it again.
    std::unique_ptr<TPolFigure> figure = std::move(form->CurrentFigure);
    const QImage pictureOnly = Grab();
    form->CurrentFigure = std::move(figure);
    EXPECT_EQ(none, pictureOnly);
    EXPECT_EQ(Count(none).Lime + Count(none).Red + Count(none).Gray, 0);

    // The handler called directly flips switch and mark together.
    form->Polyline1Click();
    EXPECT_TRUE(form->ShowPolyline);
    EXPECT_TRUE(form->Polyline1->isChecked());
    EXPECT_GT(Count(Grab()).Lime, 0);
}

TEST_F(WindowTest, TheDrawingFollowsTheZoom) {
    Open(rectangle);
    Trigger(form->MenuItem5);
    // Taken before the zoom changes; the polyline layer is on from the start, so the outline shows
    // without further commands.
    const QImage one = Grab();
    // The rectangle's top-left corner pixel (5, 3) is the outline's corner at zoom 1 ...
    EXPECT_EQ(one.pixel(5, 3) | 0xff000000u, qRgb(0, 255, 0));
    Trigger(form->ZoomInx21);
    const QImage two = Grab();
    // ... and (2 * 5 + 1, 2 * 3 + 1) at zoom 2, the middle of the pixel's block.
    EXPECT_EQ(two.pixel(11, 7) | 0xff000000u, qRgb(0, 255, 0));
    // At zoom 2 the source pixel (5, 3) covers x 10 to 11 and y 6 to 7. Its upper left pixel must
    // stay free, so an outline drawn without the shift of 1 would fail here.
    EXPECT_NE(two.pixel(10, 6) | 0xff000000u, qRgb(0, 255, 0));
}

TEST_F(WindowTest, StatisticsShowTheValuesWhenTheCommandRan) {
    Trigger(form->MenuItem10);
    EXPECT_TRUE(statistics->isVisible());
    // Without a figure the window opens but its edits stay blank.
    EXPECT_TRUE(statistics->Edit1->text().isEmpty());

    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->MenuItem10);
    // Used only until the next command that can replace the figure; CurrentFigure owns the object
    // behind this reference.
    const TPolFigure& traced = *form->CurrentFigure;
    EXPECT_EQ(statistics->Edit1->text(), QStringLiteral("60x40"));
    EXPECT_EQ(statistics->Edit2->text(), QStringLiteral("3"));
    EXPECT_EQ(statistics->Edit3->text(), QString::number(traced.PolygonVertices));
    EXPECT_EQ(statistics->Edit8->text(), QStringLiteral("2"));
    EXPECT_EQ(statistics->Edit4->text(), QStringLiteral("0"));
    EXPECT_EQ(statistics->Edit5->text(), QStringLiteral("0"));
    EXPECT_EQ(statistics->Edit7->text(), QStringLiteral("0"));
    EXPECT_EQ(statistics->Edit10->text(), QStringLiteral("0"));
    // Checks how the three values relate, Edit11 being the sum of Edit6 and Edit12, without
    // expecting particular numbers.
    EXPECT_EQ(statistics->Edit11->text().toUInt(),
              statistics->Edit6->text().toUInt() + statistics->Edit12->text().toUInt());
    // Kept as text to show that External leaves the outline and vertex counts unchanged.
    const QString outlines = statistics->Edit2->text();
    const QString vertices = statistics->Edit3->text();

    // Later commands do not refresh the window until Statistics runs again.
    Trigger(form->External1);
    EXPECT_EQ(statistics->Edit4->text(), QStringLiteral("0"));
    Trigger(form->MenuItem10);
    EXPECT_EQ(statistics->Edit4->text(), QString::number(form->CurrentFigure->SkeletonNodes));
    EXPECT_EQ(statistics->Edit5->text(), QString::number(form->CurrentFigure->SkeletonEdges));
    EXPECT_NE(statistics->Edit4->text(), QStringLiteral("0"));
    // The traced figure's counts stay after External.
    EXPECT_EQ(statistics->Edit2->text(), outlines);
    EXPECT_EQ(statistics->Edit3->text(), vertices);
    EXPECT_EQ(statistics->Edit8->text(), QStringLiteral("2"));

    form->SpinEdit1->setValue(100);
    Trigger(form->Cutting1);
    Trigger(form->MenuItem10);
    EXPECT_EQ(statistics->Edit4->text(), QString::number(form->CurrentFigure->SkeletonNodes));
}

TEST_F(WindowTest, FileHidesTheStatisticsAlsoWhenCancelled) {
    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->MenuItem10);
    ASSERT_TRUE(statistics->isVisible());
    // Must be set up before the File command, which does not come back until the dialog is closed.
    // The timer fires once events are handled with the dialog open.
    QTimer::singleShot(0, form->OpenPictureDialog1, [this] { form->OpenPictureDialog1->reject(); });
    Trigger(form->MenuItem1);
    EXPECT_FALSE(statistics->isVisible());
    // Cancelled: the figure and the picture stay.
    EXPECT_NE(form->CurrentFigure, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ring.bmp"));
}

TEST_F(WindowTest, FileOpensThePictureChosenInTheDialog) {
    // Creates a figure and shows the statistics first, so that losing both can be seen below.
    Trigger(form->MenuItem5);
    Trigger(form->MenuItem10);
    QTimer::singleShot(0, form->OpenPictureDialog1, [this] {
        form->OpenPictureDialog1->selectFile(rectangle);
        // accept() is protected in QFileDialog; it is a slot, so it can be invoked.
        QMetaObject::invokeMethod(form->OpenPictureDialog1, "accept");
    });
    Trigger(form->MenuItem1);
    EXPECT_FALSE(statistics->isVisible());
    EXPECT_EQ(form->CurrentFigure, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("rectangle.bmp"));
    EXPECT_EQ(form->Image1->size(), QSize(30, 16));
    EXPECT_EQ(form->Bitmap->Width(), 30);
    // No override cursor may be left behind once the picture is open.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, APictureThatCannotBeReadChangesNothing) {
    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    const QString broken = dir.filePath(QStringLiteral("broken.bmp"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Begins with the two letters of a BMP file but has no valid header after them, so the file
    // exists and opens, and fails only when it is decoded.
    file.write("BM but no picture");
    // Closing writes the buffered bytes to disk before the window reads the file.
    file.close();
    form->MenuItem10->trigger();
    const QString nodesShown = statistics->Edit4->text();
    // Compared by address below: the same object must remain, not an equal copy.
    const TPolFigure* figure = form->CurrentFigure.get();
    // Two ways to fail: a file with bad contents and one that does not exist.
    for (const QString& path : {broken, dir.filePath(QStringLiteral("missing.bmp"))}) {
        SCOPED_TRACE(path.toStdString());
        // Each path must produce exactly one message, so the log starts empty for each.
        messages.clear();
        EXPECT_FALSE(form->OpenFile(path));
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages[0].Kind, MessageKind::Warning);
        EXPECT_NE(messages[0].Text.find(path.toStdString()), std::string::npos);
        // Nothing changes: the figure, its picture, the caption and the statistics stay.
        EXPECT_EQ(form->CurrentFigure.get(), figure);
        EXPECT_TRUE(form->CurrentFigure->HasSkeleton);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("ring.bmp"));
        EXPECT_EQ(form->Bitmap->Width(), 60);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        form->MenuItem10->trigger();
        EXPECT_EQ(statistics->Edit4->text(), nodesShown);
        // A file that failed to open must not enter the list of recent files.
        EXPECT_FALSE(form->RecentFiles().contains(QFileInfo(path).absoluteFilePath()));
    }
    EXPECT_GT(Count(Grab()).Red, 0);
}

TEST_F(WindowTest, OptionsShowAndClose) {
    // A widget has the keyboard focus only in an active window, so the hasFocus check below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Trigger(form->Options1);
    EXPECT_TRUE(form->GroupBox1->isVisible());
    EXPECT_TRUE(form->SpinEdit1->hasFocus());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_FALSE(form->GroupBox1->isVisible());
}

TEST_F(WindowTest, AboutNamesTheProjectTheYearAndAContact) {
    Trigger(form->N12);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].Kind, MessageKind::Custom);
    EXPECT_NE(messages[0].Text.find("skeleton"), std::string::npos);
    EXPECT_NE(messages[0].Text.find("2026"), std::string::npos);
    EXPECT_NE(messages[0].Text.find("Contact"), std::string::npos);
    // The text must be a single line.
    EXPECT_EQ(messages[0].Text.find('\n'), std::string::npos);
}

// "Память <size>  Время <ms>" -> size.
long MemoryOf(const std::string& text) {
    // The whole text must match, including the two spaces. Any other text gives -1, which no valid
    // size can equal.
    static const std::regex pattern("^Память ([0-9]+)  Время ([0-9]+)$");
    std::smatch match;
    return std::regex_match(text, match, pattern) ? std::stol(match[1]) : -1;
}

TEST_F(WindowTest, TransferPacksAndRebuildsTheFigure) {
    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    // Counted from the lists before packing, to compare with the rebuilt figure.
    const int contours = CountContours(*form->CurrentFigure);
    const int nodes = CountNodes(*form->CurrentFigure);

    form->Transfer1Click();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].Kind, MessageKind::Custom);
    const long packed = MemoryOf(messages[0].Text);
    // The packed data must be larger than the fixed figure part alone, so contours and nodes were
    // packed too; a text that does not match gives -1 and fails as well.
    EXPECT_GT(packed, BSTrans::kPackedFigureSize) << messages[0].Text;
    // Packing uses up the figure: it is gone, and the packed structure takes its place.
    EXPECT_EQ(form->CurrentFigure, nullptr);
    ASSERT_NE(form->PackedStructure, nullptr);
    // Without a figure the command does nothing.
    form->Transfer1Click();
    EXPECT_EQ(messages.size(), 1U);

    form->StructureToFigure1Click();
    // Rebuilding adds two messages, first a time and then a memory line, which with the one from
    // packing makes 3.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_TRUE(std::regex_match(messages[1].Text, std::regex("^Время [0-9]+$")))
        << messages[1].Text;
    // The size reported here must be the one reported when packing.
    EXPECT_EQ(MemoryOf(messages[2].Text), packed) << messages[2].Text;
    EXPECT_EQ(form->PackedStructure, nullptr);
    ASSERT_NE(form->CurrentFigure, nullptr);
    EXPECT_EQ(CountContours(*form->CurrentFigure), contours);
    EXPECT_EQ(CountNodes(*form->CurrentFigure), nodes);
    EXPECT_GT(Count(Grab()).Red, 0);

    // Without a packed structure the command does nothing.
    form->StructureToFigure1Click();
    EXPECT_EQ(messages.size(), 3U);
}

TEST_F(WindowTest, RebuildingReplacesAFigureTracedMeanwhile) {
    Open(ring);
    Trigger(form->MenuItem5);
    const int ringContours = CountContours(*form->CurrentFigure);
    // The packed ring has to survive both the opening of another picture and a new tracing.
    form->Transfer1Click();
    Open(rectangle);
    Trigger(form->MenuItem5);
    // Makes sure the figure about to be replaced differs from the ring, whose count is not 1;
    // otherwise the final comparison would prove nothing.
    ASSERT_EQ(CountContours(*form->CurrentFigure), 1);
    form->StructureToFigure1Click();
    ASSERT_NE(form->CurrentFigure, nullptr);
    EXPECT_EQ(CountContours(*form->CurrentFigure), ringContours);
    EXPECT_EQ(messages.size(), 3U);
}

TEST_F(WindowTest, FromBondAndInvertRegroupTheFigure) {
    // Without a figure both do nothing.
    Call(&TForm1::Outlines1Click);
    Call(&TForm1::Invert1Click);
    EXPECT_EQ(form->CurrentFigure, nullptr);

    Open(ring);
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    ASSERT_GT(CountNodes(*form->CurrentFigure), 0);
    Call(&TForm1::Outlines1Click);
    // Regrouping drops the skeleton built just before, but keeps the 2 components and 3 contours.
    EXPECT_EQ(CountNodes(*form->CurrentFigure), 0);
    EXPECT_EQ(CountComponents(*form->CurrentFigure), 2);
    EXPECT_EQ(CountContours(*form->CurrentFigure), 3);

    Trigger(form->MenuItem5);
    Call(&TForm1::Invert1Click);
    // The same frame, contour and component counts as External gives, but no skeleton is built.
    EXPECT_EQ(CountFrames(*form->CurrentFigure), 1);
    EXPECT_EQ(CountContours(*form->CurrentFigure), 4);
    EXPECT_EQ(CountComponents(*form->CurrentFigure), 2);
    EXPECT_EQ(CountNodes(*form->CurrentFigure), 0);
    EXPECT_FALSE(form->CurrentFigure->HasSkeleton);
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, HiddenCommandsAnswerTheirShortcuts) {
    // Shortcuts are matched against the active window, so the key presses below need it to be
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    struct Case {
        QAction* action;
        const char* keys;
    };
    for (const Case& c :
         {Case{form->FigureToStructureKey, "Ctrl+Shift+T"},
          Case{form->StructureToFigureKey, "Ctrl+Shift+R"}, Case{form->FromBondKey, "Ctrl+Shift+B"},
          Case{form->InvertKey, "Ctrl+Shift+I"}}) {
        EXPECT_EQ(c.action->shortcut(), QKeySequence(QString::fromLatin1(c.keys))) << c.keys;
    }
    Open(ring);
    Trigger(form->MenuItem5);
    // The order of the keys matters from here: T needs a figure and removes it, and R needs the
    // structure that T has packed.
    QTest::keyClick(form.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(form->WaitUntilIdle());
    EXPECT_EQ(CountFrames(*form->CurrentFigure), 1);
    QTest::keyClick(form.get(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(form->WaitUntilIdle());
    // Follows the inversion, so this is the grouping of the complement: the frame with its holes,
    // and the former hole of the ring.
    EXPECT_EQ(CountComponents(*form->CurrentFigure), 2);
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(form->WaitUntilIdle());
    EXPECT_EQ(form->CurrentFigure, nullptr);
    ASSERT_EQ(messages.size(), 1U);
    QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(form->WaitUntilIdle());
    EXPECT_NE(form->CurrentFigure, nullptr);
    EXPECT_EQ(messages.size(), 3U);
}

// The rebuilt figure has no adjacency links (they are not packed); its skeleton is still the
// one of the traced figure.
TEST_F(WindowTest, SkeletonOfARebuiltFigure) {
    for (QAction* command : {form->Internal1, form->External1}) {
        SCOPED_TRACE(command->text().toStdString());
        Open(ring);
        Trigger(form->MenuItem5);
        Trigger(command);
        // The node count without the detour through packing, used as the reference.
        const int direct = CountNodes(*form->CurrentFigure);
        // Traces again so that the figure being packed has no skeleton, and the one counted at the
        // end must come from the rebuilt figure.
        Trigger(form->MenuItem5);
        form->Transfer1Click();
        form->StructureToFigure1Click();
        ASSERT_NE(form->CurrentFigure, nullptr);
        ASSERT_TRUE(command->isEnabled());
        Trigger(command);
        EXPECT_TRUE(form->CurrentFigure->HasSkeleton);
        EXPECT_EQ(CountNodes(*form->CurrentFigure), direct);
        // Rules out two empty skeletons passing as equal.
        EXPECT_GT(direct, 0);
    }
}

}  // namespace
