#pragma once

#include "sessions/SessionState.h"

#include <QColor>
#include <QString>

class Session;

// What a dashboard card shows of one session, read from its fields.
struct DashboardCardModel {
    QString name;
    QString stateWord;  // "Generating", "Thinking", "Input", "Idle", "Attention", "Exited"
    QColor stateColor;
    QString worktreeLine;  // the worktree path, or "main"
    QString modelLine;     // "Model: <model>" or "Model: —"
    QString tokensLine;    // "12.3k in · 4.5k out", empty before any use
    QString contextLine;   // "ctx 42%", empty when unknown
    QString lastLine;      // the last line on the session's screen with something readable in it

    static DashboardCardModel of(const Session& session);

    // 950 -> "950", 12345 -> "12.3k", 4200000 -> "4.2M".
    static QString compactCount(qint64 count);
    // The last line of `screenText` holding a letter or a digit, trimmed; rules, frames and
    // blank lines below the text do not count.
    static QString lastMeaningfulLine(const QString& screenText);
};

// The last readable line on a session's screen; the one place that knows where screen text
// comes from.
QString sessionLastLine(const Session& session);
