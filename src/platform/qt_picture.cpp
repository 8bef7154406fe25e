#include "platform/qt_picture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstdlib>
#include <optional>

namespace {

// Qt refuses to allocate images above this many megabytes; the largest picture accepted here,
// kMaxPixels at four bytes a pixel, needs 1024.
constexpr int kAllocationLimitMb = 1024 + 64;

void EnsureAllocationLimit() {
    static const bool set = [] {
        QImageReader::setAllocationLimit(kAllocationLimitMb);
        return true;
    }();
    (void)set;
}

bool TooLarge(qint64 width, qint64 height) {
    return width > QtPicture::kMaxSide || height > QtPicture::kMaxSide ||
           width * height > QtPicture::kMaxPixels;
}

QString TooLargeMessage(const QString& fileName, qint64 width, qint64 height) {
    return QStringLiteral(
               "%1: picture too large (%2 x %3 pixels; at most %4 on a side and %5 "
               "pixels)")
        .arg(fileName)
        .arg(width)
        .arg(height)
        .arg(QtPicture::kMaxSide)
        .arg(QtPicture::kMaxPixels);
}

// What a Windows bitmap's headers declare. Qt's reader fills the missing rows of a truncated
// bitmap silently and gives no size for some large ones, so bitmaps are checked here first.
struct BitmapLayout {
    qint64 Width = 0;
    qint64 Height = 0;
    // Bytes the file needs for its pixels; 0 when the data is compressed and its length unknown.
    qint64 RequiredSize = 0;
};

std::uint32_t Little(const QByteArray& bytes, int at, int length) {
    std::uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

std::optional<BitmapLayout> ReadBitmapLayout(const QString& fileName) {
    // BITMAPFILEHEADER (14 bytes), then at least the 12-byte BITMAPCOREHEADER.
    constexpr int kFileHeader = 14;
    constexpr int kCoreHeader = 12;
    constexpr int kInfoHeader = 40;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(kFileHeader + kInfoHeader);
    if (head.size() < kFileHeader + kCoreHeader || head[0] != 'B' || head[1] != 'M')
        return std::nullopt;
    const std::uint32_t dataOffset = Little(head, 10, 4);
    const std::uint32_t infoSize = Little(head, 14, 4);
    BitmapLayout layout;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (infoSize == kCoreHeader) {
        layout.Width = static_cast<std::int16_t>(Little(head, 18, 2));
        layout.Height = static_cast<std::int16_t>(Little(head, 20, 2));
        bitsPerPixel = Little(head, 24, 2);
    } else {
        if (infoSize < kInfoHeader || head.size() < kFileHeader + kInfoHeader) return std::nullopt;
        layout.Width = static_cast<std::int32_t>(Little(head, 18, 4));
        layout.Height = static_cast<std::int32_t>(Little(head, 22, 4));
        bitsPerPixel = Little(head, 28, 2);
        compression = Little(head, 30, 4);
    }
    // A negative height marks rows stored top-down.
    layout.Height = std::llabs(layout.Height);
    // Uncompressed (BI_RGB) and bit-field (BI_BITFIELDS, BI_ALPHABITFIELDS) data have fixed rows.
    if (compression == 0 || compression == 3 || compression == 6) {
        // Rows are padded to four bytes; some writers leave the padding off the last one.
        const qint64 rowBytes = (layout.Width * bitsPerPixel + 31) / 32 * 4;
        const qint64 lastRow = (layout.Width * bitsPerPixel + 7) / 8;
        if (layout.Height > 0)
            layout.RequiredSize = dataOffset + rowBytes * (layout.Height - 1) + lastRow;
    }
    return layout;
}

std::unique_ptr<QtPicture> Fail(QString* error, const QString& message) {
    if (error != nullptr) *error = message;
    return nullptr;
}

}  // namespace

QtPicture::QtPicture(const QImage& image)
    : image_(image.format() == QImage::Format_MonoLSB ? image.convertToFormat(QImage::Format_Mono)
                                                      : image),
      width_(image.isNull() ? 0 : image.width()),
      height_(image.isNull() ? 0 : image.height()) {}

std::unique_ptr<QtPicture> QtPicture::load(const QString& fileName, QString* error) {
    EnsureAllocationLimit();
    const QFileInfo info(fileName);
    if (!info.exists()) return Fail(error, QStringLiteral("%1: no such file").arg(fileName));
    if (!info.isFile() || !info.isReadable())
        return Fail(error, QStringLiteral("%1: cannot read the file").arg(fileName));

    QImageReader reader(fileName);
    if (!reader.canRead()) {
        return Fail(error, QStringLiteral("%1: not a picture that can be read (%2)")
                               .arg(fileName, reader.errorString()));
    }
    const QString damaged = QStringLiteral("%1: the picture is damaged or truncated (%2)");
    if (reader.format() == "bmp") {
        if (const std::optional<BitmapLayout> layout = ReadBitmapLayout(fileName)) {
            if (layout->Width < 0)
                return Fail(error, damaged.arg(fileName, QStringLiteral("negative width")));
            if (TooLarge(layout->Width, layout->Height))
                return Fail(error, TooLargeMessage(fileName, layout->Width, layout->Height));
            // Qt refuses a bitmap without pixels; it is an empty picture here.
            if (layout->Width == 0 || layout->Height == 0) {
                return std::unique_ptr<QtPicture>(new QtPicture(static_cast<int>(layout->Width),
                                                                static_cast<int>(layout->Height)));
            }
            if (info.size() < layout->RequiredSize) {
                return Fail(error, damaged.arg(fileName, QStringLiteral("%1 of %2 bytes")
                                                             .arg(info.size())
                                                             .arg(layout->RequiredSize)));
            }
        }
    }
    const QSize declared = reader.size();
    if (declared.isValid()) {
        if (TooLarge(declared.width(), declared.height()))
            return Fail(error, TooLargeMessage(fileName, declared.width(), declared.height()));
        if (declared.isEmpty())
            return std::unique_ptr<QtPicture>(new QtPicture(declared.width(), declared.height()));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return Fail(error, damaged.arg(fileName, reader.errorString()));
    }
    if (TooLarge(image.width(), image.height()))
        return Fail(error, TooLargeMessage(fileName, image.width(), image.height()));
    return std::make_unique<QtPicture>(image);
}

bool QtPicture::IsMonochrome() const { return image_.format() == QImage::Format_Mono; }

const std::uint8_t* QtPicture::ScanLine(int y) const {
    return reinterpret_cast<const std::uint8_t*>(image_.constScanLine(y));
}

RgbColor QtPicture::PixelColor(int x, int y) const {
    const QRgb pixel = image_.pixel(x, y);
    const int alpha = qAlpha(pixel);
    if (alpha == 255) {
        return RgbColor{static_cast<std::uint8_t>(qRed(pixel)),
                        static_cast<std::uint8_t>(qGreen(pixel)),
                        static_cast<std::uint8_t>(qBlue(pixel))};
    }
    // Composed over white with rounding: c * a / 255 + 255 * (255 - a) / 255.
    const auto over = [alpha](int channel) {
        return static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
    };
    return RgbColor{over(qRed(pixel)), over(qGreen(pixel)), over(qBlue(pixel))};
}
