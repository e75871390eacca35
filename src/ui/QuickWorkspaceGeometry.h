#pragma once

#include <QRect>
#include <QSizeF>
#include <optional>

class Preferences;

// The quick workspace panel's frame arithmetic. Frames are in the content view's points with y
// growing upwards (y is the bottom edge, top = y + height); the panel converts once, at the
// widget boundary.
namespace QuickWorkspaceGeometry {

// Where the panel sits, relative to the content's right edge and the status bar's top.
struct Placement {
    double offsetRight = 24;
    double offsetBottom = 16;
    double width = 920;
    double height = 560;
    bool operator==(const Placement&) const = default;
};

struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double top() const { return y + height; }
    bool operator==(const Frame&) const = default;
};

enum Edge { left = 1, right = 2, top = 4, bottom = 8 };
using Edges = int;

inline constexpr double kMinWidth = 420;
inline constexpr double kMinHeight = 280;
inline constexpr double kSideMargin = 8;
inline constexpr double kTopMargin = 36;
inline constexpr double kMaximizedInset = 12;

// At least 420 by 280, 8 from the left and right edges, above the status bar, 36 below the top.
Frame clamp(const Frame& frame, QSizeF content, double statusBarHeight);
// The maximised frame: 12 in from the sides and above the status bar, 36 below the top.
Frame maximized(QSizeF content, double statusBarHeight);
// The placement's frame, clamped.
Frame placed(const Placement& placement, QSizeF content, double statusBarHeight);
// The frame a resize handle leaves: `start` with each of `edges` moved by (dx, dy), limited.
Frame resized(const Frame& start, Edges edges, double dx, double dy, QSizeF content, double statusBarHeight);
// The placement that puts the panel at `frame`.
Placement placementFor(const Frame& frame, QSizeF content, double statusBarHeight);
// The frame in the content widget's own (y-down) coordinates.
QRect widgetRect(const Frame& frame, double contentHeight);

}  // namespace QuickWorkspaceGeometry

// The placement remembered across launches (preference VRNXQuickWorkspacePlacement, JSON data),
// shared by every project window.
namespace QuickWorkspacePlacementStore {

// None when nothing is stored, the data does not decode or a number is missing or not finite.
std::optional<QuickWorkspaceGeometry::Placement> load(const Preferences& prefs);
std::optional<QuickWorkspaceGeometry::Placement> load();
void save(const QuickWorkspaceGeometry::Placement& placement, Preferences& prefs);
void save(const QuickWorkspaceGeometry::Placement& placement);

}  // namespace QuickWorkspacePlacementStore
