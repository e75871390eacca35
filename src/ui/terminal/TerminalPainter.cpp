/*
 * Draws one terminal row at a time for the view. paintRow first works out each cell's final
 * foreground and background into rowColors_ (bright bold, reverse, dim, search tints, selection,
 * block cursor). It then fills backgrounds in runs and batches glyphs into QGlyphRuns per face and
 * colour. Box drawing goes to BoxDrawing, and characters the font lacks, combined and wide ones go
 * to paintText. Lines and the cursor are drawn last. setFont must run before paintRow, because it
 * builds the four FontFace objects and the cell metrics the drawing relies on. Glyph lookups,
 * fallback glyphs and rendered fallback pictures are cached in the faces and in fallbackImages_.
 */
#include "ui/terminal/TerminalPainter.h"

#include "sessions/terminal/TerminalSurface.h"
#include "ui/terminal/BoxDrawing.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Mixes two 0xRRGGBB colours channel by channel, with weightA/256 of a. For example, a channel of
// 255 against 0 at weight 160 gives (255*160) >> 8 = 159. The top byte of the result is always
// zero.
uint32_t blend(uint32_t a, uint32_t b, int weightA /* of 256 */) {
    auto ch = [&](int shift) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        return uint32_t((x * weightA + y * (256 - weightA)) >> 8) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

}  // namespace

// One style of the terminal font, with the glyph lookup used for drawing runs of cells at
// exact cell positions.
struct TerminalPainter::FontFace {
    QFont font;
    QRawFont raw;
    // Set when the font asked for italic or bold but the matched font is upright or lighter than
    // DemiBold. flush then shears the run or draws it twice.
    bool synthItalic = false;
    bool synthBold = false;
    // Glyph indices for ASCII, where ~0u means not looked up yet. Index 0 means the font has no
    // glyph, and that result is cached too.
    std::array<quint32, 128> ascii{};
    QHash<char32_t, quint32> glyphs;
    QHash<char32_t, qreal> advances;  // of characters the font lacks, drawn with fallback

    explicit FontFace(const QFont& f) : font(f), raw(QRawFont::fromFont(f)) {
        synthItalic = f.italic() && raw.style() == QFont::StyleNormal;
        synthBold = f.bold() && raw.weight() < QFont::DemiBold;
        ascii.fill(~0u);
    }

    quint32 lookup(char32_t c) {
        // Cache hit for ASCII. The c >= 128 test below keeps ASCII misses from searching the hash.
        if (c < 128 && ascii[c] != ~0u) return ascii[c];
        if (c >= 128) {
            auto it = glyphs.constFind(c);
            if (it != glyphs.constEnd()) return *it;
        }
        QChar units[2];
        int n = 1;
        // Characters above the BMP go in as a UTF-16 surrogate pair, so the raw font sees two code
        // units but returns one glyph.
        if (c > 0xFFFF) {
            units[0] = QChar::highSurrogate(c);
            units[1] = QChar::lowSurrogate(c);
            n = 2;
        } else {
            units[0] = QChar(char16_t(c));
        }
        quint32 index[2] = {0, 0};
        int count = 2;
        // An invalid font or a failed lookup stores glyph 0. paintRow treats 0 as "not in this
        // font" and routes the cell to paintText.
        if (!raw.isValid() || !raw.glyphIndexesForChars(units, n, index, &count) || count < 1) index[0] = 0;
        if (c < 128) ascii[c] = index[0];
        else glyphs.insert(c, index[0]);
        return index[0];
    }

