// The adjacency sweep on hand-built figures: event classification and order, the status order,
// disc offers, the sweep's results and the nesting tree, failures, and generated nestings of
// polygons whose surrounding contours are known by construction.

#include "adjacency/span_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "figure/messages.h"
#include "figure/structure_td.h"

namespace {

using namespace SpanTree;
using StructureTD::Domain;
using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::Vertex;

using Corners = std::vector<std::pair<double, double>>;

// A contour made the way traced paths become contours: lowest point first, outer contours
// counter-clockwise and holes clockwise whatever the order of the given corners.
TContour* AddContour(Domain& figure, bool hole, const Corners& corners) {
    TContour* c = figure.NewContour();
    c->Hole = hole;
    for (const auto& [x, y] : corners) c->AddPoint(x, y);
    c->StartAtLowest();
    if (c->IsCounterClockwise() == c->Hole) c->Reverse();
    return c;
}

Corners Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<TContour*> ContourOrder(const Domain& figure) {
    std::vector<TContour*> out;
    for (auto* c = SIMSET::FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        out.push_back(c);
    }
    return out;
}

// The vertex at a corner and the edge leaving it.
Vertex* VertexAt(const TContour* c, double x, double y) {
    for (std::int32_t i = 0; i < c->ElementCount; i += 2) {
        auto* v = static_cast<Vertex*>(c->Elements[static_cast<std::size_t>(i)]);
        if (v->Corner->X == x && v->Corner->Y == y) return v;
    }
    ADD_FAILURE() << "no vertex at (" << x << ", " << y << ")";
    return nullptr;
}

Edge* EdgeFrom(const TContour* c, double x, double y) {
    for (std::int32_t i = 1; i < c->ElementCount; i += 2) {
        auto* e = static_cast<Edge*>(c->Elements[static_cast<std::size_t>(i)]);
        if (e->StartPoint->X == x && e->StartPoint->Y == y) return e;
    }
    ADD_FAILURE() << "no edge from (" << x << ", " << y << ")";
    return nullptr;
}

struct Message {
    MessageKind kind;
    std::string text;
};

// Collects the messages shown while it lives.
class MessageLog {
  public:
    MessageLog()
        : handler_([this](MessageKind kind, const std::string& text) {
              messages.push_back({kind, text});
          }) {}
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Message& m : messages) out.push_back(m.text);
        return out;
    }
    std::vector<Message> messages;

  private:
    ScopedMessageHandler handler_;
};

// A sweep driven by hand: the queue and status of the figure, installed as the running sweep.
class ManualSweep {
  public:
    explicit ManualSweep(Domain* figure, RunWalk walk = RunWalk::Blocks)
        : queue(figure), status(walk) {
        ActiveQueue = &queue;
        ActiveStatus = &status;
    }
    ~ManualSweep() {
        ActiveStatus = nullptr;
        ActiveQueue = nullptr;
    }
    ManualSweep(const ManualSweep&) = delete;
    ManualSweep& operator=(const ManualSweep&) = delete;

    TPriorLine queue;
    TStatus status;
};

struct TracedEvent {
    EventKind kind;
    double x;
    double y;
    // For a disc event: the disc's radius and touched site just before the event is handled.
    double radius = 0.0;
    const Element* touched = nullptr;
};

// Runs a whole sweep like BuildSpanTree (without LinkContours), recording every event.
std::vector<TracedEvent> TraceSweep(Domain& figure, RunWalk walk = RunWalk::Blocks) {
    ManualSweep sweep(&figure, walk);
    sweep.status.DeferOffers(true);
    std::vector<TracedEvent> trace;
    while (!sweep.queue.Done()) {
        TEventPoint* ev = TakeNextEvent(&sweep.queue, &sweep.status);
        sweep.queue.SweepX = ev->Position->X;
        TracedEvent t{ev->Kind, ev->Position->X, ev->Position->Y};
        if (ev->Kind == EventKind::DiscClose) {
            auto* r = static_cast<TDiscRecord*>(sweep.status.FindSite(ev->Site));
            if (r != nullptr) {
                sweep.status.Settle(r);
                t.radius = r->Disc->R;
                t.touched = r->TouchedSite;
            }
        }
        trace.push_back(t);
        const bool handled = HandleEvent(&sweep.status, ev);
        sweep.queue.Dispose(ev);
        EXPECT_TRUE(handled) << "event at (" << t.x << ", " << t.y << ")";
        if (!handled) break;
    }
    return trace;
}

// The sweep walking block by block gives every event, disc and touched site that the walk
// record by record gives.
void ExpectBlocksAsPlain(Domain& figure) {
    const std::vector<TracedEvent> plain = TraceSweep(figure, RunWalk::Plain);
    const std::vector<TracedEvent> blocks = TraceSweep(figure, RunWalk::Blocks);
    ASSERT_EQ(plain.size(), blocks.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const TracedEvent& a = plain[i];
        const TracedEvent& b = blocks[i];
        ASSERT_TRUE(a.kind == b.kind && a.x == b.x && a.y == b.y && a.radius == b.radius &&
                    a.touched == b.touched)
            << "event " << i << " at (" << a.x << ", " << a.y << ") r " << a.radius << " / ("
            << b.x << ", " << b.y << ") r " << b.radius;
    }
}

// ---- Events ----

TEST(SpanTreeEvents, Classification) {
    struct Case {
        const char* name;
        bool hole;
        Corners corners;
        std::pair<double, double> at;
        EventKind kind;
        // Start points of EdgeA and EdgeB.
        std::pair<double, double> edgeA;
        std::pair<double, double> edgeB;
    };
    const Corners square = Square(0, 0, 10, 10);
    // A notch cut into the left side: (5, 5) opens both edges to its left.
    const Corners notch = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}};
    // Vertical runs on both sides: (10, 5) is passed upwards, (0, 5) downwards.
    const Corners runs = {{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 5}};
    // Zero-width spikes: the two edges of (10, 5) lie on one line, c = 0.
    const Corners spikeLeft = {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {5, 5}, {10, 5}, {0, 5}};
    const Corners spikeRight = {{0, 0}, {20, 0}, {20, 5}, {10, 5}, {15, 5}, {20, 10}, {0, 10}};
    const Case cases[] = {
        {"collinear open takes the outgoing edge first",
         false,
         spikeLeft,
         {10, 5},
         EventKind::Open,
         {10, 5},
         {5, 5}},
        {"collinear close takes the outgoing edge first",
         false,
         spikeRight,
         {10, 5},
         EventKind::Close,
         {10, 5},
         {20, 5}},
        {"outer first vertex closes", false, square, {0, 0}, EventKind::Close, {0, 0}, {0, 10}},
        {"hole first vertex", true, square, {0, 0}, EventKind::HoleClose, {10, 0}, {0, 0}},
        {"right side passes upwards", false, square, {10, 0}, EventKind::Pass, {10, 0}, {0, 0}},
        {"top right opens", false, square, {10, 10}, EventKind::Open, {10, 0}, {10, 10}},
        {"top left passes downwards", false, square, {0, 10}, EventKind::Pass, {10, 10}, {0, 10}},
        {"notch opens", false, notch, {5, 5}, EventKind::Open, {5, 5}, {0, 10}},
        {"notch's upper corner closes", false, notch, {0, 10}, EventKind::Close, {0, 10}, {10, 10}},
        {"vertical run upwards", false, runs, {10, 5}, EventKind::Pass, {10, 5}, {10, 0}},
        {"vertical run downwards", false, runs, {0, 5}, EventKind::Pass, {0, 10}, {0, 5}},
        {"hole's other corner opens", true, square, {10, 10}, EventKind::Open, {10, 10}, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Domain figure;
        TContour* contour = AddContour(figure, c.hole, c.corners);
        figure.PrepareSites();
        std::int32_t index = -1;
        for (std::int32_t i = 0; i < contour->ElementCount; i += 2) {
            const Point* p =
                static_cast<Vertex*>(contour->Elements[static_cast<std::size_t>(i)])->Corner;
            if (p->X == c.at.first && p->Y == c.at.second) index = i;
        }
        ASSERT_GE(index, 0);
        const std::int32_t n = contour->ElementCount;
        auto* vertex = static_cast<Vertex*>(contour->Elements[static_cast<std::size_t>(index)]);
        auto* incoming =
            static_cast<Edge*>(contour->Elements[static_cast<std::size_t>((index + n - 1) % n)]);
        auto* outgoing = static_cast<Edge*>(contour->Elements[static_cast<std::size_t>(index + 1)]);
        TEventPoint* ev =
            TEventPoint::CreateAtVertex(vertex, incoming, outgoing, index == 0 && c.hole);
        EXPECT_EQ(ev->Kind, c.kind);
        EXPECT_EQ(ev->Site, vertex);
        EXPECT_EQ(ev->Position, vertex->Corner);
        EXPECT_EQ(ev->EdgeA, EdgeFrom(contour, c.edgeA.first, c.edgeA.second));
        EXPECT_EQ(ev->EdgeB, EdgeFrom(contour, c.edgeB.first, c.edgeB.second));
        delete ev;
    }
}

