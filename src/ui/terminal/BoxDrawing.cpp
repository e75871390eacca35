/*
 * Renders box-drawing and block-element characters, plus a few others, as pixel geometry fitted to
 * the terminal cell, so that arms reach the cell edges exactly. BoxDrawing::draw derives the light
 * and heavy stroke widths from the cell height and then dispatches. The circle, blocks from 0x2580
 * up, dashed lines, rounded corners and diagonals each have their own painter. Every other table
 * entry is decoded into four arm weights for drawArms. Straight strokes are filled integer
 * rectangles; only arcs, diagonals and the circle use antialiased paths. A false return leaves the
 * caller to draw the character itself.
 */
#include "ui/terminal/BoxDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The arm table's digits are these values; Double is special-cased throughout because it is two
// light strokes, not a wider one.
enum Weight { None = 0, Light = 1, Heavy = 2, Double = 3 };

// Arms of U+2500..U+257F as four digits: up, right, down, left. Dashed lines, arcs and diagonals
// (marked 'x') are drawn separately.
const char* const kArms[128] = {
    "0101", "0202", "1010", "2020", "x",    "x",    "x",    "x",    // 2500
    "x",    "x",    "x",    "x",    "0110", "0210", "0120", "0220",  // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200",  // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120",  // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021",  // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212",  // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202",  // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212",  // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212",  // 2540
    "1222", "2122", "2221", "2222", "x",    "x",    "x",    "x",    // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033",  // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130",  // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",  // 2560
    "3101", "3303", "1313", "3131", "3333", "x",    "x",    "x",     // 2568
    "x",    "x",    "x",    "x",    "0001", "1000", "0100", "0010",  // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010",  // 2578
};

// The cell rectangle and the two stroke thicknesses in pixels, filled in once per call by draw.
struct Metrics {
    int x, y, w, h;
    int light, heavy;
    // Double falls through to the light width; double arms are laid out separately by drawArms.
    int width(int weight) const { return weight == Heavy ? heavy : light; }
    // Left/top of a stroke of `t` pixels centred in the cell.
    int midX(int t) const { return x + (w - t) / 2; }
    // Integer halving puts an odd leftover pixel after the stroke: with h 17 and t 2, the stroke
    // starts at y + 7.
    int midY(int t) const { return y + (h - t) / 2; }
};

