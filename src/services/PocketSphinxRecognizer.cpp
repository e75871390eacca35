/*
 * Runs PocketSphinx decoding on one serial queue. recognitionTask queues begin for a new Task, and
 * the request's audio and end callbacks queue process and end, so decoder calls happen in order on
 * that queue. Engine holds the decoder, loads it at most once and tracks the one active task,
 * whose handler gets partials while audio is processed and a final result when the audio ends.
 * Queued closures hold the engine weakly and do nothing once it is gone.
 */
#include "services/PocketSphinxRecognizer.h"

#include "core/Log.h"
#include "core/SerialQueue.h"
#include "services/SpeechRecognitionRequest.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

#include <pocketsphinx.h>

#ifndef VARNIX_POCKETSPHINX_MODELDIR
#define VARNIX_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

// The handle given to the caller; it stays alive through the shared pointers captured by queued
// closures and by Engine::active.
class PocketSphinxRecognizer::Task final : public SpeechRecognitionTask,
                                           public std::enable_shared_from_this<PocketSphinxRecognizer::Task> {
public:
    Task(ResultHandler handler, bool partials, std::weak_ptr<SerialQueue> queue, std::weak_ptr<Engine> engine)
        : handler(std::move(handler)), reportPartials(partials), queue_(std::move(queue)), engine_(std::move(engine)) {}
    void cancel() override;

    const ResultHandler handler;
    const bool reportPartials;
    std::atomic<bool> cancelled{false};

private:
    std::weak_ptr<SerialQueue> queue_;
    std::weak_ptr<Engine> engine_;
};

// Everything here runs on the recogniser's queue.
struct PocketSphinxRecognizer::Engine {
    Model model;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    // Sticky: after one failed load, every later begin fails at once without retrying.
    bool loadFailed = false;
    // Only this task's audio and end reach the decoder; process and end compare their task against
    // it.
    std::shared_ptr<Task> active;
    QString lastPartial;

    ~Engine() {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

    bool load() {
        if (decoder) return true;
        if (loadFailed) return false;
        // encodeName turns the paths into the local 8-bit file-name encoding that the C library
        // takes.
        const QByteArray hmm = QFile::encodeName(model.acousticModel);
        const QByteArray lm = QFile::encodeName(model.languageModel);
        const QByteArray dict = QFile::encodeName(model.dictionary);
        // The library's chatter goes nowhere; failures are reported here.
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                             dict.constData(), "-logfn", "/dev/null", nullptr);
        // When ps_init fails, config is kept and freed by the destructor.
        if (config) decoder = ps_init(config);
        if (!decoder) {
            loadFailed = true;
            SystemLog::write(u"VoiceManager", QStringLiteral("Speech model could not be loaded from ") +
                                                  QFileInfo(model.acousticModel).path());
        }
        return decoder;
    }

    void begin(const std::shared_ptr<Task>& task) {
        if (task->cancelled) return;
        if (!load()) {
            task->handler(std::nullopt, QStringLiteral("The speech model could not be loaded"));
            return;
        }
        // The replaced task's handler hears nothing more, because its later process and end calls
        // no longer match active.
        if (active) ps_end_utt(decoder);  // the previous utterance ends unheard
        active.reset();
        if (ps_start_utt(decoder) < 0) {
            task->handler(std::nullopt, QStringLiteral("Speech recognition could not start"));
            return;
        }
        active = task;
        lastPartial.clear();
    }

    void process(const std::shared_ptr<Task>& task, const QByteArray& pcm) {
        if (active != task || task->cancelled) return;
        // Two bytes per 16-bit sample, so 3200 bytes give 1600 samples, 100 ms at 16 kHz; an odd
        // trailing byte is dropped.
        ps_process_raw(decoder, reinterpret_cast<const int16*>(pcm.constData()), size_t(pcm.size() / 2), FALSE, FALSE);
        if (!task->reportPartials) return;
        const QString partial = hypothesis();
        // A partial is sent only when its text changes, so a hypothesis repeated over silence
        // reaches the handler once.
        if (partial.isEmpty() || partial == lastPartial) return;
        lastPartial = partial;
        task->handler(SpeechRecognitionResult{partial, false}, std::nullopt);
    }

