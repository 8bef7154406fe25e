#pragma once
// Windows bitmap files written byte by byte for tests that go through a real picture reader:
// bottom-up rows padded to four bytes, BITMAPINFOHEADER, no compression.

#include <cstdint>
#include <string>
#include <vector>

#include "support/pictures.h"

namespace TestPictures {

// One bit per pixel with the picture's two-colour palette (index 0 first).
std::vector<std::uint8_t> EncodeBmp1(const MonochromePicture& picture);
// 24 bits per pixel.
std::vector<std::uint8_t> EncodeBmp24(const ColorPicture& picture);
// The header of a one-bit bitmap of the given size with no pixel data after the palette.
std::vector<std::uint8_t> EncodeBmp1Header(int width, int height);

// A raster from an uncompressed bitmap of 1, 4, 8, 24 or 32 bits per pixel (rows bottom-up or
// top-down): a pixel is figure when its colour is dark (red + green + blue below 384). Throws
// std::runtime_error on anything else.
Raster DecodeBmp(const std::vector<std::uint8_t>& bytes);
// The whole file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::string& fileName);
// The raster as a one-bit bitmap, black figure on white.
std::vector<std::uint8_t> EncodeRasterBmp(const Raster& raster);

// Writes the bytes to the file, replacing it; false when it cannot be written.
bool WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes);

}  // namespace TestPictures
