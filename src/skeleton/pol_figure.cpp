#include "skeleton/pol_figure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "figure/messages.h"
#include "skeleton/parallel.h"
#include "triangulation/tri_del.h"

using SIMSET::FirstOf;
using SIMSET::Head;
using SIMSET::LastOf;
using SIMSET::PredOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::Triplet;

std::uint32_t MillisecondsOfDay() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation to 32 bits wraps every 49 days; differences of two readings stay right as long
    // as a phase is shorter than that.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

// The frame of an inverted figure lies this far (pixel units) beyond the bounding box on every
// side, so that the external skeleton has room around the figure.
constexpr double kFrameMargin = 100.0;

}  // namespace

TPolFigure::TPolFigure() = default;

TPolFigure::TPolFigure(const std::uint8_t* raster, std::int32_t height, std::int32_t width,
                       double holeThreshold) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    const std::uint32_t t0 = MillisecondsOfDay();
    BitMatrix::TField matrix(raster, height, width);
    matrix.SetThreshold(128);
    TraceMatrix(matrix, holeThreshold, start, t0);
}

TPolFigure::TPolFigure(BitMatrix::TField& matrix, double holeThreshold) {
    TraceMatrix(matrix, holeThreshold, std::chrono::steady_clock::now(), MillisecondsOfDay());
}

void TPolFigure::TraceMatrix(BitMatrix::TField& matrix, double holeThreshold,
                             std::chrono::steady_clock::time_point start, std::uint32_t t0) {
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::duration<double, std::milli>;
    const std::int32_t height = matrix.Height;
    const std::int32_t width = matrix.Width;
    Matrix = &matrix;
    auto* image = new KonturTrace::BinaryImage(Matrix, holeThreshold);
    if (!MakeContoursWithSites(*image)) {
        MakeContours(*image);
        if (!SitesBuilt) {
            PrepareSites();
            SitesBuilt = true;
        }
    }
    const Clock::time_point sweepStart = Clock::now();
    const std::uint32_t t1 = MillisecondsOfDay();
    // The tracing's threads build the sweep's queue with it.
    SpanTree::QueueHelpers helpers;
    if (const auto* threading = KonturTrace::ThreadedTracing::Current();
        threading != nullptr && threading->Run) {
        helpers.Threads = threading->Threads;
        helpers.Run = threading->Run;
    }
    SpanTree::BuildSpanTree(this, SpanTree::RunWalk::Blocks, helpers);
    GroupComponents();
    BitmapHeight = height;
    BitmapWidth = width;
    SpanTreeTime = MillisecondsOfDay() - t1;
    SpanTreeMs = Milliseconds(Clock::now() - sweepStart).count();
    ConnectedComponents = Components.Cardinal();
    delete image;
    Matrix = nullptr;
    const std::uint32_t t2 = MillisecondsOfDay();
    TracingTime = t2 - t0 - SpanTreeTime;
    TracingMs = Milliseconds(Clock::now() - start).count() - SpanTreeMs;
    TotalTime = TracingTime + SpanTreeTime + SkeletonTime + PruningTime;
    TotalMs = TracingMs + SpanTreeMs + SkeletonMs + PruningMs;
}

void TPolFigure::AddSpanTreeTime(std::uint32_t milliseconds, double exactMilliseconds) {
    SpanTreeTime += milliseconds;
    SpanTreeMs += exactMilliseconds;
    TotalTime = TracingTime + SpanTreeTime + SkeletonTime + PruningTime;
    TotalMs = TracingMs + SpanTreeMs + SkeletonMs + PruningMs;
}

TPolFigure::~TPolFigure() { ClearComponents(); }

void TPolFigure::ClearComponents() {
    while (TConnected* c = FirstOf<TConnected>(&Components)) delete c;
}

namespace {

// Where the contour of a traced path starts and which way it runs: the lowest vertex first (least
// X, then least Y, the earliest of equal ones, as StartAtLowest picks it) and the figure on the
// left (the path reversed after its first vertex when IsCounterClockwise, taken in that rotated
// order, equals Hole, as Reverse would do it).
struct PathOrder {
    std::size_t Lowest = 0;
    bool Reversed = false;

    // The index in the path of the contour's point j (0 <= j < n).
    std::size_t VertexOf(std::size_t j, std::size_t n) const {
        if (!Reversed) return Lowest + j < n ? Lowest + j : Lowest + j - n;
        return j <= Lowest ? Lowest - j : Lowest + n - j;
    }
};

PathOrder OrderOfPath(const KonturTrace::ClosedPath& path) {
    const std::vector<KonturTrace::WalkPixel>& vertices = path.Vertices;
    const std::size_t n = vertices.size();
    std::size_t lowest = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const KonturTrace::WalkPixel& p = vertices[k];
        const KonturTrace::WalkPixel& best = vertices[lowest];
        if (p.X < best.X || (p.X == best.X && p.Y < best.Y)) lowest = k;
    }
    const KonturTrace::WalkPixel& p0 = vertices[lowest];
    double prevX = 0.0;
    double prevY = 0.0;
    double sum = 0.0;
    for (std::size_t j = 0, k = lowest; j < n; ++j, k = k + 1 == n ? 0 : k + 1) {
        const double dx = static_cast<double>(vertices[k].X) - static_cast<double>(p0.X);
        const double dy = static_cast<double>(vertices[k].Y) - static_cast<double>(p0.Y);
        sum += prevX * dy - prevY * dx;
        prevX = dx;
        prevY = dy;
    }
    return PathOrder{lowest, (sum > 0.0) == path.IsHole};
}

// The points of the contour of path from its point first up to last - 1, in their order, appended
// to points.
void AddPointsOfPath(const KonturTrace::ClosedPath& path, const PathOrder& order,
                     std::size_t first, std::size_t last, Head& points) {
    const std::vector<KonturTrace::WalkPixel>& vertices = path.Vertices;
    const std::size_t n = vertices.size();
    for (std::size_t j = first, k = order.VertexOf(first, n); j < last; ++j) {
        (new Point(static_cast<double>(vertices[k].X), static_cast<double>(vertices[k].Y)))
            ->Into(&points);
        if (order.Reversed) {
            k = k == 0 ? n - 1 : k - 1;
        } else {
            k = k + 1 == n ? 0 : k + 1;
        }
    }
}

// The contour of a traced path of three vertices or more, its points made once, already in their
// final order (see PathOrder). In no list yet.
TContour* ContourOfPath(const KonturTrace::ClosedPath& path) {
    auto* c = new TContour();
    c->Hole = path.IsHole;
    AddPointsOfPath(path, OrderOfPath(path), 0, path.Vertices.size(), c->Points);
    return c;
}

// Outlines from which contours and sites are built on the tracing threads: below, waking the
// threads costs about what they save.
constexpr std::size_t kThreadedOutlines = 16;
constexpr std::size_t kThreadedVertices = 4096;
// The least vertices of one job when the tracing goes by work (some 30 microseconds of
// building).
constexpr std::size_t kJobVertices = 512;

// The sites of the `count` points of a contour from its point first (number place of the
// contour's points) on, as BuildSites makes them: into the contour's Elements at their places and
// appended to sites in their order, numbered from number. The points are those of one stretch in
// a list of their own (points): the first vertex's Reflex, the last one's and the last edge's
// EndPoint are what the cyclic neighbours in that list give, and are set right by
// JoinSitesOfStretch once the stretch is in its contour.
void AddSitesOfStretch(TContour& contour, Point* first, std::size_t place, std::size_t count,
                       std::int32_t number, Head& sites) {
    Point* p = first;
    for (std::size_t j = 0; j < count; ++j, p = SucOf<Point>(p)) {
        contour.AddSitesOf(p, place + j, number + 2 * static_cast<std::int32_t>(j), sites);
    }
}

