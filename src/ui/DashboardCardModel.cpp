/*
 * Turns a Session's fields into the strings a dashboard card shows: state word and colour,
 * worktree, model, token counts, context percentage and last readable line. compactCount and
 * lastMeaningfulLine are pure helpers. sessionLastLine is the path through which both
 * DashboardCardModel::of and the card's refreshLastLine read screen text.
 */
#include "ui/DashboardCardModel.h"

#include "sessions/Session.h"
#include "sessions/terminal/TerminalHost.h"
#include "attention/MenuBarStatusModel.h"
#include "sessions/terminal/TerminalSurface.h"
#include "ui/Theme.h"

#include <QStringList>
#include <cmath>

QString DashboardCardModel::compactCount(qint64 count) {
    // Negative counts show as "0".
    if (count < 0) count = 0;
    if (count < 1000) return QString::number(count);
    const auto scaled = [](double value, const char* unit) {
        // One decimal below 100 of a unit, none above; never "1000.0k".
        const QString digits = value < 99.95 ? QString::number(value, 'f', 1) : QString::number(std::round(value), 'f', 0);
        return digits + QLatin1String(unit);
    };
    // Below 999,500 the count stays in thousands: 999,499 prints "999k", while 999,500 becomes
    // 0.9995M and prints "1.0M", never "1000k".
    if (count < 999500) return scaled(count / 1e3, "k");
    return scaled(count / 1e6, "M");
}

QString DashboardCardModel::lastMeaningfulLine(const QString& screenText) {
    const QStringList lines = screenText.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        for (const QChar c : *it) {
            // simplified() trims the line and collapses inner runs of whitespace to single spaces.
            if (c.isLetterOrNumber()) return it->simplified();
        }
    }
    return {};
}

DashboardCardModel DashboardCardModel::of(const Session& s) {
    DashboardCardModel m;
    m.name = s.name;
    m.stateWord = MenuBarStatusModel::stateWord(s.state);
    m.stateColor = Theme::stateColor(s.state);
    // A missing or empty worktree path shows as "main".
    m.worktreeLine = s.worktreePath && !s.worktreePath->isEmpty() ? *s.worktreePath : QStringLiteral("main");
    m.modelLine = QStringLiteral("Model: ") + (s.model.isEmpty() ? QStringLiteral("—") : s.model);
    if (s.tokensIn > 0 || s.tokensOut > 0) {
        m.tokensLine = compactCount(s.tokensIn) + QStringLiteral(" in · ") + compactCount(s.tokensOut) +
                       QStringLiteral(" out");
    }
    // Absent, NaN or infinite percentages leave contextLine empty. Others are clamped to 0–100 and
    // rounded, so 42.6 shows "ctx 43%".
    if (s.contextPercent && std::isfinite(*s.contextPercent)) {
        m.contextLine = QStringLiteral("ctx %1%").arg(std::lround(std::clamp(*s.contextPercent, 0.0, 100.0)));
    }
    m.lastLine = sessionLastLine(s);
    return m;
}

QString sessionLastLine(const Session& session) {
    return DashboardCardModel::lastMeaningfulLine(session.terminal()->surface()->screenText());
}
