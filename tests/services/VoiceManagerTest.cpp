/*
 * Drives VoiceManager through the VoiceRig fakes to pin down its lifecycle. Start opens the audio
 * and one recognition task. Stop ends the audio and arms a 2000 ms time-out. Whichever of the
 * final result or the time-out comes first types the transcription once and cancels the task.
 * Recogniser answers and listening notifications are queued, so each step that expects their
 * effect first calls deliverQueued. Further tests cover a restart that discards the earlier task,
 * empty results, results while still listening, start failures with their log lines and lastError,
 * and the logging of authorisation answers.
 */
#include "VoiceFakes.h"

#include "core/NotificationNames.h"
#include "core/NotificationCenter.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// The recogniser answers on its own queue; the manager takes the answer on the main thread.
void deliverQueued() {
    // A single pass over pending events delivers both the fakes' queued answers and the manager's
    // queued notifications.
    QCoreApplication::processEvents();
}

}  // namespace

TEST(VoiceManager, StartsCapturesAndStopsInOrderAndPostsAsynchronously) {
    VoiceRig rig;
    QObject context;
    int posts = 0;
    // Counts kVoiceListeningDidChange posts and requires each one to carry a null object.
    NotificationCenter::shared().observe(kVoiceListeningDidChange, &context, [&](const Notification& n) {
        EXPECT_EQ(n.object, nullptr);
        ++posts;
    });
    LogCapture log;

    rig.voice->startListening();
    ASSERT_TRUE(rig.voice->isListening());
    EXPECT_EQ(posts, 0);  // not during the call
    deliverQueued();
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(log.contains("[VoiceManager] Started listening"));
    ASSERT_EQ(rig.recognizer->tasks.size(), 1);
    EXPECT_TRUE(rig.audio->running);
    // The request must ask for partial results and for on-device recognition.
    EXPECT_TRUE(rig.task().request->shouldReportPartialResults);
    EXPECT_TRUE(rig.task().request->requiresOnDeviceRecognition);

    // A second press while listening changes nothing.
    rig.voice->startListening();
    EXPECT_EQ(rig.audio->starts, 1);
    EXPECT_EQ(rig.recognizer->tasks.size(), 1);

    // Captured audio reaches the current task with its size unchanged.
    rig.audio->push(QByteArray(2048, '\1'));
    EXPECT_EQ(rig.task().audio.size(), 2048);

    rig.voice->stopListening();
    EXPECT_FALSE(rig.voice->isListening());
    EXPECT_TRUE(rig.voice->isAwaitingFinal());
    EXPECT_FALSE(rig.audio->running);
    EXPECT_TRUE(rig.task().audioEnded);
    // Stopping arms exactly one time-out of 2000 ms, during which the final result is awaited.
    ASSERT_EQ(rig.timers.pending(), 1);
    EXPECT_EQ(rig.timers.entries.last()->ms, 2000);
    deliverQueued();
    // Stopping also posts a listening change, making two posts in all.
    EXPECT_EQ(posts, 2);

    // Stopping again does nothing.
    rig.voice->stopListening();
    // A repeated stop arms no second time-out.
    EXPECT_EQ(rig.timers.entries.size(), 1);
}

// The transcription is typed once, whichever of the final result and the time-out comes first.
TEST(VoiceManager, TypesTheTranscriptionOnceWhetherTheFinalResultComesBeforeOrAfterTheTimeout) {
    struct Case {
        const char* name;
        bool finalFirst;
        QString expected;
    };
    // When the final comes first, its trimmed text wins. When the time-out comes first, the last
    // partial is typed and the late final is ignored.
    for (const Case& c : {Case{"final first", true, "list the files"}, Case{"time-out first", false, "list the"}}) {
        SCOPED_TRACE(c.name);
        VoiceRig rig;
        LogCapture log;
        rig.voice->startListening();
        rig.task().partial("list the");
        deliverQueued();
        EXPECT_EQ(rig.voice->currentTranscription(), "list the");
        rig.voice->stopListening();

        if (c.finalFirst) {
            // Surrounding spaces and the newline are trimmed before typing, as the expected text
            // shows.
            rig.task().final("  list the files \n");
            deliverQueued();
            EXPECT_TRUE(rig.timers.entries.last()->cancelled);
            // Firing the already cancelled time-out must not type a second time.
            rig.timers.fireLast();
        } else {
            rig.timers.fireLast();
            rig.task().final("list the files");
            deliverQueued();
        }
        EXPECT_EQ(rig.typed, QStringList{c.expected});
        EXPECT_FALSE(rig.voice->isAwaitingFinal());
        EXPECT_TRUE(rig.task().cancelled);  // cleanup ends the task
        EXPECT_TRUE(log.contains("[VoiceManager] Stopped listening. Transcription: " + c.expected));
    }
}