// The sites of the stretch of points place .. place + count - 1 as the points' final neighbours
// make them, the contour's points final.
void JoinSitesOfStretch(TContour& contour, std::size_t place, std::size_t count) {
    static_cast<StructureTD::Vertex*>(contour.Elements[2 * place])->UpdateReflex();
    const std::size_t last = place + count - 1;
    auto* corner = static_cast<StructureTD::Vertex*>(contour.Elements[2 * last]);
    corner->UpdateReflex();
    static_cast<StructureTD::Edge*>(contour.Elements[2 * last + 1])->EndPoint =
        SIMSET::CyclicSucOf<Point>(corner->Corner);
}

}  // namespace

// Each kept path of three vertices or more becomes a contour, in the order of the paths.
void TPolFigure::MakeContours(KonturTrace::BinaryImage& image) {
    Outlines = 0;
    PolygonVertices = 0;
    for (const KonturTrace::ClosedPath* path = image.FirstPath(); path != nullptr;
         path = SucOf<KonturTrace::ClosedPath>(path)) {
        const std::size_t n = path->Vertices.size();
        if (n < 3) continue;
        ContourOfPath(*path)->Into(&Contours);
        ++Outlines;
        PolygonVertices += static_cast<std::int32_t>(n);
    }
}

// MakeContours and PrepareSites outline by outline on the tracing threads, with the same
// contours, points and sites in the same order and the same numbers: each contour's first number
// is the sum of the site counts (two per vertex) of the contours before it, known from the paths
// before anything is built. A job takes consecutive outlines, about as many vertices in each,
// and makes the points of all of them before their sites, as the two passes on one thread do.
//
// An outline of more vertices than a job's share (a maze's one boundary) is built in stretches
// of about a share, each a job: the stretch's points in a list of their own, then their sites
// (numbered from the contour's first number plus twice the stretch's first point, into their
// places in Elements and a list of their own); the lists are spliced in order into the contour,
// and the sites at the stretch's ends that read the neighbouring stretches' points (the first
// and last vertex's Reflex, the last edge's end) set right. BuildSites would leave the points as
// they are (the lowest is first already: see PathOrder) and makes the same sites in the same
// order.
bool TPolFigure::MakeContoursWithSites(KonturTrace::BinaryImage& image) {
    const KonturTrace::ThreadedTracing* threading = KonturTrace::ThreadedTracing::Current();
    if (threading == nullptr || threading->Threads < KonturTrace::ThreadedTracing::kFewestThreads ||
        !threading->Run || SitesBuilt || !Contours.Empty()) {
        return false;
    }
    std::vector<const KonturTrace::ClosedPath*> paths;
    std::size_t vertices = 0;
    std::size_t largest = 0;
    for (const KonturTrace::ClosedPath* path = image.FirstPath(); path != nullptr;
         path = SucOf<KonturTrace::ClosedPath>(path)) {
        const std::size_t n = path->Vertices.size();
        if (n < 3) continue;
        paths.push_back(path);
        vertices += n;
        largest = std::max(largest, n);
    }
    const std::size_t jobsWanted = static_cast<std::size_t>(threading->Threads) * 4;
    const std::size_t share =
        std::max<std::size_t>(threading->ByWork ? kJobVertices : 1, vertices / jobsWanted);
    // Few outlines, none of them split: waking the threads costs about what they save.
    if (vertices < kThreadedVertices || (paths.size() < kThreadedOutlines && largest <= share))
        return false;
    const std::size_t m = paths.size();

    // A whole outline, or a stretch of one split (Split: which of them; Stretch: the stretch's
    // place among all of them).
    struct Unit {
        std::size_t Path;
        std::size_t First;
        std::size_t Last;
        bool Split;
        std::size_t Stretch;
    };
    std::vector<Unit> units;
    std::vector<std::size_t> splitUnits;
    std::vector<std::int32_t> firstNumber(m);
    std::vector<std::size_t> firstOfJob;
    // Every outline whole, and at most vertices / share more stretches.
    units.reserve(m + vertices / share);
    {
        std::int32_t number = 0;
        std::size_t sum = 0;
        // A stretch (about a share) is a job of its own.
        const auto add = [&](const Unit& unit) {
            if (units.empty() || sum >= share || unit.Split) {
                firstOfJob.push_back(units.size());
                sum = 0;
            }
            if (unit.Split) splitUnits.push_back(units.size());
            units.push_back(unit);
            sum += unit.Split ? share : unit.Last - unit.First;
        };
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t n = paths[i]->Vertices.size();
            firstNumber[i] = number;
            number += 2 * static_cast<std::int32_t>(n);
            if (n <= share) {
                add(Unit{i, 0, n, false, 0});
                continue;
            }
            const std::size_t stretches = (n + share - 1) / share;
            for (std::size_t s = 0; s < stretches; ++s)
                add(Unit{i, s * n / stretches, (s + 1) * n / stretches, true, splitUnits.size()});
        }
        firstOfJob.push_back(units.size());
    }
    // One job: the two passes on this thread do the same.
    if (firstOfJob.size() < 3) return false;

    std::vector<std::unique_ptr<TContour>> made(m);
    std::vector<PathOrder> orders(splitUnits.empty() ? 0 : m);
    // The points and the sites of each stretch until they are spliced into their contour;
    // whatever is left in them is destroyed should a job fail.
    struct Stretches {
        explicit Stretches(std::size_t count)
            : Points(std::make_unique<Head[]>(count)),
              Sites(std::make_unique<Head[]>(count)),
              Count(count) {}
        ~Stretches() {
            for (std::size_t u = 0; u < Count; ++u) {
                SIMSET::DestroyElements(&Sites[u]);
                SIMSET::DestroyElements(&Points[u]);
            }
        }
        Stretches(const Stretches&) = delete;
        Stretches& operator=(const Stretches&) = delete;
        std::unique_ptr<Head[]> Points;
        std::unique_ptr<Head[]> Sites;
        std::size_t Count;
    };
    Stretches stretches(splitUnits.size());
    for (const std::size_t u : splitUnits) {
        const Unit& unit = units[u];
        if (unit.First != 0) continue;
        const KonturTrace::ClosedPath& path = *paths[unit.Path];
        orders[unit.Path] = OrderOfPath(path);
        made[unit.Path] = std::make_unique<TContour>();
        made[unit.Path]->Hole = path.IsHole;
        made[unit.Path]->Elements.assign(2 * path.Vertices.size(), nullptr);
    }

    threading->Run(firstOfJob.size() - 1, [&](std::size_t job) {
        const std::size_t first = firstOfJob[job];
        const std::size_t last = firstOfJob[job + 1];
        for (std::size_t u = first; u < last; ++u) {
            const Unit& unit = units[u];
            if (unit.Split) {
                Head& points = stretches.Points[unit.Stretch];
                AddPointsOfPath(*paths[unit.Path], orders[unit.Path], unit.First, unit.Last,
                                points);
                AddSitesOfStretch(
                    *made[unit.Path], FirstOf<Point>(&points), unit.First, unit.Last - unit.First,
                    firstNumber[unit.Path] + 2 * static_cast<std::int32_t>(unit.First),
                    stretches.Sites[unit.Stretch]);
            } else {
                made[unit.Path].reset(ContourOfPath(*paths[unit.Path]));
            }
        }
        for (std::size_t u = first; u < last; ++u) {
            if (units[u].Split) continue;
            std::int32_t counter = firstNumber[units[u].Path];
            made[units[u].Path]->BuildSites(counter);
        }
    });

    for (const std::size_t u : splitUnits) {
        TContour& contour = *made[units[u].Path];
        stretches.Points[units[u].Stretch].AppendTo(&contour.Points);
        stretches.Sites[units[u].Stretch].AppendTo(&contour.ListElements);
    }
    for (const std::size_t u : splitUnits) {
        const Unit& unit = units[u];
        TContour& contour = *made[unit.Path];
        JoinSitesOfStretch(contour, unit.First, unit.Last - unit.First);
        if (unit.First != 0) continue;
        contour.FirstNumber = firstNumber[unit.Path];
        contour.ElementCount = static_cast<std::int32_t>(contour.Elements.size());
        contour.FirstElement = contour.Elements.front();
        contour.NumberedSites = contour.ElementCount;
    }

    for (std::unique_ptr<TContour>& c : made) c.release()->Into(&Contours);
    Outlines = static_cast<std::int32_t>(m);
    PolygonVertices = static_cast<std::int32_t>(vertices);
    SitesBuilt = true;
    return true;
}