TEST(SpanTreeEvents, CompareByPosition) {
    struct Case {
        std::pair<double, double> a, b;
        int expected;
    };
    const Case cases[] = {{{1, 5}, {2, 0}, -1},
                          {{2, 0}, {1, 5}, 1},
                          {{3, 1}, {3, 2}, -1},
                          {{3, 2}, {3, 1}, 1},
                          {{3, 2}, {3, 2}, 0}};
    Domain figure;
    AddContour(figure, false, Square(0, 0, 1, 1));
    figure.PrepareSites();
    auto* v = static_cast<Vertex*>(SIMSET::FirstOf<TContour>(&figure.Contours)->Elements[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.first << ", " << c.a.second << ") vs ("
                                        << c.b.first << ", " << c.b.second << ")");
        StructureTD::TDisc da(c.a.first + 1, c.a.second, 1);
        StructureTD::TDisc db(c.b.first + 1, c.b.second, 1);
        TDiscEvent* a = TEventPoint::CreateForDisc(v, &da);
        TDiscEvent* b = TEventPoint::CreateForDisc(v, &db);
        EXPECT_EQ(CompareEvents(a, b), c.expected);
        EXPECT_EQ(CompareEventsDescending(a, b), -c.expected);
        delete a;
        delete b;
    }
}

TEST(SpanTreeQueue, VertexEventsLargestFirst) {
    Domain figure;
    AddContour(figure, false, {{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {5, 5}});
    AddContour(figure, true, Square(6, 2, 8, 4));
    figure.PrepareSites();
    TPriorLine queue(&figure);
    std::vector<std::pair<double, double>> order;
    for (std::size_t i = 0; i < queue.VertexEventsLeft(); ++i) {
        const TEventPoint* e = queue.VertexEventAt(i);
        order.emplace_back(e->Position->X, e->Position->Y);
    }
    const std::vector<std::pair<double, double>> expected = {
        {10, 10}, {10, 5}, {10, 0}, {8, 4}, {8, 2}, {6, 4}, {6, 2}, {5, 5}, {0, 10}, {0, 0}};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(queue.DiscEvents.Order.Empty());
    EXPECT_EQ(queue.SweepX, 0.0);
}

// The vertex events come in CompareEventsDescending order, events at one position in the order
// of the contours and of their vertices: checked against a stable sort of the events as the
// contours list them, on random polygons whose corners often share positions (zigzags on a
// small grid, many contours over one another). Integer corners take packed keys; corners scaled
// to halves, or moved far beyond any picture, take the comparison sort.
TEST(SpanTreeQueue, VertexEventsInStableOrderOfPosition) {
    struct Case {
        const char* name;
        double scale;
        double offset;
    };
    for (const Case c : {Case{"integers", 1.0, 0.0}, Case{"halves", 0.5, 0.0},
                         Case{"beyond 2^30", 1.0, 3e9}, Case{"negative", 1.0, -40.0}}) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> coordinate(0, 6);
            std::uniform_int_distribution<int> corners(3, 9);
            Domain figure;
            for (int k = 0; k < 12; ++k) {
                Corners polygon;
                const int n = corners(random);
                for (int i = 0; i < n; ++i) {
                    polygon.emplace_back(coordinate(random) * c.scale + c.offset,
                                         coordinate(random) * c.scale + c.offset);
                }
                AddContour(figure, k % 3 == 0, polygon);
            }
            figure.PrepareSites();
            std::vector<const Point*> expected;
            for (const TContour* contour : ContourOrder(figure)) {
                if (contour->ElementCount < 2) continue;
                for (std::int32_t i = 0; i + 1 < contour->ElementCount; i += 2) {
                    expected.push_back(
                        static_cast<const Vertex*>(contour->Elements[static_cast<std::size_t>(i)])
                            ->Corner);
                }
            }
            std::stable_sort(expected.begin(), expected.end(), [](const Point* a, const Point* b) {
                return a->X > b->X || (a->X == b->X && a->Y > b->Y);
            });
            TPriorLine queue(&figure);
            std::vector<const Point*> order;
            for (std::size_t i = 0; i < queue.VertexEventsLeft(); ++i) {
                order.push_back(queue.VertexEventAt(i)->Position);
            }
            ASSERT_EQ(order, expected);
        }
    }
}

