#pragma once

#include <QString>

// Wires voice input into the application: the microphone, the recogniser and typing into the
// key project window's active terminal for VoiceManager::shared(). Start-up calls install() once.
namespace VoiceInput {

void install();
// Types `text` into the active session of SessionManager::current(), without Return. Nothing
// happens without an active session that has a terminal.
void typeIntoActiveTerminal(const QString& text);

}  // namespace VoiceInput
