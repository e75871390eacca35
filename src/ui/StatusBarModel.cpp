/*
 * Stateless helpers behind the status bar. They count agent sessions and format session counts,
 * inbox badges and memory sizes. They also read resident memory from /proc, pick the directory for
 * the branch query, and turn git's answer into a branch name.
 */
#include "ui/StatusBarModel.h"

#include "sessions/SessionManager.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace StatusBarModel {

int agentSessionCount(const SessionManager& manager) {
    int count = 0;
    for (const SessionRef& s : manager.sessions) {
        // Null sessions, sessions without an agent, and sessions whose agent id is "shell" are not
        // counted.
        if (s && s->agent && s->agent->id() != QStringLiteral("shell")) ++count;
    }
    return count;
}

QString sessionCountText(int count) {
    // Plural unless exactly one: "0 sessions", "1 session", "2 sessions".
    return QStringLiteral("%1 session%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> badgeText(int count) {
    if (count <= 0) return std::nullopt;
    return count < 10 ? QString::number(count) : QStringLiteral("9+");
}

QColor badgeColor(bool urgent) { return urgent ? Theme::red() : Theme::accent(); }

QString memoryText(quint64 bytes) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    constexpr double kMiB = 1024.0 * 1024.0;
    // Binary units throughout: 1,610,612,736 bytes show as "1.50 GB", and 52,428,800 bytes as "50
    // MB".
    if (double(bytes) >= kGiB) return QString::asprintf("%.2f GB", double(bytes) / kGiB);
    return QString::asprintf("%.0f MB", double(bytes) / kMiB);
}

std::optional<quint64> parseResidentBytes(const QByteArray& procStatus) {
    for (const QByteArray& line : procStatus.split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        // After the 6-character "VmRSS:" prefix, simplified collapses the whitespace. So "VmRSS:
        // 20480 kB" splits into "20480" and "kB", giving 20,971,520 bytes.
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        if (fields.isEmpty()) return std::nullopt;
        bool ok = false;
        const quint64 value = fields.first().toULongLong(&ok);
        if (!ok) return std::nullopt;
        // The kernel always writes kB (KiB); anything else is not what we understand.
        if (fields.size() < 2 || fields.at(1).toLower() != "kb") return std::nullopt;
        return value * 1024;
    }
    return std::nullopt;
}

std::optional<quint64> residentBytes() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseResidentBytes(file.readAll());
}

QString branchDirectory(const SessionManager* manager) {
    if (manager) {
        // Prefers the active session's worktree, then the project directory, then the process's
        // current directory.
        if (SessionRef active = manager->activeSession(); active && active->worktreePath) return *active->worktreePath;
        if (manager->projectDir) return *manager->projectDir;
    }
    return QDir::currentPath();
}

QString branchFromGit(qint32 exitCode, const QString& output) {
    const QString branch = output.trimmed();
    // A failed, timed-out or empty answer shows as "main", the same value the bar starts with.
    if (exitCode != 0 || branch.isEmpty()) return QStringLiteral("main");
    return branch;
}

}  // namespace StatusBarModel
