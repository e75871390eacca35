#pragma once

#include "ui/PaletteCommand.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// The command list a project window hands the palette: its fixed commands, review-and-merge for
// the active worktree, the models of the active agent, the open sessions and the project's files.
namespace PaletteCommands {

// What the list depends on, read from the window when the palette opens.
struct WindowState {
    bool hasActiveSession = false;
    std::optional<QString> worktreePath;  // of the active session
    std::optional<QString> projectDir;
    std::optional<QString> worktreeBranch;  // the branch checked out in the worktree
    QString providerName;                   // the active session's agent
    QStringList models;                     // its selectable models
    QString currentModel;
    struct SessionItem {
        QString name;
        QString detail;  // agent and branch
        QString icon;
    };
    QList<SessionItem> sessions;  // in tab order
    QStringList files;            // paths relative to the project directory
};

// What the commands do; a null operation leaves its command out.
struct Operations {
    std::function<void(const QString& agentID)> newSession;
    std::function<void()> newOrchestrator;
    std::function<void()> newWorktreeSession;
    std::function<void()> newTaskSession;
    std::function<void()> openProject;
    std::function<void()> settings;
    std::function<void()> feedback;
    std::function<void()> toggleDashboard;
    std::function<void()> toggleSidebar;
    std::function<void()> toggleRightColumn;
    std::function<void()> quickWorkspace;
    std::function<void(const QString& worktreePath, const QString& branch)> reviewAndMerge;
    std::function<void(const QString& model)> switchModel;
    std::function<void(int index)> switchSession;
    std::function<void(const QString& relativePath)> openFile;
};

QList<PaletteCommand> build(const WindowState& state, const Operations& ops);

// The project's files, relative, breadth first, without hidden entries and dependency folders;
// at most `limit`.
QStringList projectFiles(const QString& root, int limit = 5000);

}  // namespace PaletteCommands
