/*
 * Implements the feedback window. The constructor builds a column of prompt, message editor,
 * context checkbox and read-only context view, above a row with the status label, Cancel and Send.
 * It also wires the buttons, a Ctrl+Return shortcut and a single-shot close timer. present()
 * retakes the snapshot text and resets the status and the Send button before showing the window.
 * sendClicked() passes the trimmed message, plus that snapshot text when ticked, to the
 * replaceable sender. Its completion either clears the message and schedules the close, or
 * re-enables Send. The shared instance sits behind a QPointer, so a deleted window is rebuilt on
 * next use.
 */
#include "services/FeedbackWindow.h"

#include "services/FeedbackSnapshotCollector.h"
#include "services/ServiceWindowStyle.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

VRNXFeedbackWindow::VRNXFeedbackWindow(QWidget* parent) : QWidget(parent) {
    ServiceWindowStyle::prepareWindow(this, 520, 560, QStringLiteral("Send Feedback"));
    // The default sender forwards to FeedbackReport::send with the main thread's shared client; a
    // caller may overwrite this member after construction.
    sender = [](const QString& message, const QString& context, FeedbackReport::Completion done) {
        FeedbackReport::send(message, context, std::move(done));
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(0);

    auto* prompt = new QLabel(QStringLiteral("What went wrong — or what would make Varnix better?"), this);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setFont(vrnxMonoFont(12, QFont::Medium));
    vrnxSetTextColor(prompt, Theme::text1());
    column->addWidget(prompt);
    column->addSpacing(8);

    messageView_ = new QPlainTextEdit(this);
    messageView_->setObjectName(QStringLiteral("messageView"));
    // Tab moves focus instead of inserting a tab, so the keyboard can reach the checkbox and
    // buttons from the message.
    messageView_->setTabChangesFocus(true);
    ServiceWindowStyle::styleTextView(messageView_, 12, Theme::text1(), 6, true);
    messageView_->setFixedHeight(150);
    column->addWidget(messageView_);
    column->addSpacing(14);

    includeContext_ = new QCheckBox(QStringLiteral("Include app context (shown below — sent as-is)"), this);
    includeContext_->setObjectName(QStringLiteral("includeContext"));
    // Ticked by default, so context is sent unless the user unticks it.
    includeContext_->setChecked(true);
    includeContext_->setFont(vrnxMonoFont(11));
    vrnxSetTextColor(includeContext_, Theme::text2());
    column->addWidget(includeContext_);
    column->addSpacing(8);

    contextView_ = new QPlainTextEdit(this);
    contextView_->setObjectName(QStringLiteral("contextView"));
    contextView_->setReadOnly(true);
    ServiceWindowStyle::styleTextView(contextView_, 10, Theme::text3(), 6, true);
    // Stretch factor 1 gives the context view the column's spare height.
    column->addWidget(contextView_, 1);
    // With the context hidden, the space stays empty rather than stretching the message.
    column->addStretch(0);
    column->addSpacing(14);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    statusLabel_ = ServiceWindowStyle::statusLabel(this);
    row->addWidget(statusLabel_);
    row->addStretch(1);
    cancelButton_ = ServiceWindowStyle::pushButton(QStringLiteral("Cancel"), this);
    sendButton_ = ServiceWindowStyle::pushButton(QStringLiteral("Send"), this);
    sendButton_->setDefault(true);
    sendButton_->setAutoDefault(true);
    row->addWidget(cancelButton_);
    row->addWidget(sendButton_);
    column->addLayout(row);

    connect(includeContext_, &QCheckBox::toggled, this, &VRNXFeedbackWindow::toggleContext);
    connect(sendButton_, &QPushButton::clicked, this, &VRNXFeedbackWindow::sendClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &VRNXFeedbackWindow::cancelClicked);
    // Return belongs to the message (a new line); Ctrl+Return sends from anywhere.
    auto* sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Checks the button first, so a send already in flight (Send disabled) is not started again
    // from the keyboard.
    connect(sendShortcut, &QShortcut::activated, this, [this] {
        if (sendButton_->isEnabled()) sendClicked();
    });
    // Single-shot, so after a successful send the window closes once, closeDelayMs later.
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, &QWidget::close);
}

VRNXFeedbackWindow& VRNXFeedbackWindow::shared() {
    // The QPointer turns null if the parentless window is deleted, so the next call builds a new
    // one.
    static QPointer<VRNXFeedbackWindow> window;
    if (!window) window = new VRNXFeedbackWindow;
    return *window;
}

void VRNXFeedbackWindow::presentFor(SessionManager* manager) { shared().present(manager); }

void VRNXFeedbackWindow::present(SessionManager* manager) {
    // Stops a close still pending from an earlier successful send, so a window shown again is not
    // closed while the user is in it.
    closeTimer_.stop();
    // The text is stored and shown unchanged, so what gets sent is exactly what was displayed when
    // the window was presented.
    snapshotText_ = FeedbackSnapshotCollector::collect(manager).text();
    contextView_->setPlainText(snapshotText_);
    statusLabel_->clear();
    sendButton_->setEnabled(true);
    ServiceWindowStyle::presentCentered(this);
    messageView_->setFocus(Qt::OtherFocusReason);
    QApplication::setActiveWindow(this);
}

// Only shows or hides the view; whether the context is sent depends on the box's state when Send
// is pressed.
void VRNXFeedbackWindow::toggleContext() { contextView_->setVisible(includeContext_->isChecked()); }

void VRNXFeedbackWindow::sendClicked() {
    // Trimmed, so a message of only white space counts as empty and nothing is sent.
    const QString message = messageView_->toPlainText().trimmed();
    if (message.isEmpty()) {
        statusLabel_->setText(QStringLiteral("Write a message first."));
        return;
    }
    // Send stays disabled until the completion reports a failure, so one message is not posted
    // twice.
    sendButton_->setEnabled(false);
    statusLabel_->setText(QStringLiteral("Sending…"));
    const QString context = includeContext_->isChecked() ? snapshotText_ : QString();
    // The window may be deleted before the answer arrives; the QPointer then turns the completion
    // into a no-op.
    QPointer<VRNXFeedbackWindow> self(this);
    sender(message, context, [self](bool accepted) {
        if (!self) return;
        if (accepted) {
            self->statusLabel_->setText(QStringLiteral("Thanks — feedback sent!"));
            self->messageView_->clear();
            // Clearing the message means a later present starts empty; the window closes after
            // closeDelayMs, 900 ms by default.
            self->closeTimer_.start(self->closeDelayMs);
        } else {
            self->statusLabel_->setText(QStringLiteral("Couldn't send — check your connection and try again."));
            self->sendButton_->setEnabled(true);
        }
    });
}

void VRNXFeedbackWindow::cancelClicked() { close(); }
