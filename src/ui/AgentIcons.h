#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <optional>

class AgentProvider;
class QPainter;
class QRectF;

// The 18 x 18 pictures that stand for a kind of tab or agent: the terminal, the orchestrator's
// crown and one per agent provider. Drawn as vectors at whatever size and scale they are asked
// for, never loaded from bitmaps, so they stay crisp at every scale factor.
namespace AgentIcons {

// What one picture is made of.
struct Drawing {
    enum class Kind {
        Symbol,    // a named symbol (SymbolIcons) tinted with `color`, 12 points, centred
        Text,      // `text` in the interface font at 13 points, in `color` or the default text colour
        Asterisk,  // eight strokes from the centre
        Knot,      // six ellipse petals around the centre
    };
    Kind kind = Kind::Text;
    QString text;  // the symbol name or the string
    std::optional<QColor> color;
    bool operator==(const Drawing&) const = default;
};

inline constexpr double kCanvas = 18;

// Shared for the life of the process: the same QIcon (cacheKey) on every call.
const QIcon& terminal();
const QIcon& crown();
// A new icon for the provider on every call; the shell provider gets terminal() itself.
QIcon icon(const AgentProvider& provider);

// The drawings behind the icons, with the fallbacks for symbols this machine lacks applied.
Drawing terminalDrawing();
Drawing crownDrawing();
Drawing drawing(const AgentProvider& provider);

// Whether the named symbol has artwork here (a theme icon or a bundled one).
bool hasSymbol(const QString& name);

// Paints `drawing` into `target`, which stands for the 18 x 18 canvas.
void paint(QPainter& painter, const QRectF& target, const Drawing& drawing);
// An icon that paints `drawing` at every requested size.
QIcon makeIcon(const Drawing& drawing);

}  // namespace AgentIcons
