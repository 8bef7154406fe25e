#pragma once
// The two layers of the window's client area: the picture stretched to its displayed size, drawn
// from cached tiles, and the transparent surface the figure is drawn on.

#include <QCache>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// Image1: shows a picture stretched to the widget's size, each source pixel a block of equal
// pixels (no smoothing), so a zoomed picture lies exactly under the drawing. The displayed
// picture is cut into tiles of kTileSide pixels, made once per displayed size and kept in a cache
// of bounded size, so a repaint copies only the tiles it needs.
class TImage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTileSide = 256;
    // Bound of the tile cache, in kilobytes.
    static constexpr int kCacheKilobytes = 256 * 1024;

    explicit TImage(QWidget* parent = nullptr);

    // The picture painted over the whole widget; a null image paints nothing.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

    // Paints the part rect (widget coordinates) of the displayed picture with painter, at
    // painter's origin plus rect's position.
    void paintPart(QPainter& painter, const QRect& rect) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The tile at (column, row) of the current size: pixel (x, y) of the widget shows the source
    // pixel holding the centre of the displayed pixel, floor((x + 1/2) * w / W).
    QImage makeTile(int column, int row) const;

    QImage picture_;
    // The picture in 32-bit pixels, sampled by makeTile.
    QImage source_;
    mutable QCache<QString, QImage> tiles_;
};

// PaintBox1: a transparent surface over Image1 whose paint event is handed to the window.
class TPaintBox : public QWidget {
    Q_OBJECT

  public:
    explicit TPaintBox(QWidget* parent = nullptr);

    // The part being painted, during the paint signal.
    const QRect& exposedRect() const { return exposed_; }

  signals:
    // Emitted from paintEvent with a painter begun on the box.
    void paint(QPainter& painter);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect exposed_;
};