// On entry every hole's Adjacent is the outer contour around it, as the adjacency sweep leaves
// it. A hole the sweep did not reach (it stopped early after its message) is attached to the
// innermost outer contour around it; when there is none it joins no component and goes to the
// very end of Contours, after the holes of the last component. On completion Contours holds the
// outer contours in their former order, then the holes grouped by component, then the holes of
// no component; no contour has a sons list.
void TPolFigure::GroupComponents() {
    Head unattached;
    std::optional<StructureTD::OuterContours> outers;
    for (TContour* h = FirstOf<TContour>(&Contours); h != nullptr;) {
        TContour* next = SucOf<TContour>(h);
        if (h->Hole) {
            TContour* o = h->Adjacent;
            if (o == nullptr || o->Hole) {
                if (!outers) outers.emplace(Contours);
                o = outers->Around(*h);
                h->Adjacent = o;
                // The sweep's link, if any, is from an unfinished run: the hole is stitched into
                // its outer contour directly.
                h->AdjacentSite = nullptr;
            }
            if (o == nullptr) {
                h->Into(&unattached);
            } else {
                if (o->sons == nullptr) o->sons = new Head();
                h->Into(o->sons);
            }
        }
        h = next;
    }

    for (TContour* c = FirstOf<TContour>(&Contours); c != nullptr; c = SucOf<TContour>(c)) {
        if (c->Hole) continue;
        auto* component = new TConnected();
        component->Outer = c;
        component->Into(&Components);
        if (c->sons == nullptr) continue;
        while (TContour* h = FirstOf<TContour>(c->sons)) {
            component->Holes.push_back(h);
            h->Into(&Contours);
        }
        delete c->sons;
        c->sons = nullptr;
    }

    unattached.AppendTo(&Contours);
}

void TPolFigure::Invert() {
    ClearComponents();
    // Nothing to take the complement of: no frame either, so the figure stays empty.
    if (Contours.Empty()) return;

    double minX = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest();
    double minY = std::numeric_limits<double>::max();
    double maxY = std::numeric_limits<double>::lowest();
    for (TContour* c = FirstOf<TContour>(&Contours); c != nullptr; c = SucOf<TContour>(c)) {
        c->Hole = !c->Hole;
        for (const Point* p = FirstOf<Point>(&c->Points); p != nullptr; p = SucOf<Point>(p)) {
            if (p->X < minX) minX = p->X;
            if (p->X > maxX) maxX = p->X;
            if (p->Y < minY) minY = p->Y;
            if (p->Y > maxY) maxY = p->Y;
        }
        c->Reverse();
        c->Adjacent = nullptr;
        c->AdjacentSite = nullptr;
        delete c->sons;
        c->sons = nullptr;
    }

    TContour* frame = NewContour();
    frame->Hole = false;
    frame->AddPoint(minX - kFrameMargin, minY - kFrameMargin);
    frame->AddPoint(maxX + kFrameMargin, minY - kFrameMargin);
    frame->AddPoint(maxX + kFrameMargin, maxY + kFrameMargin);
    frame->AddPoint(minX - kFrameMargin, maxY + kFrameMargin);
    frame->Frame = true;
    frame->StartAtLowest();
    if (frame->IsCounterClockwise() == frame->Hole) frame->Reverse();

    SitesBuilt = false;
    PrepareSites();
    SitesBuilt = true;
}

namespace {

// The triangulation walks Contours from the last contour to the first and stitches every hole
// into the contour of its AdjacentSite, or into its Adjacent when it has none. The sweep's links
// make that walk sound: a hole comes after the hole it is stitched into, and the contour it is
// stitched into is the one its first vertex looks at. StitchPlan prepares a figure whose links
// are incomplete (a sweep that stopped early, a figure rebuilt from its packed form, contours
// made by hand) so that the walk stays sound:
//  - a hole listed in a component whose Adjacent is missing takes the component's outer contour;
//  - in a component where some hole has no usable AdjacentSite (none, or one outside the
//    component, or one on a hole that the walk reaches first), every hole is stitched straight
//    into the outer contour, from left to right by first vertex: then everything to the left of
//    a hole's first vertex, where the sites next to it lie, is in the triangulation it is
//    stitched into;
//  - holes of no component are kept away from the triangulation.
// The AdjacentSite links are changed only for the walk and put back afterwards.
class StitchPlan {
  public:
    StitchPlan(Head& contours, Head& components) : contours_(contours) {
        for (TContour* c = FirstOf<TContour>(&contours); c != nullptr; c = SucOf<TContour>(c)) {
            original_.push_back(c);
        }
        // Where each contour stands in Contours, found by address (a sorted table: thousands of
        // contours cost a sort instead of a hash node each, on the one thread that plans).
        std::vector<std::pair<const TContour*, std::size_t>> byAddress(original_.size());
        for (std::size_t i = 0; i < original_.size(); ++i) byAddress[i] = {original_[i], i};
        const auto before = [](const std::pair<const TContour*, std::size_t>& a,
                               const TContour* b) {
            return std::less<const TContour*>()(a.first, b);
        };
        std::sort(byAddress.begin(), byAddress.end(), [&before](const auto& a, const auto& b) {
            return before(a, b.first);
        });
        constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();
        const auto positionOf = [&byAddress, &before](const TContour* c) {
            auto at = std::lower_bound(byAddress.begin(), byAddress.end(), c, before);
            return at != byAddress.end() && at->first == c ? at->second : kNowhere;
        };
        // Per position in Contours: the number (from 1) of the last component that listed the
        // contour among its holes, 0 for none. Within a component's walk it tells the holes
        // listed before; afterwards, the holes listed in any component.
        std::vector<std::size_t> listedBy(original_.size(), 0);
        std::vector<TConnected*> unlinked;
        std::size_t number = 0;
        for (TConnected* comp = FirstOf<TConnected>(&components); comp != nullptr;
             comp = SucOf<TConnected>(comp)) {
            ++number;
            bool linked = true;
            for (TContour* h : comp->Holes) {
                if (h->Adjacent == nullptr) h->Adjacent = comp->Outer;
                const TContour* target =
                    h->AdjacentSite != nullptr ? h->AdjacentSite->Contour : nullptr;
                const std::size_t at = positionOf(h);
                bool usable = target == comp->Outer;
                if (!usable && at != kNowhere) {
                    const std::size_t targetAt = positionOf(target);
                    usable = targetAt != kNowhere && listedBy[targetAt] == number && targetAt < at;
                }
                linked = linked && usable;
                if (at != kNowhere) listedBy[at] = number;
            }
            if (!linked) unlinked.push_back(comp);
        }

        std::vector<TContour*> walk;
        for (std::size_t i = 0; i < original_.size(); ++i) {
            if (!original_[i]->Hole || listedBy[i] != 0) walk.push_back(original_[i]);
        }
        if (walk.size() == original_.size() && unlinked.empty()) return;

        std::unordered_map<const TContour*, std::size_t> slot;
        for (std::size_t i = 0; i < walk.size(); ++i) slot[walk[i]] = i;
        for (TConnected* comp : unlinked) {
            std::vector<std::size_t> slots;
            std::vector<TContour*> holes;
            for (TContour* h : comp->Holes) {
                if (slot.count(h) == 0) continue;
                slots.push_back(slot[h]);
                holes.push_back(h);
                savedSites_.emplace_back(h, h->AdjacentSite);
                h->AdjacentSite = nullptr;
            }
            std::sort(slots.begin(), slots.end());
            // The walk goes backwards: the hole whose first vertex lies furthest right goes first.
            std::stable_sort(holes.begin(), holes.end(), [](const TContour* a, const TContour* b) {
                const Point* pa = FirstOf<Point>(&a->Points);
                const Point* pb = FirstOf<Point>(&b->Points);
                return pa->X > pb->X || (pa->X == pb->X && pa->Y > pb->Y);
            });
            for (std::size_t i = 0; i < slots.size(); ++i) walk[slots[i]] = holes[i];
        }
        for (TContour* c : original_) c->Out();
        for (TContour* c : walk) c->Into(&contours_);
        changed_ = true;
    }

