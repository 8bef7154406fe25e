/*
 * Reads a picture and decides which of its pixels belong to the figure. LoadPicture decodes a
 * named file directly and standard input by way of a temporary file. The decoded picture then goes
 * to FigureRaster or FigureMatrix, two forms of the same figure, which take their threshold from
 * the options or from OtsuThreshold.
 */
#include "cli/picture_input.h"

#include <QTemporaryFile>
#include <array>
#include <cstdio>

#include "cli/cli_options.h"
#include "platform/qt_picture.h"
#include "raster/bit_map.h"

namespace Cli {

namespace {

// Standard input cannot be read twice or sought on, while the reader checks a file's header and
// size before decoding it: the bytes go to a temporary file first.
std::unique_ptr<QtPicture> LoadStandardInput(QString& error, std::int64_t memoryLimit) {
    // The file is deleted when this object goes out of scope, on the error returns too, so the
    // picture has to be loaded before the function ends.
    QTemporaryFile file;
    if (!file.open()) {
        error = QStringLiteral("%1: no temporary file to hold it (%2)")
                    .arg(QLatin1String(kStandardInputName), file.errorString());
        return nullptr;
    }
    std::array<char, 1 << 16> buffer{};
    qint64 total = 0;
    for (;;) {
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (read > 0 &&
            file.write(buffer.data(), static_cast<qint64>(read)) != static_cast<qint64>(read)) {
            error = QStringLiteral("%1: cannot hold it in a temporary file (%2)")
                        .arg(QLatin1String(kStandardInputName), file.errorString());
            return nullptr;
        }
        total += static_cast<qint64>(read);
        // fread returns less than a full buffer only at the end of input or on an error, which
        // ferror tells apart below. Input of exactly 65536 bytes takes a second read that returns
        // 0.
        if (read < buffer.size()) {
            break;
        }
    }
    if (std::ferror(stdin) != 0) {
        error = QStringLiteral("%1: cannot be read").arg(QLatin1String(kStandardInputName));
        return nullptr;
    }
    if (total == 0) {
        error = QStringLiteral("%1: empty, no picture").arg(QLatin1String(kStandardInputName));
        return nullptr;
    }
    // Closing flushes what the file object still buffers, so that the loader, which opens the file
    // by name, finds all the bytes.
    file.close();
    std::unique_ptr<QtPicture> picture = QtPicture::load(file.fileName(), &error, memoryLimit);
    // Puts the name the user knows in place of the temporary file's in the reason.
    error.replace(file.fileName(), QLatin1String(kStandardInputName));
    return picture;
}

}  // namespace

std::unique_ptr<QtPicture> LoadPicture(const std::string& image, QString& error,
                                       std::int64_t memoryLimit) {
    if (image == kStandardInput) {
        return LoadStandardInput(error, memoryLimit);
    }
    // The original bytes are passed along with the decoded text, since decoding can lose bytes
    // that are invalid in the local encoding.
    const QByteArray nativeName = QByteArray::fromStdString(image);
    return QtPicture::loadPath(nativeName, QString::fromLocal8Bit(nativeName), &error, memoryLimit);
}

// One pass over the pixels builds a histogram; the 255 possible thresholds are then judged from
// running sums alone, without going back to the picture.
std::int32_t OtsuThreshold(const Picture& picture) {
    constexpr std::int32_t kFallback = BitMap::kDefaultGrayThreshold;
    const BitMap::TField sampler(&picture);
    std::array<double, 256> histogram{};
    double count = 0.0;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const std::int32_t level = sampler.GrayLevel(x, y);
            if (level >= 0 && level < 256) {
                histogram[static_cast<std::size_t>(level)] += 1.0;
                count += 1.0;
            }
        }
    }
    if (count == 0.0) {
        return kFallback;
    }
    double totalSum = 0.0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        totalSum += static_cast<double>(i) * histogram[i];
    }
    // Classes [0, t) and [t, 256): weights and sums of the lower class grow with t.
    double lowCount = 0.0;
    double lowSum = 0.0;
    // Below any possible score, so the first split with two non-empty classes is taken even if it
    // scores 0.
    double best = -1.0;
    std::int32_t firstBest = kFallback;
    std::int32_t lastBest = kFallback;
    for (std::int32_t t = 1; t < 256; ++t) {
        lowCount += histogram[static_cast<std::size_t>(t - 1)];
        lowSum += static_cast<double>(t - 1) * histogram[static_cast<std::size_t>(t - 1)];
        const double highCount = count - lowCount;
        // An empty class has no mean and would divide by zero. With a single gray level each t is
        // skipped here, and the fallback stays in both ends of the run.
        if (lowCount == 0.0 || highCount == 0.0) {
            continue;
        }
        const double difference = lowSum / lowCount - (totalSum - lowSum) / highCount;
        // This is the between-class variance times the square of count, a constant factor that
        // does not change which t wins.
        const double between = lowCount * highCount * difference * difference;
        if (between > best) {
            best = between;
            firstBest = t;
            lastBest = t;
        } else if (between == best) {
            // Across empty bins the sums do not change, so the scores are exactly equal and the
            // run grows. With only levels 10 and 20, t from 11 to 20 tie, and the result is (11 +
            // 20 + 1) / 2 = 16.
            lastBest = t;
        }
    }
    // Levels between two histogram bins split them alike: the middle one of such a run, so that
    // a picture of two levels is cut halfway between them.
    return (firstBest + lastBest + 1) / 2;
}

std::vector<std::uint8_t> FigureRaster(const Picture& picture, const Options& options) {
    const std::int32_t threshold = options.Otsu ? OtsuThreshold(picture) : options.Threshold;
    std::vector<std::uint8_t> raster = BitMap::BuildRaster(picture, threshold);
    if (options.Invert) {
        // Swaps figure and background, 0 and 255, after the threshold was applied, so inversion
        // has no influence on Otsu's choice.
        for (std::uint8_t& byte : raster) {
            byte = static_cast<std::uint8_t>(255 - byte);
        }
    }
    return raster;
}

std::unique_ptr<BitMatrix::TField> FigureMatrix(const Picture& picture, const Options& options) {
    // The threshold must be chosen just as in FigureRaster, or the two forms would show different
    // figures. Otsu's choice costs an extra pass over the pixels.
    const std::int32_t threshold = options.Otsu ? OtsuThreshold(picture) : options.Threshold;
    return BitMap::FigureMatrix(picture, threshold, options.Invert);
}

}  // namespace Cli
