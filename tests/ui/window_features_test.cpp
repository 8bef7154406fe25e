// The window around its commands: commands in the background with progress and cancel, the
// drawing from its index, zoom steps, the scroll area over everything drawn, the status bar, the
// files (arguments, drops, recent files, dialog filters), saving the view, repeated skeletons and
// prunings, the help and the mnemonics.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <memory>
#include <set>

#include "containers/simset.h"
#include "platform/painter_canvas.h"
#include "platform/qt_picture.h"
#include "render/draw_et.h"
#include "skeleton/branches.h"
#include "skeleton/pol_figure.h"
#include "ui/overlay.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "ui_test_support.h"

namespace {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TConnected;
using StructureSkel::TNode;

const QString kSample = QStringLiteral(SKELETON_SAMPLE_PICTURE);

// The nodes of all components, as (x, y, r), in list order.
std::vector<std::array<double, 3>> NodesOf(const TPolFigure& figure) {
    std::vector<std::array<double, 3>> nodes;
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        for (const TNode* n = FirstOf<TNode>(&c->Nodes); n != nullptr; n = SucOf<TNode>(n)) {
            nodes.push_back({n->X(), n->Y(), n->R()});
        }
    }
    return nodes;
}

int RedPixels(const QImage& image) {
    int red = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            red += (rgb.pixel(x, y) | 0xff000000u) == qRgb(255, 0, 0);
        }
    }
    return red;
}

class FeaturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTest::Application();
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<TForm1>([this](MessageKind kind, const std::string& text) {
            messages.push_back({kind, text});
        });
        statistics = new TForm2(form.get());
        form->setStatisticsWindow(statistics);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ring = UiTest::WriteBmp(dir, QStringLiteral("ring.bmp"), UiTest::RingAndBar());
        rectangle = UiTest::WriteBmp(dir, QStringLiteral("rectangle.bmp"), UiTest::Rectangle());
    }

    void Trigger(QAction* action) {
        action->trigger();
        ASSERT_TRUE(form->WaitUntilIdle());
    }
    QImage Grab() const { return form->ClientArea->widget()->grab().toImage(); }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    TForm2* statistics = nullptr;
    std::vector<UiTest::Message> messages;
    QString ring;
    QString rectangle;
};

// The overlay draws exactly what DrawEt::PaintFigure draws, whole or in parts.
TEST_F(FeaturesTest, OverlayDrawsWhatPaintFigureDraws) {
    ASSERT_TRUE(form->OpenPicture(kSample));
    Trigger(form->MenuItem5);
    Trigger(form->External1);
    const TPolFigure& figure = *form->CurrentFigure;
    const std::shared_ptr<const Overlay> overlay = Overlay::Build(&figure);
    const DrawEt::ViewSwitches all{true, true, true};
    for (const int zoom : {1, 2, 3}) {
        SCOPED_TRACE(zoom);
        const int w = figure.BitmapWidth * zoom;
        const int h = figure.BitmapHeight * zoom;
        // Room for the frame's skeleton around the picture.
        const QPoint origin(100 * zoom, 100 * zoom);
        const QSize size(w + 2 * origin.x(), h + 2 * origin.y());
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.translate(origin);
            PainterCanvas canvas(painter);
            DrawEt::PaintFigure(canvas, &figure, all, figure.BitmapHeight, figure.BitmapWidth, h,
                                w);
        }
        ASSERT_GT(RedPixels(expected), 0);
        const QRect parts[] = {QRect(-origin, size), QRect(-origin, QSize(150, 90)),
                               QRect(QPoint(37 * zoom, 51 * zoom), QSize(64, 64))};
        for (const QRect& part : parts) {
            QImage drawn(size, QImage::Format_RGB32);
            drawn.fill(Qt::white);
            {
                QPainter painter(&drawn);
                painter.translate(origin);
                painter.setClipRect(part);
                PainterCanvas canvas(painter);
                overlay->Paint(canvas, all, figure.BitmapHeight, figure.BitmapWidth, h, w,
                               {part.left(), part.top()}, {part.right(), part.bottom()});
            }
            const QRect inImage = part.translated(origin);
            EXPECT_EQ(drawn.copy(inImage), expected.copy(inImage))
                << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
        }
    }
}

