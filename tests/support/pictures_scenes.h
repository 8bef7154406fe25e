#pragma once
// Seeded pictures of the kinds users skeletonize, for the comparison benchmark and the skeleton
// checksums: a typeset text page, a maze, a line drawing, a field of thick blobs, a disc. Every
// generator scales with the picture (more glyphs, cells, lines and blobs on a larger picture, the
// same stroke widths), so a family's vertex count grows with the area.

#include <array>
#include <cstdint>

#include "support/pictures.h"

namespace TestPictures {

// Lines of words of stroke-built glyphs (stems, bars, bowls, diagonals; strokes about 3 pixels
// wide, x-height about 24 pixels): the look of a page scanned at 300 dpi. Bowls leave holes.
Raster TextPage(int width, int height, std::uint32_t seed);

// A perfect maze (one spanning tree of cells, drawn by its walls) of cells 8 pixels apart with
// walls 2 pixels thick: a single figure, no holes, all thin strokes.
Raster Maze(int width, int height, std::uint32_t seed);

// Straight lines 1 to 4 pixels wide across the picture and circles, crossing each other: many
// small holes between the strokes.
Raster LineDrawing(int width, int height, std::uint32_t seed);

// Thick smooth blobs (radii 60 to 150 pixels), some with a hole, some merged: a large area with
// a short boundary.
Raster BlobField(int width, int height, std::uint32_t seed);

// One disc filling most of the picture.
Raster Disc(int width, int height);

enum class Scene { TextPage, Maze, LineDrawing, BlobField, Disc };
inline constexpr std::array<Scene, 5> kAllScenes = {
    Scene::TextPage, Scene::Maze, Scene::LineDrawing, Scene::BlobField, Scene::Disc};
// "text", "maze", "lines", "blobs", "disc".
const char* SceneName(Scene scene);
// The scene of that name; false when there is none.
bool SceneByName(const char* name, Scene& scene);
Raster GenerateScene(Scene scene, int width, int height, std::uint32_t seed);

}  // namespace TestPictures
