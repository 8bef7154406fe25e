#pragma once
// Plane geometry of the triangulation and the sweep: point classification, the empty-disc
// constructions for every mix of point and segment sites, and the tests whether a site enters a
// disc or a point lies in the region swept between two discs.
//
// Every disc a construction returns has a finite centre and radius, touches each of its sites
// and lies on the left (figure side) of each of its segment sites; its sites, taken in argument
// order (segments by their contact points), run counter-clockwise around it, except where two
// of them touch it at one shared point.
//
// Y grows upwards, so cross(a, b) > 0 is a counter-clockwise turn. Points compared for
// "the same point" are compared by identity. Tolerances are in pixel units as stated at each use.
// Constructions return a new disc owned by the caller, or nullptr when there is no valid disc;
// each has a form that fills a disc by value instead.

#include "figure/structure_td.h"

namespace Geometry {

using StructureTD::Point;
using StructureTD::TDisc;

// The tolerances assume traced coordinates: integers (or halves) in pixel units, in the range
// stated in raster/picture.h. They were chosen for pictures of a few thousand pixels, where
// unnormalised products stay far above rounding error; on the largest pictures a product of two
// differences reaches 2^34 and its rounding error (2^-19, about 2e-6) comes within a factor of
// five of kTolerance.
//
// Slack for lengths, squared lengths and unnormalised dot and cross products, in the matching
// pixel units: below it a determinant counts as singular, a distance as zero, a foot as still
// inside its segment.
inline constexpr double kTolerance = 1e-5;
// In DiscPointTwoSegments: below this length the sum of the two unit directions is recomputed as
// the normal of their difference, which has the same direction without the cancellation.
inline constexpr double kBisectorTolerance = 0.001;

enum PointPosition {
    Left = 0,
    Right = 1,
    Beyond = 2,
    Behind = 3,
    Between = 4,
    Origin = 5,
    Destination = 6
};

// Position of c relative to the directed segment a -> b; exact comparisons.
PointPosition Classify(const Point* a, const Point* b, const Point* c);

// Solves a1 x + b1 y = c1, a2 x + b2 y = c2 by Cramer's rule; det is 0 (x, y untouched) when
// |det| < 1e-5.
void SolveLinear2(double a1, double b1, double c1, double a2, double b2, double c2, double& x,
                  double& y, double& det);

// Circle through three points; radius 0 (centre untouched) when the system is singular.
void Circumcircle(double x1, double y1, double x2, double y2, double x3, double y3, double& cx,
                  double& cy, double& radius);

// The foot of (x, y) on the line a b falls within the segment, with 1e-5 of slack on the
// unnormalised dot products.
bool InSlab(const Point* a, const Point* b, double x, double y);

// At least two of cross(d1, d2), cross(d2, d3), cross(d3, d1) are positive, for the directions
// of the segments p1 p2, p3 p4, p5 p6.
bool DirectionsEnclose(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                       const Point* p5, const Point* p6);

TDisc* NewDisc(double x, double y, double r);

// Circle through a, b, c when they turn counter-clockwise.
TDisc* DiscThroughPoints(const Point* a, const Point* b, const Point* c);
// Disc tangent to the line of a -> b at one of its end points (c when it is b, else d when it
// is a) through the other given point; nullptr when neither is, or when that point is not
// strictly on the left of the line.
TDisc* DiscTangentAtEnd(const Point* a, const Point* b, const Point* c, const Point* d);
// Disc through c and d tangent to the segment a -> b, touching it, c and d counter-clockwise;
// nullptr when c or d lies on the right of the line, when the tangent point falls outside the
// segment, or when c, d and the tangent point are collinear.
TDisc* DiscTwoPointsSegment(const Point* a, const Point* b, const Point* c, const Point* d);
// Disc through p tangent to the segments a -> b and c -> d (triplet order p, ab, cd). At the
// corner where c -> d ends and a -> b starts (p, a and d the same point) the disc of radius 0
// there when the contour turns left or runs straight, else nullptr. nullptr as well when p lies
// on the right of either line.
TDisc* DiscPointTwoSegments(const Point* a, const Point* b, const Point* c, const Point* d,
                            const Point* p);
// Disc tangent to the three segments p1 -> p2, p3 -> p4, p5 -> p6 on their left sides.
TDisc* DiscThreeSegments(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                         const Point* p5, const Point* p6);

// The same constructions by value, for the triangulation's many candidates: true and the disc in
// out, or false (out unchanged) where the forms above give nullptr. Bit for bit the same discs.
bool DiscThroughPoints(const Point* a, const Point* b, const Point* c, TDisc& out);
bool DiscTangentAtEnd(const Point* a, const Point* b, const Point* c, const Point* d, TDisc& out);
bool DiscTwoPointsSegment(const Point* a, const Point* b, const Point* c, const Point* d,
                          TDisc& out);
bool DiscPointTwoSegments(const Point* a, const Point* b, const Point* c, const Point* d,
                          const Point* p, TDisc& out);
bool DiscThreeSegments(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                       const Point* p5, const Point* p6, TDisc& out);
// The same, and when it gives none, whether none of the orders that rotate the three segments
// (p3 -> p4 first, or p5 -> p6) has a disc either: their directions do not enclose, a segment
// has no length, two of them meet at a reflex corner, or the centre falls outside a segment by
// far more than the rounding that tells the centres of the rotations apart.
bool DiscThreeSegments(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                       const Point* p5, const Point* p6, TDisc& out, bool& noneInAnyOrder);

// p lies strictly inside the disc (radius 0: within sqrt(1e-5) of the centre).
bool PointInDisc(const Point* p, const TDisc* disc);
// The segment a b enters the disc (squared distance from the centre below R^2 - 1e-5; a segment
// shorter than sqrt(1e-5) is measured to its nearer end).
bool SegmentInDisc(const Point* a, const Point* b, const TDisc* disc);
// p lies strictly inside the triangle a b c, of either orientation.
bool InTriangle(const Point* a, const Point* b, const Point* c, const Point* p);
// p0 lies in the triangle of v and the feet of the two disc centres on the line a b.
bool SweptVertexEdge(const Point* p0, const Point* v, const Point* a, const Point* b,
                     const TDisc* disc1, const TDisc* disc2);
// p0 lies in the region swept between the two discs along the segments a -> b and c -> d.
bool SweptEdgeEdge(const Point* p0, const Point* a, const Point* b, const Point* c, const Point* d,
                   const TDisc* disc1, const TDisc* disc2);

}  // namespace Geometry