// A queue built on helpers' threads is the queue built on one: the same events in the same
// order, on figures of many small contours, of one long contour cut in stretches inside it and
// of both, with integer corners (packed keys, sorted in one pass or several) and halves (the
// comparison sort), on 2 to 5 jobs; the site index either hands to the status is all null.
TEST(SpanTreeQueue, BuiltOnHelpersAsOnOneThread) {
    struct Case {
        const char* name;
        int contours;
        int corners;
        int longCorners;
        double scale;
        int threads;
        int largest;
    };
    const std::size_t job = TPriorLine::kJobVertices;
    const auto many = static_cast<int>(job / 4);
    const auto longOne = static_cast<int>(5 * job / 2);
    for (const Case c : {Case{"small contours", many * 2, 9, 0, 1.0, 5, 60},
                         Case{"one long contour", 0, 0, longOne, 1.0, 3, 5000},
                         Case{"both, halves", many, 9, longOne, 0.5, 4, 60},
                         Case{"just two jobs", many, 9, 0, 1.0, 16, 3000}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> coordinate(0, c.largest);
        Domain figure;
        const auto add = [&](bool hole, int n) {
            Corners polygon;
            for (int i = 0; i < n; ++i) {
                polygon.emplace_back(coordinate(random) * c.scale, coordinate(random) * c.scale);
            }
            AddContour(figure, hole, polygon);
        };
        for (int k = 0; k < c.contours; ++k) {
            add(k % 3 == 0, c.corners);
            if (k == c.contours / 2 && c.longCorners > 0) add(true, c.longCorners);
        }
        if (c.contours == 0) add(false, c.longCorners);
        figure.PrepareSites();
        QueueHelpers helpers;
        helpers.Threads = c.threads;
        std::size_t jobsRun = 0;
        helpers.Run = [&jobsRun](std::size_t count, const std::function<void(std::size_t)>& work) {
            jobsRun = std::max(jobsRun, count);
            std::vector<std::thread> threads;
            for (std::size_t j = 0; j < count; ++j) threads.emplace_back(work, j);
            for (std::thread& t : threads) t.join();
        };
        TPriorLine plain(&figure);
        TPriorLine helped(&figure, helpers);
        EXPECT_GE(jobsRun, 2U);
        ASSERT_EQ(helped.VertexEventsLeft(), plain.VertexEventsLeft());
        ASSERT_EQ(helped.SiteCount(), plain.SiteCount());
        // The site index, zeroed by the jobs or on this thread: null slots, one per site.
        for (TPriorLine* q : {&plain, &helped}) {
            const std::unique_ptr<TSiteRecord*[]> index = q->TakeSiteIndex();
            ASSERT_NE(index, nullptr);
            EXPECT_EQ(std::count(index.get(), index.get() + q->SiteCount(), nullptr),
                      static_cast<std::ptrdiff_t>(q->SiteCount()));
        }
        for (std::size_t i = 0; i < plain.VertexEventsLeft(); ++i) {
            const TEventPoint* a = plain.VertexEventAt(i);
            const TEventPoint* b = helped.VertexEventAt(i);
            ASSERT_EQ(a->Kind, b->Kind) << i;
            ASSERT_EQ(a->Site, b->Site) << i;
            ASSERT_EQ(a->EdgeA, b->EdgeA) << i;
            ASSERT_EQ(a->EdgeB, b->EdgeB) << i;
            ASSERT_EQ(a->Position, b->Position) << i;
        }
    }
}

TEST(SpanTreeQueue, EmptyFigureIsDoneAtOnce) {
    Domain figure;
    TPriorLine queue(&figure);
    EXPECT_TRUE(queue.Done());
    EXPECT_EQ(queue.NextEvent(), nullptr);
}

// Moving a filed disc event gives the queue that taking it out, moving it and filing it again
// gives, in its own knot or not: random moves (many to equal positions) on two queues.
TEST(SpanTreeQueue, MoveDiscEventAsRemoveAndAdd) {
    Domain figure;
    TContour* c = AddContour(figure, false, Square(0, 0, 10, 10));
    figure.PrepareSites();
    auto* v = static_cast<Vertex*>(c->Elements[0]);
    constexpr int kEvents = 30;
    std::vector<TDiscEvent*> moved;
    std::vector<TDiscEvent*> refiled;
    TPriorLine queueMoved(&figure);
    TPriorLine queueRefiled(&figure);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> coordinate(0, 6);
    std::uniform_int_distribution<int> pick(0, kEvents - 1);
    for (int i = 0; i < kEvents; ++i) {
        const StructureTD::TDisc disc(coordinate(random) + 1, coordinate(random), 1);
        moved.push_back(TEventPoint::CreateForDisc(v, &disc));
        refiled.push_back(TEventPoint::CreateForDisc(v, &disc));
        queueMoved.AddDiscEvent(moved.back());
        queueRefiled.AddDiscEvent(refiled.back());
    }
    for (int step = 0; step < 2000; ++step) {
        const auto i = static_cast<std::size_t>(pick(random));
        const double x = coordinate(random);
        const double y = coordinate(random);
        queueMoved.MoveDiscEvent(moved[i], x, y);
        queueRefiled.RemoveDiscEvent(refiled[i]);
        refiled[i]->Position->X = x;
        refiled[i]->Position->Y = y;
        queueRefiled.AddDiscEvent(refiled[i]);
        std::vector<std::size_t> orderMoved;
        std::vector<std::size_t> orderRefiled;
        for (auto* k = SIMSET::FirstOf<TreeAVL::TKnot>(&queueMoved.DiscEvents.Order); k != nullptr;
             k = SIMSET::SucOf<TreeAVL::TKnot>(k)) {
            const auto* e = static_cast<TDiscEvent*>(k->Data);
            ASSERT_EQ(e->Knot, k);
            orderMoved.push_back(
                static_cast<std::size_t>(std::find(moved.begin(), moved.end(), e) - moved.begin()));
        }
        for (auto* k = SIMSET::FirstOf<TreeAVL::TKnot>(&queueRefiled.DiscEvents.Order);
             k != nullptr; k = SIMSET::SucOf<TreeAVL::TKnot>(k)) {
            orderRefiled.push_back(static_cast<std::size_t>(
                std::find(refiled.begin(), refiled.end(), static_cast<TDiscEvent*>(k->Data)) -
                refiled.begin()));
        }
        ASSERT_EQ(orderMoved, orderRefiled) << "step " << step;
        ASSERT_EQ(moved[i]->Filing, refiled[i]->Filing);
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(queueMoved.DiscEvents.Find(moved[i])->Data, moved[i]);
    }
    // The queues destroy the disc events still filed.
}

// Disc events: one at the X of a vertex event comes first whatever its Y; two at one position
// are both held and each can be taken out on its own.
TEST(SpanTreeQueue, DiscEvents) {
    Domain figure;
    TContour* c = AddContour(figure, false, Square(0, 0, 10, 10));
    figure.PrepareSites();
    ManualSweep sweep(&figure);
    auto* v = static_cast<Vertex*>(c->Elements[0]);
    StructureTD::TDisc low(11, -50, 1);   // event at (10, -50)
    StructureTD::TDisc same(11, -50, 1);  // the same position
    StructureTD::TDisc far(-99, 0, 1);    // event at (-100, 0)
    TDiscEvent* a = TEventPoint::CreateForDisc(v, &low);
    TDiscEvent* b = TEventPoint::CreateForDisc(v, &same);
    TDiscEvent* d = TEventPoint::CreateForDisc(v, &far);
    sweep.queue.AddDiscEvent(a);
    sweep.queue.AddDiscEvent(b);
    sweep.queue.AddDiscEvent(d);
    EXPECT_EQ(sweep.queue.DiscEvents.Order.Cardinal(), 3);

    sweep.queue.RemoveDiscEvent(b);
    EXPECT_EQ(sweep.queue.DiscEvents.Find(a)->Data, a);
    EXPECT_EQ(sweep.queue.DiscEvents.Find(b), nullptr);
    sweep.queue.AddDiscEvent(b);

    // At X = 10: the two disc events (in filing order), then the vertex events of X = 10.
    EXPECT_EQ(sweep.queue.NextEvent(), a);
    EXPECT_EQ(sweep.queue.NextEvent(), b);
    TEventPoint* next = sweep.queue.NextEvent();
    EXPECT_EQ(next->Kind, EventKind::Open);
    EXPECT_EQ(next->Position->Y, 10.0);
    sweep.queue.Dispose(next);
    sweep.queue.Dispose(a);
    sweep.queue.Dispose(b);
    // d stays filed: the queue destroys it (checked by AddressSanitizer).
}

// ---- Status order ----

class StatusOrderTest : public testing::Test {
  protected:
    StatusOrderTest() : queue_(&empty_) { ActiveQueue = &queue_; }
    ~StatusOrderTest() override { ActiveQueue = nullptr; }

    Point* P(double x, double y) {
        points_.push_back(std::make_unique<Point>(x, y));
        return points_.back().get();
    }
    Edge* E(Point* a, Point* b, std::int32_t number) {
        edges_.push_back(std::make_unique<Edge>(a, b));
        edges_.back()->Number = number;
        return edges_.back().get();
    }
    Vertex* V(Point* p, std::int32_t number) {
        vertices_.push_back(std::make_unique<Vertex>(p));
        vertices_.back()->Number = number;
        return vertices_.back().get();
    }
    void SweepAt(double x) { queue_.SweepX = x; }

  private:
    Domain empty_;
    TPriorLine queue_;
    std::vector<std::unique_ptr<Point>> points_;
    std::vector<std::unique_ptr<Edge>> edges_;
    std::vector<std::unique_ptr<Vertex>> vertices_;
};

TEST_F(StatusOrderTest, HeightsOnTheSweepLine) {
    Edge* rising = E(P(0, 0), P(10, 10), 1);
    Edge* flat = E(P(10, 6), P(0, 6), 3);
    Vertex* corner = V(P(4, 5), 5);
    SweepAt(5);  // rising is at 5, flat at 6
    EXPECT_TRUE(IsBelow(rising, flat));
    EXPECT_FALSE(IsBelow(flat, rising));
    EXPECT_TRUE(IsBelow(corner, flat));
    SweepAt(8);  // rising at 8
    EXPECT_FALSE(IsBelow(rising, flat));
    EXPECT_TRUE(IsBelow(flat, rising));
    EXPECT_FALSE(IsBelow(rising, corner));
}

TEST_F(StatusOrderTest, VerticalEdgeHasItsMidpointHeight) {
    Edge* vertical = E(P(3, 0), P(3, 10), 1);
    Vertex* at4 = V(P(3, 4), 2);
    Vertex* at6 = V(P(3, 6), 4);
    for (const double x : {3.0, -50.0, 200.0}) {
        SCOPED_TRACE(x);
        SweepAt(x);
        EXPECT_TRUE(IsBelow(at4, vertical));
        EXPECT_TRUE(IsBelow(vertical, at6));
    }
    // Less than 0.1 apart in X still counts as vertical.
    Edge* nearlyVertical = E(P(3.05, 0), P(3, 8), 7);
    Vertex* at3 = V(P(0, 3), 8);
    SweepAt(3.05);  // the line would be at 0 here; the midpoint is at 4
    EXPECT_TRUE(IsBelow(at3, nearlyVertical));
}

TEST_F(StatusOrderTest, SharedEndOrderedByFarEnd) {
    // Two edges leaving the corner (5, 5) to the left, the upper one numbered lower: the far end
    // decides, in both directions of travel.
    Point* corner = P(5, 5);
    Edge* upperIn = E(P(0, 9), corner, 1);   // runs left to right into the corner
    Edge* lowerOut = E(corner, P(0, 2), 9);  // runs right to left out of it
    SweepAt(5);
    EXPECT_TRUE(IsBelow(lowerOut, upperIn));
    EXPECT_FALSE(IsBelow(upperIn, lowerOut));
    // Two edges ending at the corner from the right.
    Edge* upperRight = E(corner, P(9, 9), 2);
    Edge* lowerRight = E(P(9, 1), corner, 8);
    EXPECT_TRUE(IsBelow(lowerRight, upperRight));
    EXPECT_FALSE(IsBelow(upperRight, lowerRight));
}

TEST_F(StatusOrderTest, VertexAndEdgeAtOneHeightByNumber) {
    Point* corner = P(5, 5);
    Edge* edge = E(corner, P(0, 0), 4);
    Vertex* lower = V(corner, 3);
    Vertex* higher = V(P(5, 5), 6);
    SweepAt(5);
    EXPECT_TRUE(IsBelow(lower, edge));
    EXPECT_FALSE(IsBelow(edge, lower));
    EXPECT_FALSE(IsBelow(higher, edge));
    EXPECT_TRUE(IsBelow(edge, higher));
    EXPECT_TRUE(IsBelow(lower, higher));
    TSiteRecord a(edge);
    TSiteRecord b(edge);
    TSiteRecord c(lower);
    EXPECT_EQ(CompareRecords(&a, &b), 0);
    EXPECT_EQ(CompareRecords(&a, &c), 1);
    EXPECT_EQ(CompareRecords(&c, &a), -1);
}

TEST_F(StatusOrderTest, FindSiteReportsMissingSite) {
    MessageLog log;
    TStatus status;
    Vertex* v = V(P(1, 1), 17);
    EXPECT_EQ(status.FindSite(v), nullptr);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(log.messages[0].text, "Не найден сайт 17");

    auto* record = new TSiteRecord(v);
    status.Insert(record);
    EXPECT_EQ(status.FindSite(v), record);
    EXPECT_EQ(status.Above(record), nullptr);
    EXPECT_EQ(status.Below(record), nullptr);
    EXPECT_EQ(log.messages.size(), 1u);
}

// Records are found by site number; sites that share a number (only hand-built ones do) are
// still found, each its own record, before and after the other leaves.
TEST_F(StatusOrderTest, FindSiteWithSharedNumbers) {
    MessageLog log;
    TStatus status;
    Vertex* low = V(P(1, 1), 5);
    Vertex* high = V(P(1, 3), 5);
    Vertex* other = V(P(1, 2), 2);
    SweepAt(1);
    auto* rLow = new TSiteRecord(low);
    auto* rHigh = new TSiteRecord(high);
    auto* rOther = new TSiteRecord(other);
    status.Insert(rLow);
    status.Insert(rHigh);
    status.Insert(rOther);
    EXPECT_EQ(status.FindSite(low), rLow);
    EXPECT_EQ(status.FindSite(high), rHigh);
    EXPECT_EQ(status.FindSite(other), rOther);
    status.Delete(rHigh);
    delete rHigh;
    EXPECT_EQ(status.FindSite(low), rLow);
    EXPECT_EQ(status.RecordOfSite(high), nullptr);
    status.Delete(rLow);
    delete rLow;
    EXPECT_EQ(status.RecordOfSite(low), nullptr);
    EXPECT_EQ(status.FindSite(other), rOther);
    EXPECT_TRUE(log.messages.empty());
}

// ---- Offers ----

// A disc record for V = (4, 4) inside the square (0, 0)-(10, 10), filed in a running sweep.
class OfferTest : public testing::Test {
  protected:
    OfferTest() {
        outer_ = AddContour(figure_, false, Square(0, 0, 10, 10));
        other_ = AddContour(figure_, false, {{2, 6}, {2, 2}, {4, 0}, {4, 7}, {6, 2}, {4, 8}});
        hole_ = AddContour(figure_, true, Square(4, 4, 6, 6));
        figure_.PrepareSites();
        sweep_ = std::make_unique<ManualSweep>(&figure_);
        record_ = std::make_unique<TDiscRecord>(VertexAt(hole_, 4, 4));
        sweep_->queue.AddDiscEvent(record_->Event);
    }
    ~OfferTest() override {
        sweep_->queue.RemoveDiscEvent(record_->Event);
        delete record_->Event;
    }

    Element* Site(const char* name) {
        const std::string s = name;
        if (s == "bottom edge") return EdgeFrom(outer_, 0, 0);
        if (s == "top edge") return EdgeFrom(outer_, 10, 10);
        if (s == "left edge") return EdgeFrom(outer_, 0, 10);
        if (s == "corner (0, 10)") return VertexAt(outer_, 0, 10);
        if (s == "corner (0, 0)") return VertexAt(outer_, 0, 0);
        if (s == "vertex (2, 6)") return VertexAt(other_, 2, 6);
        if (s == "vertex (2, 2)") return VertexAt(other_, 2, 2);
        if (s == "below (4, 0)") return VertexAt(other_, 4, 0);
        if (s == "above (4, 7)") return VertexAt(other_, 4, 7);
        if (s == "right (6, 2)") return VertexAt(other_, 6, 2);
        if (s == "V itself") return VertexAt(hole_, 4, 4);
        if (s == "zero-length edge") return &pointEdge_;
        ADD_FAILURE() << "unknown site " << s;
        return nullptr;
    }

    Domain figure_;
    TContour* outer_ = nullptr;
    TContour* other_ = nullptr;
    TContour* hole_ = nullptr;
    std::unique_ptr<ManualSweep> sweep_;
    std::unique_ptr<TDiscRecord> record_;
    Point point_{1, 3};
    Edge pointEdge_{&point_, &point_};
};

TEST_F(OfferTest, NewRecordIsUnbounded) {
    EXPECT_TRUE(record_->Disc->Unbounded);
    EXPECT_EQ(record_->TouchedSite, nullptr);
    EXPECT_EQ(record_->Event->Kind, EventKind::DiscClose);
    EXPECT_EQ(record_->Event->Site, record_->Site);
    EXPECT_EQ(record_->Event->Position->X, -1000.0 - 4.0 - 4.0);
    EXPECT_EQ(record_->Event->Position->Y, 0.0);
}

TEST_F(OfferTest, Sequences) {
    struct Case {
        const char* name;
        std::vector<const char*> offers;
        const char* touched;  // nullptr: none
        bool unbounded;
        double radius;  // when bounded
    };
    const Case cases[] = {
        {"tangent beyond the top edge's end", {"top edge"}, nullptr, true, 0},
        {"tangent at the bottom edge's start (t = 0)", {"bottom edge"}, nullptr, true, 0},
        {"corner (0, 10) bounds", {"corner (0, 10)"}, "corner (0, 10)", false, 6.5},
        {"left edge bounds tighter", {"corner (0, 10)", "left edge"}, "left edge", false, 2},
        {"a looser site changes nothing", {"left edge", "corner (0, 10)"}, "left edge", false, 2},
        {"corner (0, 0) bounds", {"corner (0, 0)"}, "corner (0, 0)", false, 4},
        {"equal radius keeps the first",
         {"vertex (2, 6)", "vertex (2, 2)"},
         "vertex (2, 6)",
         false,
         2},
        {"equal radius keeps the first, reversed",
         {"vertex (2, 2)", "vertex (2, 6)"},
         "vertex (2, 2)",
         false,
         2},
        {"vertex straight below is kept while unbounded",
         {"below (4, 0)"},
         "below (4, 0)",
         true,
         0},
        {"vertex straight below, then a bounding site",
         {"below (4, 0)", "corner (0, 10)"},
         "corner (0, 10)",
         false,
         6.5},
        {"vertex straight below after a bound",
         {"left edge", "below (4, 0)"},
         "left edge",
         false,
         2},
        {"vertex straight above bounds nothing", {"above (4, 7)"}, nullptr, true, 0},
        {"vertex to the right bounds nothing", {"right (6, 2)"}, nullptr, true, 0},
        {"V itself bounds nothing", {"V itself"}, nullptr, true, 0},
        {"a zero-length edge bounds nothing", {"zero-length edge"}, nullptr, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for every case, filed like the fixture's.
        sweep_->queue.RemoveDiscEvent(record_->Event);
        delete record_->Event;
        record_ = std::make_unique<TDiscRecord>(VertexAt(hole_, 4, 4));
        sweep_->queue.AddDiscEvent(record_->Event);
        for (const char* s : c.offers) record_->Offer(Site(s));
        EXPECT_EQ(record_->TouchedSite, c.touched == nullptr ? nullptr : Site(c.touched));
        EXPECT_EQ(record_->Disc->Unbounded, c.unbounded);
        if (!c.unbounded) {
            EXPECT_DOUBLE_EQ(record_->Disc->R, c.radius);
            EXPECT_DOUBLE_EQ(record_->Disc->X, 4 - c.radius);
            EXPECT_EQ(record_->Disc->Y, 4.0);
            EXPECT_DOUBLE_EQ(record_->Event->Position->X, 4 - 2 * c.radius);
            EXPECT_EQ(record_->Event->Position->Y, 4.0);
        } else {
            EXPECT_EQ(record_->Event->Position->X, -1008.0);
        }
        // The moved event is still filed, exactly once.
        EXPECT_EQ(sweep_->queue.DiscEvents.Find(record_->Event)->Data, record_->Event);
        EXPECT_EQ(sweep_->queue.DiscEvents.Order.Cardinal(), 1);
    }
}

// Three disc records stacked above a vertex record, with a plain edge record above the second:
//   D3 (4, 30) / edge / D2 (10, 20) / D1 (10, 10) / P (6, 9)
// P offered upwards reaches D1 first (radius 2.125, event at X = 5.75) and goes on through the
// run of disc records to D2, whether or not D1 still reaches left of the sweep line, and never
// past the edge record.
class WalkTest : public testing::Test {
  protected:
    WalkTest() {
        AddContour(figure_, false, Square(0, 0, 40, 40));
        other_ = AddContour(figure_, false, {{6, 9}, {7, 8}, {8, 9}});
        holes_.push_back(AddContour(figure_, true, Square(10, 10, 11, 11)));
        holes_.push_back(AddContour(figure_, true, Square(10, 20, 11, 21)));
        holes_.push_back(AddContour(figure_, true, Square(4, 30, 5, 31)));
        edgeOwner_ = AddContour(figure_, false, {{2, 24}, {30, 24}, {30, 25}});
        figure_.PrepareSites();
        sweep_ = std::make_unique<ManualSweep>(&figure_);
    }
    ~WalkTest() override {
        for (TDiscRecord* d : discs_) {
            sweep_->queue.RemoveDiscEvent(d->Event);
            delete d->Event;
        }
    }

    // Files the disc records and the plain records; the status owns them all.
    void Fill(double sweepX) {
        sweep_->queue.SweepX = sweepX;
        for (TContour* h : holes_) {
            auto* d = new TDiscRecord(static_cast<Vertex*>(h->Elements[0]));
            sweep_->queue.AddDiscEvent(d->Event);
            sweep_->status.Insert(d);
            discs_.push_back(d);
        }
        p_ = new TSiteRecord(VertexAt(other_, 6, 9));
        sweep_->status.Insert(p_);
        edge_ = new TSiteRecord(EdgeFrom(edgeOwner_, 30, 25));
        sweep_->status.Insert(edge_);
    }

    Domain figure_;
    TContour* other_ = nullptr;
    TContour* edgeOwner_ = nullptr;
    std::vector<TContour*> holes_;
    std::unique_ptr<ManualSweep> sweep_;
    std::vector<TDiscRecord*> discs_;
    TSiteRecord* p_ = nullptr;
    TSiteRecord* edge_ = nullptr;
};

// The walks skip the discs that OfferCannotShrink rules out: on random integer vertices and edges
// around a disc that random offers shrink step by step, every offer it rules out leaves the disc
// and its touched site as they were.
TEST(SpanTreeOffers, RuledOutOffersChangeNothing) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coordinate(-14, 6);
    std::uniform_int_distribution<int> kind(0, 2);
    int ruledOut = 0;
    int shrunk = 0;
    for (int round = 0; round < 300; ++round) {
        Domain figure;
        TContour* hole = AddContour(figure, true, Square(0, 0, 2, 2));
        figure.PrepareSites();
        ManualSweep sweep(&figure);
        TDiscRecord record(static_cast<Vertex*>(hole->Elements[0]));
        sweep.queue.AddDiscEvent(record.Event);
        std::vector<std::unique_ptr<Point>> points;
        std::vector<std::unique_ptr<Element>> sites;
        const auto point = [&] {
            points.push_back(std::make_unique<Point>(coordinate(rng), coordinate(rng)));
            return points.back().get();
        };
        for (int k = 0; k < 40; ++k) {
            if (kind(rng) == 0) {
                sites.push_back(std::make_unique<Vertex>(point()));
            } else {
                Point* a = point();
                sites.push_back(std::make_unique<Edge>(a, kind(rng) == 0 ? a : point()));
            }
            Element* site = sites.back().get();
            const StructureTD::TDisc before(record.Disc->X, record.Disc->Y, record.Disc->R);
            const bool wasUnbounded = record.Disc->Unbounded;
            const Element* touched = record.TouchedSite;
            const bool cannot = OfferCannotShrink(site, record.Disc);
            record.Offer(site);
            if (cannot) {
                ++ruledOut;
                EXPECT_EQ(record.Disc->X, before.X);
                EXPECT_EQ(record.Disc->Y, before.Y);
                EXPECT_EQ(record.Disc->R, before.R);
                EXPECT_EQ(record.Disc->Unbounded, wasUnbounded);
                EXPECT_EQ(record.TouchedSite, touched);
            } else if (record.Disc->R != before.R) {
                ++shrunk;
            }
        }
        sweep.queue.RemoveDiscEvent(record.Event);
        delete record.Event;
    }
    // Both kinds of offers are common.
    EXPECT_GT(ruledOut, 2000);
    EXPECT_GT(shrunk, 300);
}

// A disc that ends on the sweep line does not shield the discs beyond it: D2 holds P as well.
TEST_F(WalkTest, NotifyUpOffersTheWholeRunOfDiscRecords) {
    struct Case {
        double sweepX;
        bool secondOffered;
    };
    for (const Case c : {Case{5.75, true}, Case{5.8, true}}) {
        SCOPED_TRACE(c.sweepX);
        sweep_.reset();
        sweep_ = std::make_unique<ManualSweep>(&figure_);
        discs_.clear();
        Fill(c.sweepX);
        ASSERT_EQ(sweep_->status.Above(p_), discs_[0]);
        sweep_->status.NotifyUp(p_);
        EXPECT_EQ(discs_[0]->TouchedSite, p_->Site);
        EXPECT_DOUBLE_EQ(discs_[0]->Disc->R, 2.125);
        EXPECT_EQ(discs_[1]->TouchedSite == p_->Site, c.secondOffered);
        // The walk never passes the edge record.
        EXPECT_EQ(discs_[2]->TouchedSite, nullptr);
        for (TDiscRecord* d : discs_) {
            sweep_->queue.RemoveDiscEvent(d->Event);
            delete d->Event;
        }
    }
    discs_.clear();
}

TEST_F(WalkTest, OfferAcrossAndNotifyDown) {
    Fill(5.8);
    sweep_->status.OfferAcross(nullptr, p_);
    sweep_->status.OfferAcross(p_, nullptr);
    sweep_->status.NotifyUp(nullptr);
    sweep_->status.NotifyDown(nullptr);
    // Two disc records are never offered to each other (D3's vertex would bound D1).
    sweep_->status.OfferAcross(discs_[0], discs_[2]);
    sweep_->status.OfferAcross(discs_[2], discs_[0]);
    for (const TDiscRecord* d : discs_) EXPECT_EQ(d->TouchedSite, nullptr);
    // A disc record on either side is offered the other record's site.
    sweep_->status.OfferAcross(discs_[0], p_);
    sweep_->status.OfferAcross(p_, discs_[1]);
    EXPECT_EQ(discs_[0]->TouchedSite, p_->Site);
    EXPECT_EQ(discs_[1]->TouchedSite, p_->Site);
    // Downwards from the edge record: D2 takes the edge, which is tighter than P for it.
    sweep_->status.NotifyDown(edge_);
    EXPECT_EQ(discs_[1]->TouchedSite, edge_->Site);
    EXPECT_EQ(discs_[0]->TouchedSite, p_->Site);
}

// Offers of corners on the sweep line to long runs of disc records in random order, with the
// corners' records left in the status or taken out again (blocks cut and joined), walks from
// disc records (starting inside a block) and offers across; and, every tenth seed, to one column
// of discs from corners alternately below and above it (offers that neither supersede nor drop
// the last one deferred, more than a block or a group holds). Some runs are long enough for
// groups of blocks. Once the deferred offers are settled, the discs and the queue are what the
// walk record by record makes of them.
TEST(SpanTreeOffers, BlocksAsPlainOnRandomRuns) {
    constexpr double kLine = 50;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Domain figure;
        std::mt19937 shape(seed);
        const bool alternating = seed % 10 == 0;
        // Every seventh run is long enough for groups of blocks (its corners mostly leave again,
        // so that it stays long).
        const bool longRun = seed % 7 == 0 && !alternating;
        const int holeCount = longRun ? std::uniform_int_distribution<int>(300, 700)(shape)
                              : seed % 20 == 0 ? std::uniform_int_distribution<int>(300, 400)(shape)
                                               : std::uniform_int_distribution<int>(10, 70)(shape);
        std::vector<TContour*> holes;
        for (int i = 0; i < holeCount; ++i) {
            const int x = alternating ? 60 + 3 * (i / 20)
                                      : std::uniform_int_distribution<int>(51, 80)(shape);
            const int y = alternating ? 40 + 2 * (i % 20)
                                      : std::uniform_int_distribution<int>(0, 160)(shape);
            holes.push_back(AddContour(figure, true, Square(x, y, x + 1, y + 1)));
        }
        // A zigzag whose corners at X = kLine have even heights (holes at the same height take
        // the corner on their own line).
        Corners zigzag = {{kLine - 5, -1}};
        for (int y = -1; y <= 161; y += 2) {
            zigzag.emplace_back(kLine - 1, y);
            zigzag.emplace_back(kLine, y + 1 <= 161 ? y + 1 : y);
        }
        zigzag.emplace_back(kLine - 5, 162);
        TContour* comb = AddContour(figure, false, zigzag);
        figure.PrepareSites();
        std::vector<Vertex*> corners;
        for (std::int32_t i = 0; i < comb->ElementCount; i += 2) {
            auto* v = static_cast<Vertex*>(comb->Elements[static_cast<std::size_t>(i)]);
            if (v->Corner->X == kLine) corners.push_back(v);
        }
        struct Result {
            double r, x, y;
            bool unbounded;
            const Element* touched;
        };
        std::vector<std::vector<Result>> results;
        std::vector<std::vector<const Element*>> queues;
        for (const RunWalk walk : {RunWalk::Plain, RunWalk::Blocks}) {
            ManualSweep sweep(&figure, walk);
            sweep.status.DeferOffers(true);
            sweep.queue.SweepX = kLine;
            std::vector<TDiscRecord*> discs;
            for (TContour* h : holes) {
                auto* d = new TDiscRecord(static_cast<Vertex*>(h->Elements[0]));
                sweep.queue.AddDiscEvent(d->Event);
                sweep.status.Insert(d);
                discs.push_back(d);
            }
            std::mt19937 random(seed);
            std::vector<TSiteRecord*> plain(corners.size(), nullptr);
            std::uniform_int_distribution<std::size_t> corner(0, corners.size() - 1);
            std::uniform_int_distribution<std::size_t> disc(0, discs.size() - 1);
            for (int step = 0; step < 300; ++step) {
                const int op = std::uniform_int_distribution<int>(0, 9)(random);
                const std::size_t c = corner(random);
                const std::size_t k = disc(random);
                if (alternating) {
                    // Corners at 38, 36, ... below the columns (heights 40 to 78) and 80, 82, ...
                    // above them, offered towards them and taken out again.
                    const int out = 2 * ((step / 2) % 15);
                    const double y = step % 2 == 0 ? 38 - out : 80 + out;
                    TSiteRecord* r = nullptr;
                    for (Vertex* v : corners) {
                        if (v->Corner->Y == y) r = new TSiteRecord(v);
                    }
                    ASSERT_NE(r, nullptr);
                    sweep.status.Insert(r);
                    if (step % 2 == 0) {
                        sweep.status.NotifyUp(r);
                    } else {
                        sweep.status.NotifyDown(r);
                    }
                    sweep.status.Delete(r);
                    delete r;
                } else if (op < 6) {
                    // A corner comes in, is offered up and down, and mostly stays.
                    if (plain[c] == nullptr) {
                        plain[c] = new TSiteRecord(corners[c]);
                        sweep.status.Insert(plain[c]);
                    }
                    if (op % 2 == 0) sweep.status.NotifyUp(plain[c]);
                    sweep.status.NotifyDown(plain[c]);
                    if (op % 2 == 1) sweep.status.NotifyUp(plain[c]);
                    if (op == 5 || (longRun && op != 0)) {
                        sweep.status.Delete(plain[c]);
                        delete plain[c];
                        plain[c] = nullptr;
                    }
                } else if (op < 8) {
                    if (plain[c] != nullptr) {
                        sweep.status.Delete(plain[c]);
                        delete plain[c];
                        plain[c] = nullptr;
                    }
                } else if (op == 8) {
                    sweep.status.NotifyUp(discs[k]);
                    sweep.status.NotifyDown(discs[k]);
                } else if (plain[c] != nullptr) {
                    sweep.status.OfferAcross(discs[k], plain[c]);
                }
            }
            sweep.status.Settle();
            std::vector<Result> r;
            for (const TDiscRecord* d : discs) {
                r.push_back({d->Disc->R, d->Event->Position->X, d->Event->Position->Y,
                             d->Disc->Unbounded, d->TouchedSite});
            }
            results.push_back(r);
            std::vector<const Element*> order;
            for (auto* q = SIMSET::FirstOf<TreeAVL::TKnot>(&sweep.queue.DiscEvents.Order);
                 q != nullptr; q = SIMSET::SucOf<TreeAVL::TKnot>(q)) {
                order.push_back(static_cast<TEventPoint*>(q->Data)->Site);
            }
            queues.push_back(order);
        }
        for (std::size_t i = 0; i < results[0].size(); ++i) {
            const Result& a = results[0][i];
            const Result& b = results[1][i];
            ASSERT_TRUE(a.r == b.r && a.x == b.x && a.y == b.y && a.unbounded == b.unbounded &&
                        a.touched == b.touched)
                << "disc " << i << ": radius " << a.r << " / " << b.r;
        }
        ASSERT_EQ(queues[0], queues[1]);
    }
}

