// The settings window: loading, each control's effect on the preference store, refusing bad
// names, surviving a restart, and the appearance change reaching every terminal.
#include "app/AppDelegate.h"
#include "core/AppSettings.h"
#include "ui/SettingsWindow.h"
#include "ui/Stepper.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"

#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Passed to each window as its font list, so the popup holds Auto, a separator and these two
// families: index 2 picks "DejaVu Sans Mono" and index 3 picks "Mono Two".
const QStringList kFamilies{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Mono Two")};

// Counts the posts of one notification while alive.
class PostCounter {
public:
    // The lambda captures this and bumps count on each post of name. The QObject member makes the
    // class non-copyable, so the captured pointer keeps pointing at the counter being read.
    explicit PostCounter(const char* name) {
        connection_ = NotificationCenter::shared().observe(name, &context_, [this](const Notification&) { ++count; });
    }
    // Read directly by the tests after each action; it starts at zero, so a test counts only posts
    // made after the counter exists.
    int count = 0;

private:
    QObject context_;
    QMetaObject::Connection connection_;
};

// setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so the
// signal is emitted by hand to reach the window as a real pick would.
void choose(QComboBox* popup, int index) {
    popup->setCurrentIndex(index);
    emit popup->activated(index);
}

// selectAll makes the typed text replace the old contents. keyClicks with an empty string types
// nothing, so Backspace clears the selection instead. Each key is a separate keystroke, so the
// field reacts once per character.
void type(QLineEdit* field, const QString& text) {
    field->selectAll();
    if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
    else QTest::keyClicks(field, text);
}

}  // namespace

TEST(SettingsWindow, FiltersAndSortsTheMonospacedFamilies) {
    // Holds a duplicate, a name without "Mono" and an empty string, none of which may reach the
    // result.
    const QStringList installed{"Zeta Mono", "DejaVu Sans", "alpha mono", "Beta Mono", "Zeta Mono", ""};
    // The predicate replaces the real fixed-pitch check, so the result depends only on this list:
    // the duplicate collapses and the non-matching names drop out.
    const QStringList kept = VRNXSettingsWindow::monospacedFamilies(
        installed, [](const QString& f) { return f.contains(QLatin1String("Mono"), Qt::CaseInsensitive); });
    // Plain comparison: upper case sorts before lower case.
    EXPECT_EQ(kept, (QStringList{"Beta Mono", "Zeta Mono", "alpha mono"}));
    // The machine's list holds only fixed-pitch families.
    for (const QString& family : VRNXSettingsWindow::installedMonospacedFamilies()) {
        // installedMonospacedFamilies reads the machine's real font database, so only the property
        // is checked, never particular names.
        EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
    }
}

