/*
 * Turns Drawing descriptions into QIcons backed by an engine that repaints the vector drawing for
 * every size requested. It also chooses the drawing for each provider, falling back when this
 * machine has no artwork for a symbol. paint() maps the 18-point canvas onto any target rectangle,
 * and the engine's paint and pixmap paths both go through it. terminal() and crown() build their
 * icons once in function statics, while icon() builds a new one on each call for every provider
 * except the shell.
 */
#include "ui/AgentIcons.h"

#include "sessions/AgentProvider.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace AgentIcons {

namespace {

// Paints the drawing at the size and scale each request asks for; nothing is rasterised ahead.
class DrawingIconEngine final : public QIconEngine {
public:
    explicit DrawingIconEngine(Drawing drawing) : drawing_(std::move(drawing)) {}

    // Disabled mode paints at 40% of the current opacity. Every other mode, and every state,
    // paints the same picture.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * 0.4);
        AgentIcons::paint(*painter, squareIn(rect), drawing_);
        painter->restore();
    }

    // The image starts transparent so that the unpainted corners stay clear. The painter's scope
    // ends before conversion, so all painting is finished first.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // `size` is in device pixels; QIcon sets the pixmap's ratio afterwards.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            paint(&p, QRect(QPoint(0, 0), size), mode, state);
        }
        return QPixmap::fromImage(std::move(image));
    }

    // The engine always reports a square with the smaller side: a request for 32x20 gives 20x20.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine* clone() const override { return new DrawingIconEngine(drawing_); }
    QString key() const override { return QStringLiteral("VRNXAgentIcon"); }

private:
    // Centres the largest square inside rect. For a 30x18 rect at the origin, the side is 18 and
    // the square starts at x 6.
    static QRectF squareIn(const QRect& rect) {
        const qreal side = std::min(rect.width(), rect.height());
        return QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side);
    }

    Drawing drawing_;
};

Drawing symbolOr(const QString& symbol, const QColor& color, Drawing fallback) {
    // A Symbol drawing is used only when hasSymbol accepts the name; otherwise the given fallback
    // is returned.
    if (hasSymbol(symbol)) return Drawing{Drawing::Kind::Symbol, symbol, color};
    return fallback;
}

}  // namespace

bool hasSymbol(const QString& name) {
    // Symbols whose source is Drawn do not count as artwork, so the callers use their own
    // fallbacks instead.
    return SymbolIcons::contains(name) && SymbolIcons::source(name) != SymbolIcons::Source::Drawn;
}

Drawing terminalDrawing() {
    const QColor cyan = Theme::cyan();
    // Prefers the filled terminal symbol, then the outline one, and finally a "$" in cyan.
    if (hasSymbol(QStringLiteral("terminal.fill"))) return {Drawing::Kind::Symbol, QStringLiteral("terminal.fill"), cyan};
    return symbolOr(QStringLiteral("terminal"), cyan, {Drawing::Kind::Text, QStringLiteral("$"), cyan});
}

Drawing crownDrawing() {
    // The text fallback has no colour, so paint() draws it in Theme::text1().
    return symbolOr(QStringLiteral("crown.fill"), Theme::yellow(),
                    {Drawing::Kind::Text, QString::fromUtf8("\xF0\x9F\x91\x91"), std::nullopt});
}

Drawing drawing(const AgentProvider& provider) {
    const QString id = provider.id();
    const QColor accent = Theme::agentColor(provider.id());
    if (id == QLatin1String("claude")) return {Drawing::Kind::Asterisk, {}, accent};
    if (id == QLatin1String("codex")) return {Drawing::Kind::Knot, {}, accent};
    if (id == QLatin1String("shell")) return terminalDrawing();
    // Providers other than claude, codex and shell get the sparkle symbol, or "*" in their accent
    // colour.
    return symbolOr(QStringLiteral("sparkle"), accent, {Drawing::Kind::Text, QStringLiteral("*"), accent});
}

const QIcon& terminal() {
    // A function-local static is initialised once, so every call returns the same QIcon.
    static const QIcon icon = makeIcon(terminalDrawing());
    return icon;
}

const QIcon& crown() {
    static const QIcon icon = makeIcon(crownDrawing());
    return icon;
}

QIcon icon(const AgentProvider& provider) {
    if (provider.id() == QLatin1String("shell")) return terminal();
    return makeIcon(drawing(provider));
}

QIcon makeIcon(const Drawing& drawing) { return QIcon(new DrawingIconEngine(drawing)); }

void paint(QPainter& painter, const QRectF& target, const Drawing& drawing) {
    // An empty target paints nothing, which also avoids a zero unit.
    if (target.isEmpty()) return;
    // For a target 36 wide, unit is 2, so every canvas measure below doubles.
    const qreal unit = target.width() / kCanvas;  // one canvas point in painter coordinates
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = drawing.color.value_or(Theme::text1());
    switch (drawing.kind) {
    case Drawing::Kind::Symbol: {
        // Rasterised at the device resolution of this request, so it is never scaled up.
        const qreal deviceScale = unit * std::max<qreal>(1e-3, std::abs(painter.deviceTransform().m11()));
        const QImage symbol = SymbolIcons::image(drawing.text, QSize(12, 12), color, deviceScale);
        // A 12-point box centred on the target: 6 points either side of the centre.
        const QRectF box(target.center() - QPointF(6 * unit, 6 * unit), QSizeF(12 * unit, 12 * unit));
        painter.drawImage(box, symbol);
        break;
    }
    case Drawing::Kind::Text: {
        QFont font = Theme::uiFont(13);
        // The pixel size follows the canvas scale and is at least 1. At unit 2, it is 26.
        font.setPixelSize(std::max(1, qRound(13 * unit)));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(target, Qt::AlignCenter, drawing.text);
        break;
    }
    case Drawing::Kind::Asterisk: {
        // After translate and scale, coordinates are canvas points around the centre, and the 2.1
        // pen width is scaled along with them.
        painter.translate(target.center());
        painter.scale(unit, unit);
        painter.setPen(QPen(color, 2.1, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            const QPointF dir(std::cos(a), std::sin(a));
            painter.drawLine(dir * 0.8, dir * 6.6);
        }
        break;
    }
    case Drawing::Kind::Knot: {
        painter.translate(target.center());
        painter.scale(unit, unit);
        painter.setPen(QPen(color, 1.2));
        painter.setBrush(Qt::NoBrush);
        // Each petal is the same ellipse, running from y 0.7 to 7.1, rotated 60 degrees further
        // each time. The inner save/restore keeps the rotations from adding up.
        for (int i = 0; i < 6; ++i) {
            painter.save();
            painter.rotate(60.0 * i);
            painter.drawEllipse(QRectF(-1.9, 0.7, 3.8, 6.4));
            painter.restore();
        }
        break;
    }
    }
    // Restoring undoes the translate, scale and render hints, so the caller's painter comes back
    // unchanged.
    painter.restore();
}

}  // namespace AgentIcons
