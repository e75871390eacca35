/*
 * Checks a table of dependencies for installed programs, works out which extra prerequisite rows a
 * selection implies, and writes a shell script that installs a selection in the table's order.
 * checkAll resolves every row's binary in parallel, one thread per row, using a replaceable
 * resolver. The default resolver tries an interactive shell first and then extra known locations.
 * expandImplied and installScript both read the same table that was given at construction.
 */
#include "services/DependencyChecker.h"

#include "sessions/AgentBinaryResolver.h"
#include "sessions/SessionLaunch.h"

#include <algorithm>
#include <thread>
#include <vector>

DependencyChecker::DependencyChecker(DependencyTable table, Resolver resolver)
    : table_(std::move(table)), resolver_(std::move(resolver)) {}

QList<DependencyStatus> DependencyChecker::checkAll() const {
    // An empty resolver falls back to the launcher-style lookup.
    const Resolver resolve = resolver_ ? resolver_ : Resolver(&DependencyChecker::resolveLikeTheLauncher);
    QList<DependencyStatus> statuses;
    // The list is fully built before any thread starts, because each thread holds a reference to
    // its own element and a later append could reallocate the list and leave those references
    // dangling.
    for (const Dependency& d : table_.rows) statuses.append({d, false, std::nullopt});
    // Each probe starts an interactive login shell; one after another they add up to seconds.
    std::vector<std::thread> probes;
    probes.reserve(size_t(statuses.size()));
    for (DependencyStatus& status : statuses) {
        // Each thread writes only its own status, so the threads never write the same element.
        probes.emplace_back([&status, &resolve] {
            status.resolvedPath = resolve(status.dependency.binaryName);
            status.installed = status.resolvedPath.has_value();
        });
    }
    // Every thread is joined before returning, because the lambdas hold references to locals of
    // this call.
    for (std::thread& t : probes) t.join();
    return statuses;
}

std::optional<QString> DependencyChecker::resolveLikeTheLauncher(const QString& name) {
    if (auto path = AgentBinaryResolver::resolveViaInteractiveShell(name)) return path;
    // A shell with no profile misses ~/.local/bin and the npm prefix, where sessions still find
    // the program; calling it missing would offer to install what already runs.
    for (const QString& location : AgentBinaryResolver::extraLocations(name, {}))
        if (SessionLaunch::isExecutableFile(location)) return location;
    return std::nullopt;
}

bool DependencyChecker::hasAtLeastOneAgent(const QList<DependencyStatus>& statuses) {
    return std::any_of(statuses.begin(), statuses.end(), [](const DependencyStatus& s) {
        // Only rows with the ids claude or codex count as agents.
        return s.installed && (s.dependency.id == QLatin1String("claude") || s.dependency.id == QLatin1String("codex"));
    });
}

bool DependencyChecker::needsAgentWarning(const QList<DependencyStatus>& statuses, const QSet<QString>& tickedIDs) {
    // No warning when an agent is already installed or one is ticked for installation.
    return !hasAtLeastOneAgent(statuses) && !tickedIDs.contains(QStringLiteral("claude")) &&
           !tickedIDs.contains(QStringLiteral("codex"));
}

QList<Dependency> DependencyChecker::expandImplied(const QList<Dependency>& deps,
                                                   const QList<DependencyStatus>& statuses) const {
    QList<Dependency> result = deps;
    auto contains = [&](const QString& id) {
        return std::any_of(result.begin(), result.end(), [&](const Dependency& d) { return d.id == id; });
    };
    auto installed = [&](const QString& id) {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const DependencyStatus& s) { return s.dependency.id == id && s.installed; });
    };
    for (const Dependency& meta : table_.rows) {
        // A meta row is skipped if it is already in the result or already installed, which keeps
        // it from being added twice.
        if (meta.level != DependencyLevel::meta || contains(meta.id) || installed(meta.id)) continue;
        // Need is tested against the caller's deps only, not against metas added in this loop, so
        // one meta row never pulls in another.
        const bool needed = std::any_of(deps.begin(), deps.end(),
                                        [&](const Dependency& d) { return meta.neededFor.contains(d.id); });
        if (needed) result.append(meta);
    }
    return result;
}

QString DependencyChecker::installScript(const QList<Dependency>& deps) const {
    QList<Dependency> ordered = deps;
    auto position = [this](const Dependency& d) {
        const qsizetype i = table_.installOrder.indexOf(d.id);
        // An id that is not in installOrder gets its size as its position, so it sorts after every
        // listed id; stable_sort keeps such ids in their given order.
        return i < 0 ? table_.installOrder.size() : i;
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Dependency& a, const Dependency& b) { return position(a) < position(b); });
    // set +e lets the script continue after a failed install, so the later installs still run.
    QStringList lines{QStringLiteral("set +e")};
    for (const Dependency& d : ordered) {
        // The name goes inside single quotes: one in it would end them.
        QString name = d.displayName;
        // For example, it's tool becomes it'\''s tool, which the shell reads back as one quoted
        // string.
        name.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        lines << QStringLiteral("echo; echo '=== Installing %1 ==='").arg(name) << d.installCommand;
    }
    // Prints kSentinel on its own line after every install step, whatever each one returned.
    lines << QStringLiteral("printf '\\n%s\\n' \"%1\"").arg(kSentinel);
    return lines.join(QLatin1Char('\n'));
}
