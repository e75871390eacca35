#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Where voice input's audio comes from: the microphone, or a file in tests. Buffers are 16 kHz
// mono signed 16-bit PCM (native byte order) and may arrive on any thread.
class AudioSource {
public:
    using BufferHandler = std::function<void(const QByteArray& pcm)>;
    static constexpr int kSampleRate = 16000;

    virtual ~AudioSource() = default;

    // Whether there is anything to capture from (a microphone is connected).
    virtual bool isInputAvailable() const = 0;
    // Starts delivering buffers to `handler`; the error's description when it cannot start, in
    // which case nothing stays running.
    virtual std::optional<QString> start(BufferHandler handler) = 0;
    // Stops delivering; no buffer reaches the handler once this returns. Safe when not started.
    virtual void stop() = 0;
};
