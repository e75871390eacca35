// Shows a project window's status bar with the microphone indicator while listening, and after
// a press that found no microphone, for looking at under Xvfb:
//   mic_indicator_shot OUT_DIR
// Writes listening.png and no-microphone.png (grabs of the bar's right end, magnified 4x) and
// window.png.
#include "services/AudioSource.h"
#include "services/SpeechRecognitionRequest.h"
#include "services/SpeechRecognizer.h"
#include "services/VoiceManager.h"
#include "ui/MicIndicator.h"
#include "ui/StatusBar.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QTemporaryDir>

namespace {

struct SilentRecognizer final : SpeechRecognizer {
    struct Task final : SpeechRecognitionTask {
        void cancel() override {}
    };
    QString locale() const override { return "en-US"; }
    bool isAvailable() const override { return true; }
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(const std::shared_ptr<SpeechRecognitionRequest>&,
                                                           ResultHandler) override {
        return std::make_shared<Task>();
    }
};

struct SwitchableAudio final : AudioSource {
    bool present = true;
    bool isInputAvailable() const override { return present; }
    std::optional<QString> start(BufferHandler) override { return std::nullopt; }
    void stop() override {}
};

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    auto audio = std::make_shared<SwitchableAudio>();
    VoiceManager voice({std::make_shared<SilentRecognizer>(), audio, nullptr, nullptr});

    QTemporaryDir project;
    VRNXWindowController controller;
    controller.window()->resize(1000, 640);
    controller.window()->show();
    controller.openProject(project.path());
    VRNXStatusBar* bar = controller.statusBar();
    // An indicator on this voice manager, in the place of the bar's own.
    auto* mic = new VRNXMicIndicator(bar, &voice);
    mic->setGeometry(bar->micIndicator()->geometry());

    auto shoot = [&](const QString& name) {
        settle();
        const QRect corner(bar->width() - 160, 0, 160, bar->height());
        bar->grab(corner).scaled(corner.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation).save(out + "/" + name);
    };
    voice.startListening();
    shoot("listening.png");
    controller.window()->grab().save(out + "/window.png");
    voice.stopListening();
    audio->present = false;
    voice.startListening();
    shoot("no-microphone.png");
    return 0;
}
