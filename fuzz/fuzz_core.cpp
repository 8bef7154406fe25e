// Small raw bitmaps straight into the core: tracing, grouping, skeleton and pruning, internal
// and external, each checked by the skeleton invariants. A broken invariant is a finding like a
// crash: the input is saved and the run stops (or goes on with -fork and -ignore_crashes).
//
// Input: width - 1 and height - 1 (mod 64), the hole threshold (mod 32), the hair threshold
// (mod 8), then the pixels, one bit each, row by row from the top (missing bits are background).

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/invariants.h"
#include "support/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    const double holes = data[2] % 32;
    const double hair = data[3] % 8;
    TestPictures::Raster picture(width, height);
    std::size_t bit = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++bit) {
            const std::size_t at = 4 + bit / 8;
            if (at < size && ((data[at] >> (7 - bit % 8)) & 1u) != 0) picture.Set(x, y, true);
        }
    }
    const std::string failure = SkeletonInvariants::CheckPipeline(picture, holes, hair);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_core: %d x %d, holes %g, hair %g: %s\n%s", width, height, holes,
                     hair, failure.c_str(), picture.ToArt().c_str());
        std::abort();
    }
    return 0;
}
