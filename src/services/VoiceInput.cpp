/*
 * Registers the application's real voice dependencies, then has the shared manager check them.
 */
#include "services/VoiceInput.h"

#include "services/AudioCapture.h"
#include "services/PocketSphinxRecognizer.h"
#include "services/VoiceManager.h"
#include "sessions/SessionManager.h"

namespace VoiceInput {

void install() {
    // shared() reads the factory only when it first builds its instance, so this must precede any
    // call to shared().
    VoiceManager::installSharedDependencies([] {
        VoiceManager::Dependencies dependencies;
        dependencies.speechRecognizer = std::make_shared<PocketSphinxRecognizer>();
        dependencies.audioEngine = std::make_shared<AudioCapture>();
        dependencies.typeText = typeIntoActiveTerminal;
        return dependencies;
    });
    VoiceManager::shared().requestAuthorization();
}

void typeIntoActiveTerminal(const QString& text) {
    SessionManager* manager = SessionManager::current();
    const SessionRef session = manager ? manager->activeSession() : nullptr;
    // Without a manager or an active session nothing is typed.
    if (!session) return;
    session->sendText(text, false);
}

}  // namespace VoiceInput
