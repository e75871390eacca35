#pragma once

#include "sessions/SessionState.h"

#include <QList>
#include <QString>

class SessionManager;
class SessionWindows;

// What the tray item shows, decided without any widget.
namespace MenuBarStatusModel {

struct Summary {
    QString symbolName;  // a SymbolIcons name
    int count = 0;       // 0: no count shown
    QString tooltip;
};

// Working agents take precedence: while any works, waiting ones are not counted.
Summary summary(const QList<SessionState>& states);

// The word that names a state in the tray menu and the inbox ("Generating", "Input", ...).
QString stateWord(SessionState state);

// The states of every session of every window, in window and session order.
QList<SessionState> allStates(const SessionWindows& windows);

// One line of the tray menu, in menu order.
struct MenuLine {
    enum class Kind { Empty, Separator, Header, Session };
    Kind kind = Kind::Empty;
    QString text;  // the header's title, the session's name, or "No sessions"
    SessionManager* manager = nullptr;
    int index = -1;
    SessionState state = SessionState::idle;
    bool isOrchestrator = false;
};

// Windows with at least one session, each as a header (project folder name, else the window's
// title) and its sessions, separated; "No sessions" when there are none.
QList<MenuLine> menuLines(const SessionWindows& windows);

// The last path component of the manager's project directory; empty without one.
QString projectFolderName(const SessionManager* manager);

}  // namespace MenuBarStatusModel
