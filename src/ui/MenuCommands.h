#pragma once

#include "ui/MenuBarModel.h"

#include <QList>
#include <functional>

class QWidget;
class VRNXWindowController;

// Runs the menu bar's items. Items that need a project window act on the key controller (the
// active project window, else the one active last) and do nothing without one. The application
// delegate supplies the launcher, project opening and the window list.
class MenuCommands {
public:
    static MenuCommands& shared();

    std::function<void()> showLauncher;
    std::function<void(const QString& path)> openProject;
    std::function<QList<VRNXWindowController*>()> projectWindows;
    std::function<void()> quit;  // null: QCoreApplication::quit()

    void run(const MenuItemEntry& item);
    void run(MenuAction action) { run(MenuItemEntry{MenuItemEntry::Kind::Action, {}, action}); }

    // The About box, application-modal.
    static void showAbout();
    // The editing actions go to the widget with the keyboard focus.
    static void forwardEdit(MenuAction action, QWidget* focus);
    // The find bar of the terminal with the focus (a quick workspace shell too), else of the key
    // window's active session; with a file tab selected, the editor's own.
    static void findInTerminal(QWidget* focus);

private:
    MenuCommands() = default;
};
