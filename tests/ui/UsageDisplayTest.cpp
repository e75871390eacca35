/*
 * Tests how subscription usage is turned into text, colours and widgets. The formatting helpers
 * turn AgentLimits into the segment text, the reset and "updated" phrases and a bar colour. The
 * segment view and its popover are checked next, and then the whole status strip is fed by a
 * ClaudeLimitsService that reads from a local HTTP server. The helpers below build limits from
 * percentages used, while the segments show what is left, which is 100 minus used. One Clock is
 * shared by the service and the views, so tests can move time forward without sleeping.
 */
#include "limits/ClaudeLimitsService.h"
#include "limits/CodexLimitsService.h"
#include "core/Preferences.h"
#include "ui/Theme.h"
#include "ui/usage/UsageBar.h"
#include "ui/usage/UsageFormat.h"
#include "ui/usage/UsagePopoverController.h"
#include "ui/usage/UsageSegmentView.h"
#include "ui/usage/UsageStatusView.h"

#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A fixed reference instant, so every relative text ("1h 0m", "just now") comes out the same on
// every run.
const QDateTime kNow = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// The percent is the share used, not the share left: used(38) is later shown as "62%".
LimitWindow used(double percent, std::optional<QDateTime> resetsAt = std::nullopt) { return {percent, resetsAt}; }

// Only the five-hour and weekly windows and the stale flag are set; weeklyOpus and any other field
// keep their defaults.
AgentLimits limits(std::optional<LimitWindow> fiveHour, std::optional<LimitWindow> weekly, bool stale = false) {
    AgentLimits l;
    l.fiveHour = fiveHour;
    l.weekly = weekly;
    l.stale = stale;
    return l;
}

// The segment colours its label through the WindowText role, so this is where normal and dimmed
// text differ.
QColor textColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Labels come back in findChildren order, and callers compare against ordered lists, so the order
// in which the popover creates its rows matters.
QStringList texts(const QWidget* root, const QString& objectName) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(objectName)) out << l->text();
    return out;
}

// Always yields a non-empty token with the other two fields empty, so the Claude service has
// credentials and sends its request.
class FixedClaudeCredentials : public ClaudeCredentialsReading {
public:
    std::optional<ClaudeCredentials> readCredentials() const override {
        return ClaudeCredentials{token, std::nullopt, std::nullopt};
    }
    QString token = QStringLiteral("tok");
};

// A clock both the service's queue and the view read.
class Clock {
public:
    // The milliseconds are atomic because the comment above says the service's queue and the view
    // both read this clock.
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(ms_.load(), Qt::UTC); }
    void advance(int seconds) { ms_ += qint64(seconds) * 1000; }
    // The lambda captures this, so the Clock must outlive every service or view that holds the
    // function; the fixture's member order ensures that.
    std::function<QDateTime()> fn() const {
        return [this] { return now(); };
    }
private:
    // Starts at kNow, so expected texts can be written relative to that instant.
    std::atomic<qint64> ms_{kNow.toMSecsSinceEpoch()};
};

}  // namespace

