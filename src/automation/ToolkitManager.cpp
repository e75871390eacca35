/*
 * Keeps the toolkit's command list: the global toolkit.json merged with the project's
 * .varnix/toolkit.json. The project is the active session's worktree, else the manager's project
 * directory. The constructor loads and watches both files and, given a session manager, follows
 * active-session changes; reloads after a change post kToolkitDidChange. A FileState per file
 * keeps the last good commands and the last error, so a broken file keeps its previous commands
 * and each distinct error is logged once. Watchers are rebuilt when the project path changes or a
 * file is replaced.
 */
#include "automation/ToolkitManager.h"

#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/Paths.h"
#include "observe/FileEventSource.h"
#include "sessions/SessionManager.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("Toolkit");

}  // namespace

ToolkitManager::ToolkitManager(SessionManager* sessions, FileOpener openFile, QObject* parent)
    : QObject(parent), sessions_(sessions), openFile_(std::move(openFile)) {
    global_.path = globalConfigPath();
    loadConfig();
    startWatching();
    // Without a session manager, nothing here follows the active session.
    if (sessions) {
        NotificationCenter::shared().observe(
            kActiveSessionDidChange, this, [this](const Notification&) { activeSessionChanged(); }, sessions);
    }
}

ToolkitManager::~ToolkitManager() { stopWatching(); }

QString ToolkitManager::globalConfigPath() { return Paths::configFile(QStringLiteral("toolkit.json")); }

std::optional<QString> ToolkitManager::projectConfigPath() const {
    if (!currentProjectDir_) return std::nullopt;
    return QDir(*currentProjectDir_).filePath(QStringLiteral(".varnix/toolkit.json"));
}

void ToolkitManager::setProjectDirectory(const std::optional<QString>& dir) {
    // An unchanged directory returns early, so session switches within one project neither reload
    // nor rebuild the watchers.
    if (dir == currentProjectDir_) return;
    currentProjectDir_ = dir;
    loadConfig();
    restartWatching();
    NotificationCenter::shared().post(kToolkitDidChange);
}

void ToolkitManager::activeSessionChanged() {
    if (!sessions_) return;
    setProjectDirectory(runDirectory());
}

std::optional<QString> ToolkitManager::runDirectory() const {
    if (!sessions_) return std::nullopt;
    // A session in a worktree uses that worktree's .varnix/toolkit.json while it is active.
    if (const SessionRef active = sessions_->activeSession(); active && active->worktreePath)
        return active->worktreePath;
    return sessions_->projectDir;
}

std::optional<ToolkitCommand> ToolkitManager::commandAt(int index) const {
    if (index < 0 || index >= commands_.size()) return std::nullopt;
    return commands_.at(index);
}

QList<ToolkitCommand> ToolkitManager::readFile(FileState& state, const QString& shownName) {
    const ToolkitConfig::File file = ToolkitConfig::read(state.path);
    switch (file.status) {
    case ConfigDocument::Status::Ok:
        // This is logged only on recovery from an earlier error.
        if (!state.error.isEmpty()) SystemLog::write(kTag, state.path + QStringLiteral(": reads fine again"));
        state.error.clear();
        state.lastGood = file.commands;
        return file.commands;
    case ConfigDocument::Status::Missing:
        state.error.clear();
        // A deleted file forgets its last good commands, unlike a broken one.
        state.lastGood.reset();
        return {};
    case ConfigDocument::Status::Invalid:
        break;
    }
    // A typo must not cost the user their commands: the file stays as it is, the commands it
    // gave last stay in use, and the problem is reported once per distinct error.
    const QString shown = shownName + QStringLiteral(": ") + file.error;
    // state.error holds the shown text, so the same failure on later reloads logs nothing; saving
    // the same typo twice logs once.
    if (shown != state.error) {
        SystemLog::write(kTag, state.path + QStringLiteral(": ") + file.error +
                                   (state.lastGood ? QStringLiteral(" (keeping its previous commands)")
                                                   : QStringLiteral(" (ignored until it is fixed)")));
        state.error = shown;
    }
    return state.lastGood.value_or(QList<ToolkitCommand>());
}

void ToolkitManager::loadConfig() {
    // A missing global file gets the defaults; failures here only mean the defaults stay in memory.
    if (!QFileInfo::exists(global_.path)) ToolkitConfig::writeDefault(global_.path);

    QList<ToolkitCommand> merged = readFile(global_, QStringLiteral("toolkit.json"));

    const std::optional<QString> projectPath = projectConfigPath();
    // FileState is reset when the project path changes, so the previous project's commands and
    // error do not carry over; an unchanged path keeps them.
    if (!projectPath || project_.path != *projectPath) project_ = FileState{projectPath.value_or(QString()), {}, {}};
    if (projectPath) merged = ToolkitConfig::merge(merged, readFile(project_, QStringLiteral(".varnix/toolkit.json")));

    // An empty result, from empty or unusable files, falls back to the built-in defaults.
    commands_ = merged.isEmpty() ? ToolkitConfig::defaultCommands() : merged;
}