    // A character the font lacks, in the font Qt falls back to: found once (shaping text is slow),
    // then drawn as a glyph run like the rest.
    struct Fallback {
        QRawFont raw;
        quint32 glyph = 0;
        qreal advance = 0;
        bool colour = false;
    };
    // Lays the text out once with the full QFont, so Qt's font fallback picks a font. The result
    // is kept only if that gives exactly one run with one glyph. Failures are cached too, with
    // glyph 0, and return nullptr.
    const Fallback* fallback(char32_t c, const QString& text) {
        auto it = fallbacks.constFind(c);
        if (it == fallbacks.constEnd()) {
            Fallback f;
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            if (runs.size() == 1 && runs[0].glyphIndexes().size() == 1) {
                f.raw = runs[0].rawFont();
                f.glyph = runs[0].glyphIndexes()[0];
                f.advance = f.raw.advancesForGlyphIndexes(QVector<quint32>{f.glyph}).value(0).x();
                // A colour glyph (emoji) looks the same whatever the pen.
                auto draw = [&](Qt::GlobalColor pen) {
                    // The picture is one pixel larger on each side than the glyph's ascent plus
                    // descent and its advance, so antialiased edges are not clipped.
                    const int height = int(std::ceil(f.raw.ascent() + f.raw.descent())) + 2;
                    const QSize size(int(std::ceil(f.advance)) + 2, height);
                    QImage image(size, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::transparent);
                    QPainter ip(&image);
                    ip.setPen(pen);
                    QGlyphRun run;
                    run.setRawFont(f.raw);
                    run.setGlyphIndexes({f.glyph});
                    run.setPositions({QPointF(1, f.raw.ascent() + 1)});
                    ip.drawGlyphRun(QPointF(0, 0), run);
                    ip.end();
                    return image;
                };
                // A glyph that renders the same with a red pen and a blue pen ignores the pen, so
                // it is treated as a colour glyph.
                f.colour = draw(Qt::red) == draw(Qt::blue);
            }
            it = fallbacks.insert(c, f);
        }
        return it->glyph ? &*it : nullptr;
    }
    QHash<char32_t, Fallback> fallbacks;

    // Width of the text in the face's font, cached under its first character only. paintText uses
    // it to centre the text or to decide whether it must be scaled.
    qreal fallbackAdvance(char32_t c, const QString& text) {
        auto it = advances.constFind(c);
        if (it != advances.constEnd()) return *it;
        const qreal a = QFontMetricsF(font).horizontalAdvance(text);
        advances.insert(c, a);
        return a;
    }
};

TerminalPainter::TerminalPainter() = default;
TerminalPainter::~TerminalPainter() = default;

void TerminalPainter::setFont(const QFont& font) {
    // Rendered fallback pictures depend on the font, so they are dropped before the faces are
    // rebuilt.
    fallbackImages_.clear();
    font_ = font;
    // Index bit 0 is bold and bit 1 is italic, which matches the faceIndex computed in paintRow
    // and paintText.
    for (int i = 0; i < 4; ++i) {
        QFont f = font_;
        f.setBold(i & 1);
        f.setItalic(i & 2);
        faces_[i] = std::make_unique<FontFace>(f);
    }
    const QFontMetricsF fm(font_);
    // Cell width is the rounded advance of 'M', at least 1. Every column position is a multiple of
    // it, and glyph advances are ignored.
    cellWidth_ = std::max(1, int(std::lround(fm.horizontalAdvance(QLatin1Char('M')))));
    cellHeight_ = std::max(1, int(std::ceil(fm.ascent() + fm.descent())));
    ascent_ = int(std::ceil(fm.ascent()));
    // Keeps the baseline at least one pixel above the bottom of the cell.
    if (ascent_ >= cellHeight_) ascent_ = cellHeight_ - 1;
    lineWidth_ = std::max(1, int(std::lround(fm.lineWidth())));
    // The underline sits at least one pixel below the baseline but never lower than the cell
    // allows. For example, with cellHeight 16, ascent 12, lineWidth 1 and a font underline
    // position of 2, this gives min(15, 14) = 14.
    underlinePos_ = std::min(cellHeight_ - lineWidth_, ascent_ + std::max(1, int(std::lround(fm.underlinePos()))));
}

