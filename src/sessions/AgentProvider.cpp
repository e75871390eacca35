/*
 * Implements the concrete agent providers and their registry. Each provider resolves its binary
 * through AgentBinaryResolver under its own binary name. Each supplies its own resume syntax, and
 * builds state monitors and usage watchers tied to its process-wide limits service. AgentRegistry
 * builds a fixed provider list once; a lookup by an unknown id falls back to the default provider.
 */
#include "sessions/AgentProvider.h"

#include "limits/ClaudeLimitsService.h"
#include "limits/CodexLimitsService.h"
#include "observe/CodexUsageWatcher.h"
#include "observe/SessionJSONLWatcher.h"
#include "observe/StateMonitors.h"
#include "sessions/AgentBinaryResolver.h"
#include "sessions/AgentStateMonitor.h"
#include "sessions/ClaudeLiveSessionProbe.h"

QString ClaudeProvider::resolveLaunchCommand(const QString& augmentedPath) const {
    // The probe's local install path is tried only after the shell and PATH lookups.
    return AgentBinaryResolver::resolveCommand(id_, QStringLiteral("claude"), augmentedPath,
                                               {ClaudeLiveSessionProbe::localInstallPath()});
}

// This provider takes a "--resume" flag; the one below uses a "resume" subcommand.
QStringList ClaudeProvider::resumeArguments(const QString& sessionID) const {
    return {QStringLiteral("--resume"), sessionID};
}

std::optional<QSet<QString>> ClaudeProvider::liveSessionIDs() const {
    // The probe is bounded by kLiveProbeTimeout.
    return ClaudeLiveSessionProbe::liveSessionIDs(kLiveProbeTimeout);
}

QStringList ClaudeProvider::attachArguments() const { return {QStringLiteral("agents")}; }

std::shared_ptr<AgentStateMonitor> ClaudeProvider::makeStateMonitor() const {
    return std::make_shared<ClaudeStateMonitor>();
}

std::shared_ptr<UsageWatching> ClaudeProvider::makeUsageWatcher(const QString& workingDirectory,
                                                                UsageWatching::Update onUpdate) const {
    // Every watcher shares the one limits service, so usage from all sessions feeds the same
    // limits.
    return std::make_shared<SessionJSONLWatcher>(workingDirectory, ClaudeLimitsService::shared(), std::move(onUpdate));
}

void ClaudeProvider::refreshLimits() const { ClaudeLimitsService::shared()->refreshNow(); }

QString CodexProvider::resolveLaunchCommand(const QString& augmentedPath) const {
    // There are no caller-supplied locations; only the platform ones apply.
    return AgentBinaryResolver::resolveCommand(id_, QStringLiteral("codex"), augmentedPath, {});
}

QStringList CodexProvider::resumeArguments(const QString& sessionID) const {
    return {QStringLiteral("resume"), sessionID};
}

std::shared_ptr<AgentStateMonitor> CodexProvider::makeStateMonitor() const {
    return std::make_shared<CodexStateMonitor>();
}

std::shared_ptr<UsageWatching> CodexProvider::makeUsageWatcher(const QString& workingDirectory,
                                                               UsageWatching::Update onUpdate) const {
    return std::make_shared<CodexUsageWatcher>(workingDirectory, CodexLimitsService::shared(), std::move(onUpdate));
}

void CodexProvider::refreshLimits() const { CodexLimitsService::shared()->refreshNow(); }

std::shared_ptr<AgentStateMonitor> ShellProvider::makeStateMonitor() const {
    return std::make_shared<NullStateMonitor>();
}

const QList<AgentProviderRef>& AgentRegistry::all() {
    static const QList<AgentProviderRef> providers{std::make_shared<ClaudeProvider>(),
                                                   std::make_shared<CodexProvider>()};
    return providers;
}

AgentProviderRef AgentRegistry::defaultProvider() {
    // This is a separate instance from the one in all(), so providers must be compared by id()
    // rather than by pointer.
    static const AgentProviderRef claude = std::make_shared<ClaudeProvider>();
    return claude;
}

AgentProviderRef AgentRegistry::provider(const QString& id) {
    // "shell" is not in the list, so provider("shell") returns the default provider.
    for (const AgentProviderRef& p : all())
        if (p->id() == id) return p;
    return defaultProvider();
}
