#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>

class SessionManager;

// What the status bar shows, without widgets.
namespace StatusBarModel {

// Sessions of the window that run an agent (plain shells do not count).
int agentSessionCount(const SessionManager& manager);
// "1 session", "2 sessions", "0 sessions".
QString sessionCountText(int count);
// Hidden (none) at 0, the count below 10, "9+" from 10.
std::optional<QString> badgeText(int count);
// Red when an entry is urgent, otherwise the accent colour.
QColor badgeColor(bool urgent);
// At least 1 GiB: "%.2f GB" in GiB; below: "%.0f MB" in MiB.
QString memoryText(quint64 bytes);
// The resident set size from the text of /proc/<pid>/status ("VmRSS:   123456 kB").
std::optional<quint64> parseResidentBytes(const QByteArray& procStatus);
// This process's resident set size; none when /proc cannot tell.
std::optional<quint64> residentBytes();
// The directory whose branch the bar shows: the active session's worktree, else the project
// directory, else the process's working directory.
QString branchDirectory(const SessionManager* manager);
// The branch from `git rev-parse --abbrev-ref HEAD`: the trimmed output, "main" when git failed.
QString branchFromGit(qint32 exitCode, const QString& output);

}  // namespace StatusBarModel
