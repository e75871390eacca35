#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// The surface keeps colours as 0xRRGGBB; the painter and the view hand Qt colours.
inline QColor toColor(uint32_t rgb) { return QColor::fromRgb(QRgb(0xFF000000u | rgb)); }
inline uint32_t toRgb(const QColor& c) { return uint32_t(c.rgb()) & 0xFFFFFF; }
class TerminalSurface;
struct TermRow;

// Draws a surface's rows in one terminal font: backgrounds in runs, text as runs of glyphs at
// exact cell positions (box drawing and what the font lacks cell by cell), underlines, the
// selection, the cursor and the text being composed. It keeps the fonts and the cell metrics;
// the view says where each row goes and what is selected and focused.
class TerminalPainter {
public:
    TerminalPainter();
    ~TerminalPainter();
    TerminalPainter(const TerminalPainter&) = delete;
    TerminalPainter& operator=(const TerminalPainter&) = delete;

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }

    // One row as the view shows it.
    struct Row {
        int left = 0;  // the cells' rectangle, one cell high
        int top = 0;
        int width = 0;
        int selectedFrom = 0;  // selected columns [from, to)
        int selectedTo = 0;
        bool cursorHere = false;  // the visible cursor is on this row
        bool focused = false;
        bool blinkOn = true;
        QString preedit;  // text being composed at the cursor
        QColor selectionColor;
        // Columns [from, to) tinted in a (translucent) colour beneath the selection: found text.
        struct Tint {
            int from;
            int to;
            QColor color;
        };
        std::vector<Tint> tints;
        int underlinedFrom = 0;  // columns [from, to) underlined in their text colour: a link
        int underlinedTo = 0;
    };
    void paintRow(QPainter& painter, const TerminalSurface& surface, const TermRow& row, const Row& r);

private:
    struct FontFace;
    void paintText(QPainter& painter, const TermRow& row, int col, int x, int baseline, int top, uint32_t attrs,
                   const QColor& color, int width);

    QFont font_;
    std::unique_ptr<FontFace> faces_[4];  // regular, bold, italic, bold italic
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    int underlinePos_ = 14;
    int lineWidth_ = 1;
    struct Resolved {
        uint32_t fg, bg;
    };
    std::vector<Resolved> rowColors_;
    struct FallbackKey {
        QString text;
        QRgb color;
        int face;
        int width;
        int scale;  // device pixel ratio, in hundredths
        bool operator==(const FallbackKey&) const = default;
        friend size_t qHash(const FallbackKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.text, k.color, k.face, k.width, k.scale);
        }
    };
    static constexpr qsizetype kFallbackImageLimit = 2048;
    QHash<FallbackKey, QImage> fallbackImages_;
};
