#pragma once

#include "automation/AutomationMenuEntry.h"
#include "automation/LoginShell.h"
#include "automation/ToolkitConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FileEventSource;
class SessionManager;

// The toolkit of one project window: the global ~/.config/varnix/toolkit.json merged with the
// project's .varnix/toolkit.json (project entries override by name), reloaded when either file
// changes on disk. Main thread only; no widgets (the output window is a view of its own).
//
// A file that cannot be decoded is never written to; its last good commands stay in use and
// the problem is logged once and offered through `configErrors()` and the menu entries.
class ToolkitManager : public QObject {
    Q_OBJECT
public:
    using ToolkitCommand = ::ToolkitCommand;
    // Opens a file with the desktop's default application; false when it could not.
    using FileOpener = std::function<bool(const QString& path)>;

    // `openFile` serves "Edit toolkit.json…"; without one nothing is opened (logged).
    ToolkitManager(SessionManager* sessions, FileOpener openFile, QObject* parent = nullptr);
    ~ToolkitManager() override;

    // Never empty after a load.
    const QList<ToolkitCommand>& commands() const { return commands_; }
    const std::optional<QString>& currentProjectDir() const { return currentProjectDir_; }

    // ~/.config/varnix/toolkit.json
    static QString globalConfigPath();
    // <project>/.varnix/toolkit.json, none without a project directory.
    std::optional<QString> projectConfigPath() const;

    // Reloads, rewatches and posts VRNXToolkitDidChange when the directory differs.
    void setProjectDirectory(const std::optional<QString>& dir);
    // The active session's worktree, else the manager's project directory.
    void activeSessionChanged();
    // Rebuilds `commands` from the files ("Reload Toolkit"); posts nothing.
    void loadConfig();
    // "Edit toolkit.json…": the project file (created with the defaults when missing), or the
    // global one without a project; opened with the desktop's default application.
    void openConfigInEditor();

    // Where a command from the menu runs: the active session's worktree, else the project.
    std::optional<QString> runDirectory() const;
    // The command at a menu index; none for a stale index.
    std::optional<ToolkitCommand> commandAt(int index) const;

    // Problems of the files as the user should read them ("toolkit.json: line 4: ..."), empty
    // when both read fine.
    QStringList configErrors() const;

    // The Toolkit menu: the commands (or "No toolkit commands"), a separator, "Edit
    // toolkit.json…" and "Reload Toolkit". Items carry the command index.
    QList<AutomationMenuEntry> menuEntries() const;

    // Runs `command` through the user's login shell in `directory`, no time limit. Output
    // arrives through `onOutput` while it runs; `completion` gets stdout followed by stderr.
    static std::shared_ptr<ProcessRunner::ChildHandle> runCommand(const QString& command,
                                                                  const std::optional<QString>& directory,
                                                                  QObject* context, LoginShell::Completion completion,
                                                                  ProcessRunner::OutputHandler onOutput = {});

    bool isWatchingGlobal() const { return globalWatcher_ != nullptr; }
    bool isWatchingProject() const { return projectWatcher_ != nullptr; }

    // After a delete or rename the file is read again this much later (an editor's rename-over
    // has finished by then).
    static constexpr int kReplacedFileReloadMs = 300;

private:
    // The last good commands of one file and what is wrong with it now.
    struct FileState {
        QString path;
        std::optional<QList<ToolkitCommand>> lastGood;
        QString error;
    };

    void startWatching();
    void restartWatching();
    void stopWatching();
    std::unique_ptr<FileEventSource> watch(const QString& path);
    void fileChanged(bool replaced);
    // Reads one file into `state`; returns the commands it contributes.
    QList<ToolkitCommand> readFile(FileState& state, const QString& shownName);

    QPointer<SessionManager> sessions_;
    FileOpener openFile_;
    QList<ToolkitCommand> commands_;
    std::optional<QString> currentProjectDir_;
    std::unique_ptr<FileEventSource> globalWatcher_;
    std::unique_ptr<FileEventSource> projectWatcher_;
    FileState global_;
    FileState project_;
    bool reloadPending_ = false;
};
