#include "orchestration/OrchEvents.h"

#include "core/Paths.h"
#include "core/Text.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace OrchEvents {

QString directory() { return Paths::configFile(QStringLiteral("orch-events")); }

void prepareDirectory(const QString& dir) {
    QDir().mkpath(dir);
    // mkpath does not take a mode; an existing directory made looser by hand is tightened too.
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    QDir d(dir);
    for (const QFileInfo& entry : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) QDir(entry.absoluteFilePath()).removeRecursively();
        else QFile::remove(entry.absoluteFilePath());
    }
}

QString eventFilePath(const QUuid& sessionID) { return directory() + QLatin1Char('/') + uuidText(sessionID); }

}  // namespace OrchEvents
