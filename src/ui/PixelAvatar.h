#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>

class QPainter;

// A symmetric 6 x 6 pixel face whose colours and pattern follow from a text seed: the same seed
// draws the same face in every run. Rounded corners (radius 4); cells snap to device pixels so
// the face stays crisp at any scale factor.
class PixelAvatar : public QWidget {
    Q_OBJECT
public:
    explicit PixelAvatar(const QString& seed, QWidget* parent = nullptr);

    const QString& seed() const { return seed_; }
    void setSeed(const QString& seed);

    struct Colors {
        QColor primary;
        QColor secondary;
        QColor background;
    };
    // Indexes into (primary, secondary, background), [row][column]; row 0 is the bottom row.
    using Pattern = std::array<std::array<int, 6>, 6>;

    static constexpr int kCells = 6;
    static constexpr qreal kCornerRadius = 4;

    // djb2 over the seed's UTF-8 bytes on 64 bits; the empty seed hashes to 5381.
    static quint64 hash(const QString& seed);
    static Colors colors(quint64 hash);
    // Columns 0-2 drawn from a 64-bit LCG seeded with the hash, row by row, mirrored onto 5-3.
    static Pattern pattern(quint64 hash);
    // Draws the face for `seed` filling `rect`.
    static void draw(QPainter& painter, const QRectF& rect, const QString& seed);
    // The face rendered at `size` points and device pixel ratio `dpr`.
    static QImage render(const QString& seed, QSize size, qreal dpr = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString seed_;
};
