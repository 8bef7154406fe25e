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

// Writes the bytes to the file, replacing it; false when it cannot be written.
bool WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes);

}  // namespace TestPictures