void TerminalPainter::paintRow(QPainter& p, const TerminalSurface& s, const TermRow& row, const Row& r) {
    const QRect area(r.left, r.top, r.width, cellHeight_);
    const int top = r.top;
    // Never reads past the cells the row holds, even if the surface has more columns.
    const int cols = std::min(s.columns(), int(row.cells.size()));
    const bool reverseScreen = s.reverseVideo();
    // Screen-wide reverse video swaps the default colours. Explicit cell colours are left as they
    // are.
    const uint32_t defFg = reverseScreen ? s.defaultBackground() : s.defaultForeground();
    const uint32_t defBg = reverseScreen ? s.defaultForeground() : s.defaultBackground();
    const uint32_t selBg = toRgb(r.selectionColor);
    const int selAlpha = r.selectionColor.alpha();  // a translucent selection tints the cells beneath
    const int baseline = top + ascent_;
    const int selFrom = std::min(r.selectedFrom, cols), selTo = std::min(r.selectedTo, cols);
    const bool cursorHere = r.cursorHere;
    const int cursorCol = s.cursorColumn();
    // The filled block is painted as part of the cell colours. Other cursor shapes, the unfocused
    // outline and the preedit are drawn at the end of paintRow.
    const bool blockCursor = cursorHere && r.focused && r.blinkOn && s.cursorShape() == TerminalSurface::CursorShape::Block &&
                             r.preedit.isEmpty();

    // Resolved colours per cell.
    const int n = cols;
    rowColors_.resize(size_t(n));
    auto* colors = rowColors_.data();
    for (int c = 0; c < n; ++c) {
        const TermCell& cell = row.cells[size_t(c)];
        uint32_t fgColor = cell.fg;
        // Bold in one of the eight base colours shows the bright one, as xterm does: programs
        // draw grey as bold black (htop's zero values) and expect it to be seen.
        if ((cell.chAttrs & TermCell::kBold) && TermColor::isIndexed(fgColor) && (fgColor & 0xFF) < 8) fgColor += 8;
        uint32_t fg = TermColor::isDefault(fgColor) ? defFg : s.resolve(fgColor, true);
        uint32_t bg = TermColor::isDefault(cell.bg) ? defBg : s.resolve(cell.bg, false);
        const uint32_t a = cell.attrs();
        // The order matters: reverse swaps first, dim then fades the foreground toward the swapped
        // background (160/256 of fg), and tints and selection are laid over that background.
        if (a & TermCell::kReverse) std::swap(fg, bg);
        if (a & TermCell::kDim) fg = blend(fg, bg, 160);
        for (const Row::Tint& t : r.tints)
            if (c >= t.from && c < t.to) bg = blend(toRgb(t.color), bg, t.color.alpha());
        // An opaque selection replaces the background. A translucent one blends over whatever the
        // tints left.
        if (c >= selFrom && c < selTo) bg = selAlpha >= 255 ? selBg : blend(selBg, bg, selAlpha);
        // On a wide character under the cursor, its tail cell is filled too, so the block covers
        // both columns.
        if (blockCursor && (c == cursorCol || (c == cursorCol + 1 && cell.isTail()))) {
            bg = s.cursorColor();
            fg = defBg;
        }
        colors[c] = {fg, bg};
    }

    // Backgrounds, in runs.
    p.fillRect(QRect(area.left(), top, area.width(), cellHeight_), toColor(defBg));
    for (int c = 0; c < n;) {
        const uint32_t bg = colors[c].bg;
        int e = c + 1;
        while (e < n && colors[e].bg == bg) ++e;
        // Adjacent cells with the same background are filled as one rectangle. For example,
        // backgrounds A A B give two rectangles.
        if (bg != defBg) p.fillRect(QRect(area.left() + c * cellWidth_, top, (e - c) * cellWidth_, cellHeight_), toColor(bg));
        c = e;
    }

    // Text: runs of glyphs the font has, at exact cell positions; everything else cell by cell.
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    int runFace = -1;
    uint32_t runColor = 0;
    // Draws the pending glyphs in one QGlyphRun with the run's face and colour, then empties the
    // batch.
    auto flush = [&] {
        if (glyphs.isEmpty()) return;
        FontFace& face = *faces_[runFace];
        QGlyphRun run;
        run.setRawFont(face.raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p.setPen(toColor(runColor));
        if (face.synthItalic) {
            // Shearing around the baseline keeps the baseline where it is and slants only what is
            // above and below it.
            p.save();
            p.translate(0, baseline);
            p.shear(-0.2, 0);
            p.translate(0, -baseline);
            p.drawGlyphRun(QPointF(0, 0), run);
            p.restore();
        } else {
            p.drawGlyphRun(QPointF(0, 0), run);
        }
        // Synthetic bold: the same run is drawn again one pixel to the right.
        if (face.synthBold) p.drawGlyphRun(QPointF(1, 0), run);
        glyphs.clear();
        positions.clear();
    };
    for (int c = 0; c < n; ++c) {
        const TermCell& cell = row.cells[size_t(c)];
        const uint32_t ch = cell.ch();
        // Blanks draw nothing over the background already filled. A wide character's tail is
        // covered by its head cell.
        if (ch == 0 || ch == ' ' || cell.isTail()) continue;
        const uint32_t a = cell.attrs();
        const int x = area.left() + c * cellWidth_;
        const int width = (a & TermCell::kWide) ? 2 : 1;
        if (BoxDrawing::handles(ch)) {
            // The batch is flushed first, so earlier glyphs are painted before this cell.
            flush();
            BoxDrawing::draw(p, QRect(x, top, cellWidth_ * width, cellHeight_), ch, toColor(colors[c].fg));
            continue;
        }
        const int faceIndex = ((a & TermCell::kBold) ? 1 : 0) | ((a & TermCell::kItalic) ? 2 : 0);
        FontFace& face = *faces_[faceIndex];
        // Combined characters and wide cells never use the batched path, because they need shaping
        // or centring across two cells.
        const quint32 glyph = (a & TermCell::kCombined) || width == 2 ? 0 : face.lookup(ch);
        if (glyph == 0) {
            flush();
            paintText(p, row, c, x, baseline, top, a, toColor(colors[c].fg), width);
            continue;
        }
        // A change of face or colour ends the current run.
        if (faceIndex != runFace || colors[c].fg != runColor) {
            flush();
            runFace = faceIndex;
            runColor = colors[c].fg;
        }
        glyphs.append(glyph);
        positions.append(QPointF(x, baseline));
    }
    flush();

    // Underline and strike-through.
    for (int c = 0; c < n; ++c) {
        const TermCell& cell = row.cells[size_t(c)];
        const int ul = cell.underline();
        const bool strike = cell.attrs() & TermCell::kStrike;
        if (!ul && !strike) continue;
        const int x = area.left() + c * cellWidth_;
        const QColor color = toColor(colors[c].fg);
        // Underline styles 1, 2 and 3 are single, double and curly. Any other non-zero value draws
        // no underline.
        if (ul == 1) p.fillRect(QRect(x, top + underlinePos_, cellWidth_, lineWidth_), color);
        else if (ul == 2) {
            p.fillRect(QRect(x, top + underlinePos_, cellWidth_, lineWidth_), color);
            // The second line of a double underline goes two line widths above the first, but
            // never above the cell top.
            p.fillRect(QRect(x, std::max(top, top + underlinePos_ - 2 * lineWidth_), cellWidth_, lineWidth_), color);
        } else if (ul == 3) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(color, lineWidth_));
            QPainterPath wave;
            const qreal y = top + underlinePos_ + 0.5;
            wave.moveTo(x, y);
            const qreal half = cellWidth_ / 2.0;
            // The curly line is two quadratic curves across one cell, 1.5 px above and then 1.5 px
            // below the underline, so it joins up from cell to cell.
            wave.quadTo(x + half / 2, y - 1.5, x + half, y);
            wave.quadTo(x + half * 1.5, y + 1.5, x + cellWidth_, y);
            p.drawPath(wave);
            p.restore();
        }
        // Strike-through is two thirds of the way down from the top of the cell to the baseline.
        if (strike) p.fillRect(QRect(x, top + (ascent_ * 2) / 3, cellWidth_, lineWidth_), color);
    }
    // The link underline range is clamped to the columns the row has.
    for (int c = std::max(r.underlinedFrom, 0); c < std::min(r.underlinedTo, n); ++c)
        p.fillRect(QRect(area.left() + c * cellWidth_, top + underlinePos_, cellWidth_, lineWidth_), toColor(colors[c].fg));

    // The cursor, when it is not the filled block drawn above.
    if (cursorHere && cursorCol < cols) {
        const int x = area.left() + cursorCol * cellWidth_;
        const int w = (row.cells[size_t(cursorCol)].attrs() & TermCell::kWide) ? 2 * cellWidth_ : cellWidth_;
        const QColor cc = toColor(s.cursorColor());
        if (!r.preedit.isEmpty()) {
            // Text being composed by the input method, at the cursor.
            p.setFont(font_);
            const QFontMetrics fm(font_);
            const int pw = fm.horizontalAdvance(r.preedit);
            // The composed text is painted on the default background, over as many cells as it is
            // wide, not just the cursor cell.
            p.fillRect(QRect(x, top, pw, cellHeight_), toColor(defBg));
            p.setPen(toColor(defFg));
            p.drawText(QPoint(x, baseline), r.preedit);
            p.fillRect(QRect(x, top + underlinePos_, pw, lineWidth_), toColor(defFg));
        } else if (!r.focused) {
            p.setPen(QPen(cc, 1));
            p.setBrush(Qt::NoBrush);
            // Without focus the cursor is a hollow box. It is inset by one pixel so it stays
            // inside the cell, or both cells of a wide character.
            p.drawRect(QRect(x, top, w - 1, cellHeight_ - 1));
        } else if (r.blinkOn) {
            // While the blink is off, nothing is drawn. A Block cursor was already painted with
            // the colours.
            if (s.cursorShape() == TerminalSurface::CursorShape::Underline)
                p.fillRect(QRect(x, top + cellHeight_ - 2 * lineWidth_, w, 2 * lineWidth_), cc);
            else if (s.cursorShape() == TerminalSurface::CursorShape::Bar)
                p.fillRect(QRect(x, top, std::max(2, lineWidth_ * 2), cellHeight_), cc);
        }
    }
}

