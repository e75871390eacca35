#pragma once

#include "orchestration/ReviewOutcome.h"
#include "sessions/SessionManager.h"

#include <QList>
#include <functional>

// The open project windows as the orchestration tools see them: each window by its session
// manager, and the few operations the tools perform on windows and sessions. Main thread only.
// The application's directory walks its window list; tests bring their own.
class WindowDirectory {
public:
    using ReviewDone = std::function<void(const ReviewOutcome&)>;

    virtual ~WindowDirectory() = default;

    // Every open project window's manager, in window order.
    virtual QList<SessionManager*> managers() const = 0;
    virtual SessionRef createSession(SessionManager& window, const SessionManager::CreateOptions& options) = 0;
    virtual void sendText(const SessionRef& session, const QString& text, bool submit) = 0;
    virtual void closeSession(SessionManager& window, int index) = 0;
    // Opens the window's review panel on the worktree; `done` runs once with the user's decision.
    // False (and `done` never runs) when the window has no panel.
    virtual bool presentReview(SessionManager& window, const QString& worktreePath, const QString& branch,
                               const QString& repoRoot, ReviewDone done) = 0;
    // Whether a spawned worker can be confined (and so may run without permission prompts).
    virtual bool canConfineWorkers() const = 0;
};
