#pragma once

#include "automation/ConfigDocument.h"
#include "automation/Watchdog.h"

#include <QList>
#include <QString>

// The watchdogs.json files: {"watchdogs": [ ... ]}, decoded strictly (a missing required key or
// a value of the wrong type rejects the whole file), saved pretty with sorted keys.
namespace WatchdogStore {

// ~/.config/varnix/watchdogs.json
QString globalPath();
// <projectDir>/.varnix/watchdogs.json
QString projectPath(const QString& projectDir);

struct LoadResult {
    ConfigDocument::Status status = ConfigDocument::Status::Missing;
    QList<Watchdog> watchdogs;  // for Ok; an empty list is not the same as nothing
    QString error;              // for Invalid, e.g. "entry 2: \"isEnabled\" must be true or false"
};

LoadResult load(const QString& path, WatchdogScope scope);
LoadResult decode(const ConfigDocument& document, WatchdogScope scope);
// Ignores failures the way callers want; returns whether the file was written.
bool save(const QList<Watchdog>& watchdogs, const QString& path);

// "Auto-accept tools" (off) and "Notify on finish" (on), fresh ids, scope global.
QList<Watchdog> defaultGlobalWatchdogs();

}  // namespace WatchdogStore