TEST(VoiceManager, ARestartWhileFinalisingDiscardsTheEarlierTranscription) {
    VoiceRig rig;
    rig.voice->startListening();
    rig.task().partial("old words");
    deliverQueued();
    rig.voice->stopListening();
    // Handles to the first task and its time-out, kept so the restart's cancellation of both can
    // be checked.
    auto first = rig.recognizer->tasks.last();
    auto firstTimeout = rig.timers.entries.last();

    rig.voice->startListening();
    EXPECT_TRUE(first->cancelled);
    EXPECT_TRUE(firstTimeout->cancelled);
    EXPECT_EQ(rig.voice->currentTranscription(), "");
    ASSERT_EQ(rig.recognizer->tasks.size(), 2);

    // The old task's late answers change nothing.
    first->final("old words");
    deliverQueued();
    EXPECT_TRUE(rig.typed.isEmpty());
    EXPECT_EQ(rig.voice->currentTranscription(), "");
    EXPECT_TRUE(rig.voice->isListening());

    rig.task().partial("new words");
    deliverQueued();
    rig.voice->stopListening();
    rig.task().final("new words");
    deliverQueued();
    EXPECT_EQ(rig.typed, QStringList{"new words"});
}

TEST(VoiceManager, NothingIsTypedWhenNothingWasRecognised) {
    // A null string and whitespace alone both count as nothing recognised.
    for (const QString& heard : {QString(), QString(" \n\t ")}) {
        VoiceRig rig;
        rig.voice->startListening();
        rig.voice->stopListening();
        rig.task().final(heard);
        deliverQueued();
        EXPECT_TRUE(rig.typed.isEmpty());
        EXPECT_FALSE(rig.voice->isAwaitingFinal());
    }
    // Released without any result at all: the time-out delivers nothing.
    VoiceRig rig;
    rig.voice->startListening();
    rig.voice->stopListening();
    // No partial was ever seen, so the time-out has nothing to type.
    rig.timers.fireLast();
    EXPECT_TRUE(rig.typed.isEmpty());
}

TEST(VoiceManager, ResultsWhileStillListeningAreNotDeliveredAndAnErrorAfterTheReleaseIs) {
    VoiceRig rig;
    rig.voice->startListening();
    // A final result before release is ignored, and listening continues.
    rig.task().final("too early");
    deliverQueued();
    EXPECT_TRUE(rig.typed.isEmpty());
    EXPECT_TRUE(rig.voice->isListening());

    rig.task().partial("make the build");
    // The partial and the failure are both taken in one deliverQueued after the stop. The failure
    // ends the wait with the partial's text and cancels the time-out.
    rig.voice->stopListening();
    rig.task().fail("recognition failed");
    deliverQueued();
    EXPECT_EQ(rig.typed, QStringList{"make the build"});
    EXPECT_TRUE(rig.timers.entries.last()->cancelled);
}

TEST(VoiceManager, StartFailuresAreLoggedAndLeaveItIdle) {
    struct Case {
        const char* name;
        bool recognizerAvailable;
        bool microphone;
        std::optional<QString> startError;
        QString logLine;
        QString lastError;
    };
    // Each case breaks one precondition. Each expects no task, no running audio, the given log
    // line and the given lastError.
    const Case cases[] = {
        {"no recogniser", false, true, std::nullopt, "[VoiceManager] Speech recognizer not available",
         "Speech recognition is not available"},
        {"no microphone", true, false, std::nullopt, "[VoiceManager] Audio engine failed to start: No microphone found",
         "No microphone found"},
        {"device fails", true, true, QString("The microphone could not be opened"),
         "[VoiceManager] Audio engine failed to start: The microphone could not be opened",
         "The microphone could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig;
        rig.recognizer->available = c.recognizerAvailable;
        rig.audio->inputAvailable = c.microphone;
        rig.audio->startError = c.startError;
        LogCapture log;
        rig.voice->startListening();
        EXPECT_FALSE(rig.voice->isListening());
        EXPECT_FALSE(rig.audio->running);
        EXPECT_TRUE(rig.recognizer->tasks.isEmpty());
        EXPECT_TRUE(log.contains(c.logLine));
        ASSERT_TRUE(rig.voice->lastError());
        EXPECT_EQ(*rig.voice->lastError(), c.lastError);

        // Once the cause is gone the next press listens, and the failure is forgotten.
        rig.recognizer->available = true;
        rig.audio->inputAvailable = true;
        rig.audio->startError.reset();
        rig.voice->startListening();
        EXPECT_TRUE(rig.voice->isListening());
        EXPECT_FALSE(rig.voice->lastError());
    }
    // Without any capture at all (a manager made before the application installed one).
    VoiceManager bare({std::make_shared<FakeRecognizer>(), nullptr, nullptr, nullptr});
    bare.startListening();
    EXPECT_FALSE(bare.isListening());
    EXPECT_EQ(bare.lastError(), QString("No microphone found"));
}

TEST(VoiceManager, AuthorisationAnswersAreLogged) {
    struct Case {
        bool recognizer;
        bool microphone;
        QStringList lines;
    };
    // The refused case logs three lines in this order, ending with the warning that listening is
    // impossible.
    const Case cases[] = {
        {true, true, {"[VoiceManager] Speech recognition authorized", "[VoiceManager] Microphone access: true"}},
        {false, false,
         {"[VoiceManager] Speech recognition not authorized: 2", "[VoiceManager] Microphone access: false",
          "[VoiceManager] No microphone found; voice input cannot listen"}},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.recognizer->available = c.recognizer;
        rig.audio->inputAvailable = c.microphone;
        LogCapture log;
        rig.voice->requestAuthorization();
        EXPECT_EQ(log.lines(), c.lines);
        // The model is loaded ahead only where dictation can happen.
        EXPECT_EQ(rig.recognizer->prepared, c.recognizer && c.microphone ? 1 : 0);
    }
}
