#pragma once
// The random numbers of the picture generators, drawn straight from the engine.

#include <cstdint>
#include <random>

namespace TestPictures {

// The standard distributions are not specified bit for bit, so pictures draw their numbers
// straight from the engine: the same seed gives the same picture with every library.
class Draw {
  public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    // Uniform in [lo, hi).
    double Real(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(engine_()) / 4294967296.0);
    }
    // Uniform in [0, n), n > 0.
    int Below(int n) {
        return static_cast<int>(
            static_cast<std::uint64_t>(engine_()) * static_cast<std::uint64_t>(n) >> 32);
    }
    // Uniform in [lo, hi], lo <= hi.
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(double p) { return Real(0.0, 1.0) < p; }

  private:
    std::mt19937 engine_;
};

}  // namespace TestPictures