// Example: used 38 leaves 62, and used 12.5 leaves 87.5, which rounds half away from zero to 88.
// Used 150 clamps to 0 left and −5 clamps to 100 left. Limits with only weeklyOpus set still give
// no text, so only the five-hour and weekly windows count.
TEST(UsageFormat, SegmentTextShowsWhatIsLeftRoundedHalfAwayFromZero) {
    struct Case {
        std::optional<AgentLimits> limits;
        std::optional<QString> expected;
    };
    AgentLimits onlyOpus;
    onlyOpus.weeklyOpus = used(10);
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {limits(used(38), used(12.5)), QStringLiteral("62% 5h · 88% wk")},
        {limits(std::nullopt, used(40)), QStringLiteral("60% wk")},
        {limits(used(150), std::nullopt), QStringLiteral("0% 5h")},    // over the limit: nothing left
        {limits(used(-5), std::nullopt), QStringLiteral("100% 5h")},   // clamped
        {limits(std::nullopt, std::nullopt), std::nullopt},
        {onlyOpus, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(VRNXUsageFormat::segmentText(c.limits), c.expected);
}

// Under an hour the minutes round up: 30 s gives "1m" and 3599 s gives "60m". From an hour on the
// text truncates: 3 h 7 m 59 s gives "3h 7m", and 90000 s (25 h) gives "1d 1h".
TEST(UsageFormat, ResetsInAndUpdatedTexts) {
    auto resets = [](qint64 seconds) { return VRNXUsageFormat::formatResetsIn(kNow.addSecs(seconds), kNow); };
    EXPECT_EQ(resets(30), "1m");
    EXPECT_EQ(resets(45 * 60), "45m");
    EXPECT_EQ(resets(3599), "60m");
    EXPECT_EQ(resets(3600), "1h 0m");
    EXPECT_EQ(resets(3 * 3600 + 7 * 60 + 59), "3h 7m");
    EXPECT_EQ(resets(90000), "1d 1h");
    // Zero, negative and sub-second distances give no text at all, so a reset that has passed
    // shows nothing rather than "0m".
    EXPECT_EQ(resets(0), std::nullopt);
    EXPECT_EQ(resets(-10), std::nullopt);
    EXPECT_EQ(VRNXUsageFormat::formatResetsIn(kNow.addMSecs(999), kNow), std::nullopt);  // under a second
    EXPECT_EQ(VRNXUsageFormat::formatResetsIn(std::nullopt, kNow), std::nullopt);

    // The argument is how many seconds ago the fetch happened, subtracted from kNow.
    auto updated = [](qint64 secondsAgo, bool stale) {
        return VRNXUsageFormat::formatUpdated(kNow.addSecs(-secondsAgo), stale, kNow);
    };
    EXPECT_EQ(updated(59, false), "Updated just now");
    EXPECT_EQ(updated(60, false), "Updated 1m ago");
    EXPECT_EQ(updated(3599, false), "Updated 59m ago");
    EXPECT_EQ(updated(7200, true), "stale, last updated 2h ago");
    EXPECT_EQ(updated(86400 * 3, false), "Updated 3d ago");
    // A fetch time slightly in the future, as from a clock that runs behind, is treated as just
    // now rather than giving a negative age.
    EXPECT_EQ(updated(-30, false), "Updated just now");  // a clock a little behind
    EXPECT_EQ(VRNXUsageFormat::formatUpdated(std::nullopt, false, kNow), "never updated");
    EXPECT_EQ(VRNXUsageFormat::formatUpdated(std::nullopt, true, kNow), "stale, never updated");
}

// Thresholds on the percent left: below 10 is red, 10 up to below 25 is accent, and 25 or more is
// green. Stale overrides all of them with text3.
TEST(UsageFormat, BarColourThresholds) {
    EXPECT_EQ(VRNXUsageFormat::barColor(9.9, false), Theme::red());
    EXPECT_EQ(VRNXUsageFormat::barColor(10, false), Theme::accent());
    EXPECT_EQ(VRNXUsageFormat::barColor(24.9, false), Theme::accent());
    EXPECT_EQ(VRNXUsageFormat::barColor(25, false), Theme::green());
    EXPECT_EQ(VRNXUsageFormat::barColor(3, true), Theme::text3());
    // The bar clamps its fraction to [0, 1] on its own. At −3 the fraction is 0 and the colour is
    // red, because nothing is left.
    VRNXUsageBar bar;
    bar.set(140, false);
    EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
    bar.set(-3, false);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
    EXPECT_EQ(bar.fillColor(), Theme::red());
}

// The bar follows the five-hour window when there is one. At 62 % left the fraction is 0.62 and
// the bar is green; at 93 used, 7 left, it is red; at 80 used, 20 left, it is accent.
TEST(UsageSegment, ApplySetsTextColourAndBar) {
    VRNXUsageSegmentView segment(QStringLiteral("Claude"), QStringLiteral("C"), Theme::accent(), nullptr);
    EXPECT_EQ(segment.toolTip(), "Claude subscription limits");
    EXPECT_EQ(segment.label()->text(), "—");

    segment.apply(limits(used(38), used(12.5)));
    EXPECT_EQ(segment.label()->text(), "62% 5h · 88% wk");
    EXPECT_EQ(textColor(segment.label()), Theme::text2());
    EXPECT_DOUBLE_EQ(segment.bar()->fraction(), 0.62);
    EXPECT_EQ(segment.bar()->fillColor(), Theme::green());

    segment.apply(limits(used(93), used(50)));
    EXPECT_NEAR(segment.bar()->fraction(), 0.07, 1e-9);
    EXPECT_EQ(segment.bar()->fillColor(), Theme::red());
    segment.apply(limits(used(80), std::nullopt));
    EXPECT_EQ(segment.bar()->fillColor(), Theme::accent());

    // Only a weekly window: the bar follows it.
    segment.apply(limits(std::nullopt, used(70)));
    EXPECT_EQ(segment.label()->text(), "30% wk");
    EXPECT_DOUBLE_EQ(segment.bar()->fraction(), 0.30);

    // Stale: the numbers stay, dimmed.
    segment.apply(limits(used(38), used(12.5), true));
    EXPECT_EQ(segment.label()->text(), "62% 5h · 88% wk");
    EXPECT_EQ(textColor(segment.label()), Theme::text3());
    EXPECT_EQ(segment.bar()->fillColor(), Theme::text3());

    // Nothing to show: the dash and an empty, dim bar.
    segment.apply(AgentLimits{});
    EXPECT_EQ(segment.label()->text(), "—");
    EXPECT_EQ(textColor(segment.label()), Theme::text3());
    EXPECT_DOUBLE_EQ(segment.bar()->fraction(), 0.0);
    EXPECT_EQ(segment.bar()->fillColor(), Theme::text3());
}

// The host sits at y = 500, so there is room for the popover above the segment; the placement
// check below relies on this.
TEST(UsageSegment, ClickOpensAPopoverAndASecondClickClosesIt) {
    Clock clock;
    QWidget host;
    // The segment is parented to host, so host's destructor deletes it.
    auto* segment = new VRNXUsageSegmentView(QStringLiteral("Codex"), QStringLiteral("X"), Theme::green(), nullptr, &host);
    segment->now = clock.fn();
    host.setGeometry(100, 500, 300, 28);
    host.show();
    segment->apply(limits(used(38, kNow.addSecs(3600)), used(12.5, kNow.addSecs(90000))));

    // clicked() is invoked directly, which checks the toggle without sending mouse events.
    segment->clicked();
    QPointer<VRNXUsagePopoverController> first = segment->popover();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->width(), VRNXUsagePopoverController::kWidth);
    EXPECT_EQ(texts(first, "usageTitle"), QStringList{"Codex"});
    EXPECT_EQ(texts(first, "usageCaption"), (QStringList{"Session", "Weekly"}));
    EXPECT_EQ(texts(first, "usageLeft"), (QStringList{"62% left", "88% left"}));
    EXPECT_EQ(texts(first, "usageResets"), (QStringList{"Resets in 1h 0m", "Resets in 1d 1h"}));
    // The segment was given limits through apply() only, so there is no fetch time and the popover
    // says "never updated".
    EXPECT_EQ(first->updatedLabel()->text(), "never updated");
    // Placed above the segment.
    EXPECT_LE(first->geometry().bottom(), segment->mapToGlobal(QPoint(0, 0)).y());

    segment->clicked();
    EXPECT_EQ(segment->popover(), nullptr);
    // The popover's pointer is dropped at once, but the widget itself goes away later, so the test
    // waits on a QPointer.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));

    segment->apply(AgentLimits{});
    segment->clicked();
    ASSERT_TRUE(segment->popover());
    EXPECT_EQ(texts(segment->popover(), "usageEmpty"), QStringList{"No usage data yet"});
    EXPECT_TRUE(texts(segment->popover(), "usageCaption").isEmpty());
}

