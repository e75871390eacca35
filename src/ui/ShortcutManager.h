#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QTimer;
class VoiceManager;

// The application's own keyboard shortcuts, seen before the focused view (a terminal included):
// one process-wide key filter that, while a project window is active, runs the handler of a
// matched chord and consumes the key (the chords of settings, quit, new window and open project:
// while any window of the application is active). Chords come from KeyChords.
class ShortcutManager : public QObject {
    Q_OBJECT
public:
    static ShortcutManager& shared();

    std::function<void()> onNewSession;
    std::function<void()> onCloseSession;
    std::function<void(int index)> onSwitchSession;
    std::function<void()> onToggleDashboard;
    std::function<void()> onNewSessionWithWorktree;
    std::function<void()> onToggleSidebar;
    std::function<void()> onToggleQuickWorkspace;
    std::function<void()> onNewOrchestratorSession;
    std::function<void()> onNewSecondAgentSession;
    std::function<void()> onCommandPalette;
    std::function<void()> onZoomIn;
    std::function<void()> onZoomOut;
    std::function<void()> onZoomReset;
    // The chords of the application menu's own items work in every window of the application
    // (the launcher included); by default they run the menu's items.
    std::function<void()> onSettings;
    std::function<void()> onQuit;
    std::function<void()> onNewWindow;
    std::function<void()> onOpenProject;

    // Voice input is press-and-hold: the chord starts listening once (auto-repeat is ignored)
    // and releasing V, Ctrl, Alt or Shift stops it. Releases outside the application's windows
    // are not delivered, so the modifiers are also polled while listening.
    VoiceManager* voiceManager = nullptr;                     // null: VoiceManager::shared()
    std::function<Qt::KeyboardModifiers()> queryModifiers;    // null: the window system's state
    static constexpr int kVoicePollMs = 50;
    bool isPollingVoiceChord() const;
    // One look at the held modifiers while listening; the poll timer calls it.
    void pollVoiceChord();

    // Installs the filter on the application once; later calls do nothing.
    void install();
    bool isInstalled() const { return installed_; }

    // Whether the key press is an application shortcut; runs its handler when one is assigned.
    // False whenever the active window is not a project window.
    bool handleKeyDown(const QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShortcutManager();
    VoiceManager& voice();
    void startVoice();
    void stopVoice();

    bool installed_ = false;
    QTimer* voicePoll_ = nullptr;
};