// The external skeleton's frame reaches beyond the picture on every side; the client area holds
// it all, at every zoom, and the picture moves right and down to make room.
TEST_F(FeaturesTest, TheScrollAreaHoldsEverythingDrawn) {
    ASSERT_TRUE(form->OpenPicture(kSample));
    Trigger(form->MenuItem5);
    EXPECT_EQ(form->PictureOrigin(), QPoint(0, 0));
    Trigger(form->External1);
    for (const int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        const int w = form->Bitmap->Width() * zoom;
        const int h = form->Bitmap->Height() * zoom;
        form->SetZoom(zoom);
        const QPoint origin = form->PictureOrigin();
        EXPECT_GT(origin.x(), 0);
        EXPECT_GT(origin.y(), 0);
        const QImage view = Grab();
        ASSERT_GE(view.width(), origin.x() + w);
        // Bones left of, above, right of and below the picture, and none on the border rows
        // and columns of the client area (nothing is cut off there).
        EXPECT_GT(RedPixels(view.copy(0, 0, origin.x(), view.height())), 0);
        EXPECT_GT(RedPixels(view.copy(0, 0, view.width(), origin.y())), 0);
        EXPECT_GT(
            RedPixels(view.copy(origin.x() + w, 0, view.width() - origin.x() - w, view.height())),
            0);
        EXPECT_GT(
            RedPixels(view.copy(0, origin.y() + h, view.width(), view.height() - origin.y() - h)),
            0);
        EXPECT_EQ(RedPixels(view.copy(0, 0, 1, view.height())), 0);
        EXPECT_EQ(RedPixels(view.copy(0, 0, view.width(), 1)), 0);
    }
}

