#include "figure/structure_td.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "figure/messages.h"

namespace StructureTD {

namespace {

// Neighbours of a corner in its contour's Points, with wrap-around. A point in no list has
// none (both nullptr); a point alone in its list is its own neighbour on both sides.
void CornerNeighbours(const Point* corner, const Point*& prev, const Point*& next) {
    prev = static_cast<const Point*>(corner->CyclicPred());
    next = static_cast<const Point*>(corner->CyclicSuc());
}

// The lowest point of a list: least X, then least Y; the earliest of equal ones, because a later
// point replaces the best only when it is strictly lower.
Point* LowestPoint(const Head& points) {
    Point* best = SIMSET::FirstOf<Point>(&points);
    for (Point* p = best; p != nullptr; p = SIMSET::SucOf<Point>(p)) {
        if (p->X < best->X || (p->X == best->X && p->Y < best->Y)) best = p;
    }
    return best;
}

// Rotates the list (moving cells only) until best is first; the cyclic order is kept.
void RotateToFront(Head& points, const Point* best) {
    if (best == nullptr) return;
    while (points.First() != best) points.First()->Into(&points);
}

// Unlinks every element still in h so that none keeps pointing into h after h is gone; the
// elements themselves belong to someone else.
void UnlinkAll(Head& h) {
    while (Link* l = h.First()) l->Out();
}

// Every Element is a Vertex or an Edge (its constructor is protected, and these two are the
// only classes below it), so an entry is a site exactly when it is there at all: no run-time
// class test per site while a figure is freed.
bool IsSiteObject(const Element* entry) { return entry != nullptr; }

}  // namespace

// ---- Sites ----

bool Edge::Descending() const {
    return StartPoint->X > EndPoint->X ||
           (StartPoint->X == EndPoint->X && StartPoint->Y > EndPoint->Y);
}

Vertex::Vertex(Point* corner) : Element(true), Corner(corner) { UpdateReflex(); }

void Vertex::UpdateReflex() {
    const Point* prev = nullptr;
    const Point* next = nullptr;
    CornerNeighbours(Corner, prev, next);
    // Equal neighbours (a two-point contour, or a point in no contour) leave no turn to measure;
    // such a corner counts as reflex.
    if (prev == next) {
        Reflex = true;
        return;
    }
    const Point* p = Corner;
    // cross(p - prev, next - p) < 0: the contour turns clockwise at p.
    Reflex = (p->Y - prev->Y) * (next->X - p->X) > (p->X - prev->X) * (next->Y - p->Y);
}

bool Vertex::InZone(const TDisc* disc) const {
    if (disc->R == 0.0) return true;
    const Point* prev = nullptr;
    const Point* next = nullptr;
    CornerNeighbours(Corner, prev, next);
    // A corner in no contour has no adjacent edges that could take the contact over.
    if (prev == nullptr || next == nullptr) return true;
    const double dx = disc->X - Corner->X;
    const double dy = disc->Y - Corner->Y;
    // At a strictly convex corner no disc whose centre lies inside the corner (on the inner side
    // of both edges) touches the corner with a positive radius: it crosses an edge. The slack
    // below cannot be trusted there: on unnormalised dot products it accepts such a centre when
    // the corner turns by less than about 2e-4 / (R * edge length), which long traced sides
    // reach (edges of 10^4 pixels turning by 10^-8). So that side is decided exactly.
    const double inX = Corner->X - prev->X;
    const double inY = Corner->Y - prev->Y;
    const double outX = next->X - Corner->X;
    const double outY = next->Y - Corner->Y;
    const bool convex = inX * outY - inY * outX > 0;
    const bool leftOfIncoming = inX * dy - inY * dx > 0;
    const bool leftOfOutgoing = outX * dy - outY * dx > 0;
    if (convex && leftOfIncoming && leftOfOutgoing) return false;
    return !EdgeLeavesCornerInto(Corner, prev, disc) && !EdgeLeavesCornerInto(Corner, next, disc);
}

bool EdgeLeavesCornerInto(const Point* corner, const Point* toward, const TDisc* disc) {
    const double dot = (toward->X - corner->X) * (disc->X - corner->X) +
                       (toward->Y - corner->Y) * (disc->Y - corner->Y);
    return dot >= kZoneTolerance;
}

bool IsVertex(const Element* site) { return site != nullptr && site->IsVertexSite(); }

// ---- Delaunay elements ----

// The disc within the triplet: three sites, three neighbours, the border couple and the disc in
// one 120-byte block, read by a conflict test in one go.
static_assert(sizeof(TDisc) == 32 && sizeof(Triplet) == 120);

TDisc* TDisc::CreateUnbounded(double x, double y, double r) {
    TDisc* disc = new TDisc(x, y, r);
    disc->Unbounded = true;
    return disc;
}

bool Couple::IsTwin(const Couple* other) const {
    return other != nullptr && other->SiteA == SiteB && other->SiteB == SiteA;
}

Triplet::~Triplet() {
    // Each call reads the field as the previous call left it, so a neighbour across two sides
    // loses one link per call and keeps none afterwards.
    Detach(Neighbour1);
    Detach(Neighbour2);
    Detach(Neighbour3);
}

Element* Triplet::NextSite(const Element* site) const {
    if (site == Site1) return Site2;
    if (site == Site2) return Site3;
    return Site1;
}

Triplet* Triplet::NeighbourAt(const Element* site) const {
    if (site == Site1) return Neighbour2;
    if (site == Site2) return Neighbour3;
    if (site == Site3) return Neighbour1;
    return nullptr;
}

void Triplet::SetNeighbourAt(const Element* site, Triplet* triplet) {
    if (site == Site1) {
        Neighbour2 = triplet;
    } else if (site == Site2) {
        Neighbour3 = triplet;
    } else if (site == Site3) {
        Neighbour1 = triplet;
    }
}

Element* Triplet::SharedEnd(const Triplet* neighbour) const {
    if (neighbour == nullptr) return nullptr;
    if (neighbour == Neighbour1) return Site1;
    if (neighbour == Neighbour2) return Site2;
    if (neighbour == Neighbour3) return Site3;
    return nullptr;
}

bool Triplet::HasSide(const Element* a, const Element* b) const {
    return (a == Site1 && b == Site2) || (a == Site2 && b == Site3) || (a == Site3 && b == Site1);
}

namespace {

// Clears the first of the three neighbour fields of t that holds target.
void ClearFirstLink(Triplet* t, const Triplet* target) {
    if (t->Neighbour1 == target) {
        t->Neighbour1 = nullptr;
    } else if (t->Neighbour2 == target) {
        t->Neighbour2 = nullptr;
    } else if (t->Neighbour3 == target) {
        t->Neighbour3 = nullptr;
    }
}

}  // namespace

void Triplet::Detach(Triplet* other) {
    if (other == nullptr) return;
    ClearFirstLink(other, this);
    ClearFirstLink(this, other);
}

TriangleMap::~TriangleMap() {
    // Triplets first: a couple never owns the triplet it points to, so nothing is freed twice.
    SIMSET::DestroyElements(&Triplets);
    SIMSET::DestroyElements(&Couples);
}

// ---- Contour ----

TContour::~TContour() {
    if (ElementCount > 0) {
        const std::size_t count = static_cast<std::size_t>(ElementCount);
        for (std::size_t i = 0; i < count && i < Elements.size(); ++i) {
            if (IsSiteObject(Elements[i])) {
                delete Elements[i];
            } else {
                ShowMessage(MessageKind::Custom, "Ошибка: неверный элемент");
            }
        }
    }
    Elements.clear();
    Elements.shrink_to_fit();
    ElementCount = 0;
    NumberedSites = -1;
    FirstElement = nullptr;

    SIMSET::DestroyElements(&Points);

    if (!ListElements.Empty()) {
        ShowMessage(MessageKind::Custom, "Ошибка NOT ListElements.empty");
        UnlinkAll(ListElements);
    }

    if (sons != nullptr) {
        if (!sons->Empty()) {
            ShowMessage(MessageKind::Custom, "Ошибка sons<>NIL and NOT empty");
            UnlinkAll(*sons);
        }
        delete sons;
        sons = nullptr;
    }

    delete Map;
    Map = nullptr;
}

void TContour::AddPoint(double x, double y) { (new Point(x, y))->Into(&Points); }

Point* TContour::StartAtLowest() {
    Point* best = LowestPoint(Points);
    RotateToFront(Points, best);
    return best;
}

bool TContour::IsCounterClockwise() const {
    const Point* p0 = SIMSET::FirstOf<Point>(&Points);
    if (p0 == nullptr) return false;
    double prevX = 0.0;
    double prevY = 0.0;
    double sum = 0.0;
    for (const Point* p = p0; p != nullptr; p = SIMSET::SucOf<Point>(p)) {
        const double dx = p->X - p0->X;
        const double dy = p->Y - p0->Y;
        sum += prevX * dy - prevY * dx;
        prevX = dx;
        prevY = dy;
    }
    return sum > 0.0;
}

void TContour::Reverse() {
    Point* f = SIMSET::FirstOf<Point>(&Points);
    if (f == nullptr) return;
    // Each successor of f in turn becomes the new first point; f ends up last.
    while (Point* s = SIMSET::SucOf<Point>(f)) s->Precede(Points.First());
    f->Precede(Points.First());
}

void TContour::BuildSites(std::int32_t& counter) {
    if (ElementCount != 0) {
        const std::size_t count = static_cast<std::size_t>(ElementCount);
        for (std::size_t i = 0; i < count && i < Elements.size(); ++i) delete Elements[i];
        Elements.clear();
        ElementCount = 0;
    }
    FirstNumber = counter;
    const int pointCount = Points.Cardinal();
    Elements.assign(2 * static_cast<std::size_t>(pointCount), nullptr);

    RotateToFront(Points, LowestPoint(Points));

    for (Point* p = SIMSET::FirstOf<Point>(&Points); p != nullptr; p = SIMSET::SucOf<Point>(p)) {
        AddSitesOf(p, static_cast<std::size_t>(ElementCount) / 2, counter, ListElements);
        counter += 2;
        ElementCount += 2;
    }
    FirstElement = Elements.empty() ? nullptr : Elements[0];
    NumberedSites = ElementCount;
}

void TContour::AddSitesOf(Point* p, std::size_t place, std::int32_t number, SIMSET::Head& sites) {
    Vertex* v = new Vertex(p);
    v->Contour = this;
    v->Number = number;
    Elements[2 * place] = v;
    v->Into(&sites);

    Edge* e = new Edge(p, SIMSET::CyclicSucOf<Point>(p));
    e->Contour = this;
    e->Number = number + 1;
    Elements[2 * place + 1] = e;
    e->Into(&sites);
}

// ---- Domain ----

Domain::~Domain() {
    while (TContour* c = SIMSET::FirstOf<TContour>(&Contours)) {
        c->Out();
        delete c;
    }
}

TContour* Domain::NewContour() {
    TContour* c = new TContour();
    c->Into(&Contours);
    return c;
}

void Domain::PrepareSites() {
    std::int32_t counter = 0;
    for (TContour* c = SIMSET::FirstOf<TContour>(&Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        c->BuildSites(counter);
    }
}

}  // namespace StructureTD

namespace StructureTD {

namespace {

// Where a point lies relative to a closed polygon.
enum class Placement { Outside, OnBoundary, Inside };

// Crossing-number test with an exact on-boundary check. The products are exact for integer
// coordinates in the range of raster/picture.h; for others the answer near the boundary is as
// good as double arithmetic gives.
Placement PlaceInPolygon(double x, double y, const TContour& polygon) {
    bool inside = false;
    for (const Point* p = SIMSET::FirstOf<Point>(&polygon.Points); p != nullptr;
         p = SIMSET::SucOf<Point>(p)) {
        const Point* q = SIMSET::CyclicSucOf<Point>(p);
        const double cross = (q->X - p->X) * (y - p->Y) - (q->Y - p->Y) * (x - p->X);
        if (cross == 0.0 && std::fmin(p->X, q->X) <= x && x <= std::fmax(p->X, q->X) &&
            std::fmin(p->Y, q->Y) <= y && y <= std::fmax(p->Y, q->Y)) {
            return Placement::OnBoundary;
        }
        // Half-open rule on Y: each crossing of the horizontal ray is counted once.
        if ((p->Y > y) != (q->Y > y)) {
            const bool upward = q->Y > p->Y;
            if ((cross > 0.0) == upward) inside = !inside;
        }
    }
    return inside ? Placement::Inside : Placement::Outside;
}

}  // namespace

OuterContours::OuterContours(const Head& contours) {
    for (TContour* c = SIMSET::FirstOf<TContour>(&contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        if (c->Hole || c->Points.Empty()) continue;
        Candidate k{c,
                    std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::lowest(),
                    std::numeric_limits<double>::lowest(),
                    0.0};
        double twiceArea = 0.0;
        for (const Point* p = SIMSET::FirstOf<Point>(&c->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            const Point* q = SIMSET::CyclicSucOf<Point>(p);
            twiceArea += p->X * q->Y - q->X * p->Y;
            k.MinX = std::min(k.MinX, p->X);
            k.MinY = std::min(k.MinY, p->Y);
            k.MaxX = std::max(k.MaxX, p->X);
            k.MaxY = std::max(k.MaxY, p->Y);
        }
        k.Area = std::fabs(twiceArea) / 2.0;
        candidates_.push_back(k);
    }
}

TContour* OuterContours::Around(const TContour& hole) const {
    TContour* best = nullptr;
    double bestArea = std::numeric_limits<double>::infinity();
    for (const Candidate& k : candidates_) {
        if (k.Area >= bestArea) continue;
        bool strictlyInside = false;
        bool outside = false;
        for (const Point* p = SIMSET::FirstOf<Point>(&hole.Points); p != nullptr && !outside;
             p = SIMSET::SucOf<Point>(p)) {
            if (p->X < k.MinX || p->X > k.MaxX || p->Y < k.MinY || p->Y > k.MaxY) {
                outside = true;
                break;
            }
            const Placement placement = PlaceInPolygon(p->X, p->Y, *k.Contour);
            if (placement == Placement::Outside) outside = true;
            if (placement == Placement::Inside) strictlyInside = true;
        }
        if (outside || !strictlyInside) continue;
        bestArea = k.Area;
        best = k.Contour;
    }
    return best;
}

}  // namespace StructureTD
