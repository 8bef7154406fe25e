// The skeleton of a 40 x 20 rectangle with a 10 x 6 hole, from a raster in memory.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "skeleton/pipeline.h"

int main() {
    const int width = 40, height = 20;
    std::vector<std::uint8_t> raster(width * height, 255);  // 255 background, 0 figure
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 38; ++x)
            raster[y * width + x] = (x >= 15 && x < 25 && y >= 7 && y < 13) ? 255 : 0;

    Pipeline::Settings settings;  // internal skeleton, hole threshold 20, no pruning
    Pipeline::Result result = Pipeline::Run(raster.data(), height, width, settings);
    if (!result.Error.empty()) return std::fprintf(stderr, "%s\n", result.Error.c_str()), 1;

    for (const Pipeline::StatisticsRow& row : Pipeline::StatisticsRows(result.Stats))
        std::printf("%s: %s %s\n", row.Label.c_str(), row.Value.c_str(), row.Unit.c_str());
    auto* component = SIMSET::FirstOf<StructureSkel::TConnected>(&result.Figure->Components);
    auto* node = SIMSET::FirstOf<StructureSkel::TNode>(&component->Nodes);
    std::printf("first node: (%g, %g) r = %g\n", node->X(), node->Y(), node->R());
    return result.Stats.SkeletonEdges - result.Stats.SkeletonNodes + 1 == 1 ? 0 : 1;  // one hole
}
