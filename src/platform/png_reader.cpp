#include "platform/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace PngReader {

namespace {

struct Source {
    const png_byte* Data = nullptr;
    png_size_t Size = 0;
    png_size_t At = 0;
};

// Everything the guarded decoding changes lives here, outside the function that calls setjmp,
// so nothing it holds is left indeterminate by the jump back.
struct Decoding {
    Source Input;
    char Error[256] = {};
    QImage Image;
    std::vector<png_bytep> Rows;
    QString SizeRefusal;
};

void OnError(png_structp png, png_const_charp message) {
    auto* decoding = static_cast<Decoding*>(png_get_error_ptr(png));
    std::snprintf(decoding->Error, sizeof decoding->Error, "%s",
                  message != nullptr ? message : "unknown error");
    png_longjmp(png, 1);
}

// Warnings (an unusual colour profile, a damaged ancillary chunk) do not stop the decoding and
// are not worth a line of their own.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* decoding = static_cast<Decoding*>(png_get_io_ptr(png));
    Source& in = decoding->Input;
    if (length > in.Size - in.At) png_error(png, "the file ends inside the picture data");
    std::memcpy(out, in.Data + in.At, length);
    in.At += length;
}

// The colour table of an indexed image: the palette with its transparency, or for one-bit grey
// white and black (the bits are inverted while reading, see Decode).
QList<QRgb> ColourTable(png_structp png, png_infop info, int colourType) {
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p transparentGrey = nullptr;
    const bool transparency =
        png_get_tRNS(png, info, &alphas, &alphaCount, &transparentGrey) != 0;
    QList<QRgb> table;
    if (colourType == PNG_COLOR_TYPE_GRAY) {
        table = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
        if (transparency && transparentGrey != nullptr && transparentGrey->gray <= 1)
            table[1 - transparentGrey->gray] &= 0x00FFFFFFu;
        return table;
    }
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    for (int i = 0; i < count; ++i) {
        const int alpha = transparency && alphas != nullptr && i < alphaCount ? alphas[i] : 255;
        table.push_back(qRgba(palette[i].red, palette[i].green, palette[i].blue, alpha));
    }
    return table;
}

// The largest palette index of an indexed image (one byte or one bit a pixel).
int LargestIndex(const QImage& image) {
    int largest = 0;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int index = image.format() == QImage::Format_Mono ? (row[x / 8] >> (7 - x % 8)) & 1
                                                                    : row[x];
            largest = std::max(largest, index);
        }
    }
    return largest;
}

// False when refused: libpng's message in Error, or SizeRefusal.
bool Decode(png_structp png, png_infop info, Decoding* decoding, const AcceptSize& acceptSize) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, decoding, ReadBytes);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (acceptSize) {
        if (auto refusal = acceptSize(width, height)) {
            decoding->SizeRefusal = *refusal;
            return false;
        }
    }
    // As Qt's reader: one-bit grey and palettes of one bit in Format_Mono, other palettes in
    // Format_Indexed8, everything else 8-bit RGBA.
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool mono = depth == 1 && (colourType == PNG_COLOR_TYPE_GRAY || palette);
    QImage::Format format = QImage::Format_RGBA8888;
    if (mono) {
        // Grey bits are inverted so that the bits the sampler reads are those of Qt's reader.
        if (colourType == PNG_COLOR_TYPE_GRAY) png_set_invert_mono(png);
        format = QImage::Format_Mono;
    } else if (palette) {
        png_set_packing(png);
        format = QImage::Format_Indexed8;
    } else {
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    decoding->Image = QImage(static_cast<int>(width), static_cast<int>(height), format);
    if (!decoding->Image.isNull() && format != QImage::Format_RGBA8888)
        decoding->Image.setColorTable(ColourTable(png, info, colourType));
    if (decoding->Image.isNull()) png_error(png, "out of memory");
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) > static_cast<png_size_t>(decoding->Image.bytesPerLine()))
        png_error(png, "unexpected row size");
    decoding->Rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        decoding->Rows[y] = decoding->Image.scanLine(static_cast<int>(y));
    png_read_image(png, decoding->Rows.data());
    if (palette) {
        const int colours = static_cast<int>(decoding->Image.colorCount());
        const int largest = colours < (1 << depth) ? LargestIndex(decoding->Image) : 0;
        if (largest >= colours) {
            std::snprintf(decoding->Error, sizeof decoding->Error,
                          "pixel index %d beyond the palette of %d colours", largest, colours);
            return false;
        }
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool IsPng(const QByteArray& bytes) {
    return bytes.size() >= 8 &&
           png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) == 0;
}

Result Read(const QByteArray& bytes, const AcceptSize& acceptSize) {
    Result result;
    Decoding decoding;
    decoding.Input = Source{reinterpret_cast<const png_byte*>(bytes.constData()),
                            static_cast<png_size_t>(bytes.size()), 0};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoding, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        result.Error = QStringLiteral("out of memory");
        return result;
    }
    const bool decoded = Decode(png, info, &decoding, acceptSize);
    png_destroy_read_struct(&png, &info, nullptr);
    if (decoded) {
        result.Image = std::move(decoding.Image);
    } else if (!decoding.SizeRefusal.isEmpty()) {
        result.Error = decoding.SizeRefusal;
        result.SizeRefused = true;
    } else {
        result.Error = QString::fromUtf8(decoding.Error);
    }
    return result;
}

}  // namespace PngReader
