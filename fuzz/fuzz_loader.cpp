// Picture file bytes through the loader and the sampler. Beyond the sanitizers' faults, a
// finding is: a refusal without a one-line message naming the file, an accepted picture whose
// raster is not one byte per pixel, or two loads of the same bytes that differ (data the loader
// does not set).

#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/qt_picture.h"
#include "raster/bit_map.h"

namespace {

// Pictures of more pixels are refused by the memory limit, so that an input is quick.
constexpr qint64 kMemoryLimit = qint64{16} << 20;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz_loader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString name = QStringLiteral("input.bmp");
    QString error;
    const auto picture = QtPicture::fromData(bytes, name, &error, kMemoryLimit);
    if (!picture) {
        if (!error.startsWith(name + QStringLiteral(": ")) || error.contains(QLatin1Char('\n')))
            Finding("a refusal without a one-line message naming the file");
        return 0;
    }
    if (!error.isEmpty()) Finding("an accepted picture with a message");
    const std::vector<std::uint8_t> raster = BitMap::BuildRaster(*picture, 128);
    if (raster.size() != static_cast<std::size_t>(picture->Width()) *
                             static_cast<std::size_t>(picture->Height()))
        Finding("a raster that is not one byte per pixel");
    const auto again = QtPicture::fromData(bytes, name, nullptr, kMemoryLimit);
    if (!again || BitMap::BuildRaster(*again, 128) != raster)
        Finding("two loads of the same bytes differ");
    return 0;
}
