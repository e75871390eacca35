/*
 * A single, reused, read-only window that shows release notes. openFromLink starts an asynchronous
 * feed fetch whose completion, showFeedResult, runs on the main thread. A non-empty feed is shown
 * in the shared window; otherwise the releases page opens in the browser. present renders a
 * heading and a body per note, then records the notes as seen, so the next open shows only newer
 * notes or just the newest one.
 */
#include "services/WhatsNewWindow.h"

#include "core/Preferences.h"
#include "services/ServiceWindowStyle.h"
#include "services/WhatsNewFeed.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

VRNXWhatsNewWindow::VRNXWhatsNewWindow(QWidget* parent) : QWidget(parent) {
    ServiceWindowStyle::prepareWindow(this, 480, 420, QStringLiteral("What's New"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new QTextEdit(this);
    textView_->setObjectName(QStringLiteral("textView"));
    textView_->setReadOnly(true);
    textView_->setAcceptRichText(false);
    textView_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Selectable for copying, without a blinking caret in a page that is only read.
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ServiceWindowStyle::styleTextView(textView_, 11, Theme::text2(), 16, false);
    layout->addWidget(textView_);
}

VRNXWhatsNewWindow& VRNXWhatsNewWindow::shared() {
    // QPointer becomes null when the window is destroyed, so a deleted window is recreated on the
    // next call instead of being returned dangling.
    static QPointer<VRNXWhatsNewWindow> window;
    if (!window) window = new VRNXWhatsNewWindow;
    return *window;
}

// The static member function serves as the Completion, so no window exists until the fetch has
// answered.
void VRNXWhatsNewWindow::openFromLink() { WhatsNewFeed::fetch(&VRNXWhatsNewWindow::showFeedResult); }

void VRNXWhatsNewWindow::showFeedResult(const std::optional<QList<ReleaseNote>>& result) {
    // An empty feed is handled like a failed fetch.
    if (result && !result->isEmpty()) {
        // The last-seen build is read before present records the new notes, so the selection uses
        // the older value.
        shared().present(WhatsNewFeed::toShow(*result, WhatsNewFeed::lastSeenBuild(Preferences::shared())));
        return;
    }
    QDesktopServices::openUrl(WhatsNewFeed::releasesPageURL());
}

void VRNXWhatsNewWindow::present(const QList<ReleaseNote>& notes) {
    QTextCharFormat heading;
    heading.setFont(vrnxMonoFont(13, QFont::Bold));
    heading.setForeground(Theme::text1());
    QTextCharFormat body;
    body.setFont(vrnxMonoFont(11));
    body.setForeground(Theme::text2());

    // Clearing first makes a repeated present replace the earlier notes instead of appending.
    textView_->clear();
    QTextCursor cursor(textView_->document());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const ReleaseNote& note = notes[i];
        // A blank line separates notes. Each heading reads "v<version> — <date>".
        if (i > 0) cursor.insertText(QStringLiteral("\n\n"), body);
        cursor.insertText(QStringLiteral("v") + note.version + QStringLiteral(" — ") + note.date + QLatin1Char('\n'),
                          heading);
        cursor.insertText(WhatsNewFeed::plainText(note.notes), body);
    }
    // Scrolls to the top so the newest note is visible first.
    textView_->moveCursor(QTextCursor::Start);

    // The notes are recorded as seen when they are rendered. The returned flag is not used.
    WhatsNewFeed::recordSeen(notes, Preferences::shared());
    ServiceWindowStyle::presentCentered(this);
}