// ---- Sweeps ----

// A new disc is offered its two neighbours at once: here the slanted top edge above the hole,
// which nothing offers again later.
TEST(SpanTreeSweep, HoleCloseOffersItsNeighbours) {
    Domain figure;
    TContour* outer = AddContour(figure, false, {{0, 0}, {20, 0}, {20, 20}, {0, 6}});
    TContour* hole = AddContour(figure, true, Square(10, 8, 12, 10));
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(hole->AdjacentSite, EdgeFrom(outer, 20, 20));
}

// A slot cut into the figure from the right hides the edge beyond it from the disc; when the
// slot's tip closes, the two records that meet are offered to each other and that edge bounds
// the disc more tightly than the tip did. The mirror image (disc above the slot) takes the other
// of the two offers.
//
//      (22.5, 9) ________________ (40, 9.2)
//   (12, 8) ____/
//                     (22, 7) <__________ slot
//                   V (24, 2)
TEST(SpanTreeSweep, CloseOffersTheRecordsThatMeet) {
    struct Case {
        const char* name;
        double flip;  // 1 or -1 on every Y
        std::pair<double, double> expectedFrom;
    };
    for (const Case& c :
         {Case{"disc below the slot", 1, {22.5, 9}}, Case{"disc above the slot", -1, {12, -8}}}) {
        SCOPED_TRACE(c.name);
        Domain figure;
        Corners outerCorners = {{0, -10},  {40, -10}, {40, 6}, {22, 7}, {40, 8},
                                {40, 9.2}, {22.5, 9}, {12, 8}, {0, 8}};
        for (auto& corner : outerCorners) corner.second *= c.flip;
        TContour* outer = AddContour(figure, false, outerCorners);
        // V = (24, 2) or its mirror image (24, -2), the hole lying above V either way.
        TContour* hole = AddContour(figure, true, Square(24, 2 * c.flip, 25, 2 * c.flip + 1));
        figure.PrepareSites();
        MessageLog log;
        BuildSpanTree(&figure);
        EXPECT_TRUE(log.messages.empty());
        EXPECT_EQ(hole->AdjacentSite, EdgeFrom(outer, c.expectedFrom.first, c.expectedFrom.second));
    }
}