TEST(SettingsWindow, LoadsTheStoredValuesAndFallsBackForUnknownOnes) {
    // Each window below reads the preferences held by prefs; nothing is stored yet when the first
    // one is built, so it shows every default.
    ScopedMemoryPreferences prefs;
    {
        VRNXSettingsWindow w(kFamilies);
        EXPECT_EQ(w.windowTitle(), "Settings");
        EXPECT_EQ(w.width(), 480);
        // With no stored font, the popup sits on Auto at index 0.
        EXPECT_EQ(w.fontPopup()->currentText(), "Auto (Nerd Font)");
        EXPECT_EQ(w.fontPopup()->count(), 4);  // Auto, the separator, two families
        EXPECT_EQ(w.sizeStepper()->value(), 13);
        EXPECT_EQ(w.sizeField()->text(), "13 pt");
        EXPECT_EQ(w.themePopup()->currentText(), "Varnix");
        // One entry per theme in TerminalThemes::all(), with no extra entries.
        EXPECT_EQ(w.themePopup()->count(), TerminalThemes::all().size());
        EXPECT_EQ(w.sessionNamesField()->text(), "");
        EXPECT_EQ(w.sessionNamesField()->placeholderText(), "Yaga, Finist, Sadko, Koschei, Gorynych");
        EXPECT_EQ(w.namesHint()->text(), "Given to new sessions first, in order; then random bylina names.");
        EXPECT_TRUE(w.inboxCheckbox()->isChecked());
        EXPECT_EQ(w.inboxCheckbox()->text(), "Show the inbox in the status bar");
        EXPECT_TRUE(w.preview()->text().startsWith("Varnix  abcABC 0123  </>  "));
        EXPECT_EQ(w.preview()->height(), 44);
    }
    prefs.prefs().setValue(PrefKey::TerminalFontName, QStringLiteral("Mono Two"));
    // Shown below as 14, not 15, so the window drops the fraction rather than rounding it.
    prefs.prefs().setValue(PrefKey::TerminalFontSize, 14.7);
    prefs.prefs().setValue(PrefKey::TerminalTheme, QStringLiteral("Nord"));
    // Stray blanks and an empty entry: the field shows this text unchanged, not the parsed names.
    prefs.prefs().setValue(PrefKey::SessionNames, QStringLiteral(" Zed, ,Ann"));
    prefs.prefs().setValue(PrefKey::InboxEnabled, false);
    {
        VRNXSettingsWindow w(kFamilies);
        EXPECT_EQ(w.fontPopup()->currentText(), "Mono Two");
        EXPECT_EQ(w.sizeStepper()->value(), 14);
        EXPECT_EQ(w.sizeField()->text(), "14 pt");
        EXPECT_EQ(w.themePopup()->currentText(), "Nord");
        EXPECT_EQ(w.sessionNamesField()->text(), " Zed, ,Ann");
        EXPECT_FALSE(w.inboxCheckbox()->isChecked());
        // The preview uses the stored size and the theme's colours.
        EXPECT_EQ(w.preview()->font().pixelSize(), 14);
        // The preview's stylesheet carries a colour term of the stored theme, written as
        // rgba(r,g,b,a).
        EXPECT_TRUE(w.preview()->styleSheet().contains("rgba(46,52,64,1)"));
    }
    // A font no longer installed, a theme that is none, a size of 0: shown as the defaults,
    // nothing rewritten.
    prefs.prefs().setValue(PrefKey::TerminalFontName, QStringLiteral("Gone Mono"));
    // A size of 0 counts as no size and shows the default 13.
    prefs.prefs().setValue(PrefKey::TerminalFontSize, 0.0);
    // Theme names match with case: "nord" finds no entry, so the popup is left at index -1 instead
    // of falling back to a default theme.
    prefs.prefs().setValue(PrefKey::TerminalTheme, QStringLiteral("nord"));
    {
        VRNXSettingsWindow w(kFamilies);
        // A family missing from the list falls back to Auto at index 0.
        EXPECT_EQ(w.fontPopup()->currentIndex(), 0);
        EXPECT_EQ(w.sizeField()->text(), "13 pt");
        EXPECT_EQ(w.themePopup()->currentIndex(), -1);
        // Loading never writes back: the unmatched values stay in the store as they were.
        EXPECT_EQ(prefs.prefs().stringValue(PrefKey::TerminalFontName), "Gone Mono");
        EXPECT_EQ(prefs.prefs().stringValue(PrefKey::TerminalTheme), "nord");
    }
}