// The popover takes the fetch time and a clock function. refreshUpdatedText() recomputes the age
// from that function, and the test calls it by hand after moving the clock five minutes.
TEST(UsagePopover, TheAgeKeepsCountingWhileOpen) {
    Clock clock;
    VRNXUsagePopoverController popover(QStringLiteral("Claude"), QStringLiteral("C"), Theme::accent(),
                                       limits(used(10), std::nullopt, true), clock.now(), clock.fn());
    EXPECT_EQ(popover.updatedLabel()->text(), "stale, last updated just now");
    clock.advance(5 * 60);
    popover.refreshUpdatedText();
    EXPECT_EQ(popover.updatedLabel()->text(), "stale, last updated 5m ago");
}

// The whole path: a limits service pointed at a local stand-in, the strip subscribed to it.
class UsageStrip : public ::testing::Test {
protected:
    // The base-URL preference is set before the service is constructed, so the service sends its
    // requests to the local server.
    void SetUp() override {
        prefs.prefs().setValue(ClaudeLimitsService::kBaseURLPref, server.baseURL());
        claude = std::make_shared<ClaudeLimitsService>(credentials, nullptr, clock.fn(),
                                                       QStringLiteral("test.usage-claude"));
        // Codex without credentials: no request, its segment keeps the dash.
        codex = std::make_shared<CodexLimitsService>(std::make_shared<NoCodexCredentials>(), nullptr, clock.fn(),
                                                     QStringLiteral("test.usage-codex"));
    }

