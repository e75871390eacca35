/*
 * A process-wide application event filter turns key chords recognised by KeyChords into calls of
 * replaceable std::function handlers. Application-wide commands default to the settings window and
 * menu commands; the rest do nothing until a handler is assigned. ShortcutOverride is claimed for
 * this filter's own chords, so the following KeyPress reaches handleKeyDown. Voice input starts
 * when its chord is pressed and ends when a chord key is released or a timer poll finds its
 * modifiers no longer held.
 */
#include "ui/ShortcutManager.h"

#include "services/VoiceManager.h"
#include "ui/KeyChords.h"
#include "ui/MenuCommands.h"
#include "ui/SettingsWindow.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

ShortcutManager& ShortcutManager::shared() {
    // Never freed, so the reference returned by shared() stays valid until the process exits.
    static ShortcutManager* const instance = new ShortcutManager;  // lives for the process
    return *instance;
}

ShortcutManager::ShortcutManager() {
    onSettings = [] { VRNXSettingsWindow::present(); };
    onQuit = [] { MenuCommands::shared().run(MenuAction::Quit); };
    onNewWindow = [] { MenuCommands::shared().run(MenuAction::NewWindow); };
    onOpenProject = [] { MenuCommands::shared().run(MenuAction::OpenProject); };
}

void ShortcutManager::install() {
    // Installs the filter at most once; without a QApplication it does nothing, and a later call
    // can still install it.
    if (installed_ || !qApp) return;
    installed_ = true;
    qApp->installEventFilter(this);
}

namespace {

bool isApplicationWide(KeyChords::Command command) {
    using KeyChords::Command;
    return command == Command::Settings || command == Command::Quit || command == Command::NewWindow ||
           command == Command::OpenProject;
}

// The chord of a command this filter handles in the active window: the application menu's own in
// any window of the application, the rest only in a project window.
std::optional<KeyChords::Match> ownMatch(const QKeyEvent* event) {
    const std::optional<KeyChords::Match> match = KeyChords::match(event);
    if (!match) return std::nullopt;
    // Application-wide commands need any active window of this application; every other command
    // needs an active project window controller.
    if (isApplicationWide(match->command)) {
        if (!QApplication::activeWindow()) return std::nullopt;
        return match;
    }
    if (!VRNXWindowController::activeController()) return std::nullopt;
    return match;
}

}  // namespace

bool ShortcutManager::handleKeyDown(const QKeyEvent* event) {
    const std::optional<KeyChords::Match> match = ownMatch(event);
    if (!match) return false;
    // A missing handler is skipped, yet the key still counts as handled, and the function returns
    // true.
    auto run = [](const std::function<void()>& handler) {
        if (handler) handler();
    };
    using KeyChords::Command;
    switch (match->command) {
    case Command::NewSession: run(onNewSession); break;
    case Command::CommandPalette: run(onCommandPalette); break;
    case Command::CloseSession: run(onCloseSession); break;
    case Command::ToggleDashboard: run(onToggleDashboard); break;
    case Command::NewSessionWithWorktree: run(onNewSessionWithWorktree); break;
    case Command::ToggleSidebar: run(onToggleSidebar); break;
    case Command::ZoomIn: run(onZoomIn); break;
    case Command::ZoomOut: run(onZoomOut); break;
    case Command::SwitchSession:
        if (onSwitchSession) onSwitchSession(match->index);
        break;
    case Command::NewSecondAgentSession: run(onNewSecondAgentSession); break;
    case Command::NewOrchestratorSession: run(onNewOrchestratorSession); break;
    case Command::ZoomReset: run(onZoomReset); break;
    case Command::ToggleQuickWorkspace: run(onToggleQuickWorkspace); break;
    case Command::VoiceInput:
        // Auto-repeat presses are ignored, so holding the chord does not restart listening.
        if (!event->isAutoRepeat()) startVoice();
        break;
    case Command::Settings:
    case Command::Quit:
    case Command::NewWindow:
    case Command::OpenProject: {
        const std::function<void()>& handler = match->command == Command::Settings ? onSettings
                                               : match->command == Command::Quit   ? onQuit
                                               : match->command == Command::NewWindow ? onNewWindow
                                                                                      : onOpenProject;
        // Unlike the other commands, an unset application-wide handler returns false, so the key
        // goes on to the widgets.
        if (!handler) return false;
        handler();
        break;
    }
    }
    return true;
}

VoiceManager& ShortcutManager::voice() {
    // voiceManager, when set, replaces the shared manager.
    return voiceManager ? *voiceManager : VoiceManager::shared();
}

bool ShortcutManager::isPollingVoiceChord() const {
    return voicePoll_ && voicePoll_->isActive();
}

// Polling starts only if listening actually began; the timer is created once, parented to this
// object, and reused.
void ShortcutManager::startVoice() {
    VoiceManager& manager = voice();
    if (manager.isListening()) return;
    manager.startListening();
    if (!manager.isListening()) return;
    if (!voicePoll_) {
        voicePoll_ = new QTimer(this);
        voicePoll_->setInterval(kVoicePollMs);
        connect(voicePoll_, &QTimer::timeout, this, &ShortcutManager::pollVoiceChord);
    }
    voicePoll_->start();
}

void ShortcutManager::stopVoice() {
    if (voicePoll_) voicePoll_->stop();
    voice().stopListening();
}

// The poll stops itself once listening has ended by other means.
void ShortcutManager::pollVoiceChord() {
    if (!voice().isListening()) {
        voicePoll_->stop();
        return;
    }
    const Qt::KeyboardModifiers held =
        queryModifiers ? queryModifiers() : QGuiApplication::queryKeyboardModifiers();
    const Qt::KeyboardModifiers chord = KeyChords::entry(KeyChords::Command::VoiceInput)->modifiers;
    // All of the chord's modifiers must still be held: for a Ctrl+Shift chord, releasing Shift
    // leaves held & chord = Ctrl, which differs from the chord, so listening stops.
    if ((held & chord) != chord) stopVoice();
}

bool ShortcutManager::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Shift, Control or Alt counts, as does the voice key matched by Qt key or by native scan
    // code; the scan code is compared only when it is not 0. Returning false lets the release
    // continue to its widget.
    if (type == QEvent::KeyRelease && isPollingVoiceChord()) {
        // Letting go of any key of the chord ends the dictation; the release itself goes on.
        const auto* key = static_cast<QKeyEvent*>(event);
        const KeyChords::Key& v = KeyChords::entry(KeyChords::Command::VoiceInput)->key;
        const int code = key->key();
        const bool chordKey = code == Qt::Key_Shift || code == Qt::Key_Control || code == Qt::Key_Alt ||
                              code == v.qtKey || (v.scanCode != 0 && key->nativeScanCode() == v.scanCode);
        if (chordKey && !key->isAutoRepeat()) stopVoice();
        return false;
    }
    // Any other event type goes to the base class unchanged.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    // Key events are offered to the focus widget and then to its parents; only the first counts.
    if (!watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Claim the chord so that no widget shortcut takes it; the key press then comes here.
        if (ownMatch(key)) {
            event->accept();
            return true;
        }
        return false;
    }
    // True stops delivery of the key press, so no widget sees a chord that was handled.
    return handleKeyDown(key);
}
