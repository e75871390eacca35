#pragma once

#include "services/FeedbackSnapshot.h"

class SessionManager;

// Reads a project window's sessions into a feedback snapshot.
namespace FeedbackSnapshotCollector {

// The manager's project, its sessions in tab order and the active terminal's screen; a null
// manager gives a snapshot without project or sessions.
FeedbackSnapshot collect(const SessionManager* manager);

}  // namespace FeedbackSnapshotCollector
