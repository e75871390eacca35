#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SpeechRecognitionRequest;

// What a recogniser hands back: its best transcription so far, and whether it is the last one.
struct SpeechRecognitionResult {
    QString formattedText;
    bool isFinal = false;
};

// A running recognition; cancelling it ends it without a further answer.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void cancel() = 0;
};

// A speech recogniser for one locale. Results (partial, final or an error) reach the handler on
// the recogniser's own thread, never on the caller's.
class SpeechRecognizer {
public:
    using ResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>& result,
                                             const std::optional<QString>& error)>;
    virtual ~SpeechRecognizer() = default;

    virtual QString locale() const = 0;
    // False when the recogniser cannot run here (its model is missing, say).
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Loads in the background what recognition needs, so that the first task answers quickly.
    virtual void prepare() {}
    // Recognises the audio of `request` until the request's audio ends or the task is cancelled.
    virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        const std::shared_ptr<SpeechRecognitionRequest>& request, ResultHandler handler) = 0;
};
