#pragma once

class QMenu;
class ToolkitManager;
class WatchdogManager;

// Fills the "Toolkit" and "Watchdogs" menus from their managers' menu entries, each time they
// are about to open. The application menu bar and the title strip's buttons share these.
namespace AutomationMenus {

// The commands (running in the output window), "Edit toolkit.json…" and "Reload Toolkit". A
// null manager leaves the menu empty.
void fillToolkitMenu(QMenu* menu, ToolkitManager* manager);
// The watchdogs, checked when enabled (choosing one toggles it), and "Edit watchdogs.json…".
void fillWatchdogMenu(QMenu* menu, WatchdogManager* manager);

}  // namespace AutomationMenus
