/*
 * Builds the crash prompt window: an intro label, a read-only view that holds the context, and a
 * row with a status label and two buttons. presentPromptIfNeeded asks the shared reporter for its
 * single prompt and, if there is one, fills the shared window through present. Send Report passes
 * the stored title and the view's text to the replaceable sender and disables the button while the
 * request is out. Success starts a single-shot timer that closes the window; failure enables the
 * button again for another try.
 */
#include "services/CrashPromptWindow.h"

#include "services/CrashReporter.h"
#include "services/ServiceWindowStyle.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

VRNXCrashPromptWindow::VRNXCrashPromptWindow(QWidget* parent) : QWidget(parent) {
    ServiceWindowStyle::prepareWindow(this, 520, 420, QStringLiteral("Crash Report"));
    sender = [](const QString& message, const QString& context, FeedbackReport::Completion done) {
        FeedbackReport::send(message, context, std::move(done));
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(0);

    introLabel_ = new QLabel(QStringLiteral("It looks like the previous Varnix run ended unexpectedly.\nSend this "
                                            "report to the developer? Only what's shown below is sent."),
                             this);
    introLabel_->setWordWrap(true);
    introLabel_->setTextFormat(Qt::PlainText);
    introLabel_->setFont(vrnxMonoFont(12, QFont::Medium));
    vrnxSetTextColor(introLabel_, Theme::text1());
    column->addWidget(introLabel_);
    column->addSpacing(12);

    contextView_ = new QPlainTextEdit(this);
    contextView_->setObjectName(QStringLiteral("contextView"));
    contextView_->setReadOnly(true);
    contextView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    contextView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ServiceWindowStyle::styleTextView(contextView_, 10, Theme::text3(), 6, true);
    column->addWidget(contextView_, 1);
    column->addSpacing(14);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    statusLabel_ = ServiceWindowStyle::statusLabel(this);
    row->addWidget(statusLabel_);
    row->addStretch(1);
    dismissButton_ = ServiceWindowStyle::pushButton(QStringLiteral("Don't Send"), this);
    sendButton_ = ServiceWindowStyle::pushButton(QStringLiteral("Send Report"), this);
    sendButton_->setDefault(true);
    sendButton_->setAutoDefault(true);
    row->addWidget(dismissButton_);
    row->addWidget(sendButton_);
    column->addLayout(row);

    connect(sendButton_, &QPushButton::clicked, this, &VRNXCrashPromptWindow::sendClicked);
    connect(dismissButton_, &QPushButton::clicked, this, &VRNXCrashPromptWindow::dismissClicked);
    // Single-shot, so a successful send closes the window exactly once.
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, &QWidget::close);
}

VRNXCrashPromptWindow& VRNXCrashPromptWindow::shared() {
    // Lives until the process ends; never destroyed after the application object.
    static QPointer<VRNXCrashPromptWindow> window;
    // A QPointer becomes null when its window is deleted, so a destroyed window is replaced by a
    // new one instead of being returned dangling.
    if (!window) window = new VRNXCrashPromptWindow;
    return *window;
}

void VRNXCrashPromptWindow::presentPromptIfNeeded() {
    if (auto prompt = VRNXCrashReporter::shared().takePrompt()) shared().present(prompt->message, prompt->context);
}

void VRNXCrashPromptWindow::present(const QString& message, const QString& context) {
    // Stops any close still pending from an earlier successful send and resets the status and the
    // send button, so a window presented again starts fresh.
    closeTimer_.stop();
    message_ = message;
    contextView_->setPlainText(context);
    statusLabel_->clear();
    sendButton_->setEnabled(true);
    ServiceWindowStyle::presentCentered(this);
    sendButton_->setFocus(Qt::OtherFocusReason);
}

void VRNXCrashPromptWindow::sendClicked() {
    // Ignores a second click, or a direct call, while a send is still in flight.
    if (!sendButton_->isEnabled()) return;
    sendButton_->setEnabled(false);
    statusLabel_->setText(QStringLiteral("Sending…"));
    // The completion may arrive after the window is gone; the guarded pointer turns that case into
    // a no-op instead of touching freed widgets.
    QPointer<VRNXCrashPromptWindow> self(this);
    // Sends the view's current text, which is read-only, so what is sent is exactly what the user
    // saw.
    sender(message_, contextView_->toPlainText(), [self](bool accepted) {
        if (!self) return;
        if (accepted) {
            self->statusLabel_->setText(QStringLiteral("Thanks — report sent!"));
            self->closeTimer_.start(self->closeDelayMs);
        } else {
            self->statusLabel_->setText(QStringLiteral("Couldn't send — check your connection and try again."));
            self->sendButton_->setEnabled(true);
        }
    });
}

void VRNXCrashPromptWindow::dismissClicked() { close(); }
