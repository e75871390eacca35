/*
 * Lays out a FeedbackSnapshot as plain text: paragraphs separated by blank lines for version and
 * system, the project name, one line per session, and the cleaned tail of the active terminal's
 * screen.
 */
#include "services/FeedbackSnapshot.h"

#include "core/AppBundle.h"
#include "services/FeedbackReport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {
// cleanPath drops a trailing slash first, so "/a/b/" gives "b" rather than an empty name.
QString lastComponent(const QString& path) { return QFileInfo(QDir::cleanPath(path)).fileName(); }
}  // namespace

QString FeedbackSnapshot::sessionLine(const SessionLine& s) {
    // An arrow marks the active session and the others get a space, so names stay aligned; a line
    // reads like "→ fix · Agent · — · idle [main]".
    QString line = s.active ? QStringLiteral("→") : QStringLiteral(" ");
    line += QLatin1Char(' ') + s.name;
    line += QStringLiteral(" · ") + s.providerName;
    line += QStringLiteral(" · ") + (s.model.isEmpty() ? QStringLiteral("—") : s.model);
    line += QStringLiteral(" · ") + s.state;
    // A branch takes precedence over a worktree, and a worktree shows only its last path
    // component.
    if (s.branch) line += QStringLiteral(" [") + *s.branch + QLatin1Char(']');
    else if (s.worktreePath) line += QStringLiteral(" [") + lastComponent(*s.worktreePath) + QLatin1Char(']');
    return line;
}

QString FeedbackSnapshot::text() const {
    QStringList paragraphs;
    paragraphs << QStringLiteral("Varnix ") + AppBundle::shortVersion() + QStringLiteral(" (build ") +
                      AppBundle::buildVersion() + QStringLiteral(") · Linux ") + FeedbackReport::osVersion();
    // A missing project, or one whose last component is empty, shows as a dash.
    const QString project = projectDir ? lastComponent(*projectDir) : QString();
    paragraphs << QStringLiteral("Project: ") + (project.isEmpty() ? QStringLiteral("—") : project);
    // The Sessions paragraph is left out when there are no sessions; the terminal paragraph is
    // left out when there is no screen or its tail is blank.
    if (!sessions.isEmpty()) {
        QStringList lines;
        for (const SessionLine& s : sessions) lines << sessionLine(s);
        paragraphs << QStringLiteral("Sessions:\n") + lines.join(QLatin1Char('\n'));
    }
    if (activeScreenText) {
        const QString tail = FeedbackReport::tail(*activeScreenText, kTerminalLines);
        if (!tail.isEmpty())
            paragraphs << QStringLiteral("Active terminal (last %1 lines):\n").arg(kTerminalLines) + tail;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
