/*
 * Drives the status bar's microphone label from a voice manager's state. The constructor
 * subscribes to the listening-changed notification. Each notification decides whether a failure
 * should be shown, starts a single-shot timer that later clears that flag, and calls refreshMic().
 * refreshMic() then picks the listening icon, the failure icon, or hides the label.
 */
#include "ui/MicIndicator.h"

#include "core/NotificationNames.h"
#include "core/NotificationCenter.h"
#include "services/VoiceManager.h"
#include "ui/KeyChords.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

#include <QTimer>
#include <QToolTip>

VRNXMicIndicator::VRNXMicIndicator(QWidget* parent, VoiceManager* voice)
    : QLabel(parent), voice_(voice ? voice : &VoiceManager::shared()), failureTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("micIndicator"));
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("Microphone"));
    failureTimer_->setSingleShot(true);
    connect(failureTimer_, &QTimer::timeout, this, [this] {
        showsFailure_ = false;
        refreshMic();
    });
    // Stays hidden until a notification or a refreshMic() call finds something to show.
    hide();
    NotificationCenter::shared().observe(kVoiceListeningDidChange, this, [this](const Notification&) {
        // A new answer from the manager: a failure it reports now is shown afresh.
        showsFailure_ = !voice_->isListening() && voice_->lastError().has_value();
        if (showsFailure_) failureTimer_->start(failureDisplayMs);
        refreshMic();
        // Say why at once: the user is holding keys, not hovering the bar.
        if (showsFailure_ && isVisible() && window()->isActiveWindow())
            QToolTip::showText(mapToGlobal(rect().bottomLeft()), *voice_->lastError(), this);
    });
}

void VRNXMicIndicator::refreshMic() {
    const qreal dpr = devicePixelRatioF();
    if (voice_->isListening()) {
        // Listening wins over everything: any pending failure display is cancelled so the
        // crossed-out icon cannot reappear when the timer fires.
        failureTimer_->stop();
        showsFailure_ = false;
        setPixmap(SymbolIcons::pixmap(QStringLiteral("mic.fill"), size(), Theme::green(), dpr));
        setToolTip(QStringLiteral("Listening. Release %1 to type what you said.")
                       .arg(KeyChords::label(KeyChords::Command::VoiceInput)));
        show();
        return;
    }
    // Both the flag and a current error are required; if the error was cleared meanwhile, the
    // label hides.
    if (showsFailure_ && voice_->lastError()) {
        setPixmap(SymbolIcons::pixmap(QStringLiteral("mic.slash.fill"), size(), Theme::red(), dpr));
        setToolTip(*voice_->lastError());
        show();
        return;
    }
    hide();
}
