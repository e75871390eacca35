/*
 * Builds the application's menu bar from MenuBarModel. Static menus get their actions at build
 * time. Dynamic menus and submenus start empty and are refilled from current state on every
 * aboutToShow. Each action shows its title plus a display-only chord and runs through
 * MenuCommands::shared().run with its own copy of its entry. menu() and action() find built items
 * by title.
 */
#include "ui/MenuBarBuilder.h"

#include "ui/AutomationMenus.h"
#include "ui/MenuCommands.h"
#include "ui/ProjectManager.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace MenuBarBuilder {

namespace {

// Declared ahead because fillDynamic, dynamicMenu and addItems call each other for nested
// submenus.
void addItems(QMenu* menu, const QList<MenuItemEntry>& items);

void fillDynamic(QMenu* menu, const QString& id) {
    // Clearing first makes each opening rebuild the menu instead of appending to the last one.
    menu->clear();
    if (id == QLatin1String("recent")) {
        QStringList paths;
        for (const Project& project : ProjectManager::shared().projects) paths << project.path;
        addItems(menu, MenuBarModel::recentItems(paths));
    } else if (id == QLatin1String("window")) {
        // An unset projectWindows callback yields an empty window list.
        const QList<VRNXWindowController*> windows =
            MenuCommands::shared().projectWindows ? MenuCommands::shared().projectWindows() : QList<VRNXWindowController*>{};
        QStringList titles;
        int active = -1;
        for (VRNXWindowController* c : windows) {
            // active is the position in titles of the application's active window, or -1 when none
            // of these windows is active.
            if (c->window() && c->window() == QApplication::activeWindow()) active = int(titles.size());
            // A controller without a window still adds an empty title, so positions stay aligned
            // with the controllers.
            titles << (c->window() ? c->window()->windowTitle() : QString());
        }
        addItems(menu, MenuBarModel::windowItems(titles, active));
    } else if (id == QLatin1String("toolkit")) {
        // The key window's, and empty when the key window is not a project window.
        VRNXWindowController* c = VRNXWindowController::activeController();
        AutomationMenus::fillToolkitMenu(menu, c ? c->toolkitManager() : nullptr);
    } else if (id == QLatin1String("watchdogs")) {
        VRNXWindowController* c = VRNXWindowController::activeController();
        AutomationMenus::fillWatchdogMenu(menu, c ? c->watchdogManager() : nullptr);
    }
}

QMenu* dynamicMenu(const QString& title, const QString& id, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    // Filled each time it opens, from the state of that moment.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, id] { fillDynamic(menu, id); });
    return menu;
}

void addItems(QMenu* menu, const QList<MenuItemEntry>& items) {
    for (const MenuItemEntry& entry : items) {
        switch (entry.kind) {
        case MenuItemEntry::Kind::Separator: menu->addSeparator(); break;
        // The submenu's id comes from entry.submenu and is filled lazily like a top-level dynamic
        // menu.
        case MenuItemEntry::Kind::Submenu: menu->addMenu(dynamicMenu(entry.title, entry.submenu, menu)); break;
        case MenuItemEntry::Kind::Action: {
            // Text after a tab shows in the shortcut column without binding the key.
            QAction* action = menu->addAction(entry.chord.isEmpty() ? entry.title : entry.title + QLatin1Char('\t') + entry.chord);
            action->setEnabled(entry.enabled);
            action->setCheckable(entry.checkable);
            action->setChecked(entry.checked);
            // The action's enum value is stored as an int in the action's data.
            action->setData(int(entry.action));
            // The entry is captured by value, so the action keeps working after the model's list
            // is gone.
            QObject::connect(action, &QAction::triggered, action, [entry] { MenuCommands::shared().run(entry); });
            break;
        }
        }
    }
}

}  // namespace

QMenuBar* build(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));
    // Linux desktops without a global menu keep the bar in the window.
    bar->setNativeMenuBar(false);
    // The window's dark surfaces; the menus inherit it as the bar's children.
    bar->setStyleSheet(QStringLiteral(
        "QMenuBar { background: %1; color: %2; border-bottom: 1px solid %4; }"
        "QMenuBar::item { background: transparent; padding: 3px 9px; }"
        "QMenuBar::item:selected { background: %3; }"
        "QMenu { background: %1; color: %2; border: 1px solid %4; padding: 4px 0; }"
        "QMenu::item { padding: 4px 24px 4px 20px; }"
        "QMenu::item:selected { background: %3; }"
        "QMenu::item:disabled { color: %5; }"
        "QMenu::separator { height: 1px; background: %4; margin: 4px 8px; }")
                           .arg(Theme::surface1().name(), Theme::text1().name(QColor::HexArgb),
                                Theme::surface3().name(), Theme::surface2().name(),
                                Theme::text3().name(QColor::HexArgb)));
    // Dynamic top-level menus are created empty; static ones get their items now, once.
    for (const MenuEntry& entry : MenuBarModel::menus()) {
        if (entry.dynamic) {
            bar->addMenu(dynamicMenu(entry.title, entry.id, bar));
            continue;
        }
        auto* menu = new QMenu(entry.title, bar);
        addItems(menu, entry.items);
        bar->addMenu(menu);
    }
    return bar;
}

QMenu* menu(QMenuBar* bar, const QString& title) {
    if (!bar) return nullptr;
    for (QAction* a : bar->actions()) {
        // The menu's title must match exactly; the first match wins.
        if (a->menu() && a->text() == title) return a->menu();
    }
    return nullptr;
}

QAction* action(QMenu* menu, const QString& title) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        // Only the text before the tab is compared, so a title matches with or without its chord.
        if (a->text().section(QLatin1Char('\t'), 0, 0) == title) return a;
    }
    return nullptr;
}

}  // namespace MenuBarBuilder