    // Puts Contours and the AdjacentSite links back as they were.
    ~StitchPlan() {
        for (auto& [hole, site] : savedSites_) hole->AdjacentSite = site;
        if (!changed_) return;
        for (TContour* c : original_) c->Into(&contours_);
    }

    StitchPlan(const StitchPlan&) = delete;
    StitchPlan& operator=(const StitchPlan&) = delete;

  private:
    Head& contours_;
    std::vector<TContour*> original_;
    std::vector<std::pair<TContour*, Element*>> savedSites_;
    bool changed_ = false;
};

}  // namespace

namespace {

// The number of nodes (or bones) over all components: the figure's own objects, whatever other
// figures the thread holds. A walk over every list: only for skeletons this figure did not count
// as it built them.
int CountOver(const Head& components, Head TConnected::*list) {
    int count = 0;
    for (const TConnected* c = FirstOf<TConnected>(&components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        count += (c->*list).Cardinal();
    }
    return count;
}

}  // namespace

namespace {

// The work inside one large component on threads threads (none for one thread): the items in
// their order through Parallel::ForEach.
TriDel::ItemRunner RunnerFor(int threads) {
    if (threads <= 1) return nullptr;
    return [threads](std::size_t count, const std::function<void(std::size_t)>& work) {
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        Parallel::ForEach(order, threads, work);
    };
}

// A node is made in the block of the triplet it replaces (a node's block is of the triplets'
// size class, see TNode): the triplet is destroyed, leaving its list and its neighbours, and the
// node, with the triplet's sites and disc, takes its place; no block goes back to a pool and
// none is asked for, whichever thread made the triplet.
static_assert(sizeof(TNode) <= sizeof(Triplet) && alignof(TNode) <= alignof(Triplet));
TNode* NodeInPlaceOf(Triplet* t) {
    Element* const site1 = t->Site1;
    Element* const site2 = t->Site2;
    Element* const site3 = t->Site3;
    const StructureTD::TDisc disc = t->Disc;
    t->~Triplet();
    auto* node = ::new (static_cast<void*>(t)) TNode();
    node->Site1 = site1;
    node->Site2 = site2;
    node->Site3 = site3;
    node->SetDisc(disc);
    return node;
}

// The node NodeInPlaceOf made in the block of the triplet t pointed to: the lists of a
// component's triplets serve as the lists of its nodes, without a list of their own.
TNode* NodeMadeAt(Triplet* t) { return std::launder(static_cast<TNode*>(static_cast<void*>(t))); }

// The place (from 0) in a component's list of a triplet that BuildComponentSkeleton's walk over
// the list numbered, count triplets in all: the walk numbers the front half from 1 up, the back
// half from -1 (the last triplet) down, so that neither is visited twice. A number from no such
// walk gives some place that the caller checks against the list.
std::size_t PlaceOf(const Triplet* t, std::size_t count) {
    return t->Number > 0 ? std::size_t(t->Number - 1)
                         : std::size_t(std::int64_t(count) + std::int64_t(t->Number));
}

// Below this many triplets a component's nodes and bones are made on the calling thread.
constexpr std::size_t kBuildThroughTriplets = 16384;
// From this many nodes a component keeps their order for its pruning (TConnected::NodeOrder).
constexpr std::size_t kNodeOrderNodes = 4096;
// Triplets per item handed to the runner: at most the first; and as long as an item keeps the
// second, two items a thread, so that a thread that comes late or runs slow leaves its share to
// the others instead of holding up the end of a pass.
constexpr std::size_t kBuildItemTriplets = 4096;
constexpr std::size_t kBuildItemTripletsLeast = 1024;

// Runs work(phase, k) for every k below items in every phase below phases through the runner
// in one hand-out: an item of a phase starts once every item of the phase before has ended, and
// the items are taken in order, phase after phase, by the threads that are up. A phase then
// costs no new wake-up of the helpers (which on a busy machine can take longer than the phase);
// a thread that waits for the phase before to end checks it for up to kSpinTime, letting other
// threads have its core between the checks, then sleeps until the phase's last item wakes it
// (a wake-up on a busy machine often comes a few hundred microseconds late, about as long as a
// phase's items take; spinning for longer would take the cores of a busy machine from the
// threads still at work on that phase). No item waits for one taken after it, so the hand-out
// always ends; after an exception the items left are passed over (their phases still end) and
// ForEach rethrows it.
void RunInPhases(const TriDel::ItemRunner& run, std::size_t items, std::size_t phases,
                 const std::function<void(std::size_t, std::size_t)>& work) {
    // Checks of the phase before without a pause, then checks with one, then the thread sleeps
    // until its last item ends.
    constexpr int kSpins = 256;
    constexpr std::chrono::microseconds kSpinTime{1000};
    const std::size_t total = items * phases;
    std::atomic<std::size_t> next{0};
    std::vector<std::atomic<std::size_t>> ended(phases);
    std::atomic<bool> failed{false};
    run(items, [&](std::size_t) {
        for (;;) {
            const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= total) return;
            const std::size_t phase = t / items;
            if (phase > 0) {
                std::atomic<std::size_t>& before = ended[phase - 1];
                std::optional<std::chrono::steady_clock::time_point> sleep;
                for (int spins = 0;; ++spins) {
                    const std::size_t done = before.load(std::memory_order_acquire);
                    if (done >= items) break;
                    if (spins < kSpins) continue;
                    if (!sleep) sleep = std::chrono::steady_clock::now() + kSpinTime;
                    if (std::chrono::steady_clock::now() < *sleep) {
                        std::this_thread::yield();
                    } else {
                        before.wait(done, std::memory_order_acquire);
                    }
                }
            }
            const auto end = [&ended, phase, items] {
                if (ended[phase].fetch_add(1, std::memory_order_acq_rel) + 1 == items) {
                    ended[phase].notify_all();
                }
            };
            try {
                if (!failed.load(std::memory_order_relaxed)) work(phase, t % items);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                end();
                throw;
            }
            end();
        }
    });
}

// The passes of BuildComponentSkeleton over stretches of the numbered triplets handed to the
// runner, with the same nodes and bones in the same lists and the same slots. A bone is made while
// the earlier of its triplets (by place, see PlaceOf) is visited, so a node's slots take first the
// bones of its earlier neighbours (by their places, then by their sides), then its own. Where each
// bone goes among a node's slots follows from the node's neighbours alone, so each bone goes
// straight into its slot at both ends (a slot has one writer).
// Returns false, having changed nothing, when a triplet has a neighbour outside the map or one that
// does not link back to it as often as the triplet links to it: the single-thread passes take
// those.
bool BuildThrough(TConnected* comp, StructureTD::TriangleMap* map,
                  const std::vector<Triplet*>& triplets,
                  std::int32_t& nodeTotal, std::int32_t& boneTotal, int threads) {
    const std::size_t count = triplets.size();
    const std::size_t items =
        std::max((count + kBuildItemTriplets - 1) / kBuildItemTriplets,
                 std::min(2 * std::size_t(threads), count / kBuildItemTripletsLeast));
    const auto stretch = [count, items](std::size_t k) {
        return std::pair<std::size_t, std::size_t>(k * count / items, (k + 1) * count / items);
    };
    constexpr std::size_t kAhead = 8;
    // Per triplet, the index of the neighbour across each side, else -1 (also for the triplet
    // itself); two bits a side, the side of that neighbour that faces back (the k-th side of a
    // triplet facing a neighbour is paired with the neighbour's k-th side facing it); and two
    // bits a side, the slot of its node that the bone across the side takes: the sides towards
    // earlier neighbours come first, by the neighbour's place (then by side), then those towards
    // later ones by side, and only the sides with a bone take a slot.
    std::vector<std::array<std::int32_t, 3>> across(count);
    std::vector<std::uint8_t> back(count, 0);
    std::vector<std::uint8_t> slots(count, 0);
    std::vector<char> sound(items, 1);
    // Once made, the node of triplet i is at triplets[i] (NodeMadeAt).
    const auto nodes = [&triplets](std::size_t i) { return NodeMadeAt(triplets[i]); };
    std::vector<std::unique_ptr<Head>> nodeLists(items);
    std::vector<std::unique_ptr<Head>> boneLists(items);
    std::vector<std::int32_t> bonesMade(items, 0);
    const auto readNeighbours = [&](std::size_t k) {
        const auto [first, last] = stretch(k);
        for (std::size_t i = first; i < last; ++i) {
            if (i + 2 * kAhead < last) __builtin_prefetch(triplets[i + 2 * kAhead]);
            if (i + kAhead < last) {
                const Triplet* later = triplets[i + kAhead];
                for (const Triplet* n : {later->Neighbour1, later->Neighbour2, later->Neighbour3}) {
                    if (n != nullptr) __builtin_prefetch(n);
                }
            }
            const Triplet* t = triplets[i];
            const Triplet* sides[3] = {t->Neighbour1, t->Neighbour2, t->Neighbour3};
            std::array<std::int32_t, 3> to{-1, -1, -1};
            std::uint8_t backs = 0;
            for (std::size_t s = 0; s < 3; ++s) {
                const Triplet* n = sides[s];
                if (n == nullptr || n == t) continue;
                const std::size_t j = PlaceOf(n, count);
                if (j >= count || triplets[j] != n) {
                    sound[k] = 0;
                    continue;
                }
                std::size_t rank = 0;
                for (std::size_t e = 0; e < s; ++e) rank += sides[e] == n ? 1 : 0;
                const Triplet* theirs[3] = {n->Neighbour1, n->Neighbour2, n->Neighbour3};
                std::size_t u = 0;
                for (; u < 3; ++u) {
                    if (theirs[u] == t && rank-- == 0) break;
                }
                if (u == 3) {
                    sound[k] = 0;
                    continue;
                }
                to[s] = static_cast<std::int32_t>(j);
                backs = static_cast<std::uint8_t>(backs | (u << (2 * s)));
            }
            across[i] = to;
            back[i] = backs;
            const auto before = [&to, i](std::size_t a, std::size_t b) {
                const bool lowA = to[a] < std::int32_t(i);
                const bool lowB = to[b] < std::int32_t(i);
                if (lowA != lowB) return lowA;
                return lowA && to[a] != to[b] ? to[a] < to[b] : a < b;
            };
            std::array<std::size_t, 3> order{0, 1, 2};
            if (before(order[1], order[0])) std::swap(order[0], order[1]);
            if (before(order[2], order[1])) std::swap(order[1], order[2]);
            if (before(order[1], order[0])) std::swap(order[0], order[1]);
            std::uint8_t places = 0;
            std::size_t place = 0;
            for (const std::size_t s : order) {
                if (to[s] >= 0) places = static_cast<std::uint8_t>(places | (place++ << (2 * s)));
            }
            slots[i] = places;
        }
    };
    const auto makeNodes = [&](std::size_t k) {
        const auto [first, last] = stretch(k);
        nodeLists[k] = std::make_unique<Head>();
        for (std::size_t i = first; i < last; ++i) {
            if (i + kAhead < last) __builtin_prefetch(triplets[i + kAhead]);
            Triplet* const t = triplets[i];
            t->Neighbour1 = nullptr;
            t->Neighbour2 = nullptr;
            t->Neighbour3 = nullptr;
            t->suc = nullptr;
            t->pred = nullptr;
            TNode* const node = NodeInPlaceOf(t);
            node->Into(nodeLists[k].get());
        }
        // Counted on the calling thread, as if it had made them.
        StructureSkel::NodeCount -= std::int32_t(last - first);
    };

    const auto slot = [](TNode* node, std::size_t place) -> TBone*& {
        return place == 0 ? node->Bone1 : place == 1 ? node->Bone2 : node->Bone3;
    };
    const auto makeBones = [&](std::size_t k) {
        const auto [first, last] = stretch(k);
        boneLists[k] = std::make_unique<Head>();
        // Counted here and stored once: the stretches' counts share cache lines.
        std::int32_t bones = 0;
        for (std::size_t i = first; i < last; ++i) {
            if (i + kAhead < last) {
                const TNode* later = nodes(i + kAhead);
                __builtin_prefetch(later->Site1);
                __builtin_prefetch(later->Site2);
                __builtin_prefetch(later->Site3);
                for (const std::int32_t j : across[i + kAhead]) {
                    if (j > std::int32_t(i + kAhead)) {
                        __builtin_prefetch(&nodes(std::size_t(j))->Disc);
                        __builtin_prefetch(&slots[std::size_t(j)]);
                    }
                }
            }
            TNode* node = nodes(i);
            Element* const ends[3][2] = {
                {node->Site3, node->Site1}, {node->Site1, node->Site2}, {node->Site2, node->Site3}};
            for (std::size_t s = 0; s < 3; ++s) {
                const std::int32_t j = across[i][s];
                if (j <= std::int32_t(i)) continue;
                auto* bone = new TBone();
                bone->Node1 = node;
                bone->Node2 = nodes(std::size_t(j));
                if (StructureTD::IsVertex(ends[s][0]) != StructureTD::IsVertex(ends[s][1])) {
                    bone->MakeControlPoint(ends[s][0], ends[s][1]);
                }
                bone->Into(boneLists[k].get());
                slot(node, (slots[i] >> (2 * s)) & 3U) = bone;
                const std::size_t u = (back[i] >> (2 * s)) & 3U;
                slot(bone->Node2, (slots[std::size_t(j)] >> (2 * u)) & 3U) = bone;
                ++bones;
            }
        }
        bonesMade[k] = bones;
        StructureSkel::BoneCount -= bones;
    };

    // The three passes in one hand-out; past the first, nothing is done when a stretch found a
    // neighbour it cannot take.
    const auto allSound = [&sound] {
        return std::find(sound.begin(), sound.end(), 0) == sound.end();
    };
    RunInPhases(RunnerFor(threads), items, 3, [&](std::size_t phase, std::size_t k) {
        if (phase == 0) {
            readNeighbours(k);
        } else if (allSound()) {
            if (phase == 1) {
                makeNodes(k);
            } else {
                makeBones(k);
            }
        }
    });
    if (!allSound()) return false;

    // Every triplet went: no neighbour link needed undoing, and the list is emptied at once.
    map->Triplets.suc = &map->Triplets;
    map->Triplets.pred = &map->Triplets;
    for (std::size_t k = 0; k < items; ++k) {
        nodeLists[k]->AppendTo(&comp->Nodes);
        boneLists[k]->AppendTo(&comp->Bones);
        boneTotal += bonesMade[k];
        StructureSkel::BoneCount += bonesMade[k];
    }
    nodeTotal += std::int32_t(count);
    StructureSkel::NodeCount += std::int32_t(count);
    return true;
}

// A large component's nodes in Nodes order, as the list of its triplets names them once they are
// made (NodeMadeAt), kept for its pruning (TConnected::NodeOrder); the list's storage goes then,
// so that the two are held at once only after the passes' own lists have gone.
void KeepNodeOrder(TConnected* comp, std::vector<Triplet*>& triplets) {
    if (triplets.size() < kNodeOrderNodes) return;
    comp->NodeOrder.clear();
    comp->NodeOrder.reserve(triplets.size());
    for (Triplet* t : triplets) comp->NodeOrder.push_back(NodeMadeAt(t));
    std::vector<Triplet*>().swap(triplets);
}

// The triplets of the component's triangulation map in list order into triplets (empty on
// entry), numbered on the way (see PlaceOf).
void NumberTriplets(const TConnected* comp, StructureTD::TriangleMap* map,
                    std::vector<Triplet*>& triplets) {
    // The list is walked from both ends at once until the walks meet: two independent chains of
    // loads instead of one, over triplets scattered in memory. The front half fills the list
    // from its start, the back half fills it from its end and is moved up to the front half once
    // the walks meet; both are numbered on the way (see PlaceOf).
    // A triangulation of n sites with h holes has at most about n + 2 h triplets: the list is
    // made that long at once (longer only when that is too short), and the walk needs no other.
    std::size_t sites = std::size_t(comp->Outer->ElementCount);
    for (const TContour* h : comp->Holes) sites += std::size_t(h->ElementCount);
    std::size_t length = sites + 2 * comp->Holes.size() + 2;
    triplets.resize(length);
    std::size_t front = 0;
    std::size_t backStart = length;
    const auto makeRoom = [&triplets, &length, &backStart] {
        const std::size_t longer = 2 * length;
        triplets.resize(longer);
        std::move_backward(triplets.begin() + std::ptrdiff_t(backStart),
                           triplets.begin() + std::ptrdiff_t(length), triplets.end());
        backStart += longer - length;
        length = longer;
    };
    Triplet* f = FirstOf<Triplet>(&map->Triplets);
    Triplet* b = LastOf<Triplet>(&map->Triplets);
    while (f != nullptr) {
        if (front == backStart) makeRoom();
        f->Number = static_cast<std::int32_t>(front) + 1;
        triplets[front++] = f;
        if (f == b) break;
        if (front == backStart) makeRoom();
        triplets[--backStart] = b;
        b->Number = -static_cast<std::int32_t>(length - backStart);
        Triplet* const nextFront = SucOf<Triplet>(f);
        if (nextFront == b) break;
        Triplet* const nextBack = PredOf<Triplet>(b);
        f = nextFront;
        b = nextBack;
    }
    std::move(triplets.begin() + std::ptrdiff_t(backStart),
              triplets.begin() + std::ptrdiff_t(length),
              triplets.begin() + std::ptrdiff_t(front));
    triplets.resize(front + (length - backStart));
}

// The nodes and bones of one component from its outer contour's triangulation, which is freed
// afterwards; adds what the component holds then to nodeTotal and boneTotal. triplets is a
// scratch list, empty on entry (or, numbered, what NumberTriplets made of the map) and on
// return; once the nodes are made it lists them (NodeMadeAt).
// Every triplet becomes a node that takes the triplet's disc over; every pair of neighbouring
// triplets becomes one bone, made while the earlier triplet in the list is visited, so that its
// Node1 is that triplet's node. Position i of the lists belongs to the triplet at place i. The
// neighbours are read first; then each triplet is freed as its node is made, so the node takes
// the triplet's block and a component never holds both in full.
void BuildComponentSkeleton(TConnected* comp, std::vector<Triplet*>& triplets,
                            std::int32_t& nodeTotal, std::int32_t& boneTotal, int threads = 1,
                            bool numbered = false) {
    if (!comp->Nodes.Empty()) nodeTotal += comp->Nodes.Cardinal();
    if (!comp->Bones.Empty()) boneTotal += comp->Bones.Cardinal();
    StructureTD::TriangleMap* map = comp->Outer != nullptr ? comp->Outer->Map : nullptr;
    if (map == nullptr) return;

    if (!numbered) NumberTriplets(comp, map, triplets);
    if (threads > 1 && triplets.size() >= kBuildThroughTriplets &&
        BuildThrough(comp, map, triplets, nodeTotal, boneTotal, threads)) {
        KeepNodeOrder(comp, triplets);
        triplets.clear();
        delete comp->Outer->Map;
        comp->Outer->Map = nullptr;
        return;
    }
    // The passes below go through the triplets (and then the nodes) in list order, which is
    // scattered over memory; each fetches the objects a few steps ahead of its use.
    constexpr std::size_t kAhead = 8;
    // Per triplet, the index of the neighbour across each side when a bone goes there, else -1.
    std::vector<std::array<std::int32_t, 3>> bonesTo;
    bonesTo.reserve(triplets.size());
    for (std::size_t i = 0; i < triplets.size(); ++i) {
        if (i + 2 * kAhead < triplets.size()) __builtin_prefetch(triplets[i + 2 * kAhead]);
        if (i + kAhead < triplets.size()) {
            const Triplet* later = triplets[i + kAhead];
            for (const Triplet* n : {later->Neighbour1, later->Neighbour2, later->Neighbour3}) {
                if (n != nullptr) __builtin_prefetch(n);
            }
        }
        const Triplet* t = triplets[i];
        const Triplet* across[3] = {t->Neighbour1, t->Neighbour2, t->Neighbour3};
        std::array<std::int32_t, 3> to{-1, -1, -1};
        for (std::size_t s = 0; s < 3; ++s) {
            const Triplet* n = across[s];
            if (n == nullptr) continue;
            // A neighbour outside this map (never numbered here) would be a fault of the
            // triangulation; its number cannot be trusted as a place.
            const std::size_t j = PlaceOf(n, triplets.size());
            if (j <= i || j >= triplets.size() || triplets[j] != n) continue;
            to[s] = static_cast<std::int32_t>(j);
        }
        bonesTo.push_back(to);
        // The links go now, while the neighbours are at hand, as the triplet's destructor would
        // undo them below (in the same order: the earlier triplets have dropped theirs), so that
        // freeing it does not fetch its neighbours again.
        Triplet* const self = triplets[i];
        self->Detach(self->Neighbour1);
        self->Detach(self->Neighbour2);
        self->Detach(self->Neighbour3);
    }

    for (std::size_t i = 0; i < triplets.size(); ++i) {
        if (i + kAhead < triplets.size()) __builtin_prefetch(triplets[i + kAhead]);
        TNode* const node = NodeInPlaceOf(triplets[i]);
        node->Into(&comp->Nodes);
        ++nodeTotal;
    }

    // The node of triplet i is at triplets[i] (NodeMadeAt).
    const auto nodes = [&triplets](std::size_t i) { return NodeMadeAt(triplets[i]); };
    // Three steps ahead: the node and the nodes its bones go to; then the node's sites (whether
    // each is a vertex) and the discs at both ends of its bones; then the points of the sides
    // that get a control point.
    for (std::size_t i = 0; i < triplets.size(); ++i) {
        if (i + 3 * kAhead < triplets.size()) {
            __builtin_prefetch(nodes(i + 3 * kAhead));
            for (const std::int32_t j : bonesTo[i + 3 * kAhead]) {
                if (j >= 0) __builtin_prefetch(nodes(std::size_t(j)));
            }
        }
        if (i + 2 * kAhead < triplets.size()) {
            const TNode* later = nodes(i + 2 * kAhead);
            __builtin_prefetch(later->Site1);
            __builtin_prefetch(later->Site2);
            __builtin_prefetch(later->Site3);
            bool bones = false;
            for (const std::int32_t j : bonesTo[i + 2 * kAhead]) {
                if (j >= 0) {
                    __builtin_prefetch(&nodes(std::size_t(j))->Disc);
                    bones = true;
                }
            }
            if (bones) __builtin_prefetch(&later->Disc);
        }
        if (i + kAhead < triplets.size()) {
            const TNode* later = nodes(i + kAhead);
            const Element* const sides[3][2] = {{later->Site3, later->Site1},
                                                {later->Site1, later->Site2},
                                                {later->Site2, later->Site3}};
            for (std::size_t s = 0; s < 3; ++s) {
                if (bonesTo[i + kAhead][s] < 0) continue;
                const Element* a = sides[s][0];
                const Element* r = sides[s][1];
                if (StructureTD::IsVertex(a) == StructureTD::IsVertex(r)) continue;
                if (!StructureTD::IsVertex(a)) std::swap(a, r);
                const auto* e = static_cast<const StructureTD::Edge*>(r);
                __builtin_prefetch(static_cast<const StructureTD::Vertex*>(a)->Corner);
                __builtin_prefetch(e->StartPoint);
                __builtin_prefetch(e->EndPoint);
            }
        }
        TNode* node = nodes(i);
        // The sides in the order of the neighbours: the side ending at Site1, at Site2, at Site3,
        // each as its two sites.
        Element* const ends[3][2] = {
            {node->Site3, node->Site1}, {node->Site1, node->Site2}, {node->Site2, node->Site3}};
        for (std::size_t s = 0; s < 3; ++s) {
            const std::int32_t j = bonesTo[i][s];
            if (j < 0) continue;
            auto* bone = new TBone();
            bone->Node1 = node;
            bone->Node2 = nodes(std::size_t(j));
            if (StructureTD::IsVertex(ends[s][0]) != StructureTD::IsVertex(ends[s][1])) {
                bone->MakeControlPoint(ends[s][0], ends[s][1]);
            }
            bone->Into(&comp->Bones);
            ++boneTotal;
            bone->Node1->AddBone(bone);
            bone->Node2->AddBone(bone);
        }
    }

    std::vector<std::array<std::int32_t, 3>>().swap(bonesTo);
    KeepNodeOrder(comp, triplets);
    triplets.clear();
    delete comp->Outer->Map;
    comp->Outer->Map = nullptr;
}

// Every component has an outer contour of its own: the figure splits into pieces that are
// triangulated and built apart (figures rebuilt from their packed form may not).
bool OwnOuterContours(const Head& components) {
    std::vector<const TContour*> outers;
    for (const TConnected* c = FirstOf<TConnected>(&components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        if (c->Outer == nullptr || c->Outer->Hole) return false;
        outers.push_back(c->Outer);
    }
    std::sort(outers.begin(), outers.end(), std::less<const TContour*>());
    return std::adjacent_find(outers.begin(), outers.end()) == outers.end();
}

// The sites of a component's contours: what its triangulation, its graph and its pruning cost
// grow with (its bones are about as many), known without a walk over its lists.
std::size_t SitesOf(const TConnected& c) {
    std::size_t sites = c.Outer != nullptr ? std::size_t(c.Outer->ElementCount) : 0;
    for (const TContour* h : c.Holes) sites += std::size_t(h->ElementCount);
    return sites;
}

// One component holds more than half of the figure's sites: building the others beside it
// gains little and costs more than it gains (measured on line drawings), so the figure is built
// on the calling thread.
bool OneComponentDominates(const Head& components) {
    std::size_t total = 0;
    std::size_t largest = 0;
    for (const TConnected* c = FirstOf<TConnected>(&components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        const std::size_t sites = SitesOf(*c);
        total += sites;
        largest = std::max(largest, sites);
    }
    return 2 * largest > total;
}

// Sites of the skeleton phase and of the pruning that pay for one thread more (at about 2 and
// 0.3 microseconds a site, some 1 and 0.3 ms of work beside the cost of waking a helper).
constexpr std::size_t kSkeletonSitesPerThread = 512;
constexpr std::size_t kPruningSitesPerThread = 1024;

// At most threads, and no more than sites / perThread (at least 1).
int ThreadsForSites(int threads, std::size_t sites, std::size_t perThread) {
    const std::size_t worthy = std::max<std::size_t>(sites / perThread, 1);
    return threads <= 1 ? 1 : static_cast<int>(std::min<std::size_t>(std::size_t(threads), worthy));
}

std::size_t SitesOfAll(const Head& components) {
    std::size_t total = 0;
    for (const TConnected* c = FirstOf<TConnected>(&components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        total += SitesOf(*c);
    }
    return total;
}

// The order in which items are handed out: the largest first (by the sites of their
// contours), so that a big one does not start last.
std::vector<std::size_t> LargestFirst(const std::vector<std::size_t>& sizes) {
    std::vector<std::size_t> order(sizes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

}  // namespace

bool TPolFigure::ComputeSkeleton(int threads, const std::atomic<bool>* cancel) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t t = MillisecondsOfDay();
    if (!SitesBuilt) {
        PrepareSites();
        SitesBuilt = true;
    }
    bool complete = true;
    threads = ThreadsForSites(threads, SitesOfAll(Components), kSkeletonSitesPerThread);
    if (threads <= 1 || Contours.Empty() || !OwnOuterContours(Components) ||
        OneComponentDominates(Components)) {
        // The components to be built on threads are listed and numbered (NumberTriplets) as
        // soon as their triangulations are done, by the threads that finished them, while the
        // others' go on (only when no hole is stitched in afterwards: Triangulate says so).
        std::vector<std::vector<Triplet*>> numbered(Components.Cardinal());
        std::vector<std::pair<const TContour*, std::size_t>> large;
        if (threads > 1 && OwnOuterContours(Components)) {
            std::size_t k = 0;
            for (const TConnected* c = FirstOf<TConnected>(&Components); c != nullptr;
                 c = SucOf<TConnected>(c), ++k) {
                if (SitesOf(*c) >= kBuildThroughTriplets) large.emplace_back(c->Outer, k);
            }
            std::sort(large.begin(), large.end(), [](const auto& a, const auto& b) {
                return std::less<const TContour*>()(a.first, b.first);
            });
        }
        std::vector<TConnected*> components;
        for (TConnected* c = FirstOf<TConnected>(&Components); c != nullptr; c = SucOf<TConnected>(c)) {
            components.push_back(c);
        }
        const TriDel::ContourDone done = [&](TContour* contour) {
            const auto at = std::lower_bound(
                large.begin(), large.end(), contour, [](const auto& a, const TContour* b) {
                    return std::less<const TContour*>()(a.first, b);
                });
            if (at == large.end() || at->first != contour || contour->Map == nullptr) return;
            NumberTriplets(components[at->second], contour->Map, numbered[at->second]);
        };
        {
            const StitchPlan plan(Contours, Components);
            UnstitchedHoles =
                TriDel::Triangulate(this, RunnerFor(threads), large.empty() ? nullptr : done);
        }
        BuildNumberedSkeleton(threads, numbered);
    } else {
        complete = BuildSkeletonApart(threads, cancel);
    }
    if (complete && UnstitchedHoles > 0) {
        ShowMessage(MessageKind::Information,
                    std::to_string(UnstitchedHoles) +
                        (UnstitchedHoles == 1 ? " hole" : " holes") +
                        " could not be stitched into the triangulation: the skeleton is incomplete");
    }
    SkeletonTime = MillisecondsOfDay() - t;
    SkeletonMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    TotalTime = TracingTime + SpanTreeTime + SkeletonTime + PruningTime;
    TotalMs = TracingMs + SpanTreeMs + SkeletonMs + PruningMs;
    return complete;
}

// The triangulation split into its pieces, each triangulated and turned into its component's
// nodes and bones on one of the threads. A piece touches only its own contours' sites, couples
// and triplets and its own component, so the result is the one of BuildSkeleton after
// Triangulate; the counts are added up in component order afterwards.
bool TPolFigure::BuildSkeletonApart(int threads, const std::atomic<bool>* cancel) {
    const StitchPlan plan(Contours, Components);
    const std::vector<TriDel::Piece> pieces = TriDel::SplitTriangulation(this);
    std::vector<TConnected*> components;
    for (TConnected* c = FirstOf<TConnected>(&Components); c != nullptr; c = SucOf<TConnected>(c)) {
        components.push_back(c);
    }
    // The component of an outer contour, by address: (outer contour, index in components),
    // sorted. Every component has an outer contour of its own (OwnOuterContours).
    using OuterEntry = std::pair<const TContour*, std::size_t>;
    std::vector<OuterEntry> componentOf(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) componentOf[i] = {components[i]->Outer, i};
    const auto before = [](const OuterEntry& a, const TContour* b) {
        return std::less<const TContour*>()(a.first, b);
    };
    std::sort(componentOf.begin(), componentOf.end(),
              [&before](const OuterEntry& a, const OuterEntry& b) { return before(a, b.first); });
    const auto indexOf = [&](const TContour* outer) {
        auto at = std::lower_bound(componentOf.begin(), componentOf.end(), outer, before);
        return at != componentOf.end() && at->first == outer ? at->second : components.size();
    };

    struct Counts {
        std::int32_t Nodes = 0;
        std::int32_t Bones = 0;
    };
    std::vector<Counts> counts(components.size());
    std::vector<char> built(components.size(), 0);
    std::atomic<std::int32_t> unstitched{0};
    std::vector<std::size_t> sizes(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (const TContour* c : pieces[i].Contours) sizes[i] += std::size_t(c->ElementCount);
    }
    // The heap pages that the tracing and the sweep freed are not given back to the system
    // here (malloc_trim): the peak is the same without (measured on text pages and thick
    // blobs), and the trim holds the heap's lock for 0.5 to 16 ms beside the first pieces.
    const bool complete = Parallel::ForEach(
        LargestFirst(sizes), threads,
        [&](std::size_t i) {
            const TriDel::Piece& piece = pieces[i];
            if (const int failed = TriDel::TriangulatePiece(piece); failed > 0) {
                unstitched.fetch_add(failed, std::memory_order_relaxed);
            }
            const std::size_t k = indexOf(piece.Contours.front());
            if (k == components.size() || piece.Contours.front()->Hole) return;
            std::vector<Triplet*> triplets;
            BuildComponentSkeleton(components[k], triplets, counts[k].Nodes,
                                   counts[k].Bones);
            built[k] = 1;
        },
        cancel);
    if (!complete) return false;
    UnstitchedHoles = unstitched.load();
    StructureSkel::NodeCount = 0;
    StructureSkel::BoneCount = 0;
    std::int32_t nodeTotal = 0;
    std::int32_t boneTotal = 0;
    std::vector<Triplet*> triplets;
    for (std::size_t i = 0; i < components.size(); ++i) {
        // A component whose outer contour heads no piece is built here as BuildSkeleton would.
        if (!built[i]) {
            BuildComponentSkeleton(components[i], triplets, counts[i].Nodes,
                                   counts[i].Bones);
        }
        nodeTotal += counts[i].Nodes;
        boneTotal += counts[i].Bones;
    }
    HasSkeleton = true;
    SkeletonNodes = nodeTotal;
    SkeletonEdges = boneTotal;
    return true;
}

// Every triplet of a component's triangulation becomes a node that takes the triplet's disc over;
// every pair of neighbouring triplets becomes one bone, made while the earlier triplet in the list
// is visited, so that its Node1 is that triplet's node. Position i of the two index lists belongs
// to the triplet at place i of the list.
void TPolFigure::BuildSkeleton(int threads) {
    std::vector<std::vector<Triplet*>> none;
    BuildNumberedSkeleton(threads, none);
}

void TPolFigure::BuildNumberedSkeleton(int threads, std::vector<std::vector<Triplet*>>& numbered) {
    if (Contours.Empty()) return;
    std::vector<Triplet*> triplets;
    StructureSkel::NodeCount = 0;
    StructureSkel::BoneCount = 0;
    // Counted as they are made; lists that were not empty before are counted by a walk.
    std::int32_t nodeTotal = 0;
    std::int32_t boneTotal = 0;
    std::vector<TConnected*> components;
    std::vector<std::size_t> sizes;
    std::size_t large = 0;
    for (TConnected* comp = FirstOf<TConnected>(&Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        components.push_back(comp);
        sizes.push_back(SitesOf(*comp));
        if (sizes.back() >= kBuildThroughTriplets) ++large;
    }
    if (threads > 1 && large >= 2) {
        // Several components large enough to be built on threads each: they are built side by
        // side as well, on as many threads as there are such, which take the small ones too,
        // so that the walk over one component's triplets (on one thread) and the passes of
        // another's fill the threads together. Each component is built whole by one of them,
        // as on one thread; the counts are added up afterwards, and the nodes and bones a
        // thread made are counted on the calling thread.
        struct Counts {
            std::int32_t Nodes = 0;
            std::int32_t Bones = 0;
            std::int32_t Made = 0;
            std::int32_t MadeBones = 0;
        };
        std::vector<Counts> counts(components.size());
        // Each component's passes on its share of the threads (by its sites), so that the
        // passes of the large ones side by side ask for no more threads than there are.
        const std::size_t all = std::accumulate(sizes.begin(), sizes.end(), std::size_t(0));
        Parallel::ForEach(LargestFirst(sizes), int(large), [&](std::size_t i) {
            const std::int32_t madeBefore = StructureSkel::NodeCount;
            const std::int32_t madeBonesBefore = StructureSkel::BoneCount;
            std::vector<Triplet*> mine;
            const bool listed = i < numbered.size() && !numbered[i].empty();
            if (listed) mine.swap(numbered[i]);
            const auto share = int(std::lround(double(threads) * double(sizes[i]) /
                                               double(std::max<std::size_t>(all, 1))));
            BuildComponentSkeleton(components[i], mine, counts[i].Nodes, counts[i].Bones,
                                   std::max(share, 1), listed);
            counts[i].Made = StructureSkel::NodeCount - madeBefore;
            counts[i].MadeBones = StructureSkel::BoneCount - madeBonesBefore;
            StructureSkel::NodeCount = madeBefore;
            StructureSkel::BoneCount = madeBonesBefore;
        });
        for (const Counts& c : counts) {
            nodeTotal += c.Nodes;
            boneTotal += c.Bones;
            StructureSkel::NodeCount += c.Made;
            StructureSkel::BoneCount += c.MadeBones;
        }
    } else {
        for (std::size_t i = 0; i < components.size(); ++i) {
            const bool listed = i < numbered.size() && !numbered[i].empty();
            if (listed) triplets.swap(numbered[i]);
            BuildComponentSkeleton(components[i], triplets, nodeTotal, boneTotal, threads, listed);
        }
    }
    HasSkeleton = true;
    SkeletonNodes = nodeTotal;
    SkeletonEdges = boneTotal;
}

bool TPolFigure::PruneSkeleton(double hair, int threads, const std::atomic<bool>* cancel) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t t = MillisecondsOfDay();
    std::int32_t cut = 0;
    std::vector<TConnected*> components;
    for (TConnected* comp = FirstOf<TConnected>(&Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        components.push_back(comp);
    }
    bool complete = true;
    threads = ThreadsForSites(threads, SitesOfAll(Components), kPruningSitesPerThread);
    if (threads <= 1 || components.size() < 2) {
        for (TConnected* comp : components) cut += comp->Prune(hair);
    } else {
        std::vector<std::int32_t> cuts(components.size(), 0);
        std::vector<std::size_t> sizes(components.size());
        for (std::size_t i = 0; i < components.size(); ++i) sizes[i] = SitesOf(*components[i]);
        complete = Parallel::ForEach(
            LargestFirst(sizes), threads,
            [&](std::size_t i) { cuts[i] = components[i]->Prune(hair); }, cancel);
        for (std::int32_t c : cuts) cut += c;
    }
    PruningTime = MillisecondsOfDay() - t;
    PruningMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    TotalTime = TracingTime + SpanTreeTime + SkeletonTime + PruningTime;
    TotalMs = TracingMs + SpanTreeMs + SkeletonMs + PruningMs;
    if (HasSkeleton) {
        // BuildSkeleton counted the nodes and bones; every cut branch took one of each.
        SkeletonNodes -= cut;
        SkeletonEdges -= cut;
    } else {
        SkeletonNodes = CountOver(Components, &TConnected::Nodes);
        SkeletonEdges = CountOver(Components, &TConnected::Bones);
    }
    return complete;
}