// Fills the junction of up to four arms: horizontal arms first, then vertical ones, each ending at
// a join point chosen so that the strokes meet at the centre.
void drawArms(QPainter& p, const Metrics& m, const int arm[4], const QColor& color) {
    const int up = arm[0], right = arm[1], down = arm[2], left = arm[3];
    const int gap = m.light;  // between the two strokes of a double line
    // Single or heavy arms: a stroke from the edge to the centre, widened to cover the
    // perpendicular stroke so corners are square.
    const int vThick = std::max(up == Double ? 0 : m.width(up), down == Double ? 0 : m.width(down));
    const int hThick = std::max(left == Double ? 0 : m.width(left), right == Double ? 0 : m.width(right));
    const bool vDouble = up == Double || down == Double;
    const bool hDouble = left == Double || right == Double;
    // The light stroke's centred position, which both double layouts are built around: with w 10
    // and light 1, cxL is x + 4, so the double strokes sit at x + 3 and x + 5.
    const int cxL = m.midX(m.light), cyT = m.midY(m.light);
    // Double strokes sit one gap either side of where a single stroke would be.
    const int dl = cxL - gap, dr = cxL + gap;
    const int dt = cyT - gap, db = cyT + gap;

    // Bounds are half-open and empty or inverted ranges paint nothing, so the join arithmetic
    // below may produce zero-width pieces.
    auto fill = [&](int x0, int y0, int x1, int y1) {  // half-open
        if (x1 > x0 && y1 > y0) p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), color);
    };

    // Horizontal arms.
    for (int side = 0; side < 2; ++side) {
        const int weight = side == 0 ? left : right;
        if (!weight) continue;
        if (weight != Double) {
            const int t = m.width(weight);
            const int y0 = m.midY(t);
            // The left arm runs from the cell edge up to join, and the right arm from join to the
            // edge; with a thicker vertical, join is that stroke's far side, so the arm covers it
            // and the corner is square.
            int join;
            if (vDouble) join = side == 0 ? dl + m.light : dr;  // stop at the near double stroke
            else if (vThick) join = side == 0 ? m.midX(vThick) + vThick : m.midX(vThick);
            else join = side == 0 ? m.midX(t) + t : m.midX(t);
            if (side == 0) fill(m.x, y0, join, y0 + t);
            else fill(join, y0, m.x + m.w, y0 + t);
            continue;
        }
        // Double: upper and lower strokes; where they end depends on the vertical arms.
        for (int stroke = 0; stroke < 2; ++stroke) {
            const int y0 = stroke == 0 ? dt : db;
            int end;  // x where the stroke meets the centre area
            // With no vertical arms, each double stroke reaches just past the centre, and if the
            // opposite arm is also double it runs through to the far edge, making a straight
            // double line.
            if (!vDouble && !vThick) {
                end = side == 0 ? cxL + m.light : cxL;
                if ((side == 0 ? right : left) == Double) end = side == 0 ? m.x + m.w : m.x;
            } else if (!vDouble) {
                // With a single or heavy vertical, the double strokes stop at its far side,
                // overlapping it.
                end = side == 0 ? m.midX(vThick) + vThick : m.midX(vThick);
            } else {
                // Toward a double vertical: the stroke on the side of an arm stops at the
                // inner stroke, otherwise it runs to the outer one.
                const bool towardArm = stroke == 0 ? up != None : down != None;
                // For double left and down arms, the upper stroke runs across to the outer edge of
                // the right vertical stroke while the lower stops at the left one, giving the
                // outer and inner corners.
                if (side == 0) end = towardArm ? dl + m.light : dr + m.light;
                else end = towardArm ? dr : dl;
            }
            if (side == 0) fill(m.x, y0, end, y0 + m.light);
            else fill(end, y0, m.x + m.w, y0 + m.light);
        }
    }
    // Vertical arms.
    for (int side = 0; side < 2; ++side) {
        // The vertical arms mirror the horizontal rules with x and y swapped, so the two halves
        // must stay in step when one is changed.
        const int weight = side == 0 ? up : down;
        if (!weight) continue;
        if (weight != Double) {
            const int t = m.width(weight);
            const int x0 = m.midX(t);
            int join;
            // Against a double horizontal, the arm meets only the near stroke: up ends at the
            // bottom of the upper stroke, and down starts at the top of the lower one.
            if (hDouble) join = side == 0 ? dt + m.light : db;
            else if (hThick) join = side == 0 ? m.midY(hThick) + hThick : m.midY(hThick);
            else join = side == 0 ? m.midY(t) + t : m.midY(t);
            if (side == 0) fill(x0, m.y, x0 + t, join);
            else fill(x0, join, x0 + t, m.y + m.h);
            continue;
        }
        for (int stroke = 0; stroke < 2; ++stroke) {
            const int x0 = stroke == 0 ? dl : dr;
            int end;
            if (!hDouble && !hThick) {
                end = side == 0 ? cyT + m.light : cyT;
                if ((side == 0 ? down : up) == Double) end = side == 0 ? m.y + m.h : m.y;
            } else if (!hDouble) {
                end = side == 0 ? m.midY(hThick) + hThick : m.midY(hThick);
            } else {
                // Here towardArm asks whether a horizontal arm lies on this stroke's side: left
                // for the left stroke, right for the right one.
                const bool towardArm = stroke == 0 ? left != None : right != None;
                if (side == 0) end = towardArm ? dt + m.light : db + m.light;
                else end = towardArm ? db : dt;
            }
            if (side == 0) fill(x0, m.y, x0 + m.light, end);
            else fill(x0, end, x0 + m.light, m.y + m.h);
        }
    }
}

// Integer division spreads the rounding over the segments, and the last third of each segment, at
// least one pixel, stays blank: a width of 10 with 3 dashes gives segments of 3, 3 and 4, and
// dashes of 2, 2 and 3 pixels.
void drawDashes(QPainter& p, const Metrics& m, bool horizontal, int weight, int count, const QColor& color) {
    const int t = m.width(weight);
    const int length = horizontal ? m.w : m.h;
    for (int i = 0; i < count; ++i) {
        const int a = length * i / count;
        const int b = length * (i + 1) / count;
        const int gap = std::max(1, (b - a) / 3);
        if (horizontal) p.fillRect(QRect(m.x + a, m.midY(t), b - a - gap, t), color);
        else p.fillRect(QRect(m.midX(t), m.y + a, t, b - a - gap), color);
    }
}

