// The skeleton of a 21 x 11 rectangle of figure pixels made in memory: prints its nodes
// (x y r) and the number of bones.

#include <skeleton/pipeline.h>

#include <cstdint>
#include <iostream>
#include <vector>

int main() {
    const int width = 21;
    const int height = 11;
    const std::vector<std::uint8_t> raster(width * height, 0);  // 0: figure pixel
    const Pipeline::Result run = Pipeline::Run(raster.data(), height, width, Pipeline::Settings{});
    if (!run.Figure) {
        std::cerr << run.Error << "\n";
        return 1;
    }
    using StructureSkel::TConnected;
    using StructureSkel::TNode;
    for (const TConnected* c = SIMSET::FirstOf<TConnected>(&run.Figure->Components); c != nullptr;
         c = SIMSET::SucOf<TConnected>(c)) {
        for (const TNode* n = SIMSET::FirstOf<TNode>(&c->Nodes); n != nullptr;
             n = SIMSET::SucOf<TNode>(n)) {
            std::cout << "node " << n->X() << " " << n->Y() << " " << n->R() << "\n";
        }
    }
    std::cout << "bones " << run.Stats.SkeletonEdges << "\n";
    return run.Stats.SkeletonNodes == 6 && run.Stats.SkeletonEdges == 5 ? 0 : 1;
}
