/*
 * Tests the crash prompt window. present shows the context read-only. Send passes the message and
 * the shown context to the sender callback, together with a completion. The completion's bool
 * decides the outcome: an error text with Send re-enabled, or a thanks text and a close after
 * closeDelayMs. Don't Send hides the window, and a completion that answers after the window is
 * deleted must do nothing.
 */
#include "ServicesTestSupport.h"

#include "services/CrashPromptWindow.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Holds each send's completion so the test decides when and how it ends.
struct FakeSender {
    // Message and context of each send, in order.
    QList<std::pair<QString, QString>> sent;
    // Completions not yet answered; the test calls them with true or false to end a send.
    QList<FeedbackReport::Completion> pending;
    // The lambda captures this, so the FakeSender must outlive every window holding it; the second
    // test declares it outside the window's scope for that reason.
    auto fn() {
        return [this](const QString& message, const QString& context, FeedbackReport::Completion done) {
            sent.append({message, context});
            pending.append(std::move(done));
        };
    }
};

TEST(CrashPromptWindow, ShowsTheReportAndSendsExactlyWhatIsShown) {
    VRNXCrashPromptWindow window;
    FakeSender sender;
    window.sender = sender.fn();
    // A short close delay keeps the final waitUntil quick.
    window.closeDelayMs = 20;
    window.present("[crash] Varnix exited abnormally on the previous run", "Previous run: ...\n\nUptime: 3s");

    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Crash Report");
    EXPECT_EQ(window.size(), QSize(520, 420));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "not resizable";
    EXPECT_TRUE(window.contextView()->isReadOnly());
    EXPECT_EQ(window.contextView()->toPlainText(), "Previous run: ...\n\nUptime: 3s");
    EXPECT_TRUE(window.sendButton()->isDefault());
    EXPECT_EQ(window.sendButton()->text(), "Send Report");
    EXPECT_EQ(window.dismissButton()->text(), "Don't Send");
    EXPECT_TRUE(sender.sent.isEmpty()) << "nothing leaves without Send";

    window.sendButton()->click();
    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent[0].first, "[crash] Varnix exited abnormally on the previous run");
    EXPECT_EQ(sender.sent[0].second, "Previous run: ...\n\nUptime: 3s");
    EXPECT_FALSE(window.sendButton()->isEnabled());
    EXPECT_EQ(window.statusLabel()->text(), "Sending…");
    // sendClicked is called directly because the button is disabled and would ignore a click, so
    // this tests the in-flight guard itself.
    window.sendClicked();
    EXPECT_EQ(sender.sent.size(), 1) << "no second send while one is in flight";

    // Answering false is a failed send: the window stays open and Send works again.
    sender.pending.takeFirst()(false);
    EXPECT_EQ(window.statusLabel()->text(), "Couldn't send — check your connection and try again.");
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_TRUE(window.isVisible());

    window.sendButton()->click();
    // Answering true shows the thanks text; closing waits for closeDelayMs.
    sender.pending.takeFirst()(true);
    EXPECT_EQ(window.statusLabel()->text(), "Thanks — report sent!");
    EXPECT_TRUE(window.isVisible()) << "it closes a moment later";
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }, 5000));
}

// The send is left pending, the window is dismissed and deleted, and only then is the completion
// answered.
TEST(CrashPromptWindow, DontSendClosesAndALateAnswerFindsNothing) {
    FakeSender sender;
    {
        auto* window = new VRNXCrashPromptWindow;
        window->sender = sender.fn();
        window->present("m", "c");
        window->sendButton()->click();
        window->dismissButton()->click();
        EXPECT_FALSE(window->isVisible());
        delete window;
    }
    ASSERT_EQ(sender.pending.size(), 1);
    sender.pending.takeFirst()(true);  // the window is gone: nothing happens
}

}  // namespace
