#pragma once

#include <QRect>
#include <QString>
#include <functional>

class QMenu;

// The application's item in the desktop's status area: an image with a count, a tooltip and a
// menu. The tray realises it; tests use a fake.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The symbol (a SymbolIcons name) with `count` drawn on it when it is at least 1.
    virtual void setImage(const QString& symbolName, int count, const QString& accessibilityDescription) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Not owned; shown on the item's context click.
    virtual void setMenu(QMenu* menu) = 0;

    // A plain click on the item, with where it is on screen (empty when unknown).
    std::function<void(const QRect& globalGeometry)> onActivated;
};
