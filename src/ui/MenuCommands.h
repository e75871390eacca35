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

    void run(const MenuItemSpec& item);
    void run(MenuAction action) { run(MenuItemSpec{MenuItemSpec::Kind::Action, {}, action}); }

    // The About box, application-modal.
    static void showAbout();
    // The editing actions go to the widget with the keyboard focus.
    static void forwardEdit(MenuAction action, QWidget* focus);

private:
    MenuCommands() = default;
};
