#pragma once

#include "services/Dependency.h"
#include "services/PackageManager.h"

#include <QList>
#include <QString>
#include <QStringList>

// The tools the dependency checker looks for on one platform, the order their installers run in,
// and the note shown after a missing git's detail.
struct DependencyTable {
    QList<Dependency> rows;
    QStringList installOrder;
    QString missingGitNote;

    // The row with this id, or null.
    const Dependency* row(const QString& id) const;

    // macOS: git through the command-line tools, the agents' install scripts, tmux through
    // Homebrew (a meta row installed before it when missing).
    static DependencyTable mac();
    // Linux: git and tmux through the system's package manager, the agents through npm's global
    // install; npm itself is a meta row installed through the package manager before them.
    static DependencyTable linux(PackageManager::Kind packageManager, bool asRoot);
    // The table of this machine (Linux: the package manager of /etc/os-release).
    static DependencyTable current();
};
