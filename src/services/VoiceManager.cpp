/*
 * Drives one dictation at a time on the main thread. startListening makes a request, starts the
 * audio source feeding it and a recogniser task whose answers hop to the main thread tagged with a
 * generation; stopListening ends the audio and arms a time-out; finalizeTranscription types the
 * latest text once, on the final answer, an error or the time-out. The shared instance is built
 * once from an installed factory, and each listening change is posted as a notification.
 */
#include "services/VoiceManager.h"

#include "core/NotificationNames.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "services/AudioSource.h"
#include "services/PocketSphinxRecognizer.h"
#include "services/SpeechRecognitionRequest.h"
#include "services/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

void log(const QString& message) {
    SystemLog::write(u"VoiceManager", message);
}

std::function<VoiceManager::Dependencies()>& sharedDependencies() {
    // Empty until installSharedDependencies sets it; shared() reads it only once.
    static std::function<VoiceManager::Dependencies()> make;
    return make;
}

VoiceManager::Cancel mainThreadTimer(int ms, std::function<void()> fn) {
    // Parented to the application, so a timer that never fired or was never cancelled is still
    // deleted with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
    // The QPointer goes null once the timer is deleted, so cancelling after it fired, or twice,
    // does nothing.
    QPointer<QTimer> guard(timer);
    return [guard] {
        if (!guard) return;
        guard->stop();
        guard->deleteLater();
    };
}

}  // namespace

