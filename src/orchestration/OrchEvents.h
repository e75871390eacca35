#pragma once

#include <QString>
#include <QUuid>

// The turn-events directory, ~/.config/varnix/orch-events (0700): a worker's hook touches the
// file named after its session id (upper-case UUID) at the end of each turn.
namespace OrchEvents {

QString directory();
// Creates the directory (0700) and deletes everything in it: events of an earlier run are
// discarded, never delivered. Errors are ignored.
void prepareDirectory(const QString& dir = directory());
QString eventFilePath(const QUuid& sessionID);

}  // namespace OrchEvents
