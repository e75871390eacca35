/*
 * Copies a session manager's project directory and each session's name, agent display name, model,
 * state text, branch and worktree into a FeedbackSnapshot. It marks the active session and takes
 * that session's terminal screen text.
 */
#include "services/FeedbackSnapshotCollector.h"

#include "sessions/SessionManager.h"
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"

namespace FeedbackSnapshotCollector {

FeedbackSnapshot collect(const SessionManager* manager) {
    FeedbackSnapshot snapshot;
    if (!manager) return snapshot;
    snapshot.projectDir = manager->projectDir;
    const SessionRef active = manager->activeSession();
    for (const SessionRef& session : manager->sessions) {
        FeedbackSnapshot::SessionLine line;
        // Sessions are compared by reference, so only the one equal to activeSession() is marked
        // active.
        line.active = session == active;
        line.name = session->name;
        // A session without an agent gets an empty provider name.
        line.providerName = session->agent ? session->agent->displayName() : QString();
        line.model = session->model;
        line.state = sessionStateText(session->state);
        line.branch = session->branch;
        line.worktreePath = session->worktreePath;
        snapshot.sessions << line;
    }
    // With no active session there is no screen text, so the laid-out text has no terminal
    // paragraph.
    if (active) snapshot.activeScreenText = active->terminal()->surface()->screenText();
    return snapshot;
}

}  // namespace FeedbackSnapshotCollector
