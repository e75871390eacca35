/*
 * Checks that the microphone indicator, a 14×14 child bound to VoiceRig's VoiceManager, shows a
 * green symbol only while listening. When no input exists, a press shows a red failure symbol that
 * hides itself after failureDisplayMs. Colours are read from the rendered pixmap.
 */
#include "VoiceFakes.h"

#include "ui/MicIndicator.h"
#include "ui/Theme.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The colour of the drawn symbol: its most opaque pixel.
QColor symbolColour(const VRNXMicIndicator& mic) {
    const QImage image = mic.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    // Forcing full alpha lets a partly transparent best pixel still compare equal to the opaque
    // Theme colours.
    best.setAlpha(255);
    return best;
}

}  // namespace

TEST(MicIndicator, ShowsTheGreenMicrophoneExactlyWhileListening) {
    VoiceRig rig;
    QWidget bar;
    // The bar is the parent, so Qt deletes the indicator along with it.
    auto* mic = new VRNXMicIndicator(&bar, rig.voice.get());
    bar.show();
    EXPECT_FALSE(mic->isVisible());
    EXPECT_EQ(mic->size(), QSize(14, 14));
    EXPECT_EQ(mic->accessibleName(), "Microphone");

    rig.voice->startListening();
    QCoreApplication::processEvents();
    ASSERT_TRUE(mic->isVisible());
    EXPECT_EQ(symbolColour(*mic), Theme::green());
    EXPECT_EQ(mic->toolTip(), "Listening. Release Ctrl+Alt+Shift+V to type what you said.");

    rig.voice->stopListening();
    QCoreApplication::processEvents();
    EXPECT_FALSE(mic->isVisible());
    // Runs the last timer VoiceRig's scheduler was given, unless cancelled; the indicator must
    // stay hidden after it too.
    rig.timers.fireLast();
    QCoreApplication::processEvents();
    EXPECT_FALSE(mic->isVisible());
}

TEST(MicIndicator, APressWithoutAMicrophoneSaysSoForAWhile) {
    VoiceRig rig;
    rig.audio->inputAvailable = false;
    QWidget bar;
    auto* mic = new VRNXMicIndicator(&bar, rig.voice.get());
    // Shortened so the waitUntil below sees the failure symbol hide.
    mic->failureDisplayMs = 50;
    bar.show();
    LogCapture log;

    rig.voice->startListening();
    QCoreApplication::processEvents();
    ASSERT_TRUE(mic->isVisible());
    EXPECT_TRUE(mic->showsFailure());
    EXPECT_EQ(mic->toolTip(), "No microphone found");
    EXPECT_EQ(symbolColour(*mic), Theme::red());
    EXPECT_TRUE(log.contains("[VoiceManager] Audio engine failed to start: No microphone found"));
    EXPECT_TRUE(waitUntil([&] { return !mic->isVisible(); }));

    // Once a microphone is there, the next press listens and shows the green symbol.
    rig.audio->inputAvailable = true;
    rig.voice->startListening();
    QCoreApplication::processEvents();
    EXPECT_TRUE(mic->isVisible());
    EXPECT_FALSE(mic->showsFailure());
    EXPECT_EQ(symbolColour(*mic), Theme::green());
}
