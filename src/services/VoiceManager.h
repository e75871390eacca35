#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AudioSource;
class SpeechRecognitionRequest;
class SpeechRecognitionTask;
class SpeechRecognizer;
struct SpeechRecognitionResult;

// Dictation into the active terminal: while listening, the microphone's audio goes to the speech
// recogniser; after stopListening() the final transcription (or, 2 s on, the latest partial one)
// is typed into the active session's terminal, without Return, exactly once. Every change of
// isListening() posts VRNXVoiceListeningDidChange (no object) asynchronously on the main thread.
// Main thread only; recogniser results hop there.
class VoiceManager : public QObject {
    Q_OBJECT
public:
    // Runs `fn` once after `ms` on the main thread; the returned function cancels it.
    using Cancel = std::function<void()>;
    using Scheduler = std::function<Cancel(int ms, std::function<void()> fn)>;

    struct Dependencies {
        std::shared_ptr<SpeechRecognizer> speechRecognizer;  // none: voice input is unavailable
        std::shared_ptr<AudioSource> audioEngine;            // none: there is nothing to capture
        // Types the text into the active terminal of the key project window; none drops it.
        std::function<void(const QString& text)> typeText;
        Scheduler schedule;  // empty: a main-thread timer
    };

    explicit VoiceManager(Dependencies dependencies, QObject* parent = nullptr);
    ~VoiceManager() override;

    // The process-wide manager, made on first use from the installed dependencies (the
    // application installs the real ones at start-up; without them nothing can be captured).
    static VoiceManager& shared();
    static void installSharedDependencies(std::function<Dependencies()> make);

    bool isListening() const { return isListening_; }
    bool isAwaitingFinal() const { return awaitingFinal_; }
    const QString& currentTranscription() const { return currentTranscription_; }
    // Why the last startListening() did not start, until the next one does.
    const std::optional<QString>& lastError() const { return lastError_; }

    // Does nothing while listening.
    void startListening();
    // Does nothing while not listening.
    void stopListening();

    // Logs whether recognition and the microphone can be used (start-up asks once), and has the
    // recogniser prepare itself when both can.
    void requestAuthorization();

    static constexpr int kFinalResultTimeoutMs = 2000;

private:
    // Delivers the transcription once: the final result, an error or the time-out, whichever
    // comes first after the release.
    void finalizeTranscription();
    void cleanup();
    void setListening(bool listening);
    // A recogniser answer for the task of `generation`, on the main thread.
    void receive(quint64 generation, const std::optional<SpeechRecognitionResult>& result,
                 const std::optional<QString>& error);

    bool isListening_ = false;
    std::shared_ptr<SpeechRecognizer> speechRecognizer_;
    std::shared_ptr<SpeechRecognitionRequest> recognitionRequest_;
    std::shared_ptr<SpeechRecognitionTask> recognitionTask_;
    std::shared_ptr<AudioSource> audioEngine_;
    QString currentTranscription_;
    bool awaitingFinal_ = false;
    Cancel finalizeTimeout_;
    std::function<void(const QString&)> typeText_;
    Scheduler schedule_;
    std::optional<QString> lastError_;
    // Answers of a cancelled task arrive late; only the current task's count.
    quint64 generation_ = 0;
};