TEST_F(FeaturesTest, ZoomStepsKeyboardWheelAndFit) {
    ASSERT_TRUE(form->OpenPicture(rectangle));
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 1.0);
    QTest::keyClick(form.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 1.5);
    QTest::keyClick(form.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 2.0);
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 1.5);
    EXPECT_NE(form->ZoomLabel->text().indexOf(QStringLiteral("150")), -1);
    QTest::keyClick(form.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(form->Image1->size(), QSize(30, 16));

    // Ctrl+wheel zooms about the cursor: the picture pixel under it stays under it (once the
    // picture is larger than the window, so it can be scrolled there).
    ASSERT_TRUE(form->OpenPicture(kSample));
    form->SetZoom(3.0);
    QWidget* viewport = form->ClientArea->viewport();
    const QPoint at(45, 30);
    auto pixelAt = [this, viewport](const QPoint& p) {
        return form->PicturePixelAt(form->ClientArea->widget()->mapFrom(viewport, p));
    };
    const std::optional<QPoint> before = pixelAt(at);
    ASSERT_TRUE(before);
    for (int step = 0; step < 4; ++step) {
        QWheelEvent wheel(QPointF(at), viewport->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 12.0);
    const std::optional<QPoint> after = pixelAt(at);
    ASSERT_TRUE(after);
    EXPECT_LE(std::abs(after->x() - before->x()), 1);
    EXPECT_LE(std::abs(after->y() - before->y()), 1);
    // Without Ctrl the wheel scrolls, as in every viewer.
    QWheelEvent plain(QPointF(at), viewport->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &plain);
    EXPECT_DOUBLE_EQ(form->ZoomFactor(), 12.0);

    // Fit to window: the largest size at which the whole picture shows without scrolling.
    Trigger(form->FitAction);
    const QSize viewportSize = form->ClientArea->maximumViewportSize();
    EXPECT_LE(form->Image1->width(), viewportSize.width());
    EXPECT_LE(form->Image1->height(), viewportSize.height());
    EXPECT_TRUE(form->Image1->width() >= viewportSize.width() - 4 ||
                form->Image1->height() >= viewportSize.height() - 4);
}

TEST_F(FeaturesTest, TheStatusBarShowsPositionRadiusAndZoom) {
    ASSERT_TRUE(form->OpenPicture(rectangle));
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    QWidget* client = form->ClientArea->widget();
    // The rectangle covers columns 5..24 and rows 3..12 of a 30 x 16 picture; row 3 from the top
    // is y = 12 from the bottom.
    QTest::mouseMove(client, QPoint(5, 3));
    EXPECT_EQ(form->PositionLabel->text(), QStringLiteral("x 5, y 12"));
    // The middle of the rectangle is 5 pixels from its long sides.
    QTest::mouseMove(client, QPoint(15, 8));
    EXPECT_EQ(form->PositionLabel->text(), QStringLiteral("x 15, y 7"));
    EXPECT_TRUE(form->RadiusLabel->text().startsWith(QStringLiteral("radius ")))
        << form->RadiusLabel->text().toStdString();
    const double radius = form->RadiusLabel->text().mid(7).toDouble();
    EXPECT_GT(radius, 4.0);
    EXPECT_LT(radius, 6.0);
    QTest::mouseMove(client, QPoint(1, 1));
    EXPECT_TRUE(form->RadiusLabel->text().isEmpty());
    form->SetZoom(2.0);
    QTest::mouseMove(client, QPoint(11, 7));
    EXPECT_EQ(form->PositionLabel->text(), QStringLiteral("x 5, y 12"));
    EXPECT_EQ(form->ZoomLabel->text(), QStringLiteral("Zoom 200%"));
}

// Lowering the hair brings the branches back: every pruning starts from the whole skeleton, so
// its result is that of one pruning right after the skeleton.
TEST_F(FeaturesTest, EveryPruningStartsFromTheWholeSkeleton) {
    ASSERT_TRUE(form->OpenPicture(kSample));
    Trigger(form->MenuItem5);
    Trigger(form->Internal1);
    const int whole = form->CurrentFigure->SkeletonNodes;
    form->SpinEdit1->setValue(2);
    Trigger(form->Cutting1);
    const std::vector<std::array<double, 3>> once = NodesOf(*form->CurrentFigure);
    form->SpinEdit1->setValue(20);
    Trigger(form->Cutting1);
    const int hair20 = form->CurrentFigure->SkeletonNodes;
    form->SpinEdit1->setValue(2);
    Trigger(form->Cutting1);
    EXPECT_LT(hair20, static_cast<int>(once.size()));
    EXPECT_LT(static_cast<int>(once.size()), whole);
    EXPECT_EQ(NodesOf(*form->CurrentFigure), once);
    EXPECT_EQ(form->CurrentFigure->SkeletonNodes, static_cast<int>(once.size()));
    form->SpinEdit1->setValue(0);
    Trigger(form->Cutting1);
    EXPECT_GE(form->CurrentFigure->SkeletonNodes, static_cast<int>(once.size()));
}

// A command runs in the background: the window answers, the conflicting items are off, and
// cancelling leaves the figure as it was.
TEST_F(FeaturesTest, CommandsRunInTheBackgroundAndCancel) {
    ASSERT_TRUE(form->OpenPicture(kSample));
    Trigger(form->MenuItem5);
    const TPolFigure* traced = form->CurrentFigure.get();
    const int outlines = traced->Outlines;

    // Tracing cancelled: the figure stays the one there was.
    form->MenuItem5->trigger();
    ASSERT_TRUE(form->Busy());
    for (QAction* off : {form->MenuItem1, form->MenuItem5, form->Cutting1, form->CloseAction,
                         form->ExportAction}) {
        EXPECT_FALSE(off->isEnabled()) << off->text().toStdString();
    }
    EXPECT_FALSE(form->SkeletonMenu->isEnabled());
    for (QAction* on : {form->MenuItem10, form->ZoomInx21, form->Polyline1, form->HelpAction}) {
        EXPECT_TRUE(on->isEnabled()) << on->text().toStdString();
    }
    EXPECT_TRUE(form->PhaseLabel->isVisible());
    EXPECT_TRUE(form->Progress->isVisible());
    EXPECT_TRUE(form->CancelButton->isEnabled());
    EXPECT_FALSE(form->OpenPicture(rectangle));
    // Statistics while it runs: the figure on the screen.
    form->MenuItem10->trigger();
    EXPECT_EQ(statistics->Edit2->text(), QString::number(outlines));
    QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    ASSERT_TRUE(form->WaitUntilIdle());
    EXPECT_EQ(form->CurrentFigure.get(), traced);
    EXPECT_FALSE(form->PhaseLabel->isVisible());
    EXPECT_TRUE(form->MenuItem5->isEnabled());

    // Internal cancelled with Esc: the figure is the traced one again, without a skeleton.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->Internal1->trigger();
    ASSERT_TRUE(form->Busy());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(form->WaitUntilIdle());
    ASSERT_NE(form->CurrentFigure, nullptr);
    EXPECT_FALSE(form->CurrentFigure->HasSkeleton);
    EXPECT_EQ(form->CurrentFigure->Outlines, outlines);
    EXPECT_TRUE(form->Internal1->isEnabled());

    // Not cancelled: it ends with the skeleton.
    Trigger(form->Internal1);
    EXPECT_TRUE(form->CurrentFigure->HasSkeleton);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FeaturesTest, FilesFromArgumentsDropsAndRecentFiles) {
    QSettings().remove(QString::fromLatin1(TForm1::kRecentFilesKey));
    form->OpenArguments({rectangle});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("rectangle.bmp"));
    EXPECT_EQ(form->RecentFiles(), QStringList{QFileInfo(rectangle).absoluteFilePath()});

    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(ring)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    delete data;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ring.bmp"));
    EXPECT_EQ(form->RecentFiles().first(), QFileInfo(ring).absoluteFilePath());

    // The recent files menu opens them, most recent first.
    ASSERT_EQ(form->RecentMenu->actions().size(), 2);
    EXPECT_TRUE(form->RecentMenu->actions()[0]->text().contains(QStringLiteral("ring.bmp")));
    form->RecentMenu->actions()[1]->trigger();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("rectangle.bmp"));
    // They are kept between runs: a new window lists them.
    TForm1 another([](MessageKind, const std::string&) {});
    EXPECT_EQ(another.RecentMenu->actions().size(), 2);

    // The dialog offers every format Qt reads, and all files.
    const QStringList filters = form->OpenPictureDialog1->nameFilters();
    EXPECT_EQ(filters.first(), QStringLiteral("Bitmaps (*.bmp)"));
    EXPECT_TRUE(filters.contains(QStringLiteral("All files (*)")));
    EXPECT_EQ(form->OpenPictureDialog1->selectedNameFilter(), filters.at(1));
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        EXPECT_NE(filters.at(1).indexOf(QStringLiteral("*.") + QString::fromLatin1(format)), -1)
            << format.toStdString();
    }

    // Close: no picture, no figure, the program's caption.
    Trigger(form->MenuItem5);
    Trigger(form->CloseAction);
    EXPECT_EQ(form->CurrentFigure, nullptr);
    EXPECT_EQ(form->Bitmap->Width(), 0);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("skeleton"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(FeaturesTest, SaveViewWritesPngSvgAndJson) {
    ASSERT_TRUE(form->OpenPicture(kSample));
    Trigger(form->MenuItem5);
    Trigger(form->External1);
    form->SetZoom(2.0);
    QString error;
    const QString png = dir.filePath(QStringLiteral("view.png"));
    ASSERT_TRUE(form->ExportView(png, error)) << error.toStdString();
    const QImage written(png);
    ASSERT_FALSE(written.isNull());
    // The picture and everything drawn around it, as the window shows it.
    EXPECT_GT(written.width(), 2 * form->Bitmap->Width());
    EXPECT_GT(written.height(), 2 * form->Bitmap->Height());
    // Over the picture it is what the window shows (around it the window has its own colour).
    const QRect picture(form->PictureOrigin(), form->Image1->size());
    EXPECT_EQ(written.copy(picture).convertToFormat(QImage::Format_RGB32),
              Grab().copy(picture).convertToFormat(QImage::Format_RGB32));
    EXPECT_GT(RedPixels(written.copy(0, 0, picture.left(), written.height())), 0);

    const QString svg = dir.filePath(QStringLiteral("view.svg"));
    ASSERT_TRUE(form->ExportView(svg, error)) << error.toStdString();
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QByteArray svgText = svgFile.readAll();
    EXPECT_TRUE(svgText.contains("<svg"));
    EXPECT_TRUE(
        svgText.contains(QByteArray("viewBox=\"0 0 ") + QByteArray::number(written.width())));

    const QString json = dir.filePath(QStringLiteral("figure.json"));
    ASSERT_TRUE(form->ExportView(json, error)) << error.toStdString();
    QFile jsonFile(json);
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(jsonFile.readAll()).object();
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), form->Bitmap->Width());
    EXPECT_TRUE(document.value(QStringLiteral("external")).toBool());
    int nodes = 0;
    for (const QJsonValue& c : document.value(QStringLiteral("components")).toArray()) {
        nodes += static_cast<int>(c.toObject().value(QStringLiteral("nodes")).toArray().size());
    }
    EXPECT_EQ(nodes, form->CurrentFigure->SkeletonNodes);

    const QString csv = dir.filePath(QStringLiteral("branches.csv"));
    ASSERT_TRUE(form->ExportView(csv, error)) << error.toStdString();
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().startsWith("skeleton-id,node-id-src,node-id-dst"));
    // The header, one line per branch, and the empty piece after the last line end.
    EXPECT_EQ(lines.size(),
              static_cast<qsizetype>(Branches::BranchTable(*form->CurrentFigure).size()) + 2);

    // An unknown kind of file is refused and nothing is written.
    const QString other = dir.filePath(QStringLiteral("view.jpeg2"));
    EXPECT_FALSE(form->ExportView(other, error));
    EXPECT_NE(error.indexOf(other), -1);
    EXPECT_FALSE(QFileInfo::exists(other));
}