// The rightmost corner of a triangular hole opens two edges next to a disc; the corner and the
// new edges are offered at once. Above the disc the upper edge bounds it more tightly than the
// corner; just above its centre line the corner itself is the tightest.
TEST(SpanTreeSweep, OpenOffersTheCornerAndTheNewEdges) {
    struct Case {
        const char* name;
        Corners triangle;
        bool expectVertex;
        std::pair<double, double> expected;  // the corner, or the start of the edge
    };
    const Case cases[] = {
        {"upper edge", {{14, 0}, {26, 4}, {14, 9}}, false, {14, 9}},
        {"corner", {{20, 20}, {26, 11}, {20, 11.5}}, true, {26, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Domain figure;
        AddContour(figure, false, Square(0, -10, 40, 30));
        TContour* hole = AddContour(figure, true, Square(30, 10, 31, 11));
        TContour* triangle = AddContour(figure, true, c.triangle);
        figure.PrepareSites();
        MessageLog log;
        BuildSpanTree(&figure);
        EXPECT_TRUE(log.messages.empty());
        const auto [x, y] = c.expected;
        EXPECT_EQ(hole->AdjacentSite, c.expectVertex
                                          ? static_cast<Element*>(VertexAt(triangle, x, y))
                                          : static_cast<Element*>(EdgeFrom(triangle, x, y)));
    }
}

TEST(SpanTreeSweep, SquareWithSquareHole) {
    Domain figure;
    TContour* outer = AddContour(figure, false, Square(0, 0, 10, 10));
    TContour* hole = AddContour(figure, true, Square(4, 4, 6, 6));
    figure.PrepareSites();
    const std::vector<TracedEvent> trace = TraceSweep(figure);
    // The disc event comes at (0, 4), between the vertex events of (0, 10) and (0, 0).
    ASSERT_EQ(trace.size(), 9u);
    EXPECT_EQ(trace[6].kind, EventKind::Pass);
    EXPECT_EQ(trace[6].y, 10.0);
    EXPECT_EQ(trace[7].kind, EventKind::DiscClose);
    EXPECT_EQ(trace[7].x, 0.0);
    EXPECT_EQ(trace[7].y, 4.0);
    EXPECT_DOUBLE_EQ(trace[7].radius, 2.0);
    EXPECT_EQ(trace[7].touched, EdgeFrom(outer, 0, 10));
    EXPECT_EQ(trace[8].kind, EventKind::Close);
    EXPECT_EQ(trace[5].kind, EventKind::HoleClose);
    EXPECT_EQ(trace[5].x, 4.0);
    EXPECT_EQ(trace[5].y, 4.0);

    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(hole->AdjacentSite, EdgeFrom(outer, 0, 10));
    EXPECT_EQ(hole->Adjacent, outer);
    EXPECT_EQ(outer->AdjacentSite, nullptr);
    EXPECT_EQ(outer->Adjacent, nullptr);
    EXPECT_EQ(outer->sons, nullptr);
    EXPECT_EQ(ContourOrder(figure), (std::vector<TContour*>{outer, hole}));
    EXPECT_EQ(ActiveQueue, nullptr);
    EXPECT_EQ(ActiveStatus, nullptr);
}

TEST(SpanTreeSweep, WithoutHolesNothingChanges) {
    Domain figure;
    TContour* a = AddContour(figure, false, Square(20, 0, 30, 10));
    TContour* b = AddContour(figure, false, {{0, 0}, {8, 3}, {5, 9}});
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(ContourOrder(figure), (std::vector<TContour*>{a, b}));
    for (const TContour* c : {a, b}) {
        EXPECT_EQ(c->Adjacent, nullptr);
        EXPECT_EQ(c->AdjacentSite, nullptr);
        EXPECT_EQ(c->sons, nullptr);
    }
}

TEST(SpanTreeSweep, HoleNextToHoleFurtherLeft) {
    Domain figure;
    TContour* outer = AddContour(figure, false, Square(0, 0, 30, 10));
    // Listed before the hole it leans on, so that the reordering shows.
    TContour* right = AddContour(figure, true, Square(10, 5, 12, 7));
    TContour* left = AddContour(figure, true, Square(4, 4, 6, 6));
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(right->AdjacentSite, EdgeFrom(left, 6, 6));
    EXPECT_EQ(right->Adjacent, outer);
    EXPECT_EQ(left->AdjacentSite, EdgeFrom(outer, 0, 10));
    EXPECT_EQ(left->Adjacent, outer);
    EXPECT_EQ(ContourOrder(figure), (std::vector<TContour*>{outer, left, right}));
}

TEST(SpanTreeSweep, FigureInsideHoleOfAnother) {
    Domain figure;
    TContour* outer = AddContour(figure, false, Square(0, 0, 20, 20));
    TContour* island = AddContour(figure, false, Square(8, 8, 12, 12));
    TContour* innerHole = AddContour(figure, true, Square(9, 9, 11, 11));
    TContour* hole = AddContour(figure, true, Square(4, 4, 16, 16));
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(hole->AdjacentSite, EdgeFrom(outer, 0, 20));
    EXPECT_EQ(hole->Adjacent, outer);
    EXPECT_EQ(innerHole->AdjacentSite, EdgeFrom(island, 8, 12));
    EXPECT_EQ(innerHole->Adjacent, island);
    EXPECT_EQ(island->Adjacent, nullptr);
    EXPECT_EQ(island->AdjacentSite, nullptr);
    // First the contours without an adjacent site, then their holes breadth first.
    EXPECT_EQ(ContourOrder(figure), (std::vector<TContour*>{outer, island, hole, innerHole}));
}

// The complement of two squares, one with a hole, inside a frame: the former outer contours
// are holes of the frame; the former hole is an outer contour and gets no adjacent site.
TEST(SpanTreeSweep, InvertedFigureWithFrame) {
    Domain figure;
    TContour* a = AddContour(figure, true, Square(10, 10, 30, 30));
    TContour* island = AddContour(figure, false, Square(15, 15, 25, 25));
    TContour* b = AddContour(figure, true, Square(40, 12, 50, 20));
    TContour* frame = AddContour(figure, false, Square(-90, -90, 150, 130));
    frame->Frame = true;
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(a->Adjacent, frame);
    EXPECT_EQ(a->AdjacentSite, EdgeFrom(frame, -90, 130));
    EXPECT_EQ(b->Adjacent, frame);
    EXPECT_EQ(b->AdjacentSite->Contour, a);
    EXPECT_EQ(frame->AdjacentSite, nullptr);
    EXPECT_EQ(frame->Adjacent, nullptr);
    EXPECT_EQ(island->AdjacentSite, nullptr);
    EXPECT_EQ(ContourOrder(figure), (std::vector<TContour*>{island, frame, a, b}));
}

TEST(SpanTreeSweep, RepeatedSweepGivesTheSameTree) {
    Domain figure;
    TContour* outer = AddContour(figure, false, Square(0, 0, 30, 10));
    TContour* right = AddContour(figure, true, Square(10, 5, 12, 7));
    TContour* left = AddContour(figure, true, Square(4, 4, 6, 6));
    figure.PrepareSites();
    BuildSpanTree(&figure);
    const Element* rightSite = right->AdjacentSite;
    const std::vector<TContour*> order = ContourOrder(figure);
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(right->AdjacentSite, rightSite);
    EXPECT_EQ(right->Adjacent, outer);
    EXPECT_EQ(left->Adjacent, outer);
    EXPECT_EQ(ContourOrder(figure), order);
}

// ---- Failures ----

TEST(SpanTreeFailure, EventWithoutItsRecordFails) {
    Domain figure;
    TContour* c = AddContour(figure, false, Square(0, 0, 10, 10));
    figure.PrepareSites();
    ManualSweep sweep(&figure);
    MessageLog log;
    // The Close at (0, 0) on an empty status: its lower edge has no record.
    TEventPoint* close = sweep.queue.VertexEventAt(sweep.queue.VertexEventsLeft() - 1);
    ASSERT_EQ(close->Kind, EventKind::Close);
    sweep.queue.SweepX = 0;
    EXPECT_FALSE(HandleEvent(&sweep.status, close));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Не найден сайт " +
                                                     std::to_string(EdgeFrom(c, 0, 0)->Number)}));
    EXPECT_TRUE(sweep.status.Records.Order.Empty());
}

