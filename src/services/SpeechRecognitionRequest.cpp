/*
 * Buffers capture-thread audio until a recogniser attaches, then forwards buffers and the end, all
 * under one mutex so they keep their order and the end fires once.
 */
#include "services/SpeechRecognitionRequest.h"

void SpeechRecognitionRequest::append(const QByteArray& pcm) {
    if (pcm.isEmpty()) return;
    std::unique_lock lock(mutex_);
    if (ended_) return;
    if (!onAudio_) {
        pending_.append(pcm);
        return;
    }
    // Delivered under the lock so that buffers keep their order across threads.
    onAudio_(pcm);
}

void SpeechRecognitionRequest::endAudio() {
    std::unique_lock lock(mutex_);
    if (ended_) return;
    ended_ = true;
    // Before attach, ended_ alone records it and attach delivers the end.
    if (onEnd_ && !endDelivered_) {
        endDelivered_ = true;
        onEnd_();
    }
}

bool SpeechRecognitionRequest::hasEnded() const {
    std::unique_lock lock(mutex_);
    return ended_;
}

void SpeechRecognitionRequest::attach(std::function<void(const QByteArray&)> onAudio, std::function<void()> onEnd) {
    std::unique_lock lock(mutex_);
    onAudio_ = std::move(onAudio);
    onEnd_ = std::move(onEnd);
    // Callbacks run under the non-recursive mutex, so they must not call back into this request.
    for (const QByteArray& buffer : std::exchange(pending_, {})) onAudio_(buffer);
    if (ended_ && !endDelivered_) {
        endDelivered_ = true;
        onEnd_();
    }
}
