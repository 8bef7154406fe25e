#pragma once
// The packed form of a polygonal figure with its skeletons: plain records linked by index, with
// single precision coordinates and 16-bit counts, and the conversions to and from a figure.
//
// Layout. The structure is a tree of separately allocated, zero-filled blocks: a header, its
// contour and component arrays, and per contour and component the arrays those refer to. Every
// size this unit reports is that of the record layout below, in which a reference to another
// block takes 4 bytes, whatever the width of an address on the machine that runs it; the C++
// structs hold real pointers in those places and are therefore larger on 64-bit machines.
//
//   PackedFigure     36 bytes  NumContours u16, reserved u16, ContourRecords ref,
//                              NumComponents u16, reserved u16, ComponentRecords ref,
//                              TracingTime, SpanTreeTime, SkeletonTime, PruningTime,
//                              TotalTime u32
//   PackedContour     8 bytes  IsHole u8, Frame u8, NumPoints u16, PointRecords ref
//   PackedPoint       8 bytes  X f32, Y f32
//   PackedComponent  32 bytes  OuterIndex u16, NumHoles u16, HoleIndices ref (u16 each),
//                              NumNodes i32, NodeRecords ref, NumBones i32, BoneRecords ref,
//                              NumControls i32, ControlRecords ref (PackedPoint each)
//   PackedNode       30 bytes  X, Y, R f32, three PackedSiteRef
//   PackedSiteRef     6 bytes  ContourIndex u16, PointIndex u16, SiteKind u8, reserved u8
//   PackedBone       12 bytes  Node1 i32, Node2 i32, Control i32 (-1: straight bone)
//
//   size = 36 + 8 * NumContours + 32 * NumComponents + sum over contours of 8 * NumPoints
//        + sum over components of (2 * NumHoles + 30 * NumNodes + 12 * NumBones
//                                  + 8 * NumControls)
//
// Contour indices count over the figure, node and control indices within their component, all
// from 0 in list order. A site reference names the site's contour, the index of its point in
// that contour (a vertex's Corner, an edge's StartPoint) and its kind (0 vertex, 1 edge), so the
// site comes back as entry 2 * i + SiteKind of the rebuilt contour's Elements, i the position of
// that point in the rebuilt contour.
//
// Choices of this layout:
// - PointIndex is 16 bits wide, with 65535 marking an empty site slot (ContourIndex and
//   SiteKind are then 0). With at most 65535 points in a contour the indices run 0..65534, so
//   every site of every contour the structure can describe is named exactly; an 8-bit index
//   would name the wrong site, or none, in contours of more than 255 points.
// - The rebuilt contour starts at the lowest of its single precision points, as building its
//   sites requires; rounding can make that a neighbour of the packed first point (two X that
//   differ in double precision become equal), so site references are read through the packed
//   indices, which the rebuilt points keep in Number, and still name the same points.
// - The byte after IsHole keeps the contour's Frame flag, so the frame of an inverted figure
//   comes back as the frame and is not drawn.
// - A figure beyond the 16-bit counts (more than 65535 contours, components, points in one
//   contour or holes in one component), or whose size would not fit the int32 result, cannot be
//   described: FigureToStructure then shows an information message, returns 0 and leaves the
//   figure and the structure reference untouched, so the caller keeps its figure. Every
//   structure it does make is at least 36 bytes, so 0 means only this (or a nullptr figure).
// - Packing into a reference that still holds a structure releases that one first, so a second
//   packing without a rebuild in between loses no memory.
//
// Not carried over: Adjacent and AdjacentSite of the contours, the figure's counts, times (the
// header's times are written but not read back), HasSkeleton and SitesBuilt, the nodes' Reach.

#include <cstdint>

#include "skeleton/pol_figure.h"

namespace BSTrans {

struct PackedPoint {
    float X = 0.0F;
    float Y = 0.0F;
};

struct PackedContour {
    std::uint8_t IsHole = 0;
    std::uint8_t Frame = 0;
    std::uint16_t NumPoints = 0;
    PackedPoint* PointRecords = nullptr;
};

inline constexpr std::uint16_t kEmptySite = 65535;

struct PackedSiteRef {
    std::uint16_t ContourIndex = 0;
    std::uint16_t PointIndex = kEmptySite;
    std::uint8_t SiteKind = 0;
    std::uint8_t Reserved = 0;
};

struct PackedNode {
    float X = 0.0F;
    float Y = 0.0F;
    float R = 0.0F;
    PackedSiteRef Site1;
    PackedSiteRef Site2;
    PackedSiteRef Site3;
};

struct PackedBone {
    std::int32_t Node1 = 0;
    std::int32_t Node2 = 0;
    std::int32_t Control = -1;
};

struct PackedComponent {
    std::uint16_t OuterIndex = 0;
    std::uint16_t NumHoles = 0;
    std::uint16_t* HoleIndices = nullptr;
    std::int32_t NumNodes = 0;
    PackedNode* NodeRecords = nullptr;
    std::int32_t NumBones = 0;
    PackedBone* BoneRecords = nullptr;
    std::int32_t NumControls = 0;
    PackedPoint* ControlRecords = nullptr;
};

struct PackedFigure {
    std::uint16_t NumContours = 0;
    std::uint16_t Reserved1 = 0;
    PackedContour* ContourRecords = nullptr;
    std::uint16_t NumComponents = 0;
    std::uint16_t Reserved2 = 0;
    PackedComponent* ComponentRecords = nullptr;
    std::uint32_t TracingTime = 0;
    std::uint32_t SpanTreeTime = 0;
    std::uint32_t SkeletonTime = 0;
    std::uint32_t PruningTime = 0;
    std::uint32_t TotalTime = 0;
};

// Record sizes of the layout, in bytes.
inline constexpr std::int32_t kPackedFigureSize = 36;
inline constexpr std::int32_t kPackedContourSize = 8;
inline constexpr std::int32_t kPackedPointSize = 8;
inline constexpr std::int32_t kPackedComponentSize = 32;
inline constexpr std::int32_t kHoleIndexSize = 2;
inline constexpr std::int32_t kPackedSiteRefSize = 6;
inline constexpr std::int32_t kPackedNodeSize = 12 + 3 * kPackedSiteRefSize;
inline constexpr std::int32_t kPackedBoneSize = 12;

// The most contours, components, points in one contour and holes in one component a structure
// describes (16-bit counts; 65535 is also the empty point index, which no point then has).
inline constexpr std::int64_t kMaxCount = 65535;

// Packs the figure and returns the structure's size in bytes; the structure goes to structure,
// replacing (and releasing) the one it held, if any. Overwrites the Number fields of the
// figure's contours, points and nodes and changes nothing else. Nodes must have discs and
// bones' ends must be nodes of the bone's component. For a figure it cannot describe (see the
// file comment), or a nullptr figure, it returns 0 and touches neither figure nor structure; the
// former also shows an information message.
std::int32_t FigureToStructure(TPolFigure* figure, PackedFigure*& structure);

// A new figure built from a structure made by FigureToStructure, which is left unchanged; the
// caller owns it. Its contours have their sites (PrepareSites ran; SitesBuilt stays false), its
// components their holes, nodes (Number = index), bones (Component set, attached to their nodes
// in Bones order) and control points; every point's Number is its index in the packed contour.
// nullptr for a nullptr structure.
TPolFigure* StructureToFigure(const PackedFigure* structure);

// Releases every block of the structure, sets the reference to nullptr and returns the bytes
// released, by the layout: what FigureToStructure returned for it. 0 for a nullptr reference.
std::int32_t FreeStructure(PackedFigure*& structure);

}  // namespace BSTrans
