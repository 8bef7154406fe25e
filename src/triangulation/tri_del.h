#pragma once
// Delaunay triangulation of the sites of a figure: the zipper that merges two partial
// triangulations along their boundaries, the triangulation of single contours, and the stitching
// of holes into the triangulation of the contour they lie next to.
//
// Conventions used throughout (Y grows upwards, so counter-clockwise is a left turn):
//  - A boundary is a Head of Couples in which the SiteB of one couple is the SiteA of the next;
//    it is an open chain or a closed cycle.
//  - A boundary couple (a, b) has behind it its Neighbour, the triplet with the directed side
//    b -> a, or nullptr when nothing lies behind it. A triplet made on the couple lies in front
//    of it and gets the directed side a -> b.
//  - Triplet sites run counter-clockwise around the disc; Neighbour i lies across the side that
//    ends at site i, and neighbour links are kept in pairs.
//  - Every triplet made is appended to CurrentTriplets, which owns it; a triplet owns its disc.
//  - Sites, couples and triplets are compared by identity.
// None of these routines is reentrant: they share CurrentTriplets.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "containers/simset.h"
#include "figure/structure_td.h"

namespace TriDel {

using StructureTD::Couple;
using StructureTD::Element;
using StructureTD::TContour;
using StructureTD::TDisc;
using StructureTD::Triplet;

// The triplet list that receives every new triplet; callers set it before each merge.
extern thread_local SIMSET::Head* CurrentTriplets;

// ---- Frontier merge ----------------------------------------------------------------------

// A new disc touching the sites a, b, c taken in this cyclic (counter-clockwise) order, or
// nullptr when any site is nullptr, no construction exists, or a vertex among the three rejects
// the disc by InZone. The sites are only rotated, never reordered, so that edges come first.
TDisc* SiteDisc(const Element* a, const Element* b, const Element* c);
// The same by value: true and the disc in out, or false (out unchanged) where the form above
// gives nullptr.
bool SiteDisc(const Element* a, const Element* b, const Element* c, TDisc& out);

// The disc exists and the site enters it: its squared distance to the centre falls below R^2 by
// more than min(2e-9 R^2, 1e-5) (R (1 - 1e-9) in distance, capped for large discs), or,
// an edge, it leaves a corner on the circle toward the centre's side by the zone rule of
// StructureTD::EdgeLeavesCornerInto. A site that only touches the disc does not conflict. A disc
// of radius 0 is held by PointInDisc and SegmentInDisc.
bool Conflicts(const Element* site, const TDisc* disc);

// Removes the triplet T behind the boundary couple c = (a, b) and replaces c by (a, m), (m, b),
// where m follows a in T; the new couples get the triplets across T's sides a -> m and m -> b.
// Every other couple standing on T (a parked Border couple, or another stretch of a boundary
// that touches itself) is paired as Twin with the new couple that reverses it and has no
// Neighbour until the triplet made on that twin takes T's place. On return c is the new couple
// whose Neighbour is marked (Mark set), (a, m) first, or nullptr.
// Precondition: c->Neighbour exists.
void SplitCouple(Couple*& c);

// When c is not nullptr, has a Neighbour and the site conflicts with the Neighbour's disc:
// SplitCouple(c) and true. Otherwise false and nothing changes.
bool TrimCouple(Couple*& c, const Element* site);
// As TrimCouple, but never for a site that is one of the Neighbour's three sites.
bool TrimCoupleForeign(Couple*& c, const Element* site);

// One zipper step on the bridge. left is the last couple of the left boundary (its SiteB is
// bridge->SiteA) or nullptr, right the first couple of the right boundary (its SiteA is
// bridge->SiteB) or nullptr. Makes the triplet on the bridge with left->SiteA or right->SiteB,
// consumes (destroys) that candidate couple and moves the bridge end onto the new site, with the
// new triplet behind the bridge. Returns false, changing nothing, when neither candidate has a
// disc; otherwise true and the triplet in made. A candidate disc that farA or farB enters (sites
// that are neighbours of the bridge elsewhere on a closed boundary) is dropped as well.
bool Advance(Couple*& bridge, Couple* left, Couple* right, Triplet*& made,
             const Element* farA = nullptr, const Element* farB = nullptr);

// Runs Advance on the bridge between the end of boundary a and the start of boundary b until no
// candidate is left, trimming both boundary ends against the bridge before every step. Every
// triplet made gets Mark set; the one behind the final bridge gets it cleared. first and last
// are the first and the last triplet made that still exist (nullptr when none). A seam couple, when
// given, is made to stand on the first triplet as soon as it is made (the reversed first
// bridge of a stitch), so that a later trim of that triplet hands it on like any other couple.
void Zip(Couple* bridge, SIMSET::Head* a, SIMSET::Head* b, Triplet*& first, Triplet*& last,
         Couple* seam = nullptr);

// Merges boundary a with boundary b (b may be the same list as a) through the bridge
// (Last(a).SiteB, First(b).SiteA).
//  Same contour: on completion a and b are empty and result holds, in order, what is left of a,
//  the final bridge, what is left of b; the triplets made are then repaired against the sites of
//  both boundaries. With a == b the chain is closed into a cycle.
//  Different contours (hole stitching): when the zipper comes back to the reversed first bridge
//  the seam is linked and a and b are left as they are (normally empty); otherwise result
//  receives a, the final bridge, b and the reversed first bridge.
// Preconditions: a and b are not empty; CurrentTriplets is set.
void MergeFronts(SIMSET::Head* a, SIMSET::Head* b, SIMSET::Head* result);

// ---- Contour triangulation ---------------------------------------------------------------

// Replaces the contour's Map by the Delaunay triangulation of its own sites: the sites are cut
// into chains at the non-reflex vertices, the chains merged pairwise pass after pass, and the
// last one closed (a hole into a cycle; for an outer contour its first couple is dropped).
// Precondition: the contour's sites are built.
void TriangulateContour(TContour* contour);

// ---- Hole stitching ----------------------------------------------------------------------

// Triangulates every contour of the figure and stitches every hole straight into the
// triangulation of its outer contour (its Adjacent, else the contour its AdjacentSite leads to)
// through a cavity, the holes from left to right by first corner, so that each component's
// triplets end in its outer contour's Map as the Delaunay triangulation of all its sites.
// Nothing for a nullptr figure. A hole that cannot be stitched (no outer contour, no boundary,
// or no cavity around its first vertex) keeps its triplets in its own Map.
// The cavity is looked for next to the hole's AdjacentSite first, through an index of the
// triplets standing on every site that the zipper keeps up to date, so a stitch costs what the
// hole and its cavity cost, whatever the size of the triangulation. A hole without an
// AdjacentSite starts from the vertex nearest to its first corner among the contours stitched
// so far, found in a grid. Returns how many holes with an outer contour failed to stitch (see
// StitchHole): their components' triangulations are not whole.
// Given a runner, the contours of a large figure are triangulated through it (each one whole on
// one thread, see ItemRunner) before the stitching, which stays on the calling thread; the result
// is the same.
// Runs work(i) once for every i below count, on threads of the runner's choice, and returns when
// every call has ended; work(0) first, on the calling thread.
// Given done and a figure without holes, done(c) is called for every contour c once its Map is
// final (no hole goes into it), on the thread that finished it, while the others go on; it may
// read c's Map but not change it, nor any other contour's.
using ItemRunner =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;
using ContourDone = std::function<void(StructureTD::TContour* contour)>;
int Triangulate(StructureTD::Domain* figure, const ItemRunner& run = nullptr,
                const ContourDone& done = nullptr);

// Triangulate split into pieces that share no site, couple or triplet, so that they can be
// triangulated at once on different threads: one piece for every outer contour with the holes
// that Triangulate stitches into it (in its order), then one for every hole stitched into none.
// TriangulatePiece on every piece leaves each Map exactly as Triangulate does.
struct Piece {
    // The outer contour first, then its holes.
    std::vector<TContour*> Contours;
    // (hole, outer) in the order they are stitched.
    std::vector<std::pair<TContour*, TContour*>> Stitches;
    // The whole figure, only read (for holes without a usable AdjacentSite).
    const StructureTD::Domain* Figure = nullptr;
};
std::vector<Piece> SplitTriangulation(StructureTD::Domain* figure);
// Returns the count of failed stitches, as Triangulate.
int TriangulatePiece(const Piece& piece);

// Merges the hole's triangulation into the target's: through a common supporting segment when
// the target is a hole and FindTangent finds one, otherwise through a cavity opened in the
// target around the hole's first vertex. (The tangent join is right only for two holes that a
// line separates; Triangulate therefore always stitches into an outer contour.) On completion the
// hole's triplets are at the end of the target's Map.Triplets. Returns false when the stitch
// failed: when no cavity could be opened or a boundary is empty (the hole left as it was, its
// triplets in its own Map), or when the zipper did not close (its seam released, the hole's
// triplets at the end of the target's all the same, the triangulation open along the seam).
bool StitchHole(TContour* target, TContour* hole);

// For two closed boundaries: walks from the couples that start with the contours'
// FirstElements to a segment (vT, vH) with both boundaries on its left, and on success rotates
// the target's boundary to start at vT and the hole's to start at vH. False when either
// FirstElement is not on its boundary, when the walk comes back around the target, or when a
// walk would go around a boundary more than once; the boundaries are then unchanged.
bool FindTangent(TContour* target, TContour* hole);

// Moves c back (cyclically) to the nearest earlier couple whose SiteA is a vertex other than v,
// and sets v to that vertex. Returns false, changing nothing, when the walk comes back to the
// couple it started from without finding one.
bool StepBackToVertex(Couple*& c, Element*& v);

// The corner of v lies strictly right of the segment from the corner of b->SiteA to the corner
// of b->SiteB, or on it strictly between its ends. Both sites of b and v are vertices.
bool RightOf(const Couple* b, const Element* v);

// Fills the target's boundary (empty on entry) with the boundary of the cavity around the
// hole's first vertex: all triplets whose discs contain it are removed, or, when there are
// none, the target is slit along the shared side of a neighbouring pair that sweeps over it.
// During Triangulate the first such triplet is looked for near the hole's AdjacentSite, else
// (and outside Triangulate) it is the first in the target's triplet list. The boundary stays
// empty when neither exists.
void OpenCavity(TContour* target, TContour* hole);

// A neighbour N of t such that the region swept between t's disc and N's disc across their
// shared side contains the vertex's corner (only sides with an edge, and only when t's disc is
// not larger than N's), or nullptr. nullptr for an edge site.
Triplet* FindCrossing(const Element* v, Triplet* t);

// Rotates the hole's boundary to start at its first vertex v and the target's boundary to start
// at the couple whose SiteA gives the smallest disc touching the vertical line through v's
// corner at the corner (first of equals; radius below 100000). When v is not on the hole's
// boundary, the boundary's lowest vertex (least X, then least Y) stands in for it.
void AlignFronts(TContour* target, TContour* hole);

}  // namespace TriDel