    void end(const std::shared_ptr<Task>& task, bool deliver) {
        // Reset before ps_end_utt, so a second end for the same task, from cancel or from the
        // request, returns here.
        if (active != task) return;
        active.reset();
        ps_end_utt(decoder);
        if (!deliver || task->cancelled) return;
        // The final result may carry empty text when nothing was recognised.
        task->handler(SpeechRecognitionResult{hypothesis(), true}, std::nullopt);
    }

    QString hypothesis() const {
        int32 score = 0;
        const char* text = ps_get_hyp(decoder, &score);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }
};

void PocketSphinxRecognizer::Task::cancel() {
    if (cancelled.exchange(true)) return;
    auto queue = queue_.lock();
    if (!queue) return;
    std::weak_ptr<Engine> weakEngine = engine_;
    // Ends the utterance when it is still this task's; a newer one is left alone.
    queue->async([weakEngine, self = shared_from_this()] {
        if (auto engine = weakEngine.lock()) engine->end(self, false);
    });
}

PocketSphinxRecognizer::Model PocketSphinxRecognizer::defaultModel() {
    const QDir dir(QStringLiteral(VARNIX_POCKETSPHINX_MODELDIR "/en-us"));
    return {dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("en-us.lm.bin")),
            dir.filePath(QStringLiteral("cmudict-en-us.dict"))};
}

PocketSphinxRecognizer::PocketSphinxRecognizer(Model model)
    : model_(model),
      queue_(std::make_shared<SerialQueue>(QStringLiteral("com.varnix.speech"))),
      engine_(std::make_shared<Engine>()) {
    engine_->model = std::move(model);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() {
    // The queue finishes what was asked of it first, so the decoder is freed after its last use.
    queue_.reset();
}

// Checks only that the paths exist with the right kinds; a corrupt model still reports available.
bool PocketSphinxRecognizer::isAvailable() const {
    return QFileInfo(model_.acousticModel).isDir() && QFileInfo(model_.languageModel).isFile() &&
           QFileInfo(model_.dictionary).isFile();
}

void PocketSphinxRecognizer::prepare() {
    std::weak_ptr<Engine> weakEngine = engine_;
    queue_->async([weakEngine] {
        if (auto engine = weakEngine.lock()) engine->load();
    });
}

std::shared_ptr<SpeechRecognitionTask> PocketSphinxRecognizer::recognitionTask(
    const std::shared_ptr<SpeechRecognitionRequest>& request, ResultHandler handler) {
    auto task = std::make_shared<Task>(std::move(handler), request->shouldReportPartialResults, queue_, engine_);
    std::weak_ptr<SerialQueue> weakQueue = queue_;
    std::weak_ptr<Engine> weakEngine = engine_;
    // begin is queued before attach, which may replay buffered audio at once, so on the serial
    // queue the utterance starts before any of its audio is processed.
    queue_->async([weakEngine, task] {
        if (auto engine = weakEngine.lock()) engine->begin(task);
    });
    // The request hands audio over from the capture thread; decoding happens on the queue.
    request->attach(
        [weakQueue, weakEngine, task](const QByteArray& pcm) {
            // Stops queuing audio once cancelled; the engine checks again, since a cancel may come
            // after a buffer was queued.
            if (task->cancelled) return;
            if (auto queue = weakQueue.lock()) {
                queue->async([weakEngine, task, pcm] {
                    if (auto engine = weakEngine.lock()) engine->process(task, pcm);
                });
            }
        },
        [weakQueue, weakEngine, task] {
            if (auto queue = weakQueue.lock()) {
                queue->async([weakEngine, task] {
                    if (auto engine = weakEngine.lock()) engine->end(task, true);
                });
            }
        });
    return task;
}
