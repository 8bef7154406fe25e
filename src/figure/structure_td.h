#pragma once
// The polygonal model of a figure (points, contours, the domain) and the vocabulary of its
// Delaunay triangulation (sites, discs, couples, triplets, triangle maps).
//
// Coordinates are doubles in pixel units, X to the right, Y upwards. Every contour keeps the
// figure on its left: outer contours run counter-clockwise, holes clockwise. Points, sites,
// couples and triplets are compared by identity, never by coordinates.
//
// Points, sites, couples and triplets are many and small: they come from the thread's size-class
// pools (containers/pool.h). A triplet holds its disc by value; so does a skeleton node.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/pool.h"
#include "containers/simset.h"

namespace StructureTD {

using SIMSET::Head;
using SIMSET::Link;

class TContour;
class Triplet;
class Couple;
class TriangleMap;

// One corner of a polygon; an element of one contour's Points.
class Point : public Link, public Pool::Pooled {
public:
    Point(double x, double y) : X(x), Y(y) {}

    // Position in its contour; written only when the figure is packed. First, so that it fills
    // the padding behind the links (48 bytes a point instead of 56).
    std::int32_t Number = 0;
    double X = 0.0;
    double Y = 0.0;
};

// A site: a vertex (point site at a corner) or an edge (segment site along a side).
class Element : public Link, public Pool::Pooled {
private:
    // First, with Reflex and Number, in the padding behind the links: a vertex takes 48 bytes,
    // an edge 56.
    bool isVertex_;

public:
    // A vertex's: the contour turns clockwise at its Corner (interior angle above 180 degrees),
    // or the two neighbouring points are the same point. Always false for an edge. Held here
    // rather than in Vertex so that it fills the padding behind the links too.
    bool Reflex = false;
    // Running number over the whole figure: vertex of point i gets an even number, the edge
    // leaving it the following odd one.
    std::int32_t Number = 0;
    TContour* Contour = nullptr;

    bool IsVertexSite() const { return isVertex_; }

protected:
    explicit Element(bool isVertex) : isVertex_(isVertex) {}
};

// A segment site; the figure lies on the left of StartPoint -> EndPoint.
class Edge : public Element {
public:
    Edge(Point* startPoint, Point* endPoint)
        : Element(false), StartPoint(startPoint), EndPoint(endPoint) {}

    // StartPoint.X > EndPoint.X, or equal X and StartPoint.Y > EndPoint.Y.
    bool Descending() const;

    Point* StartPoint;
    Point* EndPoint;
};

class TDisc;

// Slack of EdgeLeavesCornerInto on unnormalised dot products (squared pixel units): a centre
// whose direction is just perpendicular to an adjacent edge still counts as touching the corner.
// A centre inside a strictly convex corner is refused exactly, without this slack.
inline constexpr double kZoneTolerance = 1e-4;

// The one rule for a disc whose circle passes through a corner: the edge from the corner to
// its neighbour toward runs into the disc (the foot of the centre on that edge lies inside the
// edge, beyond the corner), with kZoneTolerance of slack on the dot product of the edge and the
// direction of the centre. Such an edge enters the disc however little (by foot^2 / 2R, below
// any slack of a distance test near a tie), and the corner is then not the disc's contact:
// Vertex::InZone and the triangulation's conflict test of an edge both decide by this rule, so
// of two discs on four nearly cocircular sites exactly one is accepted.
bool EdgeLeavesCornerInto(const Point* corner, const Point* toward, const TDisc* disc);

// A point site at a contour corner. Its Corner is the StartPoint of the edge leaving the corner
// and the EndPoint of the edge arriving there (the same object).
class Vertex : public Element {
public:
    // Computes Reflex from the corner's cyclic neighbours in its contour's Points, so the
    // contour's points must be final.
    explicit Vertex(Point* corner);
    // Reflex computed again from the corner's cyclic neighbours as they are now.
    void UpdateReflex();

