// The window under a real X server with a window manager (started by run_under_xvfb.sh): a
// 4096 x 4096 picture opened by its argument, the skeleton computed while the window repaints
// and opens a menu, the same statistics as the command-line tool, and screenshots of the sample.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <cstdio>

#include "support/pictures.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "ui_test_support.h"

namespace {

// Takes the window as the X server shows it, frame of the window manager included.
void Screenshot(QWidget& window, const QString& name) {
    QTest::qWait(300);
    QScreen* screen = window.screen();
    const QRect frame = window.frameGeometry();
    const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QDir().mkpath(QStringLiteral(SKELETON_SCREENSHOT_DIR));
    ASSERT_TRUE(shot.save(QStringLiteral(SKELETON_SCREENSHOT_DIR "/") + name));
}

class UnderX : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTest::Application();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        form = std::make_unique<TForm1>();
        statistics = new TForm2(form.get());
        form->setStatisticsWindow(statistics);
        form->resize(1300, 1100);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        paints = 0;
        QObject::connect(form->PaintBox1, &TPaintBox::paint, form.get(),
                         [this](QPainter&) { ++paints; });
    }
    void Trigger(QAction* action) {
        action->trigger();
        ASSERT_TRUE(form->WaitUntilIdle());
    }

    std::unique_ptr<TForm1> form;
    TForm2* statistics = nullptr;
    int paints = 0;
};

// The "stats" of the tool's JSON document for the internal or external skeleton of the picture.
QJsonObject ToolStatistics(const QString& picture, bool external) {
    QProcess tool;
    QStringList arguments = {QStringLiteral("--json"), QStringLiteral("-"), picture};
    if (external) arguments.prepend(QStringLiteral("--external"));
    tool.start(QStringLiteral(SKELETON_CLI_PATH), arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    return QJsonDocument::fromJson(tool.readAllStandardOutput())
        .object()
        .value(QStringLiteral("stats"))
        .toObject();
}

// Prints what a wheel step (a scroll) and a zoom step cost at x4, repaint included; measured,
// not asserted.
void MeasureRedraws(TForm1& form) {
    form.SetZoom(4.0);
    QWidget* viewport = form.ClientArea->viewport();
    const QPoint at = viewport->rect().center();
    QTest::qWait(200);
    QElapsedTimer timer;
    double scroll = 0.0;
    double zoom = 0.0;
    constexpr int kSteps = 10;
    for (int i = 0; i < kSteps; ++i) {
        timer.start();
        QWheelEvent wheel(QPointF(at), viewport->mapToGlobal(QPointF(at)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        viewport->repaint();
        scroll += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    for (int i = 0; i < kSteps; ++i) {
        timer.start();
        form.ZoomStep(i % 2 == 0 ? +1 : -1, at);
        viewport->repaint();
        zoom += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    std::printf(
        "4096 x 4096 at x4: wheel step %.1f ms, zoom step (x4 <-> x6) %.1f ms, mean of %d\n",
        scroll / kSteps, zoom / kSteps, kSteps);
}

TEST_F(UnderX, ALargePictureIsComputedWhileTheWindowAnswers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture =
        UiTest::WriteBmp(dir, QStringLiteral("blobs.bmp"), TestPictures::Blobs(4096, 4096, 12));
    QElapsedTimer clock;
    clock.start();
    form->OpenArguments({picture});
    ASSERT_EQ(form->windowTitle(), QStringLiteral("blobs.bmp"));
    Trigger(form->MenuItem5);
    std::printf("4096 x 4096: opened and traced in %lld ms\n",
                static_cast<long long>(clock.elapsed()));
    clock.restart();
    // The external skeleton: one component holding every blob as a hole, the longest phase.
    // While it runs: a repaint, and a menu that opens and is drawn. The skeleton can be built
    // again, so a machine fast enough to end it before both were tried gets another go.
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        ASSERT_TRUE(form->WaitUntilIdle(60000));
        clock.restart();
        form->External1->trigger();
        ASSERT_TRUE(form->Busy());
        const int before = paints;
        form->PaintBox1->update();
        QTest::qWait(20);
        const bool repainted = paints > before;
        form->ProcessingMenu->popup(form->mapToGlobal(QPoint(40, 40)));
        const bool menuShown =
            QTest::qWaitForWindowExposed(form->ProcessingMenu) && form->ProcessingMenu->isVisible();
        answered = repainted && menuShown && form->Busy();
        if (answered) {
            Screenshot(*form, QStringLiteral("large-while-computing.png"));
        }
        form->ProcessingMenu->hide();
    }
    EXPECT_TRUE(answered) << "no repaint and menu while the skeleton was computed";

    ASSERT_TRUE(form->WaitUntilIdle(60000));
    ASSERT_TRUE(form->CurrentFigure->HasSkeleton);
    std::printf("4096 x 4096: external skeleton in %lld ms\n",
                static_cast<long long>(clock.elapsed()));
    MeasureRedraws(*form);
    form->MenuItem10->trigger();
    // The window shows the traced figure's outlines, vertices and components under the external
    // skeleton too; the tool's external document counts the complement's.
    const QJsonObject tool = ToolStatistics(picture, true);
    const QJsonObject traced = ToolStatistics(picture, false);
    auto value = [&](const char* key) {
        const QString name = QString::fromLatin1(key);
        const bool ofTracing = name == QStringLiteral("Outlines") ||
                               name == QStringLiteral("PolygonVertices") ||
                               name == QStringLiteral("ConnectedComponents");
        return QString::number((ofTracing ? traced : tool).value(name).toInteger(-1));
    };
    EXPECT_EQ(statistics->Edit1->text(),
              value("BitmapWidth") + QStringLiteral("x") + value("BitmapHeight"));
    const std::pair<const char*, QLineEdit*> counts[] = {{"Outlines", statistics->Edit2},
                                                         {"PolygonVertices", statistics->Edit3},
                                                         {"ConnectedComponents", statistics->Edit8},
                                                         {"SkeletonNodes", statistics->Edit4},
                                                         {"SkeletonEdges", statistics->Edit5}};
    for (const auto& [key, edit] : counts) {
        SCOPED_TRACE(key);
        EXPECT_EQ(edit->text(), value(key));
    }
    EXPECT_GT(statistics->Edit4->text().toInt(), 0);
}

TEST_F(UnderX, ScreenshotsOfTheSample) {
    form->OpenArguments({QStringLiteral(SKELETON_SAMPLE_PICTURE)});
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    Screenshot(*form, QStringLiteral("sample-internal.png"));
    Trigger(form->External1);
    form->SetZoom(2.0);
    Screenshot(*form, QStringLiteral("sample-external-x2.png"));
    form->SetZoom(1.0);
    Trigger(form->Internal1);
    form->Circles1->trigger();
    Screenshot(*form, QStringLiteral("sample-circles.png"));
}

}  // namespace
