/*
 * Checks the static AppSettings accessors against an in-memory preference store installed by
 * ScopedMemoryPreferences. It covers how session names are parsed, how the inbox flag and the font
 * and theme names are read and written, and the clamping rule that terminal font size and zoom
 * delta share. Recorder keeps the name of each notification it receives while its context object
 * lives.
 */
#include "core/AppSettings.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/NotificationCenter.h"
#include "core/Preferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {
struct Recorder {
    QObject context;
    QStringList names;
    Recorder() {
        // Observes with a null name and records every notification name it receives; the inbox
        // test expects only its own two.
        NotificationCenter::shared().observe(nullptr, &context, [this](const Notification& n) { names << n.name; });
    }
};
}  // namespace

TEST(AppSettings, PrioritySessionNamesParsing) {
    ScopedMemoryPreferences scoped;
    auto& prefs = scoped.prefs();
    EXPECT_EQ(AppSettings::prioritySessionNames(), AppSettings::defaultSessionNames());
    EXPECT_EQ(AppSettings::defaultSessionNames(),
              (QStringList{"Yaga", "Finist", "Sadko", "Koschei", "Gorynych"}));
    // Entries are split on commas, trimmed of spaces and tabs, and empty ones dropped, so " Zed ,
    // ,Ann\t," gives Zed and Ann.
    prefs.setValue(PrefKey::SessionNames, QStringLiteral(" Zed , ,Ann\t,"));
    EXPECT_EQ(AppSettings::prioritySessionNames(), (QStringList{"Zed", "Ann"}));
    // A list that trims to nothing, or a value that is not text, falls back to the defaults.
    prefs.setValue(PrefKey::SessionNames, QStringLiteral(" , ,\t, "));
    EXPECT_EQ(AppSettings::prioritySessionNames(), AppSettings::defaultSessionNames());
    prefs.setValue(PrefKey::SessionNames, 5);  // not a text
    EXPECT_EQ(AppSettings::prioritySessionNames(), AppSettings::defaultSessionNames());
}

TEST(AppSettings, InboxEnabledIsTrueUnlessAStoredBooleanSaysOtherwise) {
    ScopedMemoryPreferences scoped;
    Recorder rec;
    EXPECT_TRUE(AppSettings::inboxEnabled());
    // Only a stored boolean counts, so the text "no" still reads as enabled.
    scoped.prefs().setValue(PrefKey::InboxEnabled, QStringLiteral("no"));
    EXPECT_TRUE(AppSettings::inboxEnabled());
    AppSettings::setInboxEnabled(false);
    EXPECT_FALSE(AppSettings::inboxEnabled());
    AppSettings::setInboxEnabled(false);  // unchanged value still posts
    EXPECT_EQ(rec.names, (QStringList{"VRNXInboxEnabledDidChange", "VRNXInboxEnabledDidChange"}));
}

TEST(AppSettings, ThemeAndFontNameWrites) {
    ScopedMemoryPreferences scoped;
    auto& prefs = scoped.prefs();
    AppSettings::setTerminalFontName(QStringLiteral("Mono"));
    EXPECT_EQ(prefs.stringValue(PrefKey::TerminalFontName), QString("Mono"));
    // An empty name removes the font key just as nullopt does.
    AppSettings::setTerminalFontName(QString());
    EXPECT_FALSE(prefs.contains(PrefKey::TerminalFontName));
    AppSettings::setTerminalFontName(QStringLiteral("Mono"));
    AppSettings::setTerminalFontName(std::nullopt);
    EXPECT_FALSE(prefs.contains(PrefKey::TerminalFontName));

    // For the theme, an empty text is stored as it is; only nullopt removes the key.
    AppSettings::setTerminalThemeName(QString(""));
    EXPECT_EQ(prefs.stringValue(PrefKey::TerminalTheme), QString(""));
    AppSettings::setTerminalThemeName(std::nullopt);
    EXPECT_FALSE(prefs.contains(PrefKey::TerminalTheme));
}

TEST(AppSettings, TheOneFontSizeRule) {
    ScopedMemoryPreferences prefs;
    struct Case {
        std::optional<QVariant> stored;
        double delta;
        double size;
    };
    // Absent, non-positive or non-numeric values count as 13 before the delta, so -4 with +2 gives
    // 15. The sum is clamped to 8..40: 13-10 gives 8, 13+30 gives 40, and a stored 5 or 60 is
    // clamped even at delta 0.
    const Case cases[] = {
        {std::nullopt, 0, 13}, {0.0, 0, 13},    {-4.0, 2, 15},  {QStringLiteral("x"), 0, 13},
        {20.0, 2, 22},         {20.0, -3, 17},  {13.0, -10, 8}, {13.0, 30, 40},
        {5.0, 0, 8},           {60.0, 0, 40},   {14.5, 1, 15.5},
    };
    for (const Case& c : cases) {
        if (c.stored) prefs.prefs().setValue(PrefKey::TerminalFontSize, *c.stored);
        else prefs.prefs().remove(PrefKey::TerminalFontSize);
        EXPECT_DOUBLE_EQ(AppSettings::terminalFontSize(c.delta), c.size)
            << (c.stored ? c.stored->toString().toStdString() : "absent") << " + " << c.delta;
    }

    // The zoom delta a window keeps: what is left of the wanted one once the size is clamped.
    const double deltas[][3] = {{13, 1, 1}, {13, 30, 27}, {13, -10, -5}, {20, -20, -12}, {0, 30, 27}, {-2, -1, -1}};
    // fontDelta(base, wanted) is the clamped size minus the base size: 13+30 reaches 40, keeping
    // 27; 20-20 reaches 8, keeping -12; a base of 0 or -2 counts as 13.
    for (const auto& d : deltas) EXPECT_DOUBLE_EQ(AppSettings::fontDelta(d[0], d[1]), d[2]) << d[0] << " " << d[1];
    // A NaN delta is ignored and the base size stands.
    EXPECT_DOUBLE_EQ(AppSettings::fontSize(13, std::nan("")), 13);
}

TEST(AppSettings, FontSizeAndAutoNotifyDefaults) {
    ScopedMemoryPreferences scoped;
    EXPECT_EQ(AppSettings::terminalFontSize(), 13);
    scoped.prefs().setValue(PrefKey::TerminalFontSize, -2);
    // Without a delta the same rule applies: -2 gives the default, and a fractional 15.5 is kept.
    EXPECT_EQ(AppSettings::terminalFontSize(), 13);
    scoped.prefs().setValue(PrefKey::TerminalFontSize, 15.5);
    EXPECT_EQ(AppSettings::terminalFontSize(), 15.5);
    EXPECT_TRUE(AppSettings::orchestratorAutoNotify());
    scoped.prefs().setValue(PrefKey::OrchAutoNotify, false);
    EXPECT_FALSE(AppSettings::orchestratorAutoNotify());
}
