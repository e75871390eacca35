#pragma once

#include "services/Dependency.h"
#include "services/DependencyTable.h"

#include <QList>
#include <QSet>
#include <functional>
#include <optional>

// Finds which of the table's tools the user's interactive login shell can run, and writes the
// script that installs the missing ones.
class DependencyChecker {
public:
    // A binary name to the path the user's shell runs for it, or none.
    using Resolver = std::function<std::optional<QString>(const QString& binaryName)>;

    // The sentinel the install script prints last, on a line of its own.
    static inline const QString kSentinel = QStringLiteral("___VARNIX_DEPS_DONE___");

    // Null resolver: resolveLikeTheLauncher.
    explicit DependencyChecker(DependencyTable table = DependencyTable::current(), Resolver resolver = nullptr);

    const DependencyTable& table() const { return table_; }

    // One status per table row, in table order. Blocking (the rows are probed side by side);
    // run it off the main thread.
    QList<DependencyStatus> checkAll() const;

    // The interactive-shell lookup shared with agent resolution (its cache, its 6-second limit,
    // its escape-sequence stripping), then the well-known places sessions launch agents from.
    static std::optional<QString> resolveLikeTheLauncher(const QString& binaryName);

    // The "claude" or the "codex" status is installed.
    static bool hasAtLeastOneAgent(const QList<DependencyStatus>& statuses);

    // The warning is due: no agent is installed and neither agent is among the ticked ids.
    static bool needsAgentWarning(const QList<DependencyStatus>& statuses, const QSet<QString>& tickedIDs);

    // `deps` plus each meta row that one of them needs and that is neither among them nor
    // installed (a missing status counts as not installed), appended in table order.
    QList<Dependency> expandImplied(const QList<Dependency>& deps, const QList<DependencyStatus>& statuses) const;

    // "set +e", then for each dependency in install order its banner echo and its install
    // command, then the sentinel printed on a line of its own.
    QString installScript(const QList<Dependency>& deps) const;

private:
    DependencyTable table_;
    Resolver resolver_;
};
