/*
 * Draws a seeded, symmetric pixel face. hash reduces the seed to 64 bits; colors turns that into
 * two hues plus the theme surface; pattern fills a 6 × 6 grid of colour indexes. draw paints the
 * grid into an image sized in device pixels and uses it as the brush of a rounded rectangle;
 * render and paintEvent both go through it.
 */
#include "ui/PixelAvatar.h"

#include "ui/Theme.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

PixelAvatar::PixelAvatar(const QString& seed, QWidget* parent) : QWidget(parent), seed_(seed) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PixelAvatar::setSeed(const QString& seed) {
    if (seed == seed_) return;
    seed_ = seed;
    update();
}

quint64 PixelAvatar::hash(const QString& seed) {
    quint64 h = 5381;
    // Casting through quint8 makes non-ASCII UTF-8 bytes add 128–255 rather than negative values;
    // unsigned overflow wraps.
    for (const char byte : seed.toUtf8()) h = h * 33 + quint64(quint8(byte));
    return h;
}

PixelAvatar::Colors PixelAvatar::colors(quint64 hash) {
    // The secondary hue is 0.15 further round, wrapped by fmod, so 0.9 gives 0.05.
    const double hue = double(hash % 360) / 360.0;
    const double secondaryHue = std::fmod(hue + 0.15, 1.0);
    return {QColor::fromHsvF(float(hue), 0.6f, 0.9f), QColor::fromHsvF(float(secondaryHue), 0.5f, 0.7f),
            Theme::surface2()};
}

PixelAvatar::Pattern PixelAvatar::pattern(quint64 hash) {
    Pattern grid{};
    quint64 state = hash;
    for (int r = 0; r < kCells; ++r) {
        for (int c = 0; c < kCells / 2; ++c) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Each of the 18 left-half cells advances the generator once; bits 32 and up pick
            // index 0, 1 or 2.
            const int index = int((state >> 32) % 3);
            grid[r][c] = index;
            grid[r][kCells - 1 - c] = index;
        }
    }
    return grid;
}

void PixelAvatar::draw(QPainter& painter, const QRectF& rect, const QString& seed) {
    if (rect.isEmpty()) return;
    const quint64 h = hash(seed);
    const Colors palette = colors(h);
    const QColor byIndex[3] = {palette.primary, palette.secondary, palette.background};
    const Pattern grid = pattern(h);

    // The cells are laid on whole device pixels: fractional cells would blur into their
    // neighbours. Column edges are mirrored so the face stays symmetric to the pixel.
    const qreal scale = std::max<qreal>(1e-3, std::abs(painter.deviceTransform().m11()));
    const int w = std::max(1, int(std::lround(rect.width() * scale)));
    const int hgt = std::max(1, int(std::lround(rect.height() * scale)));
    QImage cells(w, hgt, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&cells);
        int colEdge[4];
        // For w = 13 the edges are 0, 2, 4, 7, so the left middle cell covers columns 4–6 and its
        // mirror 6–8, sharing column 6.
        for (int c = 0; c <= 3; ++c) colEdge[c] = int(std::floor(c * w / double(kCells) + 0.5));
        colEdge[3] = w / 2 + (w % 2);  // the odd middle pixel column belongs to both middle cells
        int rowEdge[kCells + 1];
        for (int i = 0; i <= kCells; ++i) rowEdge[i] = int(std::floor(i * hgt / double(kCells) + 0.5));
        for (int r = 0; r < kCells; ++r) {
            // Row 0 is the bottom row.
            const int top = rowEdge[kCells - 1 - r];
            const int bottom = rowEdge[kCells - r];
            for (int c = 0; c < kCells / 2; ++c) {
                const QColor& color = byIndex[grid[r][c]];
                p.fillRect(QRect(QPoint(colEdge[c], top), QPoint(colEdge[c + 1] - 1, bottom - 1)), color);
                p.fillRect(QRect(QPoint(w - colEdge[c + 1], top), QPoint(w - colEdge[c] - 1, bottom - 1)), color);
            }
        }
    }

    QBrush brush(cells);
    QTransform toRect;
    toRect.translate(rect.x(), rect.y());
    // Maps the w × hgt image back onto rect in logical units, so the device transform lands each
    // image pixel on one device pixel.
    toRect.scale(rect.width() / w, rect.height() / hgt);
    brush.setTransform(toRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Antialiasing smooths the rounded outline, while disabling smooth scaling keeps the cell
    // edges hard.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    painter.restore();
}

QImage PixelAvatar::render(const QString& seed, QSize size, qreal dpr) {
    if (size.isEmpty()) return {};
    // A non-positive ratio counts as 1; the image starts transparent so the area outside the
    // rounded corners stays clear.
    if (dpr <= 0) dpr = 1;
    QImage image(QSize(int(std::lround(size.width() * dpr)), int(std::lround(size.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    draw(p, QRectF(QPointF(0, 0), QSizeF(size)), seed);
    return image;
}

void PixelAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, QRectF(rect()), seed_);
}
