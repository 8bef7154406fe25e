#pragma once
// A picture read by Qt's image readers (BMP, PNG and the other formats Qt knows), seen through the
// sampler's Picture interface.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

#include "raster/picture.h"

// One-bit pictures are held in QImage::Format_Mono, so scan lines give the leftmost pixel in the
// most significant bit; every other format answers through pixel colours. Translucent pixels are
// composed over white, so a transparent background reads as background.
class QtPicture : public Picture {
  public:
    // Pictures larger than the core takes (raster/picture.h) are refused.
    static constexpr int kMaxSide = kMaxPictureSide;
    static constexpr qint64 kMaxPixels = kMaxPicturePixels;

    // A picture of the image's size; a null image is an empty 0 x 0 picture.
    explicit QtPicture(const QImage& image);

    // Reads a picture file. On failure returns nullptr and puts a one-line reason naming the file
    // in *error (when given): missing or unreadable file, not a picture, truncated or malformed
    // data, or a picture too large. A file whose header declares no pixels at all (width or
    // height 0) gives an empty picture of that size.
    //
    // Windows bitmaps are checked here before any pixel is decoded: header sizes, bits per
    // pixel and compression, the palette (at most 2^bits colours), the bit-field masks (not
    // zero, contiguous, not overlapping), the pixel data offset and length. Run-length encoded
    // bitmaps (RLE4, RLE8) are decoded here: runs past the end of a row, moves outside the
    // picture, indices beyond the palette and data that ends before the last row are refused;
    // pixels the data skips over (by a move or an early end of line) take palette index 0.
    //
    // memoryLimit, when positive, refuses a picture whose decoded image would need more bytes.
    // Qt's own warnings while reading are caught (QtDiagnostics), never printed; PNG files are
    // decoded here with libpng (png_reader.h), whose errors Qt's reader would let it print.
    static std::unique_ptr<QtPicture> load(const QString& fileName, QString* error = nullptr,
                                           qint64 memoryLimit = 0);
    // The same for a path in the system's own bytes, which need not be valid UTF-8;
    // displayName names the file in the messages.
    static std::unique_ptr<QtPicture> loadPath(const QByteArray& path, const QString& displayName,
                                               QString* error = nullptr, qint64 memoryLimit = 0);
    // The same for the bytes of a picture file held in memory.
    static std::unique_ptr<QtPicture> fromData(const QByteArray& bytes, const QString& displayName,
                                               QString* error = nullptr, qint64 memoryLimit = 0);

    // The most bytes a decoded picture of this size takes (four a pixel), for memory budgets.
    static qint64 DecodedBytes(qint64 width, qint64 height) { return width * height * 4; }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool IsMonochrome() const override;
    const std::uint8_t* ScanLine(int y) const override;
    RgbColor PixelColor(int x, int y) const override;

    // The image as loaded (one-bit pictures converted to Format_Mono); null for an empty picture.
    const QImage& image() const { return image_; }

  private:
    QtPicture(int width, int height) : width_(width), height_(height) {}

    QImage image_;
    int width_ = 0;
    int height_ = 0;
};
