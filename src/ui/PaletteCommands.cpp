/*
 * Builds the palette's command list from a snapshot of the window and a set of callbacks, and
 * collects the project's files for it. build appends the fixed commands, then review-and-merge,
 * one entry per model, one per open session and one per file; PaletteIndex keeps this order among
 * equal scores. projectFiles walks the directory breadth first and returns paths relative to the
 * root.
 */
#include "ui/PaletteCommands.h"

#include "ui/files/FileTreeScan.h"

#include <QDir>
#include <QFileInfo>

namespace PaletteCommands {

namespace {

// Fields go in PaletteCommand's declaration order; only the session and file entries below pass a
// section other than "Commands".
PaletteCommand command(const QString& title, const QString& subtitle, const QString& category, const QString& icon,
                       std::function<void()> action, const QString& section = QStringLiteral("Commands")) {
    return PaletteCommand{title, subtitle, category, icon, std::move(action), section};
}

}  // namespace

QList<PaletteCommand> build(const WindowState& state, const Operations& ops) {
    QList<PaletteCommand> list;
    // Generic so it accepts a std::function of any signature; an empty one tests false and the
    // command is dropped.
    auto add = [&list](const auto& op, PaletteCommand c) {
        if (op) list << std::move(c);
    };
    // A local copy, so the lambdas below capture the callback by value rather than a reference
    // into ops.
    const auto newSession = ops.newSession;
    add(newSession, command(QStringLiteral("New Claude Session"), QStringLiteral("Start a Claude Code session"),
                            QStringLiteral("Session"), QStringLiteral("bubble.left.and.bubble.right"),
                            [newSession] { newSession(QStringLiteral("claude")); }));
    add(newSession, command(QStringLiteral("New Codex Session"), QStringLiteral("Start a Codex session"),
                            QStringLiteral("Session"), QStringLiteral("bubble.left.and.bubble.right"),
                            [newSession] { newSession(QStringLiteral("codex")); }));
    add(ops.newOrchestrator, command(QStringLiteral("New Orchestrator"), QStringLiteral("Crowned agent that delegates to sub-agents"),
                                     QStringLiteral("Session"), QStringLiteral("crown"), ops.newOrchestrator));
    add(ops.newWorktreeSession,
        command(QStringLiteral("New Worktree + Session"), QStringLiteral("Create a worktree and open a session in it"),
                QStringLiteral("Worktree"), QStringLiteral("arrow.triangle.branch"), ops.newWorktreeSession));
    add(ops.newTaskSession,
        command(QStringLiteral("New Task in Worktree…"),
                QStringLiteral("Describe a task — spawns an agent on it in a fresh worktree"), QStringLiteral("Worktree"),
                QStringLiteral("sparkles"), ops.newTaskSession));
    add(ops.openProject, command(QStringLiteral("Open Project…"), QStringLiteral("Open another folder in a new window"),
                                 QStringLiteral("App"), QStringLiteral("folder"), ops.openProject));
    add(ops.settings, command(QStringLiteral("Settings"), QStringLiteral("Font, theme, sessions, inbox"),
                              QStringLiteral("App"), QStringLiteral("gearshape"), ops.settings));
    add(ops.feedback, command(QStringLiteral("Send Feedback…"), QStringLiteral("Report a bug or idea — app context attached"),
                              QStringLiteral("App"), QStringLiteral("bubble.left"), ops.feedback));
    add(ops.toggleDashboard, command(QStringLiteral("Toggle Dashboard"), QStringLiteral("Session overview"),
                                     QStringLiteral("View"), QStringLiteral("rectangle.grid.2x2"), ops.toggleDashboard));
    add(ops.toggleSidebar, command(QStringLiteral("Toggle Sidebar"), QStringLiteral("Project + worktrees + sessions"),
                                   QStringLiteral("View"), QStringLiteral("sidebar.left"), ops.toggleSidebar));
    add(ops.toggleRightColumn, command(QStringLiteral("Toggle Right Column"), QStringLiteral("Files + player"),
                                       QStringLiteral("View"), QStringLiteral("sidebar.right"), ops.toggleRightColumn));
    add(ops.quickWorkspace, command(QStringLiteral("Quick Workspace"), QStringLiteral("Floating shell tabs"),
                                    QStringLiteral("View"), QStringLiteral("terminal"), ops.quickWorkspace));

    // Only the branches this application made are offered for merging.
    if (state.hasActiveSession && state.worktreePath && state.projectDir && state.worktreeBranch &&
        state.worktreeBranch->startsWith(QLatin1String("varnix/"))) {
        // Path and branch are copied out of the optionals into values the lambda can own;
        // "varnix/fix-login" yields "Review & Merge varnix/fix-login", while "main" yields no
        // entry.
        const QString path = *state.worktreePath;
        const QString branch = *state.worktreeBranch;
        const auto review = ops.reviewAndMerge;
        add(review, command(QStringLiteral("Review & Merge ") + branch, QStringLiteral("Diff and merge the active worktree"),
                            QStringLiteral("Worktree"), QStringLiteral("arrow.triangle.pull"),
                            [review, path, branch] { review(path, branch); }));
    }
    // This group and the two below append directly, checking their callback once for all their
    // entries; an empty models list adds nothing.
    if (state.hasActiveSession && ops.switchModel) {
        const auto switchModel = ops.switchModel;
        for (const QString& model : state.models) {
            // Case-insensitive, so a current model "Opus" tags the entry "opus" with " (current)".
            const bool current = model.compare(state.currentModel, Qt::CaseInsensitive) == 0;
            list << command(QStringLiteral("Switch to ") + model + (current ? QStringLiteral(" (current)") : QString()),
                            QStringLiteral("Change ") + state.providerName +
                                QStringLiteral(" model in-session — context preserved"),
                            QStringLiteral("Model"), QStringLiteral("cpu"), [switchModel, model] { switchModel(model); });
        }
    }
    if (ops.switchSession) {
        const auto switchSession = ops.switchSession;
        // The index is captured, not the item, so the callback receives the tab position from when
        // the list was built.
        for (int i = 0; i < state.sessions.size(); ++i) {
            const WindowState::SessionItem& s = state.sessions[i];
            list << command(s.name, s.detail, QStringLiteral("Tab"), s.icon, [switchSession, i] { switchSession(i); },
                            QStringLiteral("Sessions"));
        }
    }
    if (ops.openFile) {
        const auto openFile = ops.openFile;
        for (const QString& file : state.files) {
            const QFileInfo info(file);
            // QFileInfo reports "." as the path of a bare name, so "README.md" gets an empty
            // subtitle while "src/ui/a.cpp" shows "src/ui".
            const QString dir = info.path() == QLatin1String(".") ? QString() : info.path();
            list << command(info.fileName(), dir, QStringLiteral("File"), QStringLiteral("doc"),
                            [openFile, file] { openFile(file); }, QStringLiteral("Files"));
        }
    }
    return list;
}

// The queue is read by an advancing index rather than popped, which gives breadth-first order.
QStringList projectFiles(const QString& root, int limit) {
    QStringList files;
    if (root.isEmpty()) return files;
    const QDir base(root);
    QStringList queue{root};
    const QSet<QString>& libraries = FileTreeScan::libraryDirNames();
    // Once limit files are held, no further directory is read.
    for (qsizetype next = 0; next < queue.size() && files.size() < limit; ++next) {
        const QFileInfoList entries = QDir(queue[next]).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::DirsLast);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName().startsWith(QLatin1Char('.'))) continue;
            if (entry.isDir()) {
                if (!libraries.contains(entry.fileName())) queue << entry.filePath();
            } else if (files.size() < limit) {
                files << base.relativeFilePath(entry.filePath());
            }
        }
    }
    return files;
}

}  // namespace PaletteCommands