    // Whether the disc touches the boundary at the corner itself rather than inside one of the
    // two adjacent edges (tolerance kZoneTolerance; none for a centre inside a strictly convex
    // corner, where only the radius-0 disc touches the corner).
    bool InZone(const TDisc* disc) const;

    Point* Corner;
};

// The site is a Vertex (class test).
bool IsVertex(const Element* site);

// A disc: centre and radius. In no list, so without links: a triplet or a node holds it by value
// (32 bytes); the sweep keeps discs of its own on the heap, from the pools.
class TDisc : public Pool::Pooled {
public:
    TDisc(double x, double y, double r) : X(x), Y(y), R(r) {}
    // A disc that no site bounds yet; centre and radius are placeholders.
    static TDisc* CreateUnbounded(double x, double y, double r);

    double X = 0.0;
    double Y = 0.0;
    double R = 0.0;
    bool Unbounded = false;
};

// An ordered pair of sites: one side of the boundary of a partial triangulation.
class Couple : public Link, public Pool::Pooled {
public:
    // The couples live while the triangulation is made, the bones of the skeleton come after
    // them: a couple takes a block of the bones' size class (72 bytes, see TBone), so that the
    // bones reuse the blocks the couples leave instead of carving new slabs beside them.
    static constexpr std::size_t kBlockBytes = 72;
    static void* operator new(std::size_t bytes) {
        return Pool::Allocate(bytes > kBlockBytes ? bytes : kBlockBytes);
    }
    static void operator delete(void* block, std::size_t bytes) noexcept {
        Pool::Release(block, bytes > kBlockBytes ? bytes : kBlockBytes);
    }

    Couple(Element* siteA, Element* siteB) : SiteA(siteA), SiteB(siteB) {}

    // other is not null, other.SiteA == SiteB and other.SiteB == SiteA.
    bool IsTwin(const Couple* other) const;

    Element* SiteA;
    Element* SiteB;
    // The triplet behind the couple: it has SiteB -> SiteA among its sides.
    Triplet* Neighbour = nullptr;
    // The reversed couple across a seam, only while a hole is stitched in.
    Couple* Twin = nullptr;
};

// A Delaunay triangle: three sites counter-clockwise around their empty disc, and the triplets
// across its sides. Neighbour i lies across the side that ends at site i:
//   Neighbour1 across Site3 -> Site1, Neighbour2 across Site1 -> Site2,
//   Neighbour3 across Site2 -> Site3.
// Neighbour links are kept in pairs by the triangulation.
class Triplet : public Link, public Pool::Pooled {
public:
    Triplet(Element* site1, Element* site2, Element* site3, const TDisc& disc)
        : Site1(site1), Site2(site2), Site3(site3), Disc(disc) {}
    // Detaches the triplet from its three neighbours, leaves its list.
    ~Triplet() override;

    // Site2 for Site1, Site3 for Site2, Site1 for any other argument.
    Element* NextSite(const Element* site) const;
    // The neighbour across the side that starts at the site; nullptr for a foreign site.
    Triplet* NeighbourAt(const Element* site) const;
    void SetNeighbourAt(const Element* site, Triplet* triplet);
    // For a neighbour, the site at which the shared side ends in this triplet.
    Element* SharedEnd(const Triplet* neighbour) const;
    // (a, b) is one of the directed sides.
    bool HasSide(const Element* a, const Element* b) const;
    // Clears the first link to this triplet in other and the first link to other in this one.
    void Detach(Triplet* other);

    // Set on every triplet a zipper makes, cleared behind the merged boundary. First, with
    // Number, in the padding behind the links: a triplet takes 120 bytes, its disc within.
    bool Mark = false;
    std::int32_t Number = 0;
    Element* Site1;
    Element* Site2;
    Element* Site3;
    Triplet* Neighbour1 = nullptr;
    Triplet* Neighbour2 = nullptr;
    Triplet* Neighbour3 = nullptr;
    // The empty disc through the three sites; the skeleton's node copies it.
    TDisc Disc;
    // While a hole is stitched in: the parked boundary couple whose Neighbour is this triplet.
    Couple* Border = nullptr;
};

// A partial or complete triangulation: its boundary couples and its triplets, both owned.
class TriangleMap : public Link, public Pool::Pooled {
public:
    TriangleMap() = default;
    // Destroys the triplets, then the couples, then leaves its list.
    ~TriangleMap() override;

