/*
 * Reads and writes shared settings through the shared Preferences store, turning absent or
 * malformed values into defaults. The font-size functions work as a pair: fontSize computes the
 * effective size, and fontDelta reports how much of a requested zoom survives the clamp. The
 * terminal* wrappers feed both with the stored size.
 */
#include "core/AppSettings.h"

#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/NotificationCenter.h"
#include "core/Preferences.h"

#include <algorithm>
#include <cmath>

namespace AppSettings {

bool inboxEnabled() { return Preferences::shared().boolValue(PrefKey::InboxEnabled).value_or(true); }

void setInboxEnabled(bool enabled) {
    Preferences::shared().setValue(PrefKey::InboxEnabled, enabled);
    NotificationCenter::shared().post(kInboxEnabledDidChange);
}

QStringList defaultSessionNames() {
    return {QStringLiteral("Yaga"), QStringLiteral("Finist"), QStringLiteral("Sadko"),
            QStringLiteral("Koschei"), QStringLiteral("Gorynych")};
}

QStringList prioritySessionNames() {
    const auto stored = Preferences::shared().stringValue(PrefKey::SessionNames);
    if (!stored) return defaultSessionNames();
    QStringList names;
    // Splits on commas, dropping empty pieces, then trims only spaces and tabs from each piece.
    // For example, " Yaga, ,Sadko" gives Yaga and Sadko, because the blank middle piece trims to
    // nothing and is skipped.
    for (const QString& piece : stored->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype b = 0, e = piece.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (b < e && blank(piece[b])) ++b;
        while (e > b && blank(piece[e - 1])) --e;
        if (e > b) names << piece.mid(b, e - b);
    }
    // A stored value that yields no names, such as ",,", falls back to the defaults rather than
    // giving an empty list.
    return names.isEmpty() ? defaultSessionNames() : names;
}

void setTerminalThemeName(const std::optional<QString>& name) {
    if (name) Preferences::shared().setValue(PrefKey::TerminalTheme, *name);
    else Preferences::shared().remove(PrefKey::TerminalTheme);
}

void setTerminalFontName(const std::optional<QString>& name) {
    if (name && !name->isEmpty()) Preferences::shared().setValue(PrefKey::TerminalFontName, *name);
    else Preferences::shared().remove(PrefKey::TerminalFontName);
}

double fontSize(double stored, double delta) {
    const double base = stored > 0 ? stored : PrefDefault::TerminalFontSize;
    return std::clamp(base + (std::isfinite(delta) ? delta : 0), kMinFontSize, kMaxFontSize);
}

double fontDelta(double stored, double wantedDelta) {
    // Example: a stored 0 means a base of 13, and a wanted +30 clamps to 40, so the delta kept is
    // 27.
    return fontSize(stored, wantedDelta) - (stored > 0 ? stored : PrefDefault::TerminalFontSize);
}

// An absent key reads as 0, which fontSize turns into the default size.
double terminalFontSize(double delta) {
    return fontSize(Preferences::shared().doubleValue(PrefKey::TerminalFontSize, 0), delta);
}

double terminalFontDelta(double wantedDelta) {
    return fontDelta(Preferences::shared().doubleValue(PrefKey::TerminalFontSize, 0), wantedDelta);
}

bool orchestratorAutoNotify() {
    return Preferences::shared().boolValue(PrefKey::OrchAutoNotify).value_or(true);
}

}  // namespace AppSettings
