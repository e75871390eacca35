/*
 * Records the default microphone through QAudioSource and hands each read buffer to a handler as
 * 16 kHz mono 16-bit PCM. start asks for that format; when the device refuses it, start records
 * the device's preferred format and creates a Converter that readAvailable runs every buffer
 * through. stop tears down the source and drops the handler and converter. start calls stop first,
 * so a second start replaces the first.
 */
#include "services/AudioCapture.h"

#include "core/Log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QtEndian>
#include <cmath>

namespace {

QAudioFormat wantedFormat() {
    QAudioFormat format;
    format.setSampleRate(AudioSource::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Only these four sample formats can be converted. Any other one makes start report that no usable
// format exists.
std::optional<AudioCapture::Converter::Sample> converterSample(QAudioFormat::SampleFormat format) {
    using S = AudioCapture::Converter::Sample;
    switch (format) {
    case QAudioFormat::UInt8: return S::UInt8;
    case QAudioFormat::Int16: return S::Int16;
    case QAudioFormat::Int32: return S::Int32;
    case QAudioFormat::Float: return S::Float;
    default: return std::nullopt;
    }
}

QString describe(QAudio::Error error) {
    switch (error) {
    case QAudio::OpenError: return QStringLiteral("The microphone could not be opened");
    case QAudio::IOError: return QStringLiteral("The microphone could not be read");
    case QAudio::UnderrunError: return QStringLiteral("The microphone stopped delivering audio");
    case QAudio::FatalError: return QStringLiteral("The audio system failed");
    case QAudio::NoError: break;
    }
    return QStringLiteral("The microphone could not be started");
}

}  // namespace

AudioCapture::AudioCapture(QObject* parent) : QObject(parent) {}

AudioCapture::~AudioCapture() {
    stop();
}

bool AudioCapture::isInputAvailable() const {
    return !QMediaDevices::defaultAudioInput().isNull();
}

std::optional<QString> AudioCapture::start(BufferHandler handler) {
    stop();
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull()) return QStringLiteral("No microphone found");
    QAudioFormat format = wantedFormat();
    converter_.reset();
    if (!input.isFormatSupported(format)) {
        format = input.preferredFormat();
        const auto sample = converterSample(format.sampleFormat());
        // A non-positive rate or channel count is refused here because the converter divides by
        // the frame size and the channel count.
        if (!sample || format.sampleRate() <= 0 || format.channelCount() <= 0)
            return QStringLiteral("The microphone offers no usable audio format");
        converter_ = std::make_unique<Converter>(format.sampleRate(), format.channelCount(), *sample);
    }
    handler_ = std::move(handler);
    source_ = new QAudioSource(input, format, this);
    // About 64 ms per delivery: a partial result keeps up with speech without flooding.
    source_->setBufferSize(format.bytesForDuration(64000) * 4);
    device_ = source_->start();
    // stop deletes the source, so the error text is taken before calling it.
    if (!device_ || source_->error() != QAudio::NoError) {
        const QString error = describe(source_->error());
        stop();
        return error;
    }
    connect(device_, &QIODevice::readyRead, this, &AudioCapture::readAvailable);
    // Errors after a successful start only reach the log; the handler is not told about them.
    connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
            SystemLog::write(u"VoiceManager", describe(source_->error()));
    });
    return std::nullopt;
}

void AudioCapture::stop() {
    // Disconnecting first keeps any later readyRead or state change from reaching this object.
    // deleteLater keeps the source alive if stop runs inside one of its own signals.
    if (device_) device_->disconnect(this);
    if (source_) {
        source_->disconnect(this);
        source_->stop();
        source_->deleteLater();
    }
    source_ = nullptr;
    device_ = nullptr;
    handler_ = nullptr;
    converter_.reset();
}

void AudioCapture::readAvailable() {
    if (!device_ || !handler_) return;
    QByteArray data = device_->readAll();
    // Native Int16 buffers are cut to an even byte count so the handler sees only whole samples.
    if (converter_) data = converter_->convert(data);
    else data.truncate(data.size() & ~qsizetype(1));
    if (!data.isEmpty()) handler_(data);
}

AudioCapture::Converter::Converter(int sampleRate, int channels, Sample sample)
    : rate_(sampleRate), channels_(channels), sample_(sample) {
    // For example, 48 kHz stereo Float gives 4 bytes per sample and 8 bytes per frame.
    const int bytes = sample == Sample::UInt8 ? 1 : sample == Sample::Int16 ? 2 : 4;
    bytesPerFrame_ = bytes * channels;
}

double AudioCapture::Converter::frameValue(const char* frame) const {
    double sum = 0;
    for (int c = 0; c < channels_; ++c) {
        switch (sample_) {
        // Each format is scaled into [-1, 1]. Unsigned 8-bit is centred on 128, signed integers
        // are divided by their magnitude range, and floats pass through unchanged.
        case Sample::UInt8: sum += (quint8(frame[c]) - 128) / 128.0; break;
        case Sample::Int16: sum += qFromUnaligned<qint16>(frame + 2 * c) / 32768.0; break;
        case Sample::Int32: sum += qFromUnaligned<qint32>(frame + 4 * c) / 2147483648.0; break;
        case Sample::Float: sum += qFromUnaligned<float>(frame + 4 * c); break;
        }
    }
    return sum / channels_;
}

QByteArray AudioCapture::Converter::convert(const QByteArray& input) {
    const QByteArray bytes = carry_ + input;
    const qsizetype frames = bytes.size() / bytesPerFrame_;
    // Bytes past the last whole frame wait in carry_ for the next buffer.
    carry_ = bytes.mid(frames * bytesPerFrame_);
    if (frames == 0) return {};
    // Linear interpolation between neighbouring input frames; `x` counts input frames from
    // `last_` (x = 0) onwards, so the first frame of this buffer is at x = 1.
    auto at = [&](qsizetype i) { return i == 0 ? last_ : frameValue(bytes.constData() + (i - 1) * bytesPerFrame_); };
    // The very first buffer has no earlier frame, so last_ takes the value of its first frame and
    // output starts there.
    if (!primed_) {
        last_ = frameValue(bytes.constData());
        primed_ = true;
    }
    // At 48 kHz the step is 3. A 480-frame buffer starting at x = 0 yields the samples at x = 0,
    // 3, ..., 480, which is 161 samples. It leaves position_ at 483 - 480 = 3, which is frame 3
    // counted from the new last_.
    const double step = double(rate_) / AudioSource::kSampleRate;
    QByteArray out;
    out.reserve(qsizetype(frames / step + 2) * 2);
    double x = position_;
    while (x <= double(frames)) {
        const auto i = qsizetype(std::floor(x));
        const double frac = x - double(i);
        // At x equal to frames there is no next frame to blend with, so the buffer's final frame
        // is used as is.
        const double value = i >= frames ? at(i) : at(i) + (at(i + 1) - at(i)) * frac;
        // Clamped before scaling so that float input beyond full scale cannot wrap the 16-bit
        // sample.
        const auto sample = qint16(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
        out.append(reinterpret_cast<const char*>(&sample), 2);
        x += step;
    }
    position_ = x - double(frames);
    last_ = at(frames);
    return out;
}
