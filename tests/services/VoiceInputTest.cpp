/*
 * Checks two parts of voice input. First, a finished transcription is typed into the active
 * session of whichever SessionManager is current. Second, AudioCapture::Converter turns device
 * audio into 16 kHz mono 16-bit samples. The first test builds two managers with quiet sessions
 * and makes the second one current. It then drives a VoiceManager through a VoiceRig's fake task
 * and timers, and reads back each terminal's screen. The second test feeds constant-level frames
 * through the converter in odd-sized chunks, then checks how many samples come out and their
 * values.
 */
#include "VoiceFakes.h"

#include "services/AudioCapture.h"
#include "services/VoiceInput.h"
#include "ui/WindowTestSupport.h"

#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

class VoiceInputTest : public ::testing::Test, public WindowTestBase {
protected:
    // The managers live on the test body's stack and are gone before this destructor runs, so the
    // current pointer is cleared rather than left pointing at a destroyed manager.
    ~VoiceInputTest() override { SessionManager::setCurrent(nullptr); }
};

// With two project windows, the text goes to the active session of the current manager (the
// key window's), as typed input.
TEST_F(VoiceInputTest, TheTranscriptionIsTypedIntoTheActiveSessionOfTheCurrentManager) {
    SessionManager one, two;
    one.projectDir = makeDir("one");
    two.projectDir = makeDir("two");
    const SessionRef a = addQuietSession(&one, "a", std::nullopt, true);
    // The manager two gets b1 before b2. If the text went to two's first session instead of its
    // active one, the checks below would catch it.
    addQuietSession(&two, "b1", std::nullopt, true);
    const SessionRef b = addQuietSession(&two, "b2", std::nullopt, true);
    // Waits until each target terminal shows its ready text before any input is typed into it.
    for (const SessionRef& s : {a, b})
        ASSERT_TRUE(waitUntil([&] { return s->terminal()->surface()->screenText().contains("QUIET READY"); },
                              kWindowWaitMs));
    // Only b, the active session of two, should receive the text; a in one is the control.
    SessionManager::setCurrent(&two);

    VoiceRig rig;
    // The real typeIntoActiveTerminal is the delivery function, paired with the rig's fake
    // recognizer, audio and timers.
    auto voice = std::make_unique<VoiceManager>(
        VoiceManager::Dependencies{rig.recognizer, rig.audio, VoiceInput::typeIntoActiveTerminal, rig.timers.scheduler()});
    voice->startListening();
    rig.task().final("list the files");  // early: ignored while listening
    rig.task().partial("list the files");
    QCoreApplication::processEvents();
    voice->stopListening();
    // The final result arrived while still listening and was dropped, so firing the time-out
    // delivers the last partial instead.
    rig.timers.fireLast();

    ASSERT_TRUE(waitUntil([&] { return b->terminal()->surface()->screenText().contains("list the files"); }, kWindowWaitMs));
    EXPECT_FALSE(a->terminal()->surface()->screenText().contains("list the files"));
    // two's first session is b1, which must stay untouched.
    EXPECT_FALSE(two.sessions.first()->terminal()->surface()->screenText().contains("list the files"));

    // Without an active session the text is dropped, and nothing breaks.
    SessionManager empty;
    SessionManager::setCurrent(&empty);
    // Must return without typing anywhere and without failing.
    VoiceInput::typeIntoActiveTerminal("dropped");
}

namespace {

// Builds count interleaved frames of channels samples, each holding value in the given encoding.
// UInt8 is offset by 128, so 0.5 gives 192. Int16 and Int32 scale by 2^15 and 2^31 and are written
// little-endian, so 0.5 gives 16384 and 1073741824. Float is written in native byte order.
QByteArray frames(AudioCapture::Converter::Sample sample, int channels, double value, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            switch (sample) {
            case AudioCapture::Converter::Sample::UInt8: out.append(char(quint8(128 + value * 128))); break;
            case AudioCapture::Converter::Sample::Int16: {
                const auto v = qToLittleEndian(qint16(value * 32768));
                out.append(reinterpret_cast<const char*>(&v), 2);
                break;
            }
            case AudioCapture::Converter::Sample::Int32: {
                const auto v = qToLittleEndian(qint32(value * 2147483648.0));
                out.append(reinterpret_cast<const char*>(&v), 4);
                break;
            }
            case AudioCapture::Converter::Sample::Float: {
                const float v = float(value);
                out.append(reinterpret_cast<const char*>(&v), 4);
                break;
            }
            }
        }
    }
    return out;
}

}  // namespace

// A device that will not record 16 kHz mono 16-bit: its own format becomes ours, whatever
// the buffer boundaries (cut through frames here).
TEST(AudioCaptureConverter, TurnsAnyDeviceFormatIntoSixteenKilohertzMono) {
    using S = AudioCapture::Converter::Sample;
    struct Case {
        const char* name;
        int rate;
        int channels;
        S sample;
    };
    const Case cases[] = {
        {"48 kHz stereo float", 48000, 2, S::Float},
        {"44.1 kHz mono int16", 44100, 1, S::Int16},
        {"8 kHz stereo uint8", 8000, 2, S::UInt8},
        {"96 kHz mono int32", 96000, 1, S::Int32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCapture::Converter converter(c.rate, c.channels, c.sample);
        // c.rate / 2 frames is half a second at every rate, so the output should be 16000 × 0.5 =
        // 8000 samples whatever the input rate.
        const QByteArray input = frames(c.sample, c.channels, 0.5, c.rate / 2);  // half a second
        QByteArray output;
        // 1001 is odd, so it is not a multiple of any frame size here (8, 2, 2 or 4 bytes). The
        // converter must therefore carry partial frames from one call to the next.
        for (qsizetype at = 0; at < input.size(); at += 1001) output += converter.convert(input.mid(at, 1001));
        const qsizetype samples = output.size() / 2;
        // The output is two bytes a sample. The tolerance of 2 allows for rounding at the ends of
        // the resampled run.
        EXPECT_NEAR(double(samples), 8000.0, 2.0);
        for (qsizetype i = 0; i < samples; ++i) {
            const qint16 v = qFromUnaligned<qint16>(output.constData() + 2 * i);
            // Half of full scale is 16384 in 16-bit, and every sample must be within 2 of it.
            ASSERT_NEAR(v, 16384, 2) << "at " << i;
        }
    }
    // Stereo channels are mixed: opposite halves cancel.
    AudioCapture::Converter mix(16000, 2, S::Float);
    // The rate already matches the output, so a left of +0.5 and a right of -0.5 should average to
    // 0.
    QByteArray opposite;
    for (int i = 0; i < 100; ++i) {
        const float l = 0.5f, r = -0.5f;
        opposite.append(reinterpret_cast<const char*>(&l), 4).append(reinterpret_cast<const char*>(&r), 4);
    }
    const QByteArray mixed = mix.convert(opposite);
    // 100 frames go in; at least 99 samples must come out.
    ASSERT_GE(mixed.size(), 2 * 99);
    // Byte offset 50 is sample 25, well inside the run.
    EXPECT_EQ(qFromUnaligned<qint16>(mixed.constData() + 50), 0);
}