TEST(SettingsWindow, EachControlStoresItsValueAndAnnouncesIt) {
    ScopedMemoryPreferences prefs;
    // Built before the counters, so loading the window is not counted; only the control actions
    // below are.
    VRNXSettingsWindow w(kFamilies);
    PostCounter appearance(kTerminalAppearanceDidChange);
    PostCounter inbox(kInboxEnabledDidChange);

    // Index 2 is the first family, past Auto and the separator. A single post per choice is
    // expected.
    choose(w.fontPopup(), 2);
    EXPECT_EQ(prefs.prefs().stringValue(PrefKey::TerminalFontName), "DejaVu Sans Mono");
    EXPECT_EQ(appearance.count, 1);
    // "Auto" removes the key instead of storing its title.
    choose(w.fontPopup(), 0);
    EXPECT_FALSE(prefs.prefs().contains(PrefKey::TerminalFontName));
    EXPECT_EQ(appearance.count, 2);

    // Each step stores a whole number and posts once; the ends hold without wrapping.
    w.sizeStepper()->stepUp();
    EXPECT_EQ(prefs.prefs().value(PrefKey::TerminalFontSize), QVariant(14.0));
    EXPECT_EQ(w.sizeField()->text(), "14 pt");
    EXPECT_EQ(w.preview()->font().pixelSize(), 14);
    EXPECT_EQ(appearance.count, 3);
    // From 14, 18 steps reach the maximum 32; the other 12 calls change nothing and post nothing,
    // hence 3 + 18.
    for (int i = 0; i < 30; ++i) w.sizeStepper()->stepUp();
    EXPECT_EQ(w.sizeStepper()->value(), 32);
    EXPECT_EQ(appearance.count, 3 + 18);
    // From 32, 24 steps reach the minimum 8; the remaining 16 calls are no-ops, hence 24 more
    // posts.
    for (int i = 0; i < 40; ++i) w.sizeStepper()->stepDown();
    EXPECT_EQ(w.sizeStepper()->value(), 8);
    EXPECT_EQ(prefs.prefs().value(PrefKey::TerminalFontSize), QVariant(8.0));
    EXPECT_EQ(appearance.count, 3 + 18 + 24);
    // The pointer steps too: the upper half raises the value.
    QTest::mouseClick(w.sizeStepper(), Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(w.sizeStepper()->value(), 9);

    // Taken here because the pointer step above posted too.
    const int before = appearance.count;
    choose(w.themePopup(), w.themePopup()->findText("Dracula"));
    EXPECT_EQ(prefs.prefs().stringValue(PrefKey::TerminalTheme), "Dracula");
    // Choosing a theme also switches the theme that TerminalThemes::current() returns, not just
    // the stored name.
    EXPECT_EQ(TerminalThemes::current().name, "Dracula");
    EXPECT_EQ(appearance.count, before + 1);
    // The preview restyles at once with a colour term of the new theme.
    EXPECT_TRUE(w.preview()->styleSheet().contains("rgba(40,42,54,1)"));

    // Names are stored raw on every keystroke, including the empty text; they post nothing.
    type(w.sessionNamesField(), QStringLiteral("Ann, Bo"));
    EXPECT_EQ(prefs.prefs().stringValue(PrefKey::SessionNames), "Ann, Bo");
    // The raw text is split on read into trimmed names.
    EXPECT_EQ(AppSettings::prioritySessionNames(), (QStringList{"Ann", "Bo"}));
    type(w.sessionNamesField(), QString());
    EXPECT_EQ(prefs.prefs().stringValue(PrefKey::SessionNames), "");
    // Still before + 1: typing names posted no appearance change.
    EXPECT_EQ(appearance.count, before + 1);

    // The check box goes through AppSettings, which announces it.
    w.inboxCheckbox()->click();
    EXPECT_EQ(prefs.prefs().boolValue(PrefKey::InboxEnabled), false);
    EXPECT_EQ(inbox.count, 1);
    w.inboxCheckbox()->click();
    EXPECT_EQ(prefs.prefs().boolValue(PrefKey::InboxEnabled), true);
    EXPECT_EQ(inbox.count, 2);
}

TEST(SettingsWindow, RefusesNamesThatCannotBeSessionNames) {
    ScopedMemoryPreferences prefs;
    VRNXSettingsWindow w(kFamilies);
    // A valid value is stored first, so each refused case can be seen to leave it untouched.
    type(w.sessionNamesField(), QStringLiteral("Ann"));
    ASSERT_EQ(prefs.prefs().stringValue(PrefKey::SessionNames), "Ann");

    // The second name has 257 characters, one over the limit; the valid "Ann" before it does not
    // rescue the text.
    const QString tooLong = QStringLiteral("Ann, ") + QString(257, QLatin1Char('x'));
    struct Case {
        QString text;
        const char* message;
    };
    // Each case is checked twice: through the static sessionNamesError, and through the field,
    // which must keep the stored "Ann" and show the message in red.
    for (const Case& t : {Case{tooLong, "A name can be at most 256 characters long."},
                          Case{QStringLiteral("Ann,\x01Bo"), "Names can't contain line breaks or other control characters."},
                          Case{QStringLiteral("Ann\nBo"), "Names can't contain line breaks or other control characters."}}) {
        EXPECT_EQ(VRNXSettingsWindow::sessionNamesError(t.text), QString::fromLatin1(t.message));
        w.sessionNamesField()->setText(t.text);
        // The handler is called directly after setText, since the control character and the line
        // break cannot be typed into the field with key clicks.
        w.sessionNamesChanged();
        EXPECT_EQ(prefs.prefs().stringValue(PrefKey::SessionNames), "Ann") << t.message;
        EXPECT_EQ(w.namesHint()->text(), t.message);
        EXPECT_EQ(w.namesHint()->palette().color(QPalette::WindowText), Theme::red());
    }
    // Tabs and blanks around names are separators; 256 characters is still a name.
    EXPECT_EQ(VRNXSettingsWindow::sessionNamesError(QStringLiteral("\tAnn ,") + QString(256, QLatin1Char('y'))),
              std::nullopt);

    type(w.sessionNamesField(), QStringLiteral("Bo"));
    EXPECT_EQ(prefs.prefs().stringValue(PrefKey::SessionNames), "Bo");
    // A valid text brings back the usual hint in its usual colour.
    EXPECT_EQ(w.namesHint()->text(), VRNXSettingsWindow::namesHintText());
    EXPECT_EQ(w.namesHint()->palette().color(QPalette::WindowText), Theme::text3());
}

TEST(SettingsWindow, ChoicesSurviveARestart) {
    // The preferences file lives in this temporary home, so the run writes no real settings.
    TempHome home;
    const QString file = home.file(".config/varnix/preferences.json");
    // setShared returns the store it replaced, kept here so it can be restored at the end.
    Preferences* previous = Preferences::setShared(new JsonFilePreferences(file));
    {
        VRNXSettingsWindow w(kFamilies);
        // Index 3 is "Mono Two". The two steps take the size from 13 to 15.
        choose(w.fontPopup(), 3);
        w.sizeStepper()->stepUp();
        w.sizeStepper()->stepUp();
        choose(w.themePopup(), w.themePopup()->findText("Gruvbox Dark"));
        type(w.sessionNamesField(), QStringLiteral("Zed, Ann"));
        w.inboxCheckbox()->click();
    }
    // A new process: a new store reading the same file, a new window.
    delete Preferences::setShared(new JsonFilePreferences(file));
    {
        VRNXSettingsWindow w(kFamilies);
        EXPECT_EQ(w.fontPopup()->currentText(), "Mono Two");
        EXPECT_EQ(w.sizeField()->text(), "15 pt");
        EXPECT_EQ(w.themePopup()->currentText(), "Gruvbox Dark");
        EXPECT_EQ(w.sessionNamesField()->text(), "Zed, Ann");
        EXPECT_FALSE(w.inboxCheckbox()->isChecked());
    }
    // Restores the original store and deletes the second file store.
    delete Preferences::setShared(previous);
}

TEST(SettingsWindow, PresentShowsTheOneWindowCentredEveryTime) {
    ScopedMemoryPreferences prefs;
    // The first call creates the shared window.
    VRNXSettingsWindow::present();
    VRNXSettingsWindow* w = VRNXSettingsWindow::shared();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // A drift of up to 2 pixels is allowed, since QRect::center rounds for odd sizes.
    EXPECT_LE((w->geometry().center() - centre).manhattanLength(), 2);
    w->close();
    // Closing only hides the window: shared() still returns the same object below.
    EXPECT_TRUE(w->isHidden());
    // Moved away so that the second present can be seen to centre it again.
    w->move(5, 5);
    VRNXSettingsWindow::present();
    EXPECT_EQ(VRNXSettingsWindow::shared(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_LE((w->geometry().center() - centre).manhattanLength(), 2);
    w->close();
}

class SettingsAppearanceTest : public WindowTestBase, public ::testing::Test {};

TEST_F(SettingsAppearanceTest, ThemeAndSizeReachEveryTerminalOfEveryWindow) {
    VRNXAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.openProject(makeDir("a"));
    delegate.openProject(makeDir("b"));
    ASSERT_EQ(delegate.windowControllers().size(), 2);
    QList<AgentTerminalView*> views;
    for (VRNXWindowController* c : delegate.windowControllers()) {
        for (int i = 0; i < 2; ++i) {
            // Views are collected window by window: indexes 0 and 1 belong to the first window, 2
            // and 3 to the second.
            const SessionRef s = addQuietSession(c->sessionManager(), QStringLiteral("s%1").arg(i));
            ASSERT_TRUE(s->terminalView);
            views << s->terminalView.data();
        }
    }
    // The second window's sessions draw 2 points larger than the stored size.
    delegate.windowControllers()[1]->sessionManager()->terminalFontDelta = 2;

    VRNXSettingsWindow w(kFamilies);
    choose(w.themePopup(), w.themePopup()->findText("Solarized Light"));
    // The size goes from 13 to 14, so the first window's views get 14 and the second's get 14 + 2
    // = 16.
    w.sizeStepper()->stepUp();
    for (int i = 0; i < views.size(); ++i) {
        // Every view, in both windows, takes the new theme's background.
        EXPECT_EQ(views[i]->backgroundColor(), QColor(0xFDF6E3)) << i;
        EXPECT_EQ(views[i]->terminalFont().pixelSize(), i < 2 ? 14 : 16) << i;
    }
    // Index 2 is "DejaVu Sans Mono". The family reaches every view whatever its window's size
    // delta.
    choose(w.fontPopup(), 2);
    for (AgentTerminalView* v : views) EXPECT_EQ(v->terminalFont().family(), "DejaVu Sans Mono");

    // Closes every window and the launcher, if there is one, before asking the delegate to
    // terminate.
    for (VRNXWindowController* c : delegate.windowControllers()) c->window()->close();
    if (delegate.launcher()) delegate.launcher()->close();
    delegate.applicationShouldTerminate();
    // Objects queued with deleteLater by the closes are destroyed here, while the delegate still
    // exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
