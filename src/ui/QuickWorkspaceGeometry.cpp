/*
 * Does the rectangle math for a floating workspace panel in content coordinates where y is the
 * bottom edge, measured upward. The lowest allowed y is s, and kTopMargin is kept clear at the
 * top. A Placement stores a frame by its distance from the right and bottom edges, so it follows
 * the content when the window resizes. placed turns it back into a clamped frame, and placementFor
 * does the reverse. widgetRect flips y into the widget's top-down coordinates. The placement store
 * keeps it as compact JSON in preferences.
 */
#include "ui/QuickWorkspaceGeometry.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace QuickWorkspaceGeometry {

// Width and height are clamped first, then position. The minimum sizes win over the margins when
// the content is too small. A frame wider than W − 2·kSideMargin shrinks to that width, and its x
// becomes kSideMargin.
Frame clamp(const Frame& frame, QSizeF content, double s) {
    const double W = content.width();
    const double H = content.height();
    Frame f;
    f.width = std::min(std::max(W - 2 * kSideMargin, kMinWidth), std::max(frame.width, kMinWidth));
    f.x = std::min(std::max(W - f.width - kSideMargin, kSideMargin), std::max(frame.x, kSideMargin));
    f.height = std::min(std::max(H - s - kTopMargin, kMinHeight), std::max(frame.height, kMinHeight));
    f.y = std::min(std::max(H - f.height - kTopMargin, s), std::max(frame.y, s));
    return f;
}

Frame maximized(QSizeF content, double s) {
    const double W = content.width();
    const double H = content.height();
    return {kMaximizedInset, s + kMaximizedInset, std::max(W - 2 * kMaximizedInset, kMinWidth),
            std::max(H - (s + kMaximizedInset) - kTopMargin, kMinHeight)};
}

Frame placed(const Placement& p, QSizeF content, double s) {
    // This is the inverse of placementFor before clamping: x = W − offsetRight − width and y =
    // offsetBottom + s.
    return clamp({content.width() - p.offsetRight - p.width, p.offsetBottom + s, p.width, p.height}, content, s);
}

// dx and dy are totals since the drag began on start. Each dragged edge is limited by the margins
// and by staying a minimum size away from the opposite, unmoved edge. For example, a left edge
// dragged past right − kMinWidth stops there. A positive dy moves an edge up.
Frame resized(const Frame& start, Edges edges, double dx, double dy, QSizeF content, double s) {
    const double W = content.width();
    const double H = content.height();
    double left = start.x;
    double right = start.right();
    double bottom = start.y;
    double top = start.top();
    if (edges & Edge::right) right = std::min(W - kSideMargin, std::max(start.right() + dx, start.x + kMinWidth));
    if (edges & Edge::left) left = std::min(start.right() - kMinWidth, std::max(start.x + dx, kSideMargin));
    if (edges & Edge::top) top = std::min(H - kTopMargin, std::max(start.top() + dy, start.y + kMinHeight));
    if (edges & Edge::bottom) bottom = std::min(start.top() - kMinHeight, std::max(start.y + dy, s));
    return {left, bottom, right - left, top - bottom};
}

Placement placementFor(const Frame& frame, QSizeF content, double s) {
    return {content.width() - frame.right(), frame.y - s, frame.width, frame.height};
}

// Each value is rounded on its own, and y becomes the distance from the content's top down to the
// frame's top.
QRect widgetRect(const Frame& frame, double contentHeight) {
    const int x = int(std::lround(frame.x));
    const int w = int(std::lround(frame.width));
    const int h = int(std::lround(frame.height));
    const int y = int(std::lround(contentHeight - frame.top()));
    return {x, y, w, h};
}

}  // namespace QuickWorkspaceGeometry

namespace QuickWorkspacePlacementStore {

using QuickWorkspaceGeometry::Placement;

std::optional<Placement> load(const Preferences& prefs) {
    const std::optional<QVariant> stored = prefs.value(PrefKey::QuickWorkspacePlacement);
    if (!stored) return std::nullopt;
    // Either storage form is accepted: a QString is converted to UTF-8 bytes, and anything else is
    // read as bytes.
    const QByteArray data = stored->typeId() == QMetaType::QString ? stored->toString().toUtf8() : stored->toByteArray();
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    double values[4];
    const char* keys[4] = {"offsetRight", "offsetBottom", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue v = o.value(QLatin1String(keys[i]));
        // One missing, non-numeric or non-finite field rejects the whole placement.
        if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
        values[i] = v.toDouble();
    }
    return Placement{values[0], values[1], values[2], values[3]};
}

std::optional<Placement> load() { return load(Preferences::shared()); }

void save(const Placement& p, Preferences& prefs) {
    // JSON has no infinity: such a placement is not worth keeping.
    for (double v : {p.offsetRight, p.offsetBottom, p.width, p.height})
        if (!std::isfinite(v)) return;
    const QJsonObject o{{QStringLiteral("offsetRight"), p.offsetRight},
                        {QStringLiteral("offsetBottom"), p.offsetBottom},
                        {QStringLiteral("width"), p.width},
                        {QStringLiteral("height"), p.height}};
    prefs.setValue(PrefKey::QuickWorkspacePlacement, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void save(const Placement& p) { save(p, Preferences::shared()); }

}  // namespace QuickWorkspacePlacementStore
