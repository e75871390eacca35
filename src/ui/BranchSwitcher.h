#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QMenu;
class QWidget;

// The menu of a directory's local branches, popped up just below the control that was clicked
// (the status bar's branch, a sidebar row). Choosing a branch checks it out there.
namespace BranchSwitcher {

// Lists the branches with git on a worker thread; the menu pops up when the answer arrives,
// unless the anchor is gone by then. Shows nothing when the directory has no branches (or is no
// repository).
void showMenu(const QString& dir, QWidget* anchor);

// The menu for these branches, without showing it; the items' data are the branch names and
// they trigger BranchMenuHandler::shared().select. Null when `branches` is empty.
QMenu* buildMenu(const QStringList& branches, const std::optional<QString>& current, QWidget* parent);

}  // namespace BranchSwitcher