// Two outer contours that cross each other break the status order: the sweep reports the event
// once and stops. The hole on the right closed its disc before and keeps its links; the hole
// on the left gets the outer contour around it all the same; nothing leaks.
TEST(SpanTreeFailure, CrossingContoursStopTheSweep) {
    Domain figure;
    TContour* rightOuter = AddContour(figure, false, Square(100, 0, 120, 20));
    TContour* rightHole = AddContour(figure, true, Square(108, 8, 112, 12));
    TContour* leftOuter = AddContour(figure, false, Square(0, 0, 60, 60));
    TContour* leftHole = AddContour(figure, true, Square(10, 10, 12, 12));
    AddContour(figure, false, {{33, 5}, {42, 50}, {18, 8}});
    AddContour(figure, false, {{31, 34}, {53, 26}, {53, 2}});
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0].text.rfind("Не найден сайт ", 0), 0u);
    EXPECT_EQ(log.messages[1].text.rfind("Ошибка на сайте ", 0), 0u);
    for (const Message& m : log.messages) EXPECT_EQ(m.kind, MessageKind::Information);
    EXPECT_EQ(rightHole->AdjacentSite, EdgeFrom(rightOuter, 100, 20));
    EXPECT_EQ(rightHole->Adjacent, rightOuter);
    EXPECT_EQ(leftHole->AdjacentSite, nullptr);
    EXPECT_EQ(leftHole->Adjacent, leftOuter);
    EXPECT_EQ(ActiveQueue, nullptr);
    EXPECT_EQ(ActiveStatus, nullptr);
}

