#pragma once

#include "services/SpeechRecognizer.h"

#include <QString>
#include <memory>

class SerialQueue;

// On-device recognition of US English with PocketSphinx and its en-us model. The decoder is
// loaded on first use and lives on the recogniser's own serial queue, where all decoding runs
// and from where the results are handed out. One utterance at a time: a new task ends the
// previous one unheard. Transcriptions are lower-case words without punctuation.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    struct Model {
        QString acousticModel;  // directory
        QString languageModel;  // .lm.bin
        QString dictionary;     // .dict
    };
    // The model the distribution installs.
    static Model defaultModel();

    explicit PocketSphinxRecognizer(Model model = defaultModel());
    ~PocketSphinxRecognizer() override;

    QString locale() const override { return QStringLiteral("en-US"); }
    // The model's files are there; whether they load shows at the first recognition.
    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return true; }
    // Loads the decoder on the queue (about 100 MB and a few seconds).
    void prepare() override;
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(const std::shared_ptr<SpeechRecognitionRequest>& request,
                                                           ResultHandler handler) override;

    struct Engine;
    class Task;

private:
    Model model_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Engine> engine_;
};
