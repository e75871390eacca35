/*
 * Checks the Ctrl+Alt+Shift+V voice chord handled by the shared ShortcutManager in a real window.
 * Pressing it starts listening once, and letting go of any chord key stops listening. A poll of
 * the modifier state catches releases the window never receives. The test swaps in a VoiceRig's
 * manager and a modifier query that reads a local variable.
 */
#include "VoiceFakes.h"

#include "ui/ShortcutManager.h"
#include "ui/WindowTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

class VoiceChordTest : public ::testing::Test, public WindowTestBase {
protected:
    // The ShortcutManager is shared by all tests, and both fields point into this test's locals,
    // so they are cleared before those go away.
    ~VoiceChordTest() override {
        ShortcutManager::shared().voiceManager = nullptr;
        ShortcutManager::shared().queryModifiers = nullptr;
    }
};

TEST_F(VoiceChordTest, HoldingTheChordListensOnceAndLettingGoOfAnyOfItsKeysStops) {
    VRNXWindowController c;
    c.window()->show();
    c.openProject(makeDir("proj"));
    QApplication::setActiveWindow(c.window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == c.window(); }));
    ShortcutManager& shortcuts = ShortcutManager::shared();
    ASSERT_TRUE(shortcuts.isInstalled());

    VoiceRig rig;
    shortcuts.voiceManager = rig.voice.get();
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    Qt::KeyboardModifiers held = chord;
    // pollVoiceChord reads modifiers through this, so changing held simulates keys released
    // outside the window.
    shortcuts.queryModifiers = [&] { return held; };
    QWidget* target = c.window();

    struct Case {
        const char* name;
        std::function<void()> letGo;
    };
    const Case cases[] = {
        {"Shift released", [&] {
             // The release reports the remaining modifiers without the released key, as a real
             // release would.
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::AltModifier);
             QApplication::sendEvent(target, &release);
         }},
        {"Alt released", [&] {
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::ShiftModifier);
             QApplication::sendEvent(target, &release);
         }},
        // A release outside the application's windows is seen only by the poll.
        {"Ctrl released elsewhere", [&] {
             held = Qt::AltModifier | Qt::ShiftModifier;
             shortcuts.pollVoiceChord();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        held = chord;
        // Taken per case, so each case must add exactly one audio start.
        const int startsBefore = rig.audio->starts;
        QTest::keyPress(target, Qt::Key_V, chord);
        ASSERT_TRUE(rig.voice->isListening());
        EXPECT_TRUE(shortcuts.isPollingVoiceChord());

        // Holding long enough to auto-repeat starts nothing more.
        for (int i = 0; i < 3; ++i) {
            // Presses and releases flagged as auto-repeat must neither restart nor stop listening.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_V, chord, QStringLiteral("V"), true);
            QApplication::sendEvent(target, &repeat);
            QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_V, chord, QStringLiteral("V"), true);
            QApplication::sendEvent(target, &repeatRelease);
        }
        shortcuts.pollVoiceChord();
        EXPECT_EQ(rig.audio->starts, startsBefore + 1);
        EXPECT_TRUE(rig.voice->isListening());

        k.letGo();
        EXPECT_FALSE(rig.voice->isListening());
        EXPECT_TRUE(rig.voice->isAwaitingFinal());
        EXPECT_FALSE(shortcuts.isPollingVoiceChord());
        // Delivers the final text, which VoiceRig records as typed, so each case adds one phrase.
        rig.task().final("list the files");
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(rig.typed, QStringList({"list the files", "list the files", "list the files"}));

    // Releasing another key while the chord is held changes nothing (a bare event: QTest would
    // let go of the modifiers too).
    QTest::keyPress(target, Qt::Key_V, chord);
    // With the chord still held, a release of B is ignored, and only V's release stops listening.
    QKeyEvent otherRelease(QEvent::KeyRelease, Qt::Key_B, chord, QStringLiteral("B"));
    QApplication::sendEvent(target, &otherRelease);
    EXPECT_TRUE(rig.voice->isListening());
    QKeyEvent vRelease(QEvent::KeyRelease, Qt::Key_V, chord, QStringLiteral("V"));
    QApplication::sendEvent(target, &vRelease);
    EXPECT_FALSE(rig.voice->isListening());

    // Without a microphone, holding the chord tries once, not at every repeat.
    rig.audio->inputAvailable = false;
    LogCapture log;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, chord, QStringLiteral("V"));
    QApplication::sendEvent(target, &press);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_V, chord, QStringLiteral("V"), true);
        QApplication::sendEvent(target, &repeat);
    }
    // The press logs one failure and the three repeats log none; since listening never began, no
    // poll starts.
    EXPECT_EQ(log.lines().filter("Audio engine failed to start").size(), 1);
    EXPECT_FALSE(shortcuts.isPollingVoiceChord());
}
