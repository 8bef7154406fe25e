#pragma once
// Reading one picture (a file or standard input) and deciding its figure pixels.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster/bit_matrix.h"
#include "raster/picture.h"

class QtPicture;

namespace Cli {

struct Options;

// Reads the picture file, or all of standard input for "-". On failure returns nullptr with a
// one-line reason naming the picture (standard input as "standard input") in error.
// The name is used as the system's bytes (it need not be valid UTF-8); memoryLimit, when
// positive, refuses a picture whose decoded image would need more.
std::unique_ptr<QtPicture> LoadPicture(const std::string& image, QString& error,
                                       std::int64_t memoryLimit = 0);

// Otsu's threshold of the picture's gray levels ((R + G + B) div 3, as the sampler computes
// them): the level t that best splits the histogram into the classes below t and from t on, by
// the largest between-class variance; the middle of a run of such t (levels no pixel has), so
// black and white alone give 128. 128 for a picture without pixels or of a single gray level.
std::int32_t OtsuThreshold(const Picture& picture);

// The byte raster of the picture (0 figure, 255 background) with the options' threshold (a
// fixed level or Otsu's) and inversion.
std::vector<std::uint8_t> FigureRaster(const Picture& picture, const Options& options);
// The same figure as a bit matrix for tracing, over the picture's own one-bit rows when it has
// them (the picture must outlive the matrix), with no byte raster.
std::unique_ptr<BitMatrix::TField> FigureMatrix(const Picture& picture, const Options& options);

}  // namespace Cli