// ---- Generated nestings ----

// Figures nested by construction: every region holds a grid of cells, each cell a polygon of the
// opposite kind (a hole in a figure, a figure in a hole) with its own cells inside, down to a
// fixed depth. Polygons are rectangles or convex octagons with integer corners, so the status
// sees vertical runs, slanted edges and corners at equal heights. Every hole's Adjacent must be
// the outer contour it was built in.
struct Nesting {
    Domain figure;
    std::vector<std::pair<TContour*, TContour*>> holeAndParent;
};

void FillRegion(Nesting& n, std::mt19937& random, TContour* parent, bool parentHole, int x0, int y0,
                int x1, int y1, int depth) {
    if (depth == 0) return;
    std::uniform_int_distribution<int> cellsPerSide(1, 3);
    const int nx = cellsPerSide(random);
    const int ny = cellsPerSide(random);
    const int cw = (x1 - x0) / nx;
    const int ch = (y1 - y0) / ny;
    if (cw < 12 || ch < 12) return;
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            if (coin(random) == 0) continue;
            std::uniform_int_distribution<int> margin(1, 3);
            const int a0 = x0 + i * cw + margin(random);
            const int b0 = y0 + j * ch + margin(random);
            const int a1 = x0 + (i + 1) * cw - margin(random);
            const int b1 = y0 + (j + 1) * ch - margin(random);
            Corners corners;
            if (coin(random) < 2) {
                corners = Square(a0, b0, a1, b1);
            } else {
                std::uniform_int_distribution<int> cutX(1, (a1 - a0) / 3);
                std::uniform_int_distribution<int> cutY(1, (b1 - b0) / 3);
                corners = {{a0 + cutX(random), b0}, {a1 - cutX(random), b0},
                           {a1, b0 + cutY(random)}, {a1, b1 - cutY(random)},
                           {a1 - cutX(random), b1}, {a0 + cutX(random), b1},
                           {a0, b1 - cutY(random)}, {a0, b0 + cutY(random)}};
            }
            const bool hole = !parentHole;
            TContour* c = AddContour(n.figure, hole, corners);
            // A hole's surrounding outer contour is its parent; a figure in a hole has none.
            if (hole) n.holeAndParent.emplace_back(c, parent);
            // The polygon's inner box, inside every corner cut.
            const int ix = (a1 - a0) / 3 + 1;
            const int iy = (b1 - b0) / 3 + 1;
            FillRegion(n, random, c, hole, a0 + ix, b0 + iy, a1 - ix, b1 - iy, depth - 1);
        }
    }
}

TEST(SpanTreeProperty, GeneratedNestings) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        Nesting n;
        std::uniform_int_distribution<int> outers(1, 3);
        const int count = outers(random);
        for (int k = 0; k < count; ++k) {
            const int x0 = k * 420;
            TContour* outer = AddContour(n.figure, false, Square(x0, 0, x0 + 400, 300));
            FillRegion(n, random, outer, false, x0 + 2, 2, x0 + 398, 298, 4);
        }
        // Shuffle the contour order: the sweep must not depend on it.
        std::vector<TContour*> contours = ContourOrder(n.figure);
        std::shuffle(contours.begin(), contours.end(), random);
        for (TContour* c : contours) c->Into(&n.figure.Contours);
        n.figure.PrepareSites();
        ExpectBlocksAsPlain(n.figure);
        MessageLog log;
        BuildSpanTree(&n.figure);
        ASSERT_TRUE(log.messages.empty()) << log.messages[0].text;
        for (const auto& [hole, parent] : n.holeAndParent) {
            ASSERT_NE(hole->AdjacentSite, nullptr);
            EXPECT_EQ(hole->Adjacent, parent);
        }
        // Every hole comes after the contour its adjacent site belongs to.
        const std::vector<TContour*> order = ContourOrder(n.figure);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (!order[i]->Hole) continue;
            const auto at = std::find(order.begin(), order.end(), order[i]->AdjacentSite->Contour);
            EXPECT_LT(at - order.begin(), static_cast<std::ptrdiff_t>(i));
        }
        EXPECT_EQ(order.size(), contours.size());
        if (testing::Test::HasFailure()) return;
    }
}

// The radius at which the disc touching the vertical line through v at v from the left first
// reaches the closed segment a b; infinity when it never does. Found by bisection on the nested
// discs, independently of Offer's closed forms.
double TouchRadius(const Point* v, const Point* a, const Point* b) {
    auto reaches = [&](double r) {
        const double cx = v->X - r;
        const double cy = v->Y;
        const double dx = b->X - a->X;
        const double dy = b->Y - a->Y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((cx - a->X) * dx + (cy - a->Y) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = a->X + t * dx - cx;
        const double ey = a->Y + t * dy - cy;
        return std::sqrt(ex * ex + ey * ey) <= r;
    };
    double hi = 1.0;
    while (!reaches(hi)) {
        hi *= 2;
        if (hi > 1e9) return std::numeric_limits<double>::infinity();
    }
    double lo = 0.0;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        (reaches(mid) ? hi : lo) = mid;
    }
    return hi;
}

