#pragma once

#include "sessions/Session.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

class SessionManager;
class SessionWindows;

// Which sessions wait for the user, and how an inbox row names them; no widgets.
namespace InboxModel {

// A session waiting in a window: the window (its manager), the session's position there, the
// session.
struct Entry {
    QPointer<SessionManager> manager;
    int index = -1;
    SessionRef session;
};

// Agent sessions (not shells) waiting for input, needing attention or exited, in window order
// and then session order.
QList<Entry> entries(const SessionWindows& windows);
// Whether any entry needs attention.
bool hasUrgent(const QList<Entry>& entries);

// The last line with visible text (lines split at line feeds, spaces and tabs trimmed); empty
// when there is none.
QString lastNonBlankLine(const QString& text);

// "👑 " for an orchestrator, the name, then " · <project folder>" when there is one.
QString title(const Entry& entry);
// The state word; "Exited (<code>)" for an exit with a known code.
QString stateText(const Session& session);
// The state text and " · <project folder>": the tooltip, and the detail when the screen is blank.
QString stateDetail(const Entry& entry);

struct Detail {
    QString text;
    bool fromScreen = false;  // the screen's last line (else the state detail, drawn in its colour)
};
// The row's second line for a screen showing `screenText`.
Detail detail(const Entry& entry, const QString& screenText);

}  // namespace InboxModel

Q_DECLARE_METATYPE(InboxModel::Entry)
