#pragma once
// PNG files decoded with libpng under our own error and warning handlers. Qt's PNG reader lets
// libpng print its errors straight to the standard error stream; here they become the reason of
// a refusal instead.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace PngReader {

// True when the bytes start with the PNG signature.
bool IsPng(const QByteArray& bytes);

struct Result {
    // Null when the file is refused.
    QImage Image;
    // Why it was refused: the first error libpng reported, or the refusal of AcceptSize.
    QString Error;
    // The refusal came from AcceptSize, not from the data.
    bool SizeRefused = false;
};

// Called with the declared size before any pixel memory is taken; a message refuses the picture.
using AcceptSize = std::function<std::optional<QString>(qint64 width, qint64 height)>;

// Decodes into the formats Qt's own reader gives where the sampler depends on them: one-bit grey
// (white first, bits inverted) and one-bit palettes in Format_Mono, other palettes in
// Format_Indexed8, every other image 8-bit RGBA (16-bit samples rounded, transparency
// expanded). No gamma or colour profile is applied, as in Qt's reader. A pixel index beyond the
// palette is refused.
Result Read(const QByteArray& bytes, const AcceptSize& acceptSize);

}  // namespace PngReader
