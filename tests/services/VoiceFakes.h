/*
 * Test doubles for VoiceManager's dependencies: a recogniser, an audio source and a scheduler that
 * act only when the test tells them to. VoiceRig wires them into a VoiceManager and records what
 * it types. Tests push audio, answer the latest recognition task and fire timers by hand. They
 * then check the counters and flags these classes keep.
 */
#pragma once

#include "services/AudioSource.h"
#include "services/SpeechRecognitionRequest.h"
#include "services/SpeechRecognizer.h"
#include "services/VoiceManager.h"

#include <QList>
#include <QStringList>
#include <memory>

// A recogniser the test drives: every task and the audio it was given are kept, and the test
// answers through the task's handler (as the recogniser's queue would).
class FakeRecognizer final : public SpeechRecognizer {
public:
    // partial, final and fail call the handler at once, with a non-final result, a final result or
    // an error alone.
    struct Task final : SpeechRecognitionTask {
        ResultHandler handler;
        std::shared_ptr<SpeechRecognitionRequest> request;
        QByteArray audio;
        bool audioEnded = false;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
        void partial(const QString& text) { handler(SpeechRecognitionResult{text, false}, std::nullopt); }
        void final(const QString& text) { handler(SpeechRecognitionResult{text, true}, std::nullopt); }
        void fail(const QString& error) { handler(std::nullopt, error); }
    };

    bool available = true;
    int prepared = 0;
    QList<std::shared_ptr<Task>> tasks;

    void prepare() override { ++prepared; }
    QString locale() const override { return QStringLiteral("en-US"); }
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(const std::shared_ptr<SpeechRecognitionRequest>& request,
                                                           ResultHandler handler) override {
        auto task = std::make_shared<Task>();
        task->handler = std::move(handler);
        task->request = request;
        Task* raw = task.get();
        // The callbacks hold a raw pointer, which stays valid because tasks keeps every task alive
        // as long as the recogniser.
        request->attach([raw](const QByteArray& pcm) { raw->audio += pcm; }, [raw] { raw->audioEnded = true; });
        tasks << task;
        return task;
    }
};

// Audio the test pushes; `running` tells whether a capture is installed.
class FakeAudio final : public AudioSource {
public:
    bool inputAvailable = true;
    // When set, start() still counts the call but returns this error before taking the handler, so
    // running stays false.
    std::optional<QString> startError;
    int starts = 0;
    bool running = false;
    BufferHandler handler;

    bool isInputAvailable() const override { return inputAvailable; }
    std::optional<QString> start(BufferHandler h) override {
        ++starts;
        if (startError) return startError;
        handler = std::move(h);
        running = true;
        return std::nullopt;
    }
    void stop() override {
        running = false;
        // Clearing the handler makes later push() calls do nothing.
        handler = nullptr;
    }
    void push(const QByteArray& pcm) {
        if (handler) handler(pcm);
    }
};

// A timer the test fires by hand.
class FakeScheduler {
public:
    struct Entry {
        int ms = 0;
        std::function<void()> fn;
        bool cancelled = false;
    };
    QList<std::shared_ptr<Entry>> entries;

    VoiceManager::Scheduler scheduler() {
        return [this](int ms, std::function<void()> fn) {
            auto entry = std::make_shared<Entry>(Entry{ms, std::move(fn)});
            entries << entry;
            // Cancelling only marks the entry; it stays in entries, and fireLast skips it.
            return [entry] { entry->cancelled = true; };
        };
    }
    int pending() const {
        int n = 0;
        // Entries already fired still count, since firing doesn't mark them.
        for (const auto& e : entries) n += e->cancelled ? 0 : 1;
        return n;
    }
    // Runs the last timer unless it was cancelled.
    void fireLast() {
        const auto entry = entries.last();
        if (!entry->cancelled) entry->fn();
    }
};

// A voice manager on fakes, recording what it typed.
struct VoiceRig {
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    FakeScheduler timers;
    QStringList typed;
    // Declared last, so the VoiceManager is built after the fakes and the callbacks it uses, and
    // destroyed before them.
    std::unique_ptr<VoiceManager> voice;

    VoiceRig() {
        voice = std::make_unique<VoiceManager>(VoiceManager::Dependencies{
            recognizer, audio, [this](const QString& text) { typed << text; }, timers.scheduler()});
    }
    // The most recently created task.
    FakeRecognizer::Task& task() { return *recognizer->tasks.last(); }
};
