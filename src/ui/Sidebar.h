#pragma once

#include "ui/SidebarModel.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClickableRow;
class FileTreeWatcher;
class FlippedStack;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class RefreshCoalescer;
class SessionManager;
class VRNXSidebarSessionRow;
class VRNXSidebarWorktreeRow;
class VRNXWindowController;

// The left column of a project window: the project (its folder and the branch it is on) and
// every git worktree of its repository with its change counts and the agent sessions working in
// it. From the rows the user selects a session, opens or starts one in a worktree, reviews and
// merges a worktree's branch, removes a worktree, or types a line into sessions.
//
// Git runs off the main thread; a refresh asked for while one runs waits for it, so bursts of
// notifications and file events cost at most one more run. Rows are kept per worktree and per
// session and repainted in place, so a state change touches one row.
class VRNXSidebar : public QWidget {
    Q_OBJECT
public:
    // `controller` (may be null) provides the window-level commands: prompts, review, the
    // terminal pane's selected file.
    explicit VRNXSidebar(SessionManager* manager, VRNXWindowController* controller = nullptr,
                         QWidget* parent = nullptr);
    ~VRNXSidebar() override;

    SessionManager* sessionManager() const;

    // The project section, from git facts read in the background.
    void refreshWorktrees();
    // Reloads the worktree list from git in the background, then draws it.
    void refreshWorktreesList();
    // Draws the worktree list from the cached facts and the sessions as they are now.
    void renderWorktrees();

    // Header buttons.
    void openProjectClicked();
    void newProjectClicked();
    void newWorktreeClicked();
    void refreshWorktreesEverything();
    // Rows.
    void branchRowClicked(ClickableRow* row);
    void worktreeRowClicked(ClickableRow* row);
    void sessionRowClicked(ClickableRow* row);
    // Worktree menu items; each takes the worktree's path.
    void openWorktreeSession(const QString& path);
    void newClaudeInWorktree(const QString& path);
    void newCodexInWorktree(const QString& path);
    void newOrchestratorInWorktree(const QString& path);
    void showWorktreeInFinder(const QString& path);
    void copyWorktreePath(const QString& path);
    void reviewMergeMenu(const QString& path);
    void createPRMenu(const QString& path);
    void removeWorktreeFromMenu(const WorktreeRemovalRequest& request);
    // Session menu items.
    void sendToSessionMenu(const QUuid& sessionID);
    void broadcastWorktreeMenu(const QString& path);

    // The context menus, built from the row's current worktree or session.
    QMenu* makeWorktreeMenu(const SidebarModel::WorktreeRow& row, QWidget* parent);
    QMenu* makeSessionMenu(const SidebarModel::SessionRow& row, QWidget* parent);

    // What the views read, for tests and tools.
    QWidget* worktreeStack() const { return worktreeStack_; }
    FlippedStack* worktreesStack() const { return worktreesStack_; }
    QScrollArea* worktreesScroll() const { return worktreesScroll_; }
    QList<VRNXSidebarWorktreeRow*> worktreeRows() const;
    QList<VRNXSidebarSessionRow*> sessionRows() const;
    VRNXSidebarWorktreeRow* worktreeRow(const QString& path) const;
    QLabel* placeholder() const { return placeholder_; }
    const QSet<QString>& pendingRemovals() const { return pendingRemovals_; }
    const SidebarModel::GitFacts& cachedFacts() const { return cached_; }
    FileTreeWatcher* worktreesWatcher() const { return worktreesWatcher_.get(); }
    RefreshCoalescer* listRefresh() const { return listRefresh_; }
    RefreshCoalescer* projectRefresh() const { return projectRefresh_; }
    // How many times the worktree list was redrawn (rows made, updated or reordered).
    int renderCount() const { return renderCount_; }

    // The git reads, replaceable in tests. Both run off the main thread.
    struct ProjectGit {
        std::optional<QString> branch;
        bool isRepo = false;
    };
    std::function<ProjectGit(const QString& dir)> loadProjectGit;
    std::function<SidebarModel::GitFacts(const std::optional<QString>& dir, const QSet<QString>& pending)> loadGitFacts;
    // Coalescing delay of the git-metadata watcher (takes effect with the next watcher).
    void setWatcherLatency(std::chrono::milliseconds latency) { watcherLatency_ = latency; }

    static constexpr int kHeaderTop = 38;
    static constexpr std::chrono::milliseconds kWatcherLatency{500};

private:
    void buildUI();
    QWidget* makeHeader(const QString& title, QWidget* inner, QWidget* outer, int gap);
    QList<SidebarModel::SessionInfo> sessionInfos() const;
    bool isOwnNotification(QObject* object) const;
    void applyProjectGit(const std::optional<QString>& activeDir, const std::optional<QString>& branch, bool isRepo);
    void startWorktreesWatcher(const std::optional<QString>& projectDir);
    void watchWorktreeFolders();
    void openSession(const QString& path, const std::optional<QString>& name);
    void newSessionInWorktree(const QString& path, const QString& agentID, bool orchestrator);
    // The worktree path a new session in `path` gets: none for the checkout that holds the
    // project (its sessions run in the project directory).
    std::optional<QString> sessionWorktreeFor(const QString& path) const;
    const SidebarModel::WorktreeRow* rowFor(const QString& path) const;
    void confirmRemoval(const WorktreeRemovalRequest& request, const std::optional<QString>& branchToDelete);
    void removalFinished(const QString& path, const std::optional<QString>& failure,
                         const std::optional<QString>& branchError);
    void promptSend(const QList<QUuid>& targets, const QString& targetLabel);
    void clearSelectedFile();
    void showAlert(const QString& objectName, const QString& message, const QString& text);

    QPointer<SessionManager> manager_;
    QPointer<VRNXWindowController> controller_;

    QWidget* worktreeStack_ = nullptr;
    FlippedStack* worktreesStack_ = nullptr;
    QScrollArea* worktreesScroll_ = nullptr;
    QSet<QString> pendingRemovals_;
    std::optional<QString> lastProjectSig_;
    std::optional<QString> lastWorktreesSig_;
    SidebarModel::GitFacts cached_;
    QList<SidebarModel::WorktreeRow> rows_;
    std::unique_ptr<FileTreeWatcher> worktreesWatcher_;
    std::chrono::milliseconds watcherLatency_ = kWatcherLatency;

    RefreshCoalescer* listRefresh_ = nullptr;
    RefreshCoalescer* projectRefresh_ = nullptr;
    QHash<QString, VRNXSidebarWorktreeRow*> worktreeRowViews_;
    QHash<QString, VRNXSidebarSessionRow*> sessionRowViews_;  // keyed by worktree path and session id
    QLabel* placeholder_ = nullptr;
    int renderCount_ = 0;
};