double TouchRadius(const Point* v, const Element* site) {
    if (StructureTD::IsVertex(site)) {
        const Point* p = static_cast<const Vertex*>(site)->Corner;
        return TouchRadius(v, p, p);
    }
    const auto* e = static_cast<const Edge*>(site);
    return TouchRadius(v, e->StartPoint, e->EndPoint);
}

// Every hole's adjacent site bounds the largest disc touching its first vertex from the left:
// its radius is the least over the edges of all other contours.
void ExpectLargestDiscs(const Domain& figure) {
    for (const TContour* h : ContourOrder(figure)) {
        if (!h->Hole) continue;
        const Point* v = static_cast<const Vertex*>(h->Elements[0])->Corner;
        double least = std::numeric_limits<double>::infinity();
        for (const TContour* c : ContourOrder(figure)) {
            if (c == h) continue;
            for (std::int32_t i = 1; i < c->ElementCount; i += 2) {
                least = std::min(least, TouchRadius(v, c->Elements[static_cast<std::size_t>(i)]));
            }
        }
        ASSERT_NE(h->AdjacentSite, nullptr) << "hole at (" << v->X << ", " << v->Y << ")";
        EXPECT_NEAR(TouchRadius(v, h->AdjacentSite), least, 1e-9 * (1 + least))
            << "hole at (" << v->X << ", " << v->Y << ")";
    }
}

// The complement of four tiny figures inside a frame. The disc of the hole at (7, 2) is offered
// the corner (2, 0) while the sweep is there, and the disc of the hole at (7, 0) lies between
// them, ending exactly on the sweep line at that corner. A walk that stopped at such a disc
// left the corner out; the edge from (0, 2) then rose to the height of the disc record before
// the disc closed, and the status order broke ("Не найден сайт", "Ошибка на сайте").
TEST(SpanTreeSweep, DiscEndingOnTheSweepLineShieldsNothing) {
    Domain figure;
    TContour* frame = AddContour(figure, false, Square(-100, -100, 110, 107));
    AddContour(figure, true, {{3, 7}, {5, 7}, {4, 6}});
    AddContour(figure, true, {{7, 2}, {9, 4}, {10, 3}, {9, 3}});
    AddContour(figure, true, {{0, 1}, {0, 2}, {2, 0}, {1, 0}});
    AddContour(figure, true, {{7, 0}, {10, 1}, {9, 0}});
    figure.PrepareSites();
    MessageLog log;
    BuildSpanTree(&figure);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{});
    for (const TContour* c : ContourOrder(figure)) {
        if (c->Hole) {
            EXPECT_EQ(c->Adjacent, frame);
        }
    }
    ExpectLargestDiscs(figure);
}

// Many tiny holes (triangles with corners on a small lattice, one per cell of a grid) in a
// frame with slanted corners close around them: corners at equal heights and discs that end
// exactly on the sweep line at a corner are common. The sweep must never fail, and every disc
// must be the largest one.
TEST(SpanTreeProperty, TinyHolesInAFrame) {
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        Domain figure;
        std::uniform_int_distribution<int> side(2, 6);
        const int nx = side(random);
        const int ny = side(random);
        // An octagon 1 to 3 units around the grid; cuts below twice that keep every lattice
        // point inside.
        const int m = std::uniform_int_distribution<int>(1, 3)(random);
        std::uniform_int_distribution<int> cut(0, 2 * m - 1);
        const int x0 = -m;
        const int y0 = -m;
        const int x1 = 3 * nx - 1 + m;
        const int y1 = 3 * ny - 1 + m;
        const int cuts[8] = {cut(random), cut(random), cut(random), cut(random),
                             cut(random), cut(random), cut(random), cut(random)};
        Corners octagon = {{x0 + cuts[0], y0}, {x1 - cuts[1], y0}, {x1, y0 + cuts[2]},
                           {x1, y1 - cuts[3]}, {x1 - cuts[4], y1}, {x0 + cuts[5], y1},
                           {x0, y1 - cuts[6]}, {x0, y0 + cuts[7]}};
        // Cuts of 0 leave a corner twice.
        octagon.erase(std::unique(octagon.begin(), octagon.end()), octagon.end());
        if (octagon.front() == octagon.back()) octagon.pop_back();
        TContour* frame = AddContour(figure, false, octagon);
        std::uniform_int_distribution<int> coin(0, 2);
        std::uniform_int_distribution<int> lattice(0, 2);
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < ny; ++j) {
                if (coin(random) == 0) continue;
                Corners t;
                for (;;) {
                    t.clear();
                    for (int k = 0; k < 3; ++k) {
                        t.emplace_back(3 * i + lattice(random), 3 * j + lattice(random));
                    }
                    const double area = (t[1].first - t[0].first) * (t[2].second - t[0].second) -
                                        (t[2].first - t[0].first) * (t[1].second - t[0].second);
                    if (area != 0) break;
                }
                AddContour(figure, true, t);
            }
        }
        figure.PrepareSites();
        ExpectBlocksAsPlain(figure);
        MessageLog log;
        BuildSpanTree(&figure);
        ASSERT_EQ(log.Texts(), std::vector<std::string>{});
        for (const TContour* c : ContourOrder(figure)) {
            if (c->Hole) {
                EXPECT_EQ(c->Adjacent, frame);
            }
        }
        ExpectLargestDiscs(figure);
        if (testing::Test::HasFailure()) return;
    }
}

// Grids of holes in one square: aligned columns, where the discs of a closed column wait side by
// side in the status for the next one (long runs of disc records cut into blocks, split by every
// hole of the next column and joined again behind it), rows shifted by part of a cell, holes
// left out, and holes of random sizes; long columns, whose runs make groups of blocks, beside
// short ones, which leave most of a group uncut. The walk by blocks must give the sweep the walk record by
// record gives, event by event, and the sweep must not fail.
TEST(SpanTreeProperty, GridsOfHolesWalkedByBlocks) {
    struct Case {
        const char* name;
        int columns, rows;
        int pitchX, pitchY;  // cell size
        int sideX, sideY;    // hole size (0: random per hole, up to the pitch less 1)
        int shift;           // of odd rows (-1: random per row)
        int leaveOut;        // one hole in leaveOut left out at random (0: none)
        bool shortOdd = false;  // odd columns hold only the top tenth of the rows
    };
    const Case cases[] = {
        {"aligned 2 x 2 in cells of 4", 40, 40, 4, 4, 2, 2, 0, 0},
        {"traced 3 x 3 in cells of 8, odd rows shifted by 4", 36, 36, 8, 8, 3, 3, 4, 0},
        {"odd rows shifted by 2", 30, 30, 4, 4, 2, 2, 2, 0},
        {"tall holes", 25, 50, 5, 3, 2, 1, 0, 0},
        {"wide holes", 50, 25, 3, 6, 2, 4, 0, 0},
        {"random sizes", 30, 30, 6, 6, 0, 0, 0, 0},
        {"random shifts, holes left out", 30, 30, 5, 5, 3, 3, -1, 4},
        {"random everything", 24, 24, 7, 7, 0, 0, -1, 3},
        // Columns long enough for groups of blocks, broken up and gathered again.
        {"long columns", 5, 700, 4, 4, 2, 2, 0, 0},
        {"long columns, odd rows shifted by 2", 4, 600, 4, 4, 2, 2, 2, 0},
        {"long columns, random sizes, holes left out", 4, 800, 5, 5, 0, 0, 0, 9},
        {"long columns beside short ones", 4, 700, 4, 4, 2, 2, 0, 0, true},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            std::mt19937 random(seed);
            Domain figure;
            const int width = (c.columns + 2) * c.pitchX;
            const int height = (c.rows + 2) * c.pitchY;
            AddContour(figure, false, Square(0, 0, width, height));
            for (int row = 0; row < c.rows; ++row) {
                const int shift =
                    c.shift >= 0 ? (row % 2 == 1 ? c.shift : 0)
                                 : std::uniform_int_distribution<int>(0, c.pitchX - 1)(random);
                for (int column = 0; column < c.columns; ++column) {
                    if (c.shortOdd && column % 2 == 1 && row < c.rows - c.rows / 10) continue;
                    if (c.leaveOut > 0 &&
                        std::uniform_int_distribution<int>(0, c.leaveOut - 1)(random) == 0) {
                        continue;
                    }
                    const int sx = c.sideX > 0 ? c.sideX
                                               : std::uniform_int_distribution<int>(
                                                     1, c.pitchX - 1)(random);
                    const int sy = c.sideY > 0 ? c.sideY
                                               : std::uniform_int_distribution<int>(
                                                     1, c.pitchY - 1)(random);
                    const int x = (column + 1) * c.pitchX + shift;
                    const int y = (row + 1) * c.pitchY;
                    AddContour(figure, true, Square(x, y, x + sx, y + sy));
                }
            }
            figure.PrepareSites();
            ExpectBlocksAsPlain(figure);
            MessageLog log;
            BuildSpanTree(&figure);
            ASSERT_EQ(log.Texts(), std::vector<std::string>{});
            if (testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
