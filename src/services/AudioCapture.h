#pragma once

#include "services/AudioSource.h"

#include <QObject>
#include <QPointer>

class QAudioSource;
class QIODevice;

// The default microphone through Qt Multimedia, delivered as 16 kHz mono 16-bit PCM. When the
// device will not record that format, it records its own and the buffers are converted.
// Buffers arrive on the main thread, as the device delivers them.
class AudioCapture final : public QObject, public AudioSource {
    Q_OBJECT
public:
    explicit AudioCapture(QObject* parent = nullptr);
    ~AudioCapture() override;

    bool isInputAvailable() const override;
    std::optional<QString> start(BufferHandler handler) override;
    void stop() override;

    // Turns interleaved PCM of any rate, channel count and sample format into 16 kHz mono
    // 16-bit, keeping partial frames and the resampling phase between buffers.
    class Converter {
    public:
        enum class Sample { UInt8, Int16, Int32, Float };
        Converter(int sampleRate, int channels, Sample sample);
        QByteArray convert(const QByteArray& input);

    private:
        double frameValue(const char* frame) const;  // the channels' mean, in [-1, 1]
        int rate_;
        int channels_;
        Sample sample_;
        int bytesPerFrame_;
        QByteArray carry_;      // bytes of an incomplete frame
        double position_ = 0;   // next output sample's position in input frames, from `last_`
        double last_ = 0;       // the input frame before the current buffer
        bool primed_ = false;
    };

private:
    void readAvailable();

    QPointer<QAudioSource> source_;
    QPointer<QIODevice> device_;
    BufferHandler handler_;
    std::unique_ptr<Converter> converter_;  // none when the device records our format
};