    // With no Codex credentials the Codex service never sends a request, which keeps the
    // requestCount checks below about Claude alone.
    struct NoCodexCredentials : CodexCredentialsReading {
        std::optional<CodexCredentials> readCredentials() const override { return std::nullopt; }
    };

    // Members are destroyed in reverse order, so the services, which hold clock.fn(), go before
    // the clock and the server.
    ScopedMemoryPreferences prefs;
    LogCapture log;
    FakeHttpServer server;
    Clock clock;
    std::shared_ptr<FixedClaudeCredentials> credentials = std::make_shared<FixedClaudeCredentials>();
    std::shared_ptr<ClaudeLimitsService> claude;
    std::shared_ptr<CodexLimitsService> codex;
};

TEST_F(UsageStrip, ShowsTheFetchedLimitsRefreshesOnTheButtonAndMarksStale) {
    // Each fetch takes one queued response, in order; used 38/12.5 becomes "62% 5h · 88% wk".
    server.enqueue(200, R"({"five_hour": {"utilization": 38}, "seven_day": {"utilization": 12.5}})");
    VRNXUsageStatusView strip(nullptr, claude, codex);
    VRNXUsageSegmentView* segment = strip.claudeSegment();
    ASSERT_TRUE(waitUntil([&] { return segment->label()->text() == "62% 5h · 88% wk"; }, 10000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(strip.codexSegment()->label()->text(), "—");
    EXPECT_EQ(strip.refreshButton()->toolTip(), "Refresh subscription limits");

    // The popover says when the numbers were fetched, read without blocking.
    segment->now = clock.fn();
    segment->clicked();
    ASSERT_TRUE(segment->popover());
    ASSERT_TRUE(waitUntil([&] { return segment->popover()->updatedLabel()->text() == "Updated just now"; }));
    segment->clicked();

    // The button fetches again once the throttle allows; the segment follows.
    server.enqueue(200, R"({"five_hour": {"utilization": 93}, "seven_day": {"utilization": 50}})");
    // Moving the shared clock 11 seconds is enough for the throttle to allow another fetch;
    // without it the click would not reach the server.
    clock.advance(11);
    strip.refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return segment->label()->text() == "7% 5h · 50% wk"; }, 10000));
    EXPECT_EQ(segment->bar()->fillColor(), Theme::red());
    // Two requests: the first fetch and the refresh from the button.
    EXPECT_EQ(server.requestCount(), 2);

    // Credentials rejected twice: the numbers stay, dimmed.
    server.enqueue(401, "{}");
    clock.advance(11);
    strip.refreshNow();
    // The waitUntil waits for the dim colour, which shows the failed refresh has been handled.
    ASSERT_TRUE(waitUntil([&] { return textColor(segment->label()) == Theme::text3(); }, 10000));
    EXPECT_EQ(segment->label()->text(), "7% 5h · 50% wk");
    // After rejected credentials the last good numbers are kept and only the stale flag changes.
    EXPECT_TRUE(segment->limits()->stale);
}
