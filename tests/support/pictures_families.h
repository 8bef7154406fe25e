#pragma once
// Families of pictures of the kinds users feed, their parameters drawn from the seed, at any size
// from 64 to 4096 pixels a side and beyond: line drawings, fields of blobs, pages of glyph-like
// shapes, mazes, thin strokes and long bands. (The fixed scenes of the checksums are in
// pictures_scenes.h.)

#include <array>
#include <cstdint>

#include "support/pictures.h"

namespace TestPictures::Families {

// Long straight strokes from side to side and circles, 2 to 6 pixels wide: a net of closed
// cells, one component holding hundreds of holes at 512 pixels a side, thousands at 2048.
Raster LineDrawing(int width, int height, std::uint32_t seed);

// `count` blobs with wavy outlines scattered over the picture (some merge); with holes, every
// blob of 5 pixels' radius or more gets one to three holes.
Raster BlobField(int width, int height, int count, bool holes, std::uint32_t seed);

// Lines of glyph-like shapes 8 to 24 pixels high: bars, diagonals, bowls, arches and rings, many
// with counters (holes), strokes 1 to 3 pixels thick.
Raster TextPage(int width, int height, std::uint32_t seed);

// A maze carved by a depth-first walk: walls 1 to 3 pixels thick joined to one another, passages
// 2 to 8 pixels wide, sometimes open at two sides or with a few extra openings. A few outlines
// with tens of thousands of vertices at 1024 pixels a side.
Raster Maze(int width, int height, std::uint32_t seed);

// One straight stroke `thickness` pixels wide (any real width) (pixel centres within thickness / 2
// of the centre line) at `angle` radians, through a random point near the middle, half to all of
// the picture's diagonal long.
Raster ThinStroke(int width, int height, double thickness, double angle, std::uint32_t seed);

// A band `thickness` pixels tall rising one pixel every k pixels (k >= 1, any real) over
// `length` pixels, from a start offset drawn from the seed, in a picture two pixels larger than
// the band on every side. A k that is no integer gives steps of two lengths: long, nearly
// collinear edges.
Raster Band(int length, double k, int thickness, std::uint32_t seed);

enum class Family { LineDrawing, Blobs, BlobsWithHoles, TextPage, Maze, ThinStroke, Band };
inline constexpr std::array<Family, 7> kAllFamilies = {
    Family::LineDrawing, Family::Blobs, Family::BlobsWithHoles, Family::TextPage, Family::Maze,
    Family::ThinStroke,  Family::Band};
const char* FamilyName(Family family);

// One picture of the family, its free parameters drawn from the seed: 10 to 10^4 blobs (at most
// one per 40 pixels of area), a stroke 0.7 to 3 pixels wide at any angle, a band of slope 1/k with
// k up to 10^4 (log-uniform, the band 1 to 12 pixels thick, `width` long and at most `height`
// tall in all).
Raster Generate(Family family, int width, int height, std::uint32_t seed);

}  // namespace TestPictures::Families
