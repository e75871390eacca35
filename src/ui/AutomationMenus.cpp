/*
 * Fills the toolkit and watchdog menus from the entry lists their managers produce. Each entry
 * becomes an action whose trigger runs a callback chosen per menu. The callbacks hold the manager
 * through a QPointer and do nothing once it is gone, because a menu can outlive its manager. Both
 * fill functions clear the menu first, so calling one again rebuilds the menu from scratch.
 */
#include "ui/AutomationMenus.h"

#include "automation/ToolkitManager.h"
#include "automation/ToolkitOutputWindow.h"
#include "automation/WatchdogManager.h"
#include "automation/WatchdogStore.h"
#include "platform/linux/DesktopServices.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace {

using Kind = AutomationMenuEntry::Kind;

// Adds one entry; `choose` runs when its item is chosen. A file that cannot be read marks its
// "Edit …" item with a warning icon and the reason in its tooltip.
template <typename Choose>
void addEntry(QMenu* menu, const AutomationMenuEntry& entry, Choose choose) {
    if (entry.kind == Kind::Separator) {
        menu->addSeparator();
        return;
    }
    QAction* action = menu->addAction(entry.title);
    action->setEnabled(entry.enabled);
    action->setCheckable(entry.checkable);
    action->setChecked(entry.checked);
    // With tooltips made visible on the menu, every item shows one, and an item without its own
    // tooltip shows its title.
    action->setToolTip(entry.toolTip.isEmpty() ? entry.title : entry.toolTip);
    if (entry.hasError) action->setIcon(SymbolIcons::icon(QStringLiteral("exclamationmark.circle.fill"), Theme::yellow()));
    // Disabled entries get no connection. The entry is captured by value, so it stays valid after
    // the manager's list goes away. The menu is the context object, so the connection ends when
    // clear() deletes the action.
    if (entry.enabled) QObject::connect(action, &QAction::triggered, menu, [choose, entry] { choose(entry); });
}

}  // namespace

namespace AutomationMenus {

void fillToolkitMenu(QMenu* menu, ToolkitManager* manager) {
    menu->clear();
    menu->setToolTipsVisible(true);
    if (!manager) return;
    // QPointer becomes null if the manager is destroyed while its menu is still open.
    QPointer<ToolkitManager> target(manager);
    for (const AutomationMenuEntry& entry : manager->menuEntries()) {
        addEntry(menu, entry, [target](const AutomationMenuEntry& e) {
            if (!target) return;
            switch (e.kind) {
            // Items run their command by the entry's index in the manager's list.
            case Kind::Item: VRNXToolkitOutputWindow::runToolkitCommand(target, e.index); break;
            case Kind::EditFile: target->openConfigInEditor(); break;
            case Kind::Reload: target->loadConfig(); break;
            // Placeholders and separators are never enabled actions, but they are listed so that
            // every kind is handled.
            case Kind::Placeholder:
            case Kind::Separator: break;
            }
        });
    }
}

void fillWatchdogMenu(QMenu* menu, WatchdogManager* manager) {
    menu->clear();
    menu->setToolTipsVisible(true);
    // Without a manager, the menu offers only a disabled placeholder and the global watchdogs
    // file.
    if (!manager) {
        // Not a project window: only the placeholder and the global file.
        AutomationMenuEntry none;
        none.kind = Kind::Placeholder;
        none.title = QStringLiteral("No watchdogs");
        none.enabled = false;
        addEntry(menu, none, [](const AutomationMenuEntry&) {});
        menu->addSeparator();
        AutomationMenuEntry edit;
        edit.kind = Kind::EditFile;
        edit.title = QStringLiteral("Edit watchdogs.json\u2026");
        addEntry(menu, edit, [](const AutomationMenuEntry&) {
            // This opens the global file, not a project one, because there is no manager to ask.
            DesktopServices::openFile(WatchdogStore::globalPath());
        });
        return;
    }
    QPointer<WatchdogManager> target(manager);
    for (const AutomationMenuEntry& entry : manager->menuEntries()) {
        addEntry(menu, entry, [target](const AutomationMenuEntry& e) {
            if (!target) return;
            // Watchdog items toggle by id rather than by index.
            if (e.kind == Kind::Item) target->toggleWatchdog(e.id);
            else if (e.kind == Kind::EditFile) target->openConfigInEditor();
        });
    }
}

}  // namespace AutomationMenus
