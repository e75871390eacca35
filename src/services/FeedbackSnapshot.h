#pragma once

#include <QList>
#include <QString>
#include <optional>

// The application's state as a feedback message's context: what a project window holds,
// gathered by the window side and laid out here as the text the user sees and sends.
struct FeedbackSnapshot {
    struct SessionLine {
        bool active = false;
        QString name;
        QString providerName;  // "Claude Code"
        QString model;         // empty: unknown
        QString state;         // "generating", ...
        std::optional<QString> branch;
        std::optional<QString> worktreePath;
    };

    std::optional<QString> projectDir;
    QList<SessionLine> sessions;
    // The active session's screen, when it has a terminal.
    std::optional<QString> activeScreenText;

    static constexpr int kTerminalLines = 25;

    // The paragraphs: version and system, project, sessions, active terminal's last lines.
    QString text() const;
    static QString sessionLine(const SessionLine& line);
};