void TerminalPainter::paintText(QPainter& p, const TermRow& row, int col, int x, int baseline, int top, uint32_t attrs,
                               const QColor& color, int width) {
    std::u32string chars;
    // The characters come from the row itself, so combined characters arrive as one string.
    row.appendText(col, chars);
    const QString text = QString::fromUcs4(chars.data(), qsizetype(chars.size()));
    const int faceIndex = ((attrs & TermCell::kBold) ? 1 : 0) | ((attrs & TermCell::kItalic) ? 2 : 0);
    FontFace& face = *faces_[faceIndex];
    // An empty character list looks up the advance under character 0.
    const qreal advance = face.fallbackAdvance(chars.empty() ? 0 : chars[0], text);
    const int room = width * cellWidth_;
    const FontFace::Fallback* single = chars.size() == 1 ? face.fallback(chars[0], text) : nullptr;
    const bool colourGlyph = single && single->colour;
    // Up to 5% of overhang is drawn at natural size. For example, with 8 px cells an advance of
    // 8.4 fits, but 8.5 gets scaled in a picture.
    if (advance <= room * 1.05 && !colourGlyph) {
        if (single) {
            QGlyphRun run;
            run.setRawFont(single->raw);
            run.setGlyphIndexes({single->glyph});
            // A single fallback glyph is centred in its cells and drawn as a glyph run, like the
            // batched text.
            run.setPositions({QPointF(x + (room - single->advance) / 2.0, baseline)});
            p.setPen(color);
            p.drawGlyphRun(QPointF(0, 0), run);
            return;
        }
        p.save();
        // Multi-character text, such as a base with combining marks, is drawn with
        // QPainter::drawText and clipped to its cells.
        p.setClipRect(QRect(x, top, room, cellHeight_));
        p.setFont(face.font);
        p.setPen(color);
        p.drawText(QPointF(x + (room - advance) / 2.0, baseline), text);
        p.restore();
        return;
    }
    // Colour glyphs (emoji, decoded from their pictures again for each pen colour) and what is too
    // wide for its cells (scaled to fit, which the glyph caches do not keep): the picture is kept
    // here; for a colour glyph, whatever the pen.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The colour key is 0 for colour glyphs, so one picture serves every pen. The ratio is kept in
    // hundredths, so 1.25 becomes 125.
    const FallbackKey key{text, colourGlyph ? 0 : color.rgba(), faceIndex, width, int(std::lround(dpr * 100))};
    auto it = fallbackImages_.constFind(key);
    if (it == fallbackImages_.constEnd()) {
        // When the cache is full it is emptied completely rather than pruned, so it never holds
        // more than kFallbackImageLimit pictures.
        if (fallbackImages_.size() >= kFallbackImageLimit) fallbackImages_.clear();
        // The picture is sized in device pixels and tagged with the ratio, so it is drawn at cell
        // size and stays sharp.
        QImage image(QSize(room, cellHeight_) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setRenderHints(p.renderHints());
        ip.setFont(face.font);
        ip.setPen(color);
        if (advance > room * 1.05) {
            // The scale is uniform, so too-wide text also gets shorter. For example, an advance of
            // 20 in a 16 px room is drawn at 0.8 from the baseline.
            const qreal scale = room / advance;
            ip.translate(0, baseline - top);
            ip.scale(scale, scale);
            ip.drawText(QPointF(0, 0), text);
        } else {
            ip.drawText(QPointF((room - advance) / 2.0, baseline - top), text);
        }
        ip.end();
        it = fallbackImages_.insert(key, image);
    }
    p.drawImage(QPoint(x, top), *it);
}
