/*
 * Computes, from session data alone, what the tray item displays. summary reduces a list of states
 * to a symbol, a count and a tooltip. allStates and menuLines read every window's managers to
 * produce those states and the menu's lines. stateWord and projectFolderName supply text pieces
 * that both the menu and the inbox reuse.
 */
#include "attention/MenuBarStatusModel.h"

#include "attention/SessionWindows.h"
#include "sessions/SessionManager.h"

#include <QFileInfo>

namespace MenuBarStatusModel {

namespace {
// agents(1) gives "1 agent"; agents(3) gives "3 agents".
QString agents(int n) { return QString::number(n) + QStringLiteral(" agent") + (n == 1 ? QString() : QStringLiteral("s")); }
}  // namespace

Summary summary(const QList<SessionState>& states) {
    int working = 0;
    int waiting = 0;
    // The two counts never overlap, and idle and exited sessions add to neither.
    for (SessionState s : states) {
        if (s == SessionState::generating || s == SessionState::thinking) ++working;
        if (s == SessionState::userInput || s == SessionState::needsAttention) ++waiting;
    }
    // Example: the states generating, needsAttention and userInput give a working count of 1 and a
    // waiting count of 2. The working branch wins, so the item shows the play symbol with the
    // count 1 and "1 agent working".
    if (working >= 1) return {QStringLiteral("play.circle.fill"), working, agents(working) + QStringLiteral(" working")};
    // Nothing working and nothing waiting gives count 0, which shows no number.
    if (waiting == 0) return {QStringLiteral("pawprint"), 0, QStringLiteral("Varnix \u2014 all quiet")};
    return {QStringLiteral("exclamationmark.circle.fill"), waiting, agents(waiting) + QStringLiteral(" waiting for you")};
}

QString stateWord(SessionState state) {
    switch (state) {
    case SessionState::generating: return QStringLiteral("Generating");
    case SessionState::thinking: return QStringLiteral("Thinking");
    case SessionState::userInput: return QStringLiteral("Input");
    case SessionState::idle: return QStringLiteral("Idle");
    case SessionState::needsAttention: return QStringLiteral("Attention");
    case SessionState::exited: return QStringLiteral("Exited");
    }
    // Reached only for a value outside the listed states; it yields an empty word.
    return {};
}

QList<SessionState> allStates(const SessionWindows& windows) {
    QList<SessionState> states;
    for (SessionManager* manager : windows.managers()) {
        for (const SessionRef& s : manager->sessions) states << s->state;
    }
    return states;
}

QString projectFolderName(const SessionManager* manager) {
    // A null manager, a missing project directory or an empty one gives no name.
    if (!manager || !manager->projectDir || manager->projectDir->isEmpty()) return {};
    QString dir = *manager->projectDir;
    while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
    return QFileInfo(dir).fileName();
}

QList<MenuLine> menuLines(const SessionWindows& windows) {
    QList<MenuLine> lines;
    for (SessionManager* manager : windows.managers()) {
        // A window with no sessions gets no header and no separator.
        if (manager->sessions.isEmpty()) continue;
        // Separators go only between groups, never before the first.
        if (!lines.isEmpty()) lines << MenuLine{MenuLine::Kind::Separator};
        QString title = projectFolderName(manager);
        // Falls back to the window's title when the project has no folder name.
        if (title.isEmpty()) title = windows.windowTitle(manager);
        lines << MenuLine{MenuLine::Kind::Header, title, manager};
        for (int i = 0; i < manager->sessions.size(); ++i) {
            const SessionRef& s = manager->sessions[i];
            lines << MenuLine{MenuLine::Kind::Session, s->name, manager, i, s->state, s->isOrchestrator};
        }
    }
    // The "No sessions" line appears only when no window has any session.
    if (lines.isEmpty()) lines << MenuLine{MenuLine::Kind::Empty, QStringLiteral("No sessions")};
    return lines;
}

}  // namespace MenuBarStatusModel
