#pragma once

#include "ui/MenuBarModel.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Builds the application's menu bar, one per project window and launcher (Linux desktops have no
// global menu by default), from MenuBarModel. Chords appear as labels only: the shortcut filter
// consumes them before any widget, so no menu binds a key a terminal needs.
namespace MenuBarBuilder {

QMenuBar* build(QWidget* parent);

// The menu with this title in `bar`, or null.
QMenu* menu(QMenuBar* bar, const QString& title);
// The action titled `title` (chord label aside) in `menu`, or null.
QAction* action(QMenu* menu, const QString& title);

}  // namespace MenuBarBuilder
