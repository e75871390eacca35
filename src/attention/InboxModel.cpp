/*
 * Decides, without widgets, which sessions the inbox lists and what text each row shows. entries
 * walks every window's manager and keeps the sessions that waits accepts, recording each one's
 * manager and position. title, stateDetail and detail turn such an entry into row text; detail
 * prefers the last visible screen line over the state description.
 */
#include "attention/InboxModel.h"

#include "attention/MenuBarStatusModel.h"
#include "attention/SessionWindows.h"
#include "sessions/SessionManager.h"

namespace InboxModel {

namespace {
// A session whose agent has the id "shell" never waits, whatever its state; a session with no
// agent is judged by its state alone.
bool waits(const Session& s) {
    if (s.agent && s.agent->id() == QStringLiteral("shell")) return false;
    return s.state == SessionState::userInput || s.state == SessionState::needsAttention ||
           s.state == SessionState::exited;
}

// Only spaces and tabs are trimmed; any other character, carriage return included, counts as
// visible.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
}  // namespace

QList<Entry> entries(const SessionWindows& windows) {
    QList<Entry> out;
    for (SessionManager* manager : windows.managers()) {
        for (int i = 0; i < manager->sessions.size(); ++i) {
            const SessionRef& s = manager->sessions[i];
            // index is the session's position at scan time; rowClicked checks it against the
            // list's size again before using it.
            if (waits(*s)) out << Entry{manager, i, s};
        }
    }
    return out;
}

bool hasUrgent(const QList<Entry>& entries) {
    // Entries with a null session are passed over rather than dereferenced.
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry& e) { return e.session && e.session->state == SessionState::needsAttention; });
}

// Scans from the last line back. For example, "ls\n  \t\n" splits into "ls", "  \t" and ""; the
// last two trim to nothing, so "ls" is returned.
QString lastNonBlankLine(const QString& text) {
    const QStringList lines = text.split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QStringView line(*it);
        qsizetype from = 0;
        qsizetype to = line.size();
        while (from < to && isBlank(line[from])) ++from;
        while (to > from && isBlank(line[to - 1])) --to;
        // Trimming works on a string view, so only the kept slice is copied into a new string.
        if (to > from) return line.mid(from, to - from).toString();
    }
    return {};
}

QString title(const Entry& entry) {
    QString text = entry.session->isOrchestrator ? QStringLiteral("\U0001F451 ") : QString();
    text += entry.session->name;
    const QString folder = MenuBarStatusModel::projectFolderName(entry.manager);
    if (!folder.isEmpty()) text += QStringLiteral(" \u00B7 ") + folder;
    return text;
}

QString stateText(const Session& session) {
    // An exit with no recorded code falls back to the plain state word "Exited".
    if (session.state == SessionState::exited && session.exitCode) {
        return QStringLiteral("Exited (%1)").arg(*session.exitCode);
    }
    return MenuBarStatusModel::stateWord(session.state);
}

QString stateDetail(const Entry& entry) {
    const QString folder = MenuBarStatusModel::projectFolderName(entry.manager);
    // A window without a project folder would leave a dangling separator.
    if (folder.isEmpty()) return stateText(*entry.session);
    return stateText(*entry.session) + QStringLiteral(" \u00B7 ") + folder;
}

Detail detail(const Entry& entry, const QString& screenText) {
    const QString line = lastNonBlankLine(screenText);
    // fromScreen set to true tells makeRow to draw the line in the muted text colour.
    if (!line.isEmpty()) return {line, true};
    return {stateDetail(entry), false};
}

}  // namespace InboxModel
