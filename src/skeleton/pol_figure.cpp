#include "skeleton/pol_figure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "triangulation/tri_del.h"

using SIMSET::FirstOf;
using SIMSET::Head;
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
    MakeContours(*image);
    if (!SitesBuilt) {
        PrepareSites();
        SitesBuilt = true;
    }
    const Clock::time_point sweepStart = Clock::now();
    const std::uint32_t t1 = MillisecondsOfDay();
    SpanTree::BuildSpanTree(this);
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
}

TPolFigure::~TPolFigure() { ClearComponents(); }

void TPolFigure::ClearComponents() {
    while (TConnected* c = FirstOf<TConnected>(&Components)) delete c;
}

void TPolFigure::MakeContours(KonturTrace::BinaryImage& image) {
    Outlines = 0;
    PolygonVertices = 0;
    for (const KonturTrace::ClosedPath* path = image.FirstPath(); path != nullptr;
         path = SucOf<KonturTrace::ClosedPath>(path)) {
        TContour* c = NewContour();
        c->Hole = path->IsHole;
        for (const KonturTrace::PointBMP* p = path->FirstPoint(); p != nullptr;
             p = SucOf<KonturTrace::PointBMP>(p)) {
            c->AddPoint(static_cast<double>(p->X), static_cast<double>(p->Y));
        }
        const int points = c->Points.Cardinal();
        if (points < 3) {
            delete c;
            continue;
        }
        c->StartAtLowest();
        // Traced paths arrive with the figure on their right; both kinds are normally reversed.
        if (c->IsCounterClockwise() == c->Hole) c->Reverse();
        ++Outlines;
        PolygonVertices += points;
    }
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
        std::unordered_map<const TContour*, std::size_t> position;
        for (TContour* c = FirstOf<TContour>(&contours); c != nullptr; c = SucOf<TContour>(c)) {
            position[c] = original_.size();
            original_.push_back(c);
        }
        std::unordered_set<const TContour*> grouped;
        std::vector<TConnected*> unlinked;
        for (TConnected* comp = FirstOf<TConnected>(&components); comp != nullptr;
             comp = SucOf<TConnected>(comp)) {
            std::unordered_set<const TContour*> earlier;
            bool linked = true;
            for (TContour* h : comp->Holes) {
                if (h->Adjacent == nullptr) h->Adjacent = comp->Outer;
                const TContour* target =
                    h->AdjacentSite != nullptr ? h->AdjacentSite->Contour : nullptr;
                const bool usable = target == comp->Outer ||
                                    (earlier.count(target) != 0 && position.count(target) != 0 &&
                                     position.count(h) != 0 && position[target] < position[h]);
                linked = linked && usable;
                earlier.insert(h);
                grouped.insert(h);
            }
            if (!linked) unlinked.push_back(comp);
        }

        std::vector<TContour*> walk;
        for (TContour* c : original_) {
            if (!c->Hole || grouped.count(c) != 0) walk.push_back(c);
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

void TPolFigure::ComputeSkeleton() {
    const std::uint32_t t = MillisecondsOfDay();
    if (!SitesBuilt) {
        PrepareSites();
        SitesBuilt = true;
    }
    {
        const StitchPlan plan(Contours, Components);
        TriDel::Triangulate(this);
    }
    BuildSkeleton();
    SkeletonTime = MillisecondsOfDay() - t;
    TotalTime = TracingTime + SpanTreeTime + SkeletonTime + PruningTime;
}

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

// Every triplet of a component's triangulation becomes a node that takes the triplet's disc over;
// every pair of neighbouring triplets becomes one bone, made while the lower-numbered triplet is
// visited, so that its Node1 is that triplet's node. Position i of the two index lists belongs
// to the triplet numbered i + 1.
void TPolFigure::BuildSkeleton() {
    if (Contours.Empty()) return;
    std::vector<Triplet*> triplets;
    std::vector<TNode*> nodes;
    StructureSkel::NodeCount = 0;
    StructureSkel::BoneCount = 0;
    // Counted as they are made; lists that were not empty before are counted by a walk.
    std::int32_t nodeTotal = 0;
    std::int32_t boneTotal = 0;

    for (TConnected* comp = FirstOf<TConnected>(&Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        if (!comp->Nodes.Empty()) nodeTotal += comp->Nodes.Cardinal();
        if (!comp->Bones.Empty()) boneTotal += comp->Bones.Cardinal();
        StructureTD::TriangleMap* map = comp->Outer != nullptr ? comp->Outer->Map : nullptr;
        if (map == nullptr) continue;

        std::int32_t k = 0;
        for (Triplet* t = FirstOf<Triplet>(&map->Triplets); t != nullptr; t = SucOf<Triplet>(t)) {
            auto* node = new TNode();
            node->Site1 = t->Site1;
            node->Site2 = t->Site2;
            node->Site3 = t->Site3;
            node->Disc = t->Disc;
            t->Disc = nullptr;
            t->Number = ++k;
            triplets.push_back(t);
            nodes.push_back(node);
            node->Into(&comp->Nodes);
            ++nodeTotal;
        }

        for (std::size_t i = 0; i < triplets.size(); ++i) {
            const Triplet* t = triplets[i];
            struct Side {
                const Triplet* Neighbour;
                Element* S;
                Element* R;
            };
            const Side sides[3] = {{t->Neighbour1, t->Site3, t->Site1},
                                   {t->Neighbour2, t->Site1, t->Site2},
                                   {t->Neighbour3, t->Site2, t->Site3}};
            for (const Side& side : sides) {
                const Triplet* n = side.Neighbour;
                if (n == nullptr || t->Number >= n->Number) continue;
                // A neighbour outside this map (never numbered here) would be a fault of the
                // triangulation; its number cannot be trusted as an index.
                const auto j = static_cast<std::size_t>(n->Number - 1);
                if (j >= triplets.size() || triplets[j] != n) continue;
                auto* bone = new TBone();
                bone->Node1 = nodes[i];
                bone->Node2 = nodes[j];
                if (StructureTD::IsVertex(side.S) != StructureTD::IsVertex(side.R)) {
                    bone->MakeControlPoint(side.S, side.R);
                }
                bone->Into(&comp->Bones);
                ++boneTotal;
                bone->Node1->AddBone(bone);
                bone->Node2->AddBone(bone);
            }
        }

        triplets.clear();
        nodes.clear();
        delete comp->Outer->Map;
        comp->Outer->Map = nullptr;
    }

    HasSkeleton = true;
    SkeletonNodes = nodeTotal;
    SkeletonEdges = boneTotal;
}

void TPolFigure::PruneSkeleton(double hair) {
    const std::uint32_t t = MillisecondsOfDay();
    std::int32_t cut = 0;
    for (TConnected* comp = FirstOf<TConnected>(&Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        cut += comp->Prune(hair);
    }
    PruningTime = MillisecondsOfDay() - t;
    TotalTime = TracingTime + SpanTreeTime + SkeletonTime + PruningTime;
    if (HasSkeleton) {
        // BuildSkeleton counted the nodes and bones; every cut branch took one of each.
        SkeletonNodes -= cut;
        SkeletonEdges -= cut;
    } else {
        SkeletonNodes = CountOver(Components, &TConnected::Nodes);
        SkeletonEdges = CountOver(Components, &TConnected::Bones);
    }
}
