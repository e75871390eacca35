#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <mutex>

// The audio of one recognition, 16 kHz mono signed 16-bit PCM, appended from the capture thread
// while a recogniser consumes it on its own. Audio appended before a recogniser attaches is kept
// and handed over when it does, so a slow recogniser start loses nothing.
class SpeechRecognitionRequest {
public:
    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = false;

    // Any thread.
    void append(const QByteArray& pcm);
    // No more audio follows; later appends are dropped.
    void endAudio();
    bool hasEnded() const;

    // The recogniser's side: `onAudio` receives what was appended so far, then each later
    // buffer; `onEnd` runs once, after the last buffer. Both run on the appending thread.
    void attach(std::function<void(const QByteArray&)> onAudio, std::function<void()> onEnd);

private:
    mutable std::mutex mutex_;
    QList<QByteArray> pending_;
    bool ended_ = false;
    bool endDelivered_ = false;
    std::function<void(const QByteArray&)> onAudio_;
    std::function<void()> onEnd_;
};
