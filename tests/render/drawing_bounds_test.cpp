// The extent of a drawing, checked against points sampled along everything drawn.

#include "render/drawing_bounds.h"

#include <gtest/gtest.h>

#include <memory>

#include "adjacency/span_tree.h"
#include "support/pictures.h"

namespace {

using DrawEt::DrawingBounds;
using DrawEt::PictureBox;
using DrawEt::ViewSwitches;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;
using TestPictures::Raster;

std::unique_ptr<TPolFigure> Skeleton(const Raster& raster, bool external) {
    auto figure = std::make_unique<TPolFigure>(raster.Data(), raster.Height, raster.Width, 0.0);
    if (external) {
        figure->Invert();
        SpanTree::BuildSpanTree(figure.get());
        figure->GroupComponents();
    }
    figure->ComputeSkeleton();
    return figure;
}

// The reference box: the picture, every contour point (the frame too), every circle's extreme
// points and 2000 points along every bone (the quadratic arc through its control point).
PictureBox Sampled(const TPolFigure& figure, const ViewSwitches& view, int width, int height) {
    PictureBox box{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    auto add = [&](double x, double y) {
        const double px = DrawEt::PictureX(x);
        const double py = DrawEt::PictureY(y, height);
        box.Left = std::min(box.Left, px);
        box.Right = std::max(box.Right, px);
        box.Top = std::min(box.Top, py);
        box.Bottom = std::max(box.Bottom, py);
    };
    for (auto* c = SIMSET::FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        for (auto* p = SIMSET::FirstOf<Point>(&c->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            if (c->Frame || view.ShowPolyline) {
                add(p->X, p->Y);
            }
        }
    }
    for (auto* k = SIMSET::FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SIMSET::SucOf<TConnected>(k)) {
        for (auto* n = SIMSET::FirstOf<TNode>(&k->Nodes); n != nullptr && view.ShowCircles;
             n = SIMSET::SucOf<TNode>(n)) {
            add(n->X() - n->R(), n->Y() - n->R());
            add(n->X() + n->R(), n->Y() + n->R());
        }
        for (auto* b = SIMSET::FirstOf<TBone>(&k->Bones); b != nullptr && view.ShowSkeleton;
             b = SIMSET::SucOf<TBone>(b)) {
            const double x1 = b->Node1->X(), y1 = b->Node1->Y();
            const double x2 = b->Node2->X(), y2 = b->Node2->Y();
            const double cx = b->HasControl ? b->Control.X : (x1 + x2) / 2;
            const double cy = b->HasControl ? b->Control.Y : (y1 + y2) / 2;
            for (int i = 0; i <= 2000; ++i) {
                const double t = i / 2000.0, s = 1.0 - t;
                add(s * s * x1 + 2 * s * t * cx + t * t * x2,
                    s * s * y1 + 2 * s * t * cy + t * t * y2);
            }
        }
    }
    return box;
}

TEST(DrawingBounds, HoldsEverythingDrawnAndNoMore) {
    const Raster blobs = TestPictures::Blobs(90, 70, TestPictures::kDefaultSeed);
    // A figure touching the left and top borders: its outline runs along the background pixels
    // just outside the picture.
    Raster corner(20, 12);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
            corner.Set(x, y, true);
        }
    }
    struct Case {
        const char* name;
        const Raster* raster;
        bool external;
        ViewSwitches view;
    };
    for (const Case& c : {Case{"blobs", &blobs, false, {true, true, false}},
                          Case{"blobs with circles", &blobs, false, {false, false, true}},
                          Case{"corner", &corner, false, {true, true, true}},
                          Case{"external blobs", &blobs, true, {true, true, false}},
                          Case{"external, nothing drawn", &blobs, true, {false, false, false}}}) {
        SCOPED_TRACE(c.name);
        const auto figure = Skeleton(*c.raster, c.external);
        const PictureBox got =
            DrawingBounds(figure.get(), c.view, c.raster->Width, c.raster->Height, 0.0);
        const PictureBox want = Sampled(*figure, c.view, c.raster->Width, c.raster->Height);
        // The sampled arcs fall short of their extremes by at most the square of the step.
        constexpr double kSampling = 1e-3;
        EXPECT_NEAR(got.Left, want.Left, kSampling);
        EXPECT_NEAR(got.Top, want.Top, kSampling);
        EXPECT_NEAR(got.Right, want.Right, kSampling);
        EXPECT_NEAR(got.Bottom, want.Bottom, kSampling);
        EXPECT_LE(got.Left, want.Left);
        EXPECT_GE(got.Right, want.Right);
        if (c.external) {
            // The frame lies 100 pixels around the traced figure.
            EXPECT_LT(got.Left, -50.0);
            EXPECT_GT(got.Bottom, c.raster->Height + 50.0);
        }
    }
    // The corner figure's outline runs through the centres of the border pixels; a pen margin of
    // one pixel takes it half a pixel past the picture's edges there, not on the other sides.
    const auto figure = Skeleton(corner, false);
    const PictureBox pen = DrawingBounds(figure.get(), {true, false, false}, 20, 12, 1.0);
    EXPECT_DOUBLE_EQ(pen.Left, -0.5);
    EXPECT_DOUBLE_EQ(pen.Top, -0.5);
    EXPECT_DOUBLE_EQ(pen.Right, 20.0);
    EXPECT_DOUBLE_EQ(pen.Bottom, 12.0);
}

TEST(DrawingBounds, NoFigureIsThePicture) {
    const PictureBox box = DrawingBounds(nullptr, {}, 7, 5, 1.0);
    EXPECT_EQ(box.Left, 0.0);
    EXPECT_EQ(box.Top, 0.0);
    EXPECT_EQ(box.Right, 7.0);
    EXPECT_EQ(box.Bottom, 5.0);
}

TEST(DrawingBounds, DrawnPixelsAreWholeAndCoverTheBox) {
    struct Case {
        PictureBox box;
        double scaleX, scaleY;
        std::int64_t left, top, right, bottom;
    };
    for (const Case& c : {
             Case{{0, 0, 7, 5}, 1.0, 1.0, 0, 0, 7, 5},
             // 7 * (15 / 7) may land a rounding beside 15: still 15.
             Case{{0, 0, 7, 5}, 15.0 / 7.0, 13.0 / 5.0, 0, 0, 15, 13},
             Case{{-0.25, -1.5, 7.2, 5}, 2.0, 2.0, -1, -3, 15, 10},
         }) {
        const DrawEt::DrawnRect r = DrawEt::ToDrawnPixels(c.box, c.scaleX, c.scaleY);
        EXPECT_EQ(r.Left, c.left);
        EXPECT_EQ(r.Top, c.top);
        EXPECT_EQ(r.Right, c.right);
        EXPECT_EQ(r.Bottom, c.bottom);
    }
}

}  // namespace
