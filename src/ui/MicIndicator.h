#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;
class VoiceManager;

// The status bar's microphone: a green "mic.fill" exactly while voice input listens. When a
// press of the voice chord cannot start listening (no microphone, no speech model), it shows a
// crossed-out microphone for a few seconds whose tooltip says why. Hidden otherwise.
class VRNXMicIndicator : public QLabel {
    Q_OBJECT
public:
    // `voice` defaults to VoiceManager::shared().
    explicit VRNXMicIndicator(QWidget* parent = nullptr, VoiceManager* voice = nullptr);

    // Follows the voice manager; the observer of VRNXVoiceListeningDidChange.
    void refreshMic();
    bool showsFailure() const { return showsFailure_; }

    static constexpr int kSide = 14;
    int failureDisplayMs = 4000;

private:
    VoiceManager* voice_;
    QTimer* failureTimer_;
    bool showsFailure_ = false;
};
