/*
 * Shows a picture stretched to the widget's size, and offers a second widget that leaves its
 * drawing to whoever receives its paint signal. The picture is scaled in square tiles, made when
 * first exposed and kept in a cache of limited size, so a repaint scales only tiles that are not
 * cached. Changing the picture or the size empties the cache.
 */
#include "ui/picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <vector>

TImage::TImage(QWidget* parent) : QWidget(parent), tiles_(kCacheKilobytes) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TImage::setPicture(const QImage& picture) {
    picture_ = picture;
    // One fixed 32-bit format lets makeTile() copy pixels as QRgb values whatever the picture's
    // own format is.
    source_ = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
    // The tile keys do not name the picture, so tiles of the old one would otherwise still be
    // drawn.
    tiles_.clear();
    update();
}

void TImage::resizeEvent(QResizeEvent* /*event*/) { tiles_.clear(); }

QImage TImage::makeTile(int column, int row) const {
    const int left = column * kTileSide;
    const int top = row * kTileSide;
    const int width = std::min(kTileSide, this->width() - left);
    const int height = std::min(kTileSide, this->height() - top);
    QImage tile(width, height, QImage::Format_RGB32);
    if (tile.isNull()) {
        return tile;
    }
    const std::int64_t sourceWidth = source_.width();
    const std::int64_t sourceHeight = source_.height();
    const std::int64_t shownWidth = this->width();
    const std::int64_t shownHeight = this->height();
    std::vector<int> sourceColumn(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Takes the source pixel under the centre of the shown pixel, in whole numbers. From 100
        // columns shown on 50, x = 0 reads column 100 / 100 = 1 and x = 1 reads 300 / 100 = 3.
        const std::int64_t c = ((2 * (left + x) + 1) * sourceWidth) / (2 * shownWidth);
        sourceColumn[static_cast<std::size_t>(x)] =
            static_cast<int>(std::clamp<std::int64_t>(c, 0, sourceWidth - 1));
    }
    for (int y = 0; y < height; ++y) {
        const std::int64_t r = ((2 * (top + y) + 1) * sourceHeight) / (2 * shownHeight);
        const auto* in = reinterpret_cast<const QRgb*>(source_.constScanLine(
            static_cast<int>(std::clamp<std::int64_t>(r, 0, sourceHeight - 1))));
        auto* out = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < width; ++x) {
            out[x] = in[sourceColumn[static_cast<std::size_t>(x)]];
        }
    }
    return tile;
}

void TImage::paintPart(QPainter& painter, const QRect& rect) const {
    if (source_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // Keeps the tile numbers inside the widget, so makeTile() is never asked for a tile without
    // width or height.
    const QRect part = rect.intersected(this->rect());
    if (part.isEmpty()) {
        return;
    }
    for (int row = part.top() / kTileSide; row <= part.bottom() / kTileSide; ++row) {
        for (int column = part.left() / kTileSide; column <= part.right() / kTileSide; ++column) {
            const QString key =
                QStringLiteral("%1 %2 %3 %4").arg(width()).arg(height()).arg(column).arg(row);
            const QImage* tile = tiles_.object(key);
            if (tile == nullptr) {
                auto* made = new QImage(makeTile(column, row));
                const int cost = std::max<qsizetype>(1, made->sizeInBytes() / 1024);
                tile = made;
                // The cache takes ownership in either case and deletes a tile it refuses, so made
                // must not be used after a failed insert.
                if (!tiles_.insert(key, made, cost)) {
                    // Larger than the whole cache: drawn once, not kept.
                    painter.drawImage(column * kTileSide, row * kTileSide, makeTile(column, row));
                    continue;
                }
            }
            painter.drawImage(column * kTileSide, row * kTileSide, *tile);
        }
    }
}

void TImage::paintEvent(QPaintEvent* event) {
    if (source_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    paintPart(painter, event->rect());
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    // Stored before the signal, so a receiver can read which part is exposed while it draws. The
    // painter lives only until this method returns.
    exposed_ = event->rect();
    QPainter painter(this);
    painter.setClipRegion(event->region());
    emit paint(painter);
}
