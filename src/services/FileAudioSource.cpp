/*
 * Reads a RIFF/WAVE file into raw 16-bit samples and replays them. readWav walks the chunks after
 * the 12-byte header and requires the fmt chunk to describe 16 kHz mono 16-bit PCM. It returns the
 * data chunk's bytes in host byte order. start() slices those bytes into fixed-size buffers for
 * the handler.
 */
#include "services/FileAudioSource.h"

#include <QFile>
#include <QtEndian>

namespace {

// No bounds check here: callers must ensure at least 2 bytes (4 for le32) lie inside data at that
// offset.
quint16 le16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}
quint32 le32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

}  // namespace

bool FileAudioSource::isInputAvailable() const {
    return QFile::exists(path_);
}

FileAudioSource::Samples FileAudioSource::readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("Cannot read %1").arg(path)};
    const QByteArray data = file.readAll();
    // Bytes 0 to 3 must read RIFF and bytes 8 to 11 WAVE; the size field at 4 to 7 is not checked.
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return {{}, QStringLiteral("%1 is not a WAV file").arg(path)};
    bool formatSeen = false;
    qsizetype at = 12;
    // Each chunk starts with an 8-byte header, a 4-byte id then a little-endian 32-bit size, and
    // chunks with other ids are skipped.
    while (at + 8 <= data.size()) {
        const QByteArray id = data.mid(at, 4);
        const qsizetype size = le32(data, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // A fmt chunk too short for its 16 fixed bytes ends the walk, which leads to the
            // no-PCM error.
            if (size < 16 || body + 16 > data.size()) break;
            const quint16 format = le16(data, body);
            const quint16 channels = le16(data, body + 2);
            const quint32 rate = le32(data, body + 4);
            // Bits per sample sits at offset 14 of the fmt body, after format, channels, rate,
            // byte rate and block align.
            const quint16 bits = le16(data, body + 14);
            // 0xFFFE is the extensible header that sox writes for the same PCM.
            if ((format != 1 && format != 0xFFFE) || channels != 1 || rate != quint32(kSampleRate) || bits != 16)
                return {{}, QStringLiteral("%1 is not 16 kHz mono 16-bit PCM").arg(path)};
            formatSeen = true;
        } else if (id == "data") {
            // A data chunk met before any fmt chunk ends the walk, since its format is unknown.
            if (!formatSeen) break;
            // A header that claims more than the file holds (a recording cut short) gives what is there.
            const qsizetype length = std::min<qsizetype>(size, data.size() - body) & ~qsizetype(1);
            QByteArray pcm = data.mid(body, length);
            // Only big-endian hosts swap each sample to native order; on little-endian hosts the
            // bytes are already right.
            if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
                auto* samples = reinterpret_cast<qint16*>(pcm.data());
                for (qsizetype i = 0; i < pcm.size() / 2; ++i) samples[i] = qFromLittleEndian(samples[i]);
            }
            return {pcm, std::nullopt};
        }
        // Chunks are padded to an even size, so an odd size skips one extra byte; a chunk of size
        // 7 at offset 12 moves the walk to 28.
        at = body + size + (size & 1);
    }
    return {{}, QStringLiteral("%1 holds no PCM audio").arg(path)};
}

std::optional<QString> FileAudioSource::start(BufferHandler handler) {
    const Samples samples = readWav(path_);
    // A read error is returned before the handler is ever called.
    if (samples.error) return samples.error;
    // A mono 16-bit frame is 2 bytes, so buffers are 2048 bytes and the last may be shorter; 5000
    // bytes go out as 2048, 2048 and 904.
    constexpr qsizetype bufferBytes = kFramesPerBuffer * 2;
    for (qsizetype at = 0; at < samples.pcm.size(); at += bufferBytes) handler(samples.pcm.mid(at, bufferBytes));
    return std::nullopt;
}