    Head Couples;
    Head Triplets;
    std::int32_t SiteCount = 0;
};

// One closed polygon: an outer boundary or a hole, with its sites and its triangulation.
class TContour : public Link {
public:
    TContour() = default;
    // Destroys the sites (reporting entries that are not sites), the points, the sons head and
    // the map, with the consistency messages of a damaged contour.
    ~TContour() override;

    // Appends Point(x, y) at the end of Points.
    void AddPoint(double x, double y);
    // Rotates Points so that the lowest point (least X, then least Y; the earliest of equal
    // ones) comes first; returns it.
    Point* StartAtLowest();
    // Twice the signed area is strictly positive.
    bool IsCounterClockwise() const;
    // Reverses the cyclic order, keeping the first point first: p0 p1 .. pn-1 -> p0 pn-1 .. p1.
    void Reverse();
    // Rebuilds the sites V0, E0, V1, E1, ... numbered from counter (which advances by 2n), and
    // notes their numbers in FirstNumber and NumberedSites.
    void BuildSites(std::int32_t& counter);
    // The vertex and the edge of point p (its contour's point number place), numbered number and
    // number + 1, put at 2 place and 2 place + 1 in Elements (which must hold them) and appended
    // to sites, as BuildSites makes them. The vertex's Reflex reads p's neighbours as they are.
    void AddSitesOf(Point* p, std::size_t place, std::int32_t number, SIMSET::Head& sites);
    // The numbers of the sites are no longer FirstNumber onwards: for whoever changes a site's
    // Number or the Elements other than through BuildSites.
    void ForgetNumbers() { NumberedSites = -1; }

    std::int32_t Number = 0;
    Head Points;
    Head ListElements;
    std::vector<Element*> Elements;
    std::int32_t ElementCount = 0;
    // When NumberedSites is ElementCount, the sites in Elements carry the numbers FirstNumber,
    // FirstNumber + 1, ... in some order (BuildSites gave them, consecutive): readers of the
    // numbers of every site (the stitching index's range and its test that sites differ) take the
    // range instead of reading each site. -1: not known, each site is read.
    std::int32_t FirstNumber = 0;
    std::int32_t NumberedSites = -1;
    bool Hole = false;
    TContour* Adjacent = nullptr;
    // Contours attached to this one while contours are grouped; nullptr at all other times.
    Head* sons = nullptr;
    TriangleMap* Map = nullptr;
    Element* FirstElement = nullptr;
    Element* AdjacentSite = nullptr;
    // The rectangular frame that inversion adds; never drawn.
    bool Frame = false;
};

// All contours of a figure.
class Domain {
public:
    Domain() = default;
    virtual ~Domain();
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    // Creates an empty contour at the end of Contours.
    TContour* NewContour();
    // Builds the sites of every contour with one running number.
    void PrepareSites();

    Head Contours;
    bool SitesBuilt = false;
};

// The search for the outer contour around a hole whose sweep link is missing: the recovery of a
// sweep that stopped early, and of contours rebuilt or made by hand. Takes a snapshot of the outer
// contours of a list (bounding boxes and areas, computed once); the list must not change while the
// snapshot is used.
class OuterContours {
public:
    explicit OuterContours(const Head& contours);

    // Of the outer contours that have every point of the hole inside or on their boundary and at
    // least one strictly inside, the one of least area (the innermost); nullptr when there is
    // none. Exact for contour coordinates in the range of raster/picture.h.
    TContour* Around(const TContour& hole) const;

private:
    struct Candidate {
        TContour* Contour;
        double MinX, MinY, MaxX, MaxY;
        double Area;
    };
    std::vector<Candidate> candidates_;
};

}  // namespace StructureTD
