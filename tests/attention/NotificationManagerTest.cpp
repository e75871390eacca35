/*
 * Drives NotificationManager with fake windows, a fake notifier and a fake badge. It checks which
 * state changes post desktop notifications, how the attention badge is counted, how click
 * identifiers lead back to a session, and what happens when no notification service is available.
 * The manager hears of changes through the notification centre (FakeWindows::setState, or a posted
 * kSessionListDidChange) or through a direct sessionsChanged() call, which records the states it
 * compares against. Tests drain the event loop before they read clicks or badge counts.
 */
#include "attention/NotificationManager.h"

#include "AttentionTestSupport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Several passes let work that a queued step queues itself also run before the checks.
void drainMain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The manager is created after the fakes it is handed. Each case builds a fresh fixture, so
// remembered states never carry over from one case to the next.
struct Fixture {
    FakeWindows windows;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeBadge> badge = std::make_shared<FakeBadge>();
    std::unique_ptr<NotificationManager> manager;

    Fixture() { manager = std::make_unique<NotificationManager>(&windows, notifier, badge); }
};

}  // namespace

TEST(NotificationManager, StateTransitionsNotifyOnlyForSessionsOutOfSight) {
    using S = SessionState;
    struct Case {
        const char* what;
        std::optional<S> from;  // none: the session is first seen in `to`
        S to;
        bool focused;
        QString expectedTitle;  // empty: nothing posted
    };
    const QString finished = QStringLiteral("Claude Code finished");
    const QString attention = QStringLiteral("Session needs attention");
    // A notification goes out only for a session that is not focused. Input counts as "finished"
    // only after generating, thinking or needsAttention, never after idle or on first sight.
    // needsAttention notifies even on first sight, while an exit or an unchanged state posts
    // nothing.
    const QList<Case> cases = {
        {"turn end in the background", S::generating, S::userInput, false, finished},
        {"turn end of the focused session", S::generating, S::userInput, true, {}},
        {"thinking to input", S::thinking, S::userInput, false, finished},
        {"attention answered, agent waits", S::needsAttention, S::userInput, false, finished},
        {"idle to input", S::idle, S::userInput, false, {}},
        {"first seen waiting", std::nullopt, S::userInput, false, {}},
        {"first seen needing attention", std::nullopt, S::needsAttention, false, attention},
        {"starts needing attention", S::generating, S::needsAttention, false, attention},
        {"focused session needs attention", S::generating, S::needsAttention, true, {}},
        {"exit", S::generating, S::exited, false, {}},
        {"no change", S::userInput, S::userInput, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        SessionManager* window = f.windows.addWindow(QStringLiteral("/p/one"));
        SessionRef other = f.windows.addSession(window, QStringLiteral("other"));
        SessionRef s = f.windows.addSession(window, QStringLiteral("worker"), QStringLiteral("claude"), c.from.value_or(c.to));
        // With the window focused, index 1 makes "worker" the session in sight and index 0 makes
        // it "other".
        f.windows.focused = window;
        window->activeSessionIndex = c.focused ? 1 : 0;
        // sessionsChanged records the starting state. The clear drops anything posted for that
        // baseline, such as the attention notice the "attention answered" case produces from its
        // needsAttention start.
        if (c.from) {
            f.manager->sessionsChanged();
            f.notifier->posted.clear();
        }
        FakeWindows::setState(s, c.to);  // the manager hears of it through the notification centre
        if (c.expectedTitle.isEmpty()) {
            EXPECT_TRUE(f.notifier->posted.isEmpty()) << f.notifier->posted.value(0).title.toStdString();
            continue;
        }
        ASSERT_EQ(f.notifier->posted.size(), 1);
        const Posted& p = f.notifier->posted.first();
        EXPECT_EQ(p.title, c.expectedTitle);
        // Identifiers carry the session UUID in upper case without braces.
        const QString id = s->id.toString(QUuid::WithoutBraces).toUpper();
        if (c.to == S::needsAttention) {
            EXPECT_EQ(p.body, QStringLiteral("worker \u2014 permission prompt or error"));
            EXPECT_EQ(p.identifier, "needsAttention-" + id);
        } else {
            EXPECT_EQ(p.body, QStringLiteral("worker is waiting for input"));
            EXPECT_EQ(p.identifier, "finished-" + id);
        }
        EXPECT_EQ(f.manager->previousStates().value(s->id), c.to);
    }
}

TEST(NotificationManager, AgentNameComesFromTheProviderAndOtherWindowsAreWatchedToo) {
    Fixture f;
    SessionManager* focused = f.windows.addWindow(QStringLiteral("/p/one"));
    f.windows.addSession(focused, QStringLiteral("mine"));
    focused->activeSessionIndex = 0;
    SessionManager* other = f.windows.addWindow(QStringLiteral("/p/two"));
    // codex-1 is active in its own window, but focus is on the other window, so it counts as out
    // of sight.
    SessionRef codex = f.windows.addSession(other, QStringLiteral("codex-1"), QStringLiteral("codex"), SessionState::thinking);
    other->activeSessionIndex = 0;  // active in its own window, but that window is not key
    f.windows.focused = focused;
    f.manager->sessionsChanged();
    FakeWindows::setState(codex, SessionState::userInput);
    ASSERT_EQ(f.notifier->posted.size(), 1);
    // The title comes from the provider: "codex" gives "Codex finished" where "claude" gives
    // "Claude Code finished".
    EXPECT_EQ(f.notifier->posted[0].title, "Codex finished");
}

TEST(NotificationManager, BadgeCountsAttentionAcrossWindowsAndForgetsClosedSessions) {
    Fixture f;
    SessionManager* one = f.windows.addWindow(QStringLiteral("/p/one"));
    SessionManager* two = f.windows.addWindow(QStringLiteral("/p/two"));
    QList<SessionRef> waiting = {
        f.windows.addSession(one, QStringLiteral("a"), QStringLiteral("claude"), SessionState::needsAttention),
        f.windows.addSession(one, QStringLiteral("b"), QStringLiteral("codex"), SessionState::needsAttention),
        f.windows.addSession(two, QStringLiteral("c"), QStringLiteral("claude"), SessionState::needsAttention),
    };
    f.windows.addSession(two, QStringLiteral("d"), QStringLiteral("shell"), SessionState::userInput);
    one->activeSessionIndex = 0;
    f.windows.focused = one;  // the focused session counts too

    QSignalSpy counted(f.manager.get(), &NotificationManager::attentionCountChanged);
    f.manager->sessionsChanged();
    drainMain();
    EXPECT_EQ(f.manager->attentionCount(), 3);
    // Three attention sessions across the two windows give one badge update of 3 and one signal;
    // the shell session in userInput is not counted.
    EXPECT_EQ(f.badge->counts, QList<int>{3});
    ASSERT_EQ(counted.size(), 1);

    f.manager->sessionsChanged();  // nothing changed: the desktop is not told again
    drainMain();
    EXPECT_EQ(f.badge->counts, QList<int>{3});

    f.windows.focused = two;
    // Moving all three to generating takes the badge to 0.
    for (const SessionRef& s : waiting) FakeWindows::setState(s, SessionState::generating);
    drainMain();
    EXPECT_EQ(f.badge->counts.last(), 0);
    EXPECT_EQ(f.manager->attentionCount(), 0);

    // Four sessions are remembered. Closing window two and posting the list change forgets c and
    // d, which leaves 2.
    EXPECT_EQ(f.manager->previousStates().size(), 4);
    f.windows.closeWindow(two);
    NotificationCenter::shared().post(kSessionListDidChange, nullptr);
    EXPECT_EQ(f.manager->previousStates().size(), 2);
}

TEST(NotificationManager, ClickIdentifiersAreParsedAndBringTheirSessionForward) {
    const QUuid id = QUuid::createUuid();
    const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
    // Upper-case and lower-case UUIDs both parse, while a missing dash, a bad UUID or an empty
    // tail gives nullopt. The watchdog identifier also parses to some UUID.
    EXPECT_EQ(NotificationManager::sessionIDFromIdentifier("needsAttention-" + upper), id);
    EXPECT_EQ(NotificationManager::sessionIDFromIdentifier("finished-" + id.toString(QUuid::WithoutBraces)), id);
    EXPECT_EQ(NotificationManager::sessionIDFromIdentifier("nodash"), std::nullopt);
    EXPECT_EQ(NotificationManager::sessionIDFromIdentifier("finished-not-a-uuid"), std::nullopt);
    EXPECT_EQ(NotificationManager::sessionIDFromIdentifier("finished-"), std::nullopt);
    const QString watchdog = NotificationManager::watchdogIdentifier();
    EXPECT_TRUE(watchdog.startsWith("watchdog-"));
    EXPECT_TRUE(NotificationManager::sessionIDFromIdentifier(watchdog).has_value());

    Fixture f;
    SessionManager* one = f.windows.addWindow(QStringLiteral("/p/one"));
    SessionManager* two = f.windows.addWindow(QStringLiteral("/p/two"));
    f.windows.addSession(one, QStringLiteral("a"));
    f.windows.addSession(two, QStringLiteral("b"));
    SessionRef target = f.windows.addSession(two, QStringLiteral("c"));

    f.notifier->click(NotificationManager::finishedIdentifier(target->id));
    // The click is only acted on once the event loop runs.
    EXPECT_TRUE(f.windows.shown.isEmpty()) << "handled as a separate main-thread step";
    drainMain();
    ASSERT_EQ(f.windows.shown.size(), 1);
    EXPECT_EQ(f.windows.shown[0], qMakePair(two, 1));
    EXPECT_EQ(two->activeSessionIndex, 1);
    // The session was found, so it is shown directly and the application is not activated on its
    // own.
    EXPECT_EQ(f.windows.activations, 0);

    f.notifier->click(watchdog);  // matches no session: the application only comes forward
    f.notifier->click(QStringLiteral("garbage"));
    drainMain();
    // The watchdog UUID matches no session and "garbage" does not parse. Between them the two
    // clicks show nothing and activate the application once.
    EXPECT_EQ(f.windows.shown.size(), 1);
    EXPECT_EQ(f.windows.activations, 1);
}

TEST(NotificationManager, WithoutAServiceMessagesBecomeLogLines) {
    LogCapture log;
    // Runs once with no notifier and once with an unavailable one. Both times the message becomes
    // a "[NotificationManager] title: body" log line, hence two matching lines.
    for (bool haveNotifier : {false, true}) {
        FakeWindows windows;
        auto notifier = std::make_shared<FakeNotifier>();
        notifier->available = false;
        NotificationManager manager(&windows, haveNotifier ? notifier : nullptr, nullptr);
        EXPECT_FALSE(manager.canUseNotifications());
        manager.sendNotification(QStringLiteral("Tests finished"), QStringLiteral("all green"),
                                 NotificationManager::watchdogIdentifier());
        EXPECT_TRUE(notifier->posted.isEmpty());
    }
    EXPECT_EQ(log.lines().count("[NotificationManager] Tests finished: all green"), 2) << log.lines().join('\n').toStdString();

    FakeWindows windows;
    auto notifier = std::make_shared<FakeNotifier>();
    NotificationManager manager(&windows, notifier, nullptr);
    // A failure the notifier reports is logged together with its reason.
    notifier->fail(QStringLiteral("server refused"));
    EXPECT_TRUE(log.contains("[NotificationManager] Failed to deliver notification: server refused"));
}