TEST_F(FeaturesTest, HelpListsTheCommandsAndMenusHaveMnemonics) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F1);
    auto* help = form->findChild<QMessageBox*>(QStringLiteral("help"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    const QString text = form->HelpText();
    QList<QAction*> commands = form->actions();
    for (QMenu* menu : form->menuBar()->findChildren<QMenu*>()) {
        commands += menu->actions();
    }
    for (QAction* action : commands) {
        for (const QKeySequence& keys : action->shortcuts()) {
            if (keys == QKeySequence(Qt::Key_F10)) {
                continue;
            }
            EXPECT_NE(text.indexOf(keys.toString(QKeySequence::NativeText).toHtmlEscaped()), -1)
                << keys.toString().toStdString();
        }
    }
    help->close();

    // Every shown menu and item has one mnemonic, different from its neighbours'.
    std::vector<QList<QAction*>> menus = {form->menuBar()->actions()};
    for (QMenu* menu : form->menuBar()->findChildren<QMenu*>()) {
        if (menu->menuAction()->isVisible() && menu != form->RecentMenu) {
            menus.push_back(menu->actions());
        }
    }
    for (const QList<QAction*>& items : menus) {
        std::set<char16_t> letters;
        for (QAction* item : items) {
            if (!item->isVisible() || item->isSeparator()) {
                continue;
            }
            const QString caption = item->text();
            SCOPED_TRACE(caption.toStdString());
            ASSERT_EQ(caption.count(QLatin1Char('&')), 1);
            const char16_t letter =
                caption.at(caption.indexOf(QLatin1Char('&')) + 1).toLower().unicode();
            EXPECT_EQ(letters.count(letter), 0U);
            letters.insert(letter);
        }
    }
}

}  // namespace
