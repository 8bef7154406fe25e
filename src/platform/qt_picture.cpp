#include "platform/qt_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

#include "platform/png_reader.h"
#include "platform/qt_diagnostics.h"

namespace {

// Qt refuses to allocate images above this many megabytes; the largest picture accepted here,
// kMaxPixels at four bytes a pixel, needs 1024.
constexpr int kAllocationLimitMb = 1024 + 64;

// Files are read whole; no picture that can be accepted needs a larger one (kMaxPixels at four
// bytes a pixel plus headers).
constexpr qint64 kMaxFileBytes = (qint64{1} << 30) + (qint64{1} << 20);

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

QString MegaBytes(qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

std::unique_ptr<QtPicture> Fail(QString* error, const QString& message) {
    if (error != nullptr) *error = message;
    return nullptr;
}

// --- Windows bitmaps -------------------------------------------------------------------------

constexpr qint64 kFileHeader = 14;
constexpr qint64 kCoreHeader = 12;
constexpr qint64 kInfoHeader = 40;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

// What a bitmap's headers declare, once they are found consistent.
struct BitmapLayout {
    qint64 Width = 0;
    qint64 Height = 0;
    std::uint32_t BitsPerPixel = 0;
    std::uint32_t Compression = kRgb;
    qint64 DataOffset = 0;
    // The palette as Qt colours (bitmaps of at most eight bits per pixel).
    QList<QRgb> Palette;
};

// A refusal: Truncated for data that ends too soon, otherwise a malformed bitmap.
struct BitmapFault {
    bool Truncated = false;
    QString What;
};

std::uint32_t Little(const QByteArray& bytes, qint64 at, int length) {
    std::uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

BitmapFault Malformed(const QString& what) { return BitmapFault{false, what}; }
BitmapFault Truncated(const QString& what) { return BitmapFault{true, what}; }

// A colour mask is usable when it is not zero and its bits are one run.
bool Contiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

std::optional<BitmapFault> CheckMasks(const QByteArray& bytes, qint64 at, bool withAlpha,
                                      std::uint32_t bitsPerPixel) {
    const qint64 count = withAlpha ? 4 : 3;
    if (at + 4 * count > bytes.size()) return Truncated(QStringLiteral("colour masks cut off"));
    static const std::array<const char*, 4> names = {"red", "green", "blue", "alpha"};
    std::array<std::uint32_t, 4> masks{};
    for (qint64 i = 0; i < count; ++i) masks[i] = Little(bytes, at + 4 * i, 4);
    const std::uint64_t usable =
        bitsPerPixel >= 32 ? 0xFFFFFFFFu : (std::uint64_t{1} << bitsPerPixel) - 1;
    for (qint64 i = 0; i < count; ++i) {
        // No alpha is a zero alpha mask; a colour must have bits.
        if (i == 3 && masks[i] == 0) continue;
        if (masks[i] == 0)
            return Malformed(QStringLiteral("the %1 mask is zero").arg(QLatin1String(names[i])));
        if (!Contiguous(masks[i]))
            return Malformed(QStringLiteral("the %1 mask 0x%2 is not one run of bits")
                                 .arg(QLatin1String(names[i]))
                                 .arg(masks[i], 8, 16, QLatin1Char('0')));
        if ((masks[i] & ~usable) != 0)
            return Malformed(QStringLiteral("the %1 mask 0x%2 has bits beyond the %3 of a pixel")
                                 .arg(QLatin1String(names[i]))
                                 .arg(masks[i], 8, 16, QLatin1Char('0'))
                                 .arg(bitsPerPixel));
        for (qint64 j = 0; j < i; ++j) {
            if ((masks[i] & masks[j]) != 0)
                return Malformed(QStringLiteral("the %1 and %2 masks overlap")
                                     .arg(QLatin1String(names[j]), QLatin1String(names[i])));
        }
    }
    return std::nullopt;
}

std::variant<BitmapLayout, BitmapFault> ReadBitmapLayout(const QByteArray& bytes) {
    const qint64 size = bytes.size();
    if (size < kFileHeader + 4) return Truncated(QStringLiteral("no bitmap header"));
    BitmapLayout layout;
    layout.DataOffset = Little(bytes, 10, 4);
    const qint64 infoSize = Little(bytes, 14, 4);
    const bool core = infoSize == kCoreHeader;
    if (!core && infoSize != kInfoHeader && infoSize != 52 && infoSize != 56 && infoSize != 64 &&
        infoSize != 108 && infoSize != 124)
        return Malformed(QStringLiteral("unknown header size %1").arg(infoSize));
    if (kFileHeader + infoSize > size) return Truncated(QStringLiteral("header cut off"));

    if (core) {
        layout.Width = static_cast<std::int16_t>(Little(bytes, 18, 2));
        layout.Height = static_cast<std::int16_t>(Little(bytes, 20, 2));
        layout.BitsPerPixel = Little(bytes, 24, 2);
    } else {
        layout.Width = static_cast<std::int32_t>(Little(bytes, 18, 4));
        layout.Height = static_cast<std::int32_t>(Little(bytes, 22, 4));
        layout.BitsPerPixel = Little(bytes, 28, 2);
        layout.Compression = Little(bytes, 30, 4);
    }
    if (layout.Width < 0) return Malformed(QStringLiteral("negative width"));
    // A negative height marks rows stored top-down; |INT32_MIN| fits in 64 bits.
    const bool topDown = layout.Height < 0;
    if (topDown) layout.Height = -layout.Height;

    const std::uint32_t bits = layout.BitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Malformed(QStringLiteral("%1 bits per pixel").arg(bits));
    switch (layout.Compression) {
        case kRgb:
            break;
        case kRle8:
        case kRle4:
            if (bits != (layout.Compression == kRle8 ? 8u : 4u))
                return Malformed(QStringLiteral("RLE%1 compression with %2 bits per pixel")
                                     .arg(layout.Compression == kRle8 ? 8 : 4)
                                     .arg(bits));
            if (topDown) return Malformed(QStringLiteral("top-down rows with RLE compression"));
            break;
        case kBitFields:
        case kAlphaBitFields:
            if (bits != 16 && bits != 32)
                return Malformed(QStringLiteral("bit-field compression with %1 bits per pixel")
                                     .arg(bits));
            break;
        default:
            return Malformed(QStringLiteral("unsupported compression %1").arg(layout.Compression));
    }
    return layout;
}

// The checks that need the sizes known to be sane (width and height at most kMaxSide, not
// empty): masks, palette, data offset, and the length of uncompressed data.
std::optional<BitmapFault> CheckBitmapData(const QByteArray& bytes, BitmapLayout& layout) {
    const qint64 size = bytes.size();
    const qint64 infoSize = Little(bytes, 14, 4);
    const bool core = infoSize == kCoreHeader;
    qint64 headersEnd = kFileHeader + infoSize;
    if (layout.Compression == kBitFields || layout.Compression == kAlphaBitFields) {
        const bool alpha = layout.Compression == kAlphaBitFields || infoSize >= 56;
        // A 40-byte header is followed by the masks; later headers hold them.
        const qint64 masksAt = kFileHeader + kInfoHeader;
        if (infoSize == kInfoHeader) headersEnd += alpha ? 16 : 12;
        if (const auto fault = CheckMasks(bytes, masksAt, alpha, layout.BitsPerPixel)) return fault;
    }
    qint64 paletteEnd = headersEnd;
    if (layout.BitsPerPixel <= 8) {
        const std::uint32_t coloursUsed = core ? 0 : Little(bytes, 46, 4);
        const std::uint32_t most = 1u << layout.BitsPerPixel;
        if (coloursUsed > most)
            return Malformed(QStringLiteral("a palette of %1 colours for %2 bits per pixel (at "
                                            "most %3)")
                                 .arg(coloursUsed)
                                 .arg(layout.BitsPerPixel)
                                 .arg(most));
        const std::uint32_t colours = coloursUsed == 0 ? most : coloursUsed;
        const qint64 entry = core ? 3 : 4;
        paletteEnd = headersEnd + entry * colours;
        if (paletteEnd > size) return Truncated(QStringLiteral("palette cut off"));
        layout.Palette.reserve(static_cast<qsizetype>(colours));
        for (std::uint32_t i = 0; i < colours; ++i) {
            const qint64 at = headersEnd + entry * i;
            layout.Palette.push_back(qRgb(static_cast<std::uint8_t>(bytes[at + 2]),
                                          static_cast<std::uint8_t>(bytes[at + 1]),
                                          static_cast<std::uint8_t>(bytes[at])));
        }
    }
    if (layout.DataOffset > size)
        return Malformed(QStringLiteral("pixel data offset %1 beyond the end of the file (%2 "
                                        "bytes)")
                             .arg(layout.DataOffset)
                             .arg(size));
    if (layout.DataOffset < headersEnd)
        return Malformed(
            QStringLiteral("pixel data offset %1 inside the headers").arg(layout.DataOffset));
    // Qt's reader takes pixels from the end of the palette when the offset points into it; the
    // checks here read from the offset, so such a file is refused rather than read two ways.
    if (layout.DataOffset < paletteEnd)
        return Malformed(QStringLiteral("pixel data offset %1 inside the palette, which ends at %2")
                             .arg(layout.DataOffset)
                             .arg(paletteEnd));
    if (layout.Compression == kRle8 || layout.Compression == kRle4) return std::nullopt;
    // Rows are padded to four bytes; some writers leave the padding off the last one. The
    // sizes are bounded by kMaxSide, so nothing here overflows.
    const qint64 rowBits = layout.Width * layout.BitsPerPixel;
    const qint64 rowBytes = (rowBits + 31) / 32 * 4;
    const qint64 lastRow = (rowBits + 7) / 8;
    const qint64 required = layout.DataOffset + rowBytes * (layout.Height - 1) + lastRow;
    if (size < required)
        return Truncated(QStringLiteral("%1 of %2 bytes").arg(size).arg(required));
    // A palette shorter than the pixel size allows leaves some indices without a colour; as in
    // RLE data, such an index is refused rather than read as whatever the decoder makes of it.
    const auto colours = static_cast<std::uint32_t>(layout.Palette.size());
    if (layout.BitsPerPixel <= 8 && colours < (1u << layout.BitsPerPixel)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const std::uint32_t bits = layout.BitsPerPixel;
        const std::uint32_t mask = (1u << bits) - 1;
        for (qint64 y = 0; y < layout.Height; ++y) {
            const std::uint8_t* row = data + layout.DataOffset + rowBytes * y;
            for (qint64 x = 0; x < layout.Width; ++x) {
                const qint64 bit = x * bits;
                const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
                if (index >= colours)
                    return Malformed(QStringLiteral("pixel index %1 beyond the palette of %2 colours")
                                         .arg(index)
                                         .arg(colours));
            }
        }
    }
    return std::nullopt;
}

// Walks run-length encoded data; with image, also paints it (rows bottom-up, the image filled
// with index 0 before). The walk alone allocates nothing, so data that cannot fill the picture
// is refused before the picture is made.
std::optional<BitmapFault> WalkRle(const QByteArray& bytes, const BitmapLayout& layout,
                                   QImage* image) {
    const bool four = layout.Compression == kRle4;
    const qint64 width = layout.Width;
    const qint64 height = layout.Height;
    const auto colours = static_cast<unsigned>(layout.Palette.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qint64 size = bytes.size();
    qint64 at = layout.DataOffset;
    qint64 x = 0;
    qint64 y = 0;
    const auto outside = [&] { return Malformed(QStringLiteral("RLE data beyond the last row")); };
    const auto put = [&](unsigned index) -> std::optional<BitmapFault> {
        if (index >= colours)
            return Malformed(
                QStringLiteral("pixel index %1 beyond the palette of %2 colours").arg(index).arg(colours));
        if (image != nullptr) image->scanLine(static_cast<int>(height - 1 - y))[x] = static_cast<uchar>(index);
        ++x;
        return std::nullopt;
    };
    const auto runFits = [&](qint64 count) -> std::optional<BitmapFault> {
        if (y >= height) return outside();
        if (x + count > width)
            return Malformed(QStringLiteral("RLE run past the end of row %1").arg(y));
        return std::nullopt;
    };
    bool ended = false;
    while (at + 2 <= size) {
        const unsigned first = data[at];
        const unsigned second = data[at + 1];
        at += 2;
        if (first > 0) {
            if (auto fault = runFits(first)) return fault;
            for (unsigned i = 0; i < first; ++i) {
                const unsigned index = four ? ((i % 2 == 0) ? second >> 4 : second & 0x0Fu) : second;
                if (auto fault = put(index)) return fault;
            }
        } else if (second == 0) {
            if (y >= height) return outside();
            x = 0;
            ++y;
        } else if (second == 1) {
            ended = true;
            break;
        } else if (second == 2) {
            if (at + 2 > size) return Truncated(QStringLiteral("RLE data ends inside a move"));
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (x > width || y >= height)
                return Malformed(QStringLiteral("RLE move to (%1, %2) outside the picture")
                                     .arg(x)
                                     .arg(y));
        } else {
            const qint64 count = second;
            qint64 length = four ? (count + 1) / 2 : count;
            if (length % 2 != 0) ++length;
            if (at + length > size) return Truncated(QStringLiteral("RLE data ends inside a run"));
            if (auto fault = runFits(count)) return fault;
            for (qint64 i = 0; i < count; ++i) {
                const unsigned byte = data[at + (four ? i / 2 : i)];
                const unsigned index = four ? ((i % 2 == 0) ? byte >> 4 : byte & 0x0Fu) : byte;
                if (auto fault = put(index)) return fault;
            }
            at += length;
        }
    }
    // The data must reach the last row: after its end of line, or at its end.
    const bool complete = y >= height || (y == height - 1 && x == width);
    if (!complete) {
        const QString where = QStringLiteral("ends at row %1 of %2").arg(y).arg(height);
        return ended ? Malformed(QStringLiteral("RLE data ") + where)
                     : Truncated(QStringLiteral("RLE data ") + where);
    }
    return std::nullopt;
}

// --- Icons ---------------------------------------------------------------------------------

// A picture inside an icon file: its bytes, and its name in a refusal.
struct IconPart {
    qint64 Offset = 0;
    qint64 Length = 0;
    QString Name;
};

std::uint32_t Big(const QByteArray& bytes, qint64 at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The parts of an ICO or CUR file: a 6-byte header (reserved, type, count), then 16-byte entries
// whose last two fields are the part's length and offset. Every part must lie inside the file.
std::variant<std::vector<IconPart>, QString> IcoParts(const QByteArray& bytes) {
    if (bytes.size() < 6) return QStringLiteral("the icon header is cut short");
    const qint64 count = Little(bytes, 4, 2);
    if (6 + 16 * count > bytes.size())
        return QStringLiteral("the icon directory of %1 entries is cut short").arg(count);
    std::vector<IconPart> parts;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 entry = 6 + 16 * i;
        const qint64 length = Little(bytes, entry + 8, 4);
        const qint64 offset = Little(bytes, entry + 12, 4);
        const QString name = QStringLiteral("icon %1 of %2").arg(i + 1).arg(count);
        if (offset > bytes.size() || length > bytes.size() - offset) {
            return QStringLiteral("%1 lies beyond the end of the file (%2 bytes at %3 of %4)")
                .arg(name)
                .arg(length)
                .arg(offset)
                .arg(bytes.size());
        }
        parts.push_back(IconPart{offset, length, name});
    }
    return parts;
}

// The entries of an ICNS file: 'icns' and the file's big-endian length, then entries of a
// four-letter type and a big-endian length that counts its own 8-byte header. The entries must
// fill the declared length exactly, and that length must be the file's: Qt's reader goes on
// to the end of the file whatever the header says.
std::variant<std::vector<IconPart>, QString> IcnsParts(const QByteArray& bytes) {
    if (bytes.size() < 8) return QStringLiteral("the icon header is cut short");
    const qint64 end = Big(bytes, 4);
    if (end != bytes.size()) {
        return QStringLiteral("the icon file declares %1 bytes, the file has %2")
            .arg(end)
            .arg(bytes.size());
    }
    std::vector<IconPart> parts;
    for (qint64 at = 8; at < end;) {
        if (end - at < 8)
            return QStringLiteral("an icon entry header is cut short at byte %1").arg(at);
        const QString type = QString::fromLatin1(bytes.mid(at, 4).toPercentEncoding());
        const qint64 length = Big(bytes, at + 4);
        const QString name = QStringLiteral("icon entry '%1' at byte %2").arg(type).arg(at);
        if (length < 8 || length > end - at)
            return QStringLiteral("%1 declares %2 bytes, %3 are left")
                .arg(name)
                .arg(length)
                .arg(end - at);
        parts.push_back(IconPart{at + 8, length - 8, name});
        at += length;
    }
    return parts;
}

}  // namespace

QtPicture::QtPicture(const QImage& image)
    : image_(image.format() == QImage::Format_MonoLSB ? image.convertToFormat(QImage::Format_Mono)
                                                      : image),
      width_(image.isNull() ? 0 : image.width()),
      height_(image.isNull() ? 0 : image.height()) {}

std::unique_ptr<QtPicture> QtPicture::load(const QString& fileName, QString* error,
                                           qint64 memoryLimit) {
    return loadPath(QFile::encodeName(fileName), fileName, error, memoryLimit);
}

std::unique_ptr<QtPicture> QtPicture::loadPath(const QByteArray& path, const QString& displayName,
                                               QString* error, qint64 memoryLimit) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Fail(error, QStringLiteral("%1: no such file").arg(displayName));
        return Fail(error, QStringLiteral("%1: cannot read the file (%2)")
                               .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct FdCloser {
        int Fd;
        ~FdCloser() { ::close(Fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Fail(error, QStringLiteral("%1: cannot read the file (not a regular file)")
                               .arg(displayName));
    const qint64 length = status.st_size;
    if (length > kMaxFileBytes || (memoryLimit > 0 && length > memoryLimit)) {
        return Fail(error, QStringLiteral("%1: the file is too large (%2 MB)")
                               .arg(displayName, MegaBytes(length)));
    }
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, bytes.data() + done, static_cast<std::size_t>(length - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return Fail(error, QStringLiteral("%1: cannot read the file (%2)")
                                   .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0) break;
        done += got;
    }
    // A file that shrank while being read is read as far as it goes.
    bytes.truncate(static_cast<qsizetype>(done));
    return fromData(bytes, displayName, error, memoryLimit);
}

std::unique_ptr<QtPicture> QtPicture::fromData(const QByteArray& bytes, const QString& displayName,
                                               QString* error, qint64 memoryLimit) {
    EnsureAllocationLimit();
    const QString damaged = QStringLiteral("%1: the picture is damaged or truncated (%2)");
    const QString malformed = QStringLiteral("%1: malformed bitmap (%2)");
    const auto memoryMessage = [&](qint64 width, qint64 height) {
        return QStringLiteral("%1: a %2 x %3 picture needs about %4 MB to decode, more than the "
                              "memory limit of %5 MB")
            .arg(displayName)
            .arg(width)
            .arg(height)
            .arg(MegaBytes(DecodedBytes(width, height)), MegaBytes(memoryLimit));
    };
    const auto tooMuchMemory = [&](qint64 width, qint64 height) {
        return Fail(error, memoryMessage(width, height));
    };
    const auto refuse = [&](const BitmapFault& fault) {
        return Fail(error, (fault.Truncated ? damaged : malformed).arg(displayName, fault.What));
    };
    // Qt's messages are kept from the output; a refusal quotes the first one.
    const QtDiagnostics::Capture qtMessages;

    const bool bitmap = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (bitmap) {
        auto parsed = ReadBitmapLayout(bytes);
        if (const auto* fault = std::get_if<BitmapFault>(&parsed)) return refuse(*fault);
        BitmapLayout& layout = std::get<BitmapLayout>(parsed);
        if (TooLarge(layout.Width, layout.Height))
            return Fail(error, TooLargeMessage(displayName, layout.Width, layout.Height));
        // Qt refuses a bitmap without pixels; it is an empty picture here.
        if (layout.Width == 0 || layout.Height == 0) {
            return std::unique_ptr<QtPicture>(new QtPicture(static_cast<int>(layout.Width),
                                                            static_cast<int>(layout.Height)));
        }
        if (const auto fault = CheckBitmapData(bytes, layout)) return refuse(*fault);
        if (layout.Compression == kRle8 || layout.Compression == kRle4) {
            if (const auto fault = WalkRle(bytes, layout, nullptr)) return refuse(*fault);
            if (memoryLimit > 0 && DecodedBytes(layout.Width, layout.Height) > memoryLimit)
                return tooMuchMemory(layout.Width, layout.Height);
            QImage image(static_cast<int>(layout.Width), static_cast<int>(layout.Height),
                         QImage::Format_Indexed8);
            if (image.isNull())
                return Fail(error, QStringLiteral("%1: out of memory").arg(displayName));
            image.setColorTable(layout.Palette);
            image.fill(0);
            WalkRle(bytes, layout, &image);
            return std::make_unique<QtPicture>(image);
        }
    }

    const auto acceptPngSize = [&](qint64 width, qint64 height) -> std::optional<QString> {
        if (TooLarge(width, height)) return TooLargeMessage(displayName, width, height);
        if (memoryLimit > 0 && DecodedBytes(width, height) > memoryLimit)
            return memoryMessage(width, height);
        return std::nullopt;
    };
    if (PngReader::IsPng(bytes)) {
        const PngReader::Result png = PngReader::Read(bytes, acceptPngSize);
        if (png.Image.isNull())
            return Fail(error, png.SizeRefused ? png.Error : damaged.arg(displayName, png.Error));
        return std::make_unique<QtPicture>(png.Image);
    }

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, bitmap ? QByteArray("bmp") : QByteArray());
    if (!reader.canRead()) {
        return Fail(error, QStringLiteral("%1: not a picture that can be read (%2)")
                               .arg(displayName, reader.errorString()));
    }
    // Qt's icon readers pass an embedded PNG to Qt's PNG reader, whose libpng prints its errors:
    // every embedded PNG is decoded here first, and a damaged one refuses the file.
    const QByteArray format = reader.format();
    if (format == "ico" || format == "cur" || format == "icns") {
        auto found = format == "icns" ? IcnsParts(bytes) : IcoParts(bytes);
        if (const auto* fault = std::get_if<QString>(&found))
            return Fail(error, damaged.arg(displayName, *fault));
        // Entries sharing an offset are checked once, with the shortest length: a PNG sound in
        // fewer bytes is sound in more.
        std::map<qint64, IconPart> pngs;
        for (const IconPart& part : std::get<std::vector<IconPart>>(found)) {
            if (!bytes.mid(part.Offset, 4).startsWith("\x89PNG")) continue;
            const auto [at, fresh] = pngs.emplace(part.Offset, part);
            if (!fresh && part.Length < at->second.Length) at->second = part;
        }
        // Where Qt's readers look for pictures is theirs to decide; every PNG signature in the
        // file starts a PNG that must be sound, to the end of the file if no entry bounds it.
        const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
        for (qint64 at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
            pngs.emplace(
                at, IconPart{at, bytes.size() - at, QStringLiteral("the PNG at byte %1").arg(at)});
        }
        // Together the embedded PNGs may hold as many pixels as the largest picture accepted,
        // so that checking them costs no more than decoding one.
        qint64 pixelsLeft = QtPicture::kMaxPixels;
        for (const auto& [offset, part] : pngs) {
            const PngReader::Result png = PngReader::Read(
                bytes.mid(offset, part.Length),
                [&](qint64 width, qint64 height) -> std::optional<QString> {
                    if (auto refusal = acceptPngSize(width, height)) return refusal;
                    if (width * height > pixelsLeft) {
                        return QStringLiteral("%1: the embedded PNGs hold more than %2 pixels")
                            .arg(displayName)
                            .arg(QtPicture::kMaxPixels);
                    }
                    pixelsLeft -= width * height;
                    return std::nullopt;
                });
            if (png.Image.isNull()) {
                return Fail(error, png.SizeRefused
                                       ? png.Error
                                       : damaged.arg(displayName,
                                                     part.Name + QStringLiteral(": ") + png.Error));
            }
        }
    }
    const QSize declared = reader.size();
    if (declared.isValid()) {
        if (TooLarge(declared.width(), declared.height()))
            return Fail(error, TooLargeMessage(displayName, declared.width(), declared.height()));
        if (declared.isEmpty())
            return std::unique_ptr<QtPicture>(new QtPicture(declared.width(), declared.height()));
        if (memoryLimit > 0 && DecodedBytes(declared.width(), declared.height()) > memoryLimit)
            return tooMuchMemory(declared.width(), declared.height());
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        QString reason = reader.errorString();
        if (!qtMessages.First().isEmpty()) reason += QStringLiteral(": ") + qtMessages.First();
        return Fail(error, damaged.arg(displayName, reason));
    }
    if (TooLarge(image.width(), image.height()))
        return Fail(error, TooLargeMessage(displayName, image.width(), image.height()));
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
