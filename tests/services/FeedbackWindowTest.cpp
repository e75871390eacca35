/*
 * Drives the feedback window through present(), its send and cancel buttons and the context
 * checkbox. Sending goes to a FakeSender, so the test chooses when each send finishes and whether
 * it succeeded. It checks the status texts, when sending is enabled, which context goes out, and
 * what the window keeps between presents.
 */
#include "ServicesTestSupport.h"

#include "services/FeedbackWindow.h"
#include "sessions/SessionManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Records each message and context pair and holds its completion uncalled; calling a pending entry
// later plays the reply. fn() captures this, so the sender must outlive the window's use of it.
struct FakeSender {
    QList<std::pair<QString, QString>> sent;
    QList<FeedbackReport::Completion> pending;
    auto fn() {
        return [this](const QString& message, const QString& context, FeedbackReport::Completion done) {
            sent.append({message, context});
            pending.append(std::move(done));
        };
    }
};

TEST(FeedbackWindow, BlankMessagesAreRefusedAndTheContextIsSentAsShown) {
    TempHome home;
    ScopedMemoryPreferences prefs;
    SessionManager manager;
    manager.projectDir = home.file("shop");
    VRNXFeedbackWindow window;
    FakeSender sender;
    window.sender = sender.fn();
    // Shortens the pause between a successful send and the window hiding, so the waitUntil below
    // returns quickly.
    window.closeDelayMs = 20;
    window.present(&manager);

    EXPECT_EQ(window.windowTitle(), "Send Feedback");
    EXPECT_EQ(window.size(), QSize(520, 560));
    EXPECT_TRUE(window.includeContext()->isChecked());
    EXPECT_EQ(window.contextView()->toPlainText(), window.snapshotText());
    EXPECT_TRUE(window.snapshotText().endsWith("\n\nProject: shop")) << window.snapshotText().toStdString();

    // Whitespace alone is refused before the sender is called, and the button stays enabled.
    window.messageView()->setPlainText("  \n\t \n");
    window.sendButton()->click();
    EXPECT_EQ(window.statusLabel()->text(), "Write a message first.");
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_TRUE(sender.sent.isEmpty());

    // The message is trimmed for sending, but the editor keeps the untrimmed text.
    window.messageView()->setPlainText("\n  The tab bar flickers  \n");
    window.sendButton()->click();
    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent[0].first, "The tab bar flickers");
    EXPECT_EQ(sender.sent[0].second, window.snapshotText());
    EXPECT_EQ(window.statusLabel()->text(), "Sending…");
    EXPECT_FALSE(window.sendButton()->isEnabled());

    // A failure re-enables sending and keeps the message, so the same text can be retried.
    sender.pending.takeFirst()(false);
    EXPECT_EQ(window.statusLabel()->text(), "Couldn't send — check your connection and try again.");
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_EQ(window.messageView()->toPlainText(), "\n  The tab bar flickers  \n") << "the message stays";

    window.includeContext()->setChecked(false);
    EXPECT_FALSE(window.contextView()->isVisible());
    window.sendButton()->click();
    ASSERT_EQ(sender.sent.size(), 2);
    EXPECT_EQ(sender.sent[1].second, "") << "unchecked: an empty context, not the snapshot";
    // Success clears the message and disables sending, and the window then hides after
    // closeDelayMs.
    sender.pending.takeFirst()(true);
    EXPECT_EQ(window.statusLabel()->text(), "Thanks — feedback sent!");
    EXPECT_TRUE(window.messageView()->toPlainText().isEmpty());
    EXPECT_FALSE(window.sendButton()->isEnabled()) << "until the next present";
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }, 5000));

    // present() restores the button and clears the status, but leaves the checkbox as it was.
    window.present(&manager);
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_TRUE(window.statusLabel()->text().isEmpty());
    EXPECT_FALSE(window.includeContext()->isChecked()) << "the box keeps its state";
}

TEST(FeedbackWindow, CancelKeepsTheMessageForNextTime) {
    ScopedMemoryPreferences prefs;
    VRNXFeedbackWindow window;
    FakeSender sender;
    window.sender = sender.fn();
    window.present(nullptr);
    EXPECT_TRUE(window.snapshotText().endsWith("\n\nProject: —"));
    window.messageView()->setPlainText("half a thought");
    window.cancelButton()->click();
    EXPECT_FALSE(window.isVisible());
    window.present(nullptr);
    EXPECT_EQ(window.messageView()->toPlainText(), "half a thought");
    EXPECT_TRUE(sender.sent.isEmpty());
}

}  // namespace
