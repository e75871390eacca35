/*
 * Decides how a saved agent session restarts. launchPlan asks the live-session probe whether the
 * conversation is running elsewhere, but only for agents that have attach arguments. It then looks
 * for the conversation's file in that agent's store. It prefers attaching, then resuming, then a
 * fresh start, shown as an empty plan. standard() wires in the user's store roots and each
 * provider's own probe.
 */
#include "sessions/AgentSessionResume.h"

#include "core/Paths.h"
#include "observe/ClaudeTranscripts.h"
#include "observe/CodexRollouts.h"
#include "sessions/AgentProvider.h"

#include <QFileInfo>

AgentSessionResume AgentSessionResume::standard() {
    AgentSessionResume resume;
    resume.claudeProjectsRoot = Paths::home() + QStringLiteral("/.claude/projects");
    resume.codexSessionsRoot = CodexRolloutLocator::sessionsRoot();
    resume.liveSessionProbe = [](const AgentProvider& agent) { return agent.liveSessionIDs(); };
    return resume;
}

QString AgentSessionResume::runningElsewhereBanner(const QString& sessionID) {
    // IDs shorter than 8 characters are used whole.
    return QStringLiteral("Session ") + sessionID.left(8) + QStringLiteral(" is still running in the background") +
           QStringLiteral(" — pick it below to attach.");
}

AgentSessionResume::LaunchPlan AgentSessionResume::launchPlan(const AgentProvider& agent,
                                                              const std::optional<QString>& sessionID,
                                                              const std::optional<QString>& transcriptPath,
                                                              const QString& workingDirectory) const {
    // With no session id, the plan is empty and the agent starts fresh.
    if (!sessionID || sessionID->isEmpty()) return {};
    const QString& id = *sessionID;

    const QStringList attach = agent.attachArguments();
    std::optional<QSet<QString>> live;
    // The probe is skipped when there are no attach arguments, because its answer is used only
    // together with them.
    if (!attach.isEmpty() && liveSessionProbe) live = liveSessionProbe(agent);

    const auto isFile = [](const std::optional<QString>& path) { return path && QFileInfo(*path).isFile(); };
    std::optional<QString> file;
    const QString agentID = agent.id();
    if (agentID == QLatin1StringView("claude")) {
        // A given transcript counts only if it holds a conversation. Otherwise a transcript is
        // found by id and working directory and checked the same way.
        if (transcriptPath && ClaudeTranscriptLocator::hasConversationInTranscript(*transcriptPath)) {
            file = transcriptPath;
        } else if (auto found = ClaudeTranscriptLocator::findTranscript(id, workingDirectory, claudeProjectsRoot)) {
            if (ClaudeTranscriptLocator::hasConversationInTranscript(*found)) file = found;
        }
    } else if (agentID == QLatin1StringView("codex")) {
        // The given path is used if it is a file; otherwise the rollout is searched for by id, and
        // a found rollout is not checked further.
        file = isFile(transcriptPath) ? transcriptPath : CodexRolloutLocator::findRollout(id, codexSessionsRoot);
    } else if (isFile(transcriptPath)) {
        file = transcriptPath;
    }

    // Attaching wins even when a file exists, and such a plan carries no transcript.
    if (!attach.isEmpty() && live && live->contains(id)) return {attach, runningElsewhereBanner(id), std::nullopt};
    if (file) return {agent.resumeArguments(id), std::nullopt, file};
    // A probe that cannot tell gives none and falls through to resume.
    return {};
}