QStringList ToolkitManager::configErrors() const {
    QStringList errors;
    // The global error comes first, then the project's; each already starts with its file's shown
    // name.
    for (const FileState* s : {&global_, &project_})
        if (!s->error.isEmpty()) errors << s->error;
    return errors;
}

void ToolkitManager::openConfigInEditor() {
    QString target = global_.path;
    // With a project open, the editor targets the project file. A missing file is first created
    // from the defaults and reloaded, so its commands are merged and the file gets a watcher.
    if (const std::optional<QString> projectPath = projectConfigPath()) {
        target = *projectPath;
        if (!QFileInfo::exists(target)) {
            if (!ToolkitConfig::writeDefault(target))
                SystemLog::write(kTag, QStringLiteral("Could not create ") + target);
            loadConfig();
            restartWatching();
            NotificationCenter::shared().post(kToolkitDidChange);
        }
    }
    // A missing opener counts as a failure and is only logged.
    if (!openFile_ || !openFile_(target))
        SystemLog::write(kTag, QStringLiteral("Could not open ") + target);
}

QList<AutomationMenuEntry> ToolkitManager::menuEntries() const {
    QList<AutomationMenuEntry> entries;
    for (int i = 0; i < commands_.size(); ++i) {
        AutomationMenuEntry e;
        e.title = commands_.at(i).name;
        e.toolTip = commands_.at(i).command;
        e.index = i;
        entries << e;
    }
    if (entries.isEmpty()) {
        AutomationMenuEntry none;
        none.kind = AutomationMenuEntry::Kind::Placeholder;
        none.title = QStringLiteral("No toolkit commands");
        none.enabled = false;
        entries << none;
    }
    // Separator, Edit and Reload always follow the commands or the placeholder.
    entries << AutomationMenuEntry{AutomationMenuEntry::Kind::Separator};
    AutomationMenuEntry edit;
    edit.kind = AutomationMenuEntry::Kind::EditFile;
    edit.title = QStringLiteral("Edit toolkit.json\u2026");
    const QStringList errors = configErrors();
    edit.hasError = !errors.isEmpty();
    // All current file errors, one per line, become the edit entry's tooltip.
    edit.toolTip = edit.hasError ? errors.join(QLatin1Char('\n')) : QString();
    entries << edit;
    AutomationMenuEntry reload;
    reload.kind = AutomationMenuEntry::Kind::Reload;
    reload.title = QStringLiteral("Reload Toolkit");
    entries << reload;
    return entries;
}

std::shared_ptr<ProcessRunner::ChildHandle> ToolkitManager::runCommand(const QString& command,
                                                                       const std::optional<QString>& directory,
                                                                       QObject* context,
                                                                       LoginShell::Completion completion,
                                                                       ProcessRunner::OutputHandler onOutput) {
    // No timeout is given.
    return LoginShell::run(command, directory, std::nullopt, context, std::move(completion), std::move(onOutput));
}

// ---- Watching

std::unique_ptr<FileEventSource> ToolkitManager::watch(const QString& path) {
    // A file that does not exist is not watched; one created later is picked up only by a later
    // startWatching.
    if (!QFileInfo::exists(path)) return nullptr;
    QPointer<ToolkitManager> self(this);
    auto source = std::make_unique<FileEventSource>(path, [self](FileEventSource::Events events) {
        // Handled in a step of its own: the handling destroys the source that is reporting.
        const bool replaced = events & (FileEventSource::Event::Delete | FileEventSource::Event::Rename);
        // The guarded pointer drops the call if the manager is destroyed before the queued step
        // runs.
        QTimer::singleShot(0, self.data(), [self, replaced] {
            if (self) self->fileChanged(replaced);
        });
    });
    // An invalid source gives null, the same as a missing file.
    if (!source->isValid()) return nullptr;
    return source;
}

void ToolkitManager::startWatching() {
    globalWatcher_ = watch(global_.path);
    if (const std::optional<QString> projectPath = projectConfigPath()) projectWatcher_ = watch(*projectPath);
}

void ToolkitManager::stopWatching() {
    globalWatcher_.reset();
    projectWatcher_.reset();
}

void ToolkitManager::restartWatching() {
    stopWatching();
    startWatching();
}

void ToolkitManager::fileChanged(bool replaced) {
    // A plain write reloads at once and keeps the current watchers.
    if (!replaced) {
        loadConfig();
        NotificationCenter::shared().post(kToolkitDidChange);
        return;
    }
    // The old inode is gone or moved away: watch nothing until the new file is in place.
    stopWatching();
    // Several replace events in a row schedule a single delayed reload.
    if (reloadPending_) return;
    reloadPending_ = true;
    // After kReplacedFileReloadMs the files are read again and watchers are rebuilt on whatever
    // now exists at both paths.
    QTimer::singleShot(kReplacedFileReloadMs, this, [this] {
        reloadPending_ = false;
        loadConfig();
        NotificationCenter::shared().post(kToolkitDidChange);
        restartWatching();
    });
}
