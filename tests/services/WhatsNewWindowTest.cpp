/*
 * Tests the What's New window. present shows a bold heading and a plain-text body for each note,
 * and stores the highest build shown. showFeedResult opens the releases page when the feed is
 * missing or empty, and shows the shared window otherwise. UrlCatcher takes over QDesktopServices'
 * http and https handlers, so opened links are collected instead of launched.
 */
#include "ServicesTestSupport.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "services/WhatsNewFeed.h"
#include "services/WhatsNewWindow.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace {

// Catches what would open in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Both schemes go to open for this object's lifetime; the destructor unregisters them.
    UrlCatcher() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Builds 12, 11 and 10: a last seen of 10 shows two notes, and a last seen of 12 shows only the
// first.
const QList<ReleaseNote> kFeed{
    {"1.2", 12, "2025-03-12", "<p>Faster <b>tabs</b></p><ul><li>One</li></ul>"},
    {"1.1", 11, "2025-03-01", "Fixes &amp; polish"},
    {"1.0", 10, "2025-02-20", "First"},
};

TEST(WhatsNewWindow, PresentsHeadingsAndNotesAndRemembersTheHighestBuild) {
    ScopedMemoryPreferences prefs;
    // Written as a double, the same form in which recordSeen stores it.
    prefs.prefs().setValue(PrefKey::WhatsNewLastSeenBuild, 10.0);
    VRNXWhatsNewWindow window;
    window.present(WhatsNewFeed::toShow(kFeed, 10));

    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "What's New");
    EXPECT_EQ(window.size(), QSize(480, 420));
    EXPECT_TRUE(window.textView()->isReadOnly());
    // Each note is a heading followed by its flattened body, with a blank line between notes.
    EXPECT_EQ(window.textView()->toPlainText(),
              "v1.2 — 2025-03-12\nFaster tabs\n• One\n\nv1.1 — 2025-03-01\nFixes & polish");
    // Headings bold in text1, notes regular in text2.
    const QTextDocument* doc = window.textView()->document();
    // Returns the character format at the first match of text; a missing match fails the test.
    auto formatAt = [&](const QString& text) {
        const QTextCursor found = doc->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        return found.charFormat();
    };
    EXPECT_EQ(formatAt("v1.1").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt("v1.1").foreground().color(), Theme::text1());
    EXPECT_EQ(formatAt("polish").fontWeight(), QFont::Normal);
    EXPECT_EQ(formatAt("polish").foreground().color(), Theme::text2());
    // Presenting raised the stored build from 10 to 12.
    EXPECT_EQ(prefs.prefs().integerValue(PrefKey::WhatsNewLastSeenBuild), 12);

    // Again with the same feed: only the fallback note, and nothing stored.
    window.present(WhatsNewFeed::toShow(kFeed, 12));
    EXPECT_EQ(window.textView()->toPlainText(), "v1.2 — 2025-03-12\nFaster tabs\n• One");
    EXPECT_EQ(prefs.prefs().integerValue(PrefKey::WhatsNewLastSeenBuild), 12);
}

TEST(WhatsNewWindow, TheLinkOpensTheReleasesPageWithoutAFeed) {
    ScopedMemoryPreferences prefs;
    ScopedEnv env("VRNX_RELEASES_BASE_URL", "http://127.0.0.1:9");
    UrlCatcher catcher;
    VRNXWhatsNewWindow::showFeedResult(std::nullopt);
    VRNXWhatsNewWindow::showFeedResult(QList<ReleaseNote>{});
    // Both nullopt and an empty list open the releases page once each and leave the window hidden.
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl("http://127.0.0.1:9/releases/"), QUrl("http://127.0.0.1:9/releases/")}));
    EXPECT_FALSE(VRNXWhatsNewWindow::shared().isVisible());

    VRNXWhatsNewWindow::showFeedResult(kFeed);
    EXPECT_TRUE(VRNXWhatsNewWindow::shared().isVisible());
    EXPECT_TRUE(VRNXWhatsNewWindow::shared().textView()->toPlainText().startsWith("v1.2 — 2025-03-12"));
    // A feed with notes opens no link.
    EXPECT_EQ(catcher.opened.size(), 2);
    // The shared window outlives this test, so it is closed here.
    VRNXWhatsNewWindow::shared().close();
}

}  // namespace

#include "WhatsNewWindowTest.moc"
