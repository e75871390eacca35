#pragma once

#include "services/AudioSource.h"

#include <QString>

// Audio from a WAV file that is already 16 kHz mono signed 16-bit PCM: start() hands the whole
// file to the handler at once, in buffers of 1024 frames, on the calling thread. For tests and
// measurements, where the same recording must give the same audio every time.
class FileAudioSource final : public AudioSource {
public:
    explicit FileAudioSource(QString path) : path_(std::move(path)) {}

    static constexpr int kFramesPerBuffer = 1024;

    bool isInputAvailable() const override;
    std::optional<QString> start(BufferHandler handler) override;
    void stop() override {}

    // The PCM samples of a WAV file in that format, or why it cannot be read.
    struct Samples {
        QByteArray pcm;
        std::optional<QString> error;
    };
    static Samples readWav(const QString& path);

private:
    QString path_;
};
