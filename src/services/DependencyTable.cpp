/*
 * Builds the per-platform dependency tables. Each row holds an id, a title, a level, a detail
 * text, the binary to probe, a shell install command and the ids of rows that need it.
 * installOrder lists ids so that a meta row's installer runs before the rows whose commands use
 * it. current() picks the macOS table at compile time. Elsewhere it builds the Linux table from
 * the detected package manager and from whether the effective user id is 0. An undetected manager
 * gives Linux install commands that print a hint and fail.
 */
#include "services/DependencyTable.h"

#include <unistd.h>

namespace {

// Detail texts shared by both platform tables, so a row reads the same on either system.
const QString kGitDetail = QStringLiteral("Required — worktrees, branches and orchestration all run git.");
const QString kClaudeDetail = QStringLiteral("The Claude agent. At least one agent (Claude or Codex) is needed.");
const QString kCodexDetail = QStringLiteral("The Codex agent. At least one agent (Claude or Codex) is needed.");
const QString kTmuxDetail = QStringLiteral("Optional — keeps terminal sessions alive and enables the Ctrl+B cheatsheet.");

// A global npm install that asks sudo only when npm's global prefix is not the user's to write.
QString npmInstall(const QString& package, bool asRoot) {
    // As root the command is the plain global install. Otherwise the shell tests whether the
    // global prefix is writable when the script runs, and falls back to sudo only if it is not.
    if (asRoot) return QStringLiteral("npm install -g ") + package;
    // %1 appears twice and arg fills both; package "x" gives "if [ -w ... ]; then npm install -g
    // x; else sudo npm install -g x; fi".
    return QStringLiteral("if [ -w \"$(npm prefix -g)\" ]; then npm install -g %1; else sudo npm install -g %1; fi")
        .arg(package);
}

}  // namespace

QString dependencyLevelText(DependencyLevel level) {
    switch (level) {
    case DependencyLevel::required: return QStringLiteral("required");
    case DependencyLevel::recommended: return QStringLiteral("recommended");
    case DependencyLevel::optional: return QStringLiteral("optional");
    // The meta level has no text: it breaks out to the empty string below, which any value outside
    // the enum would also get.
    case DependencyLevel::meta: break;
    }
    return {};
}

// Linear search where the first row with a matching id wins; the returned pointer is only valid
// while this table's rows are left unchanged.
const Dependency* DependencyTable::row(const QString& id) const {
    for (const Dependency& d : rows)
        if (d.id == id) return &d;
    return nullptr;
}

DependencyTable DependencyTable::mac() {
    DependencyTable t;
    // The last field of each row lists the ids that need it; only the meta row has a non-empty
    // one.
    t.rows = {
        {QStringLiteral("git"), QStringLiteral("Git"), DependencyLevel::required, kGitDetail, QStringLiteral("git"),
         QStringLiteral("xcode-select --install"), {}},
        {QStringLiteral("claude"), QStringLiteral("Claude Code"), DependencyLevel::recommended, kClaudeDetail,
         QStringLiteral("claude"), QStringLiteral("curl -fsSL https://claude.ai/install.sh | bash"), {}},
        {QStringLiteral("codex"), QStringLiteral("Codex"), DependencyLevel::recommended, kCodexDetail,
         QStringLiteral("codex"),
         QStringLiteral("curl -fsSL https://github.com/openai/codex/releases/latest/download/install.sh | sh"), {}},
        {QStringLiteral("tmux"), QStringLiteral("tmux"), DependencyLevel::optional, kTmuxDetail, QStringLiteral("tmux"),
         QStringLiteral("brew install tmux"), {}},
        {QStringLiteral("brew"), QStringLiteral("Homebrew"), DependencyLevel::meta,
         QStringLiteral("Needed only to install tmux."), QStringLiteral("brew"),
         QStringLiteral("/bin/bash -c \"$(curl -fsSL https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\""),
         {QStringLiteral("tmux")}},
    };
    // brew is placed before tmux because tmux's install command runs brew.
    t.installOrder = {QStringLiteral("git"), QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("brew"),
                      QStringLiteral("tmux")};
    t.missingGitNote = QStringLiteral("  (finish the macOS dialog, then Re-check)");
    return t;
}

DependencyTable DependencyTable::linux(PackageManager::Kind pm, bool asRoot) {
    DependencyTable t;
    // Captures pm and asRoot by reference, which holds because the lambda is only called while the
    // rows are built inside this call.
    auto install = [&](const QString& package) { return PackageManager::installCommand(pm, {package}, asRoot); };
    t.rows = {
        {QStringLiteral("git"), QStringLiteral("Git"), DependencyLevel::required, kGitDetail, QStringLiteral("git"),
         install(QStringLiteral("git")), {}},
        {QStringLiteral("claude"), QStringLiteral("Claude Code"), DependencyLevel::recommended, kClaudeDetail,
         QStringLiteral("claude"), npmInstall(QStringLiteral("@anthropic-ai/claude-code"), asRoot), {}},
        {QStringLiteral("codex"), QStringLiteral("Codex"), DependencyLevel::recommended, kCodexDetail,
         QStringLiteral("codex"), npmInstall(QStringLiteral("@openai/codex"), asRoot), {}},
        {QStringLiteral("tmux"), QStringLiteral("tmux"), DependencyLevel::optional, kTmuxDetail, QStringLiteral("tmux"),
         install(QStringLiteral("tmux")), {}},
        {QStringLiteral("npm"), QStringLiteral("npm"), DependencyLevel::meta,
         QStringLiteral("Needed only to install Claude Code and Codex."), QStringLiteral("npm"),
         install(QStringLiteral("npm")), {QStringLiteral("claude"), QStringLiteral("codex")}},
    };
    // npm is placed before both agents because their install commands run npm.
    t.installOrder = {QStringLiteral("git"), QStringLiteral("npm"), QStringLiteral("claude"), QStringLiteral("codex"),
                      QStringLiteral("tmux")};
    t.missingGitNote = QStringLiteral("  (finish the installer in the Quick Workspace tab, then Re-check)");
    return t;
}

DependencyTable DependencyTable::current() {
#ifdef Q_OS_MACOS
    return mac();
#else
    // An effective user id of 0 means root, so the install commands are written without sudo.
    return linux(PackageManager::detect(), ::geteuid() == 0);
#endif
}