void drawArc(QPainter& p, const Metrics& m, char32_t ch, const QColor& color) {
    const qreal t = m.light;
    // The arc is centred on the light stroke's midline, so it lines up with straight light lines
    // in the neighbouring cells.
    const qreal cx = m.midX(m.light) + t / 2.0;
    const qreal cy = m.midY(m.light) + t / 2.0;
    // The radius is half the smaller side; each corner is a quadratic curve with its control point
    // at the centre, between straight runs from the edges.
    const qreal r = std::min(m.w, m.h) / 2.0;
    QPainterPath path;
    const qreal left = m.x, right = m.x + m.w, top = m.y, bottom = m.y + m.h;
    switch (ch) {
    case 0x256D:  // down and right
        path.moveTo(right, cy);
        path.lineTo(cx + r, cy);
        path.quadTo(cx, cy, cx, cy + r);
        path.lineTo(cx, bottom);
        break;
    case 0x256E:  // down and left
        path.moveTo(left, cy);
        path.lineTo(cx - r, cy);
        path.quadTo(cx, cy, cx, cy + r);
        path.lineTo(cx, bottom);
        break;
    case 0x256F:  // up and left
        path.moveTo(left, cy);
        path.lineTo(cx - r, cy);
        path.quadTo(cx, cy, cx, cy - r);
        path.lineTo(cx, top);
        break;
    // Reached only for 0x2570, since draw calls this for just the four corner characters.
    default:  // 0x2570 up and right
        path.moveTo(right, cy);
        path.lineTo(cx + r, cy);
        path.quadTo(cx, cy, cx, cy - r);
        path.lineTo(cx, top);
        break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // A flat cap keeps the stroke's ends flush with the cell edges.
    p.setPen(QPen(color, t, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void drawDiagonal(QPainter& p, const Metrics& m, char32_t ch, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Clipped to the cell, because the square caps and the pen width would otherwise spill into
    // neighbouring cells at the corners.
    p.setClipRect(QRect(m.x, m.y, m.w, m.h));
    p.setPen(QPen(color, m.light, Qt::SolidLine, Qt::SquareCap));
    const QPointF tl(m.x, m.y), tr(m.x + m.w, m.y), bl(m.x, m.y + m.h), br(m.x + m.w, m.y + m.h);
    // 0x2573 matches both tests and gets both lines, forming a cross.
    if (ch == 0x2571 || ch == 0x2573) p.drawLine(tr, bl);
    if (ch == 0x2572 || ch == 0x2573) p.drawLine(tl, br);
    p.restore();
}

void drawBlock(QPainter& p, const Metrics& m, char32_t ch, const QColor& color) {
    const int x = m.x, y = m.y, w = m.w, h = m.h;
    // Integer eighths: with h 17, eighthsH(3) is 6.
    auto eighthsH = [&](int n) { return h * n / 8; };
    auto eighthsW = [&](int n) { return w * n / 8; };
    auto quad = [&](bool ul, bool ur, bool ll, bool lr) {
        // Odd sizes give the right and lower quadrants the extra pixel, so the four quadrants tile
        // the cell without gaps.
        const int hw = w / 2, hh = h / 2;
        if (ul) p.fillRect(QRect(x, y, hw, hh), color);
        if (ur) p.fillRect(QRect(x + hw, y, w - hw, hh), color);
        if (ll) p.fillRect(QRect(x, y + hh, hw, h - hh), color);
        if (lr) p.fillRect(QRect(x + hw, y + hh, w - hw, h - hh), color);
    };
    if (ch == 0x2580) p.fillRect(QRect(x, y, w, h / 2), color);
    else if (ch >= 0x2581 && ch <= 0x2588) {
        // Lower n eighths for n from 1 to 8; 0x2588 gives 8, the full cell.
        const int n = int(ch - 0x2580);
        p.fillRect(QRect(x, y + h - eighthsH(n), w, eighthsH(n)), color);
    } else if (ch >= 0x2589 && ch <= 0x258F) {
        // Left blocks shrink as the code rises: 0x2589 gives 7 eighths and 0x258F gives 1.
        const int n = 8 - int(ch - 0x2588);
        p.fillRect(QRect(x, y, eighthsW(n), h), color);
    } else if (ch == 0x2590) p.fillRect(QRect(x + w / 2, y, w - w / 2, h), color);
    else if (ch >= 0x2591 && ch <= 0x2593) {
        QColor shade = color;
        // The shades set alpha to 0.25, 0.5 and 0.75 for 0x2591 to 0x2593, replacing the colour's
        // own alpha.
        shade.setAlphaF(0.25 * int(ch - 0x2590));
        p.fillRect(QRect(x, y, w, h), shade);
    } else if (ch == 0x2594) p.fillRect(QRect(x, y, w, std::max(1, eighthsH(1))), color);
    else if (ch == 0x2595) p.fillRect(QRect(x + w - std::max(1, eighthsW(1)), y, std::max(1, eighthsW(1)), h), color);
    else switch (ch) {
        case 0x2596: quad(false, false, true, false); break;
        case 0x2597: quad(false, false, false, true); break;
        case 0x2598: quad(true, false, false, false); break;
        case 0x2599: quad(true, false, true, true); break;
        case 0x259A: quad(true, false, false, true); break;
        case 0x259B: quad(true, true, true, false); break;
        case 0x259C: quad(true, true, false, true); break;
        case 0x259D: quad(false, true, false, false); break;
        case 0x259E: quad(false, true, true, false); break;
        case 0x259F: quad(false, true, true, true); break;
        default: break;
        }
}

}  // namespace

// Returns false for characters handles() rejects, and for table entries marked x that no special
// case catches.
bool BoxDrawing::draw(QPainter& painter, const QRect& cell, char32_t ch, const QColor& color) {
    if (!handles(ch)) return false;
    Metrics m;
    m.x = cell.x();
    m.y = cell.y();
    m.w = cell.width();
    m.h = cell.height();
    // The light width scales with the cell height at about one pixel per 17, never below 1: h 17
    // gives 1 and h 34 gives 2.
    m.light = std::max(1, int(std::lround(m.h / 17.0)));
    // Heavy is always thicker than light: light 1 gives 3, light 2 gives 4, light 3 gives 6.
    m.heavy = std::max(m.light + 1, m.light * 2 + (m.light == 1 ? 1 : 0));

    if (ch == 0x23FA) {
        // A filled circle whose diameter is 72 percent of the smaller side, centred in the cell.
        const qreal d = std::min(m.w, m.h) * 0.72;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(m.x + m.w / 2.0, m.y + m.h / 2.0), d / 2, d / 2);
        painter.restore();
        return true;
    }
    if (ch == 0x23BF) ch = 0x2514;  // drawn as the light up-and-right corner
    // Everything from 0x2580 up goes to the block painter and never reaches the arm table.
    if (ch >= 0x2580) {
        drawBlock(painter, m, ch, color);
        return true;
    }
    // Three and four dashes per cell for the first eight codes, two for 0x254C to 0x254F; the
    // table marks all of these x.
    switch (ch) {
    case 0x2504: drawDashes(painter, m, true, Light, 3, color); return true;
    case 0x2505: drawDashes(painter, m, true, Heavy, 3, color); return true;
    case 0x2506: drawDashes(painter, m, false, Light, 3, color); return true;
    case 0x2507: drawDashes(painter, m, false, Heavy, 3, color); return true;
    case 0x2508: drawDashes(painter, m, true, Light, 4, color); return true;
    case 0x2509: drawDashes(painter, m, true, Heavy, 4, color); return true;
    case 0x250A: drawDashes(painter, m, false, Light, 4, color); return true;
    case 0x250B: drawDashes(painter, m, false, Heavy, 4, color); return true;
    case 0x254C: drawDashes(painter, m, true, Light, 2, color); return true;
    case 0x254D: drawDashes(painter, m, true, Heavy, 2, color); return true;
    case 0x254E: drawDashes(painter, m, false, Light, 2, color); return true;
    case 0x254F: drawDashes(painter, m, false, Heavy, 2, color); return true;
    case 0x256D:
    case 0x256E:
    case 0x256F:
    case 0x2570: drawArc(painter, m, ch, color); return true;
    case 0x2571:
    case 0x2572:
    case 0x2573: drawDiagonal(painter, m, ch, color); return true;
    default: break;
    }
    // The index is counted from 0x2500; the table's 128 entries cover 0x2500 to 0x257F.
    const char* code = kArms[ch - 0x2500];
    if (code[0] == 'x') return false;
    // Each digit becomes a Weight, in the order up, right, down, left that drawArms unpacks.
    const int arms[4] = {code[0] - '0', code[1] - '0', code[2] - '0', code[3] - '0'};
    drawArms(painter, m, arms, color);
    return true;
}
