// The smallest pictures that the pipeline property test found failing, each kept as a fixture:
// traced with its hole threshold, they and their inversions must keep every invariant.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/pictures.h"

namespace {

using TestPictures::Raster;

struct Regression {
    const char* Name;
    double HoleThreshold;
    std::vector<std::string> Art;
};

void PrintTo(const Regression& r, std::ostream* out) {
    *out << r.Name << " (hole threshold " << r.HoleThreshold << ")";
}

class PipelineRegression : public ::testing::TestWithParam<Regression> {};

TEST_P(PipelineRegression, PictureAndItsInversionKeepTheInvariants) {
    const Regression& r = GetParam();
    const Raster picture(r.Art);
    for (double hair : {2.0, 1000.0}) {
        SCOPED_TRACE(hair);
        EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, r.HoleThreshold, hair), "")
            << picture.ToArt();
    }
}

// External skeletons: the frame holds these small figures as holes, and stitching them into one
// another or into the frame's triangulation once left boundary couples standing on triplets that
// a zipper had removed (a use after free in the merge of two hole boundaries, and in the cavity
// stitch).
// clang-format off
const Regression kRegressions[] = {
    {"ThreeTrianglesTangentStitch", 0.0, {
        ".#..",
        "##..",
        "...#",
        "..##",
        "....",
        "...#",
        "..##",
    }},
    {"TwoTrianglesAndAnL", 0.0, {
        ".##...",
        "...#..",
        "#....#",
        "##.##.",
    }},
    {"CornerTriangles", 0.0, {
        ".......#",
        "......##",
        "........",
        "#......#",
        ".##...##",
    }},
    {"ArcOfCornersCavityStitch", 0.0, {
        "#....",
        ".#.#.",
        "..#.#",
        "#...#",
        ".##.#",
        "....#",
        "....#",
        "....#",
        "....#",
    }},
    {"DiagonalChainsCavityStitch", 0.0, {
        "...#..",
        "###.#.",
        ".....#",
        ".#...#",
        "##..#.",
        "...#..",
        "..#...",
        "...#..",
    }},
    {"RingArcs", 4.0, {
        "....#....#...",
        ".....####....",
        "#...........#",
        ".#.........#.",
        "#.###...###.#",
    }},
    {"LinesAndCorners", 4.0, {
        "........######....",
        "........#.........",
        "........#.........",
        "#.......#.........",
        ".##...............",
        "#..#..............",
        "....#.............",
        ".....#............",
        "......#.........##",
        ".................#",
        ".................#",
        "..............####",
    }},
};
// clang-format on

std::string RegressionName(const ::testing::TestParamInfo<Regression>& param) {
    return param.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Found, PipelineRegression, ::testing::ValuesIn(kRegressions),
                         RegressionName);

}  // namespace
