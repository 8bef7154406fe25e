#pragma once
// A picture read by Qt's image readers (BMP, PNG and the other formats Qt knows), seen through the
// sampler's Picture interface.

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
    static std::unique_ptr<QtPicture> load(const QString& fileName, QString* error = nullptr);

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
