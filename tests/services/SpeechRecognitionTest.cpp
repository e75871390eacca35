/*
 * Tests FileAudioSource, which reads a WAV file and hands its PCM to a callback. It then runs the
 * on-device PocketSphinx recogniser end to end: a phrase is synthesised and converted by external
 * programs, played through VoiceManager, and must come back as typed text. The second test skips
 * itself when the model or the tools are missing.
 */
#include "services/FileAudioSource.h"
#include "services/PocketSphinxRecognizer.h"
#include "services/VoiceManager.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Builds a 44-byte WAV header with little-endian fields. Each lambda takes its value by copy,
// overwrites it with the little-endian form and appends its bytes. For example, 16000 Hz mono
// 16-bit gives a byte rate of 32000 and a block align of 2.
QByteArray wavHeader(quint16 format, quint16 channels, quint32 rate, quint16 bits, quint32 dataBytes) {
    QByteArray h;
    auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    h += "RIFF";
    // The RIFF size counts everything after these first 8 bytes: 36 header bytes plus the data.
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(channels * bits / 8);
    u16(bits);
    h += "data";
    u32(dataBytes);
    return h;
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // The program must finish within 60 seconds with a normal exit and code 0; a timeout or crash
    // gives false.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(FileAudioSource, ReadsOnlySixteenKilohertzMonoPcmAndHandsItOverInBuffers) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        writeTextFile(path, bytes);
        return path;
    };
    QByteArray samples;
    // 2500 16-bit little-endian samples, 5000 bytes in all, each holding its own index.
    for (int i = 0; i < 2500; ++i) samples.append(char(i & 0xff)).append(char(i >> 8));

    const QString good = write("good.wav", wavHeader(1, 1, 16000, 16, samples.size()) + samples);
    FileAudioSource source(good);
    QList<qsizetype> sizes;
    QByteArray received;
    ASSERT_EQ(source.start([&](const QByteArray& pcm) {
        sizes << pcm.size();
        received += pcm;
    }), std::nullopt);
    // start() delivers everything before returning, in buffers of at most 2048 bytes: 5000 = 2048
    // + 2048 + 904.
    EXPECT_EQ(sizes, (QList<qsizetype>{2048, 2048, 904}));
    EXPECT_EQ(received, samples);

    struct Bad {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const Bad bad[] = {
        {"text.wav", "hello", "is not a WAV file"},
        {"stereo.wav", wavHeader(1, 2, 16000, 16, 4) + "abcd", "is not 16 kHz mono 16-bit PCM"},
        {"22k.wav", wavHeader(1, 1, 22050, 16, 4) + "abcd", "is not 16 kHz mono 16-bit PCM"},
        {"float.wav", wavHeader(3, 1, 16000, 32, 4) + "abcd", "is not 16 kHz mono 16-bit PCM"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        int calls = 0;
        const auto error = FileAudioSource(write(b.name, b.bytes)).start([&](const QByteArray&) { ++calls; });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(b.error)) << error->toStdString();
        // A rejected file must not reach the callback at all.
        EXPECT_EQ(calls, 0);
    }
    EXPECT_TRUE(FileAudioSource(dir.filePath("missing.wav")).start([](const QByteArray&) {}).has_value());
}

// A spoken command, synthesised and converted by outside programs, recognised on the device and
// typed through the voice manager.
TEST(PocketSphinxRecognizer, RecognisesASpokenCommandFromAFile) {
    auto recognizer = std::make_shared<PocketSphinxRecognizer>();
    if (!recognizer->isAvailable()) GTEST_SKIP() << "the en-us speech model is not installed";
    // flite's diphone voice, not espeak-ng: the recogniser hears almost nothing right in
    // espeak-ng's formant speech (bench/voice_accuracy compares the two).
    const QString flite = QStandardPaths::findExecutable("flite");
    const QString sox = QStandardPaths::findExecutable("sox");
    if (flite.isEmpty() || sox.isEmpty()) GTEST_SKIP() << "flite or sox is not installed";

    QTemporaryDir dir;
    const QString spoken = dir.filePath("spoken.wav");
    const QString converted = dir.filePath("command.wav");
    ASSERT_TRUE(run(flite, {"-voice", "slt", "-t", "list the files", "-o", spoken}));
    ASSERT_TRUE(run(sox, {spoken, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", converted}));

    QStringList typed;
    // Only the recogniser's final result may deliver here, however slow the machine.
    VoiceManager voice({recognizer, std::make_shared<FileAudioSource>(converted),
                        [&](const QString& text) { typed << text; },
                        [](int, std::function<void()>) { return VoiceManager::Cancel([] {}); }});
    voice.startListening();
    ASSERT_TRUE(voice.isListening());
    // Stopping at once is enough, since start() has already pushed the whole file.
    voice.stopListening();
    ASSERT_TRUE(waitUntil([&] { return !typed.isEmpty(); }, 60000));
    ASSERT_EQ(typed.size(), 1);
    const QStringList words = typed.first().split(' ');
    // Only "list" and "files" are required, which tolerates mistakes in the other word.
    EXPECT_TRUE(words.contains("list")) << typed.first().toStdString();
    EXPECT_TRUE(words.contains("files")) << typed.first().toStdString();
}