VoiceManager::VoiceManager(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      speechRecognizer_(std::move(dependencies.speechRecognizer)),
      audioEngine_(std::move(dependencies.audioEngine)),
      typeText_(std::move(dependencies.typeText)),
      schedule_(dependencies.schedule ? std::move(dependencies.schedule) : Scheduler(mainThreadTimer)) {}

VoiceManager::~VoiceManager() {
    if (finalizeTimeout_) finalizeTimeout_();
    if (audioEngine_) audioEngine_->stop();
    if (recognitionTask_) recognitionTask_->cancel();
}

VoiceManager& VoiceManager::shared() {
    static VoiceManager* const instance = [] {
        Dependencies dependencies;
        if (sharedDependencies()) dependencies = sharedDependencies()();
        else dependencies.speechRecognizer = std::make_shared<PocketSphinxRecognizer>();
        return new VoiceManager(std::move(dependencies));  // lives for the process
    }();
    return *instance;
}

void VoiceManager::installSharedDependencies(std::function<Dependencies()> make) {
    sharedDependencies() = std::move(make);
}

void VoiceManager::startListening() {
    if (isListening_) return;
    if (!speechRecognizer_ || !speechRecognizer_->isAvailable()) {
        log(QStringLiteral("Speech recognizer not available"));
        lastError_ = QStringLiteral("Speech recognition is not available");
        setListening(false);
        return;
    }
    // A press during finalisation discards the transcription that was on its way.
    if (finalizeTimeout_) std::exchange(finalizeTimeout_, nullptr)();
    awaitingFinal_ = false;
    // Cancelled before the new task starts; its late answers carry an older generation and are
    // dropped in receive.
    if (recognitionTask_) std::exchange(recognitionTask_, nullptr)->cancel();

    auto request = std::make_shared<SpeechRecognitionRequest>();
    request->shouldReportPartialResults = true;
    request->requiresOnDeviceRecognition = speechRecognizer_->supportsOnDeviceRecognition();
    recognitionRequest_ = request;
    currentTranscription_.clear();
    // Each press gets a new number: the second press makes it 2, so answers tagged 1 are ignored.
    const quint64 generation = ++generation_;

    std::optional<QString> failure;
    if (!audioEngine_) failure = QStringLiteral("No microphone found");
    else if (!audioEngine_->isInputAvailable()) failure = QStringLiteral("No microphone found");
    else failure = audioEngine_->start([request](const QByteArray& pcm) { request->append(pcm); });
    if (failure) {
        // The source keeps nothing running after a failed start, so the next press starts clean.
        log(QStringLiteral("Audio engine failed to start: ") + *failure);
        lastError_ = failure;
        cleanup();
        return;
    }

    QPointer<VoiceManager> self(this);
    recognitionTask_ = speechRecognizer_->recognitionTask(
        request, [self, generation](const std::optional<SpeechRecognitionResult>& result,
                                    const std::optional<QString>& error) {
            // The handler runs on the recogniser's thread; runOnMain moves receive to the main
            // thread, and the QPointer skips it once the manager is gone.
            runOnMain([self, generation, result, error] {
                if (self) self->receive(generation, result, error);
            });
        });
    lastError_.reset();
    setListening(true);
    log(QStringLiteral("Started listening"));
}

void VoiceManager::receive(quint64 generation, const std::optional<SpeechRecognitionResult>& result,
                           const std::optional<QString>& error) {
    if (generation != generation_) return;
    // Partials update the text while listening; a final answer or error before the release reaches
    // finalizeTranscription, which returns because awaitingFinal_ is still false.
    if (result) currentTranscription_ = result->formattedText;
    if (error || (result && result->isFinal)) finalizeTranscription();
}

void VoiceManager::stopListening() {
    if (!isListening_) return;
    // Capture stops first; endAudio then lets the recogniser finish the utterance and send its
    // final result.
    if (audioEngine_) audioEngine_->stop();
    if (recognitionRequest_) recognitionRequest_->endAudio();
    setListening(false);
    awaitingFinal_ = true;
    QPointer<VoiceManager> self(this);
    // Whichever of this time-out and the final answer comes first types the text; the other finds
    // awaitingFinal_ false.
    finalizeTimeout_ = schedule_(kFinalResultTimeoutMs, [self] {
        if (self) self->finalizeTranscription();
    });
}

void VoiceManager::finalizeTranscription() {
    // This guard keeps the text to at most one typing per release.
    if (!awaitingFinal_) return;
    awaitingFinal_ = false;
    if (finalizeTimeout_) std::exchange(finalizeTimeout_, nullptr)();
    const QString text = currentTranscription_.trimmed();
    // cleanup runs before typing, so the manager is idle when typeText_ runs; empty or
    // whitespace-only text is not typed.
    cleanup();
    log(QStringLiteral("Stopped listening. Transcription: ") + text);
    if (!text.isEmpty() && typeText_) typeText_(text);
}

void VoiceManager::cleanup() {
    if (recognitionTask_) std::exchange(recognitionTask_, nullptr)->cancel();
    recognitionRequest_.reset();
    setListening(false);
}

void VoiceManager::setListening(bool listening) {
    isListening_ = listening;
    // Observers hear of it after the caller has finished, always on the main thread.
    runOnMain([] { NotificationCenter::shared().post(kVoiceListeningDidChange); });
}

void VoiceManager::requestAuthorization() {
    if (speechRecognizer_ && speechRecognizer_->isAvailable()) {
        log(QStringLiteral("Speech recognition authorized"));
    } else {
        // "Restricted": the machine cannot recognise speech, whatever the user says.
        log(QStringLiteral("Speech recognition not authorized: 2"));
    }
    // Without a microphone the model is not loaded, since listening could never start.
    const bool microphone = audioEngine_ && audioEngine_->isInputAvailable();
    log(QStringLiteral("Microphone access: ") + (microphone ? QStringLiteral("true") : QStringLiteral("false")));
    if (!microphone) {
        log(QStringLiteral("No microphone found; voice input cannot listen"));
        return;
    }
    // With a microphone, dictation may come at any moment: load the model now, since a first
    // press that had to wait for it could outlast the 2 s the release waits for the result.
    if (speechRecognizer_ && speechRecognizer_->isAvailable()) speechRecognizer_->prepare();
}
