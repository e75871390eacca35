/*
 * Builds the flags and files that make an agent session an orchestrator or a worker. For an
 * orchestrator, launchArgs writes a per-session MCP config holding the bridge command, socket and
 * token. The file goes into a private directory with mode 0600, and the returned flags load it,
 * append the system prompt and restrict the tools. removeMcpConfig and removeMcpConfigs delete
 * those files. For workers, claudeWorkerSettingsJSON and codexNotifyArgs make each finished turn
 * touch an event file. Tier names map to models through stored preferences first, then a built-in
 * table.
 */
#include "orchestration/OrchestratorConfig.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Text.h"
#include "orchestration/OrchestrationServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace OrchestratorConfig {

namespace {

// Config files are named prefix + session UUID + suffix. removeMcpConfigs relies on the same pair
// to find them and to cut the UUID back out.
const QString kConfigPrefix = QStringLiteral("varnix-mcp-");
const QString kConfigSuffix = QStringLiteral(".json");

// trimmed() strips white space from both ends of the text, not only line ends.
QString trimmedLineEnds(const QString& text) { return text.trimmed(); }

// A directory that is really ours: not a link, owned by us, no access for anyone else.
bool isPrivateDirectory(const QString& path) {
    // lstat is used instead of stat so that a symbolic link fails the S_ISDIR test. The directory
    // must also belong to the current user with no group or other bits: mode 0700 passes, 0750
    // fails.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// The file path is shell-quoted because both hooks run it through a shell, so spaces in the path
// survive.
QString quotedTouch(const QString& file) { return QStringLiteral("touch ") + shellQuote(file); }

}  // namespace

const QStringList& tierNames() {
    // The tiers are listed in the order light, standard, heavy.
    static const QStringList names{QStringLiteral("light"), QStringLiteral("standard"), QStringLiteral("heavy")};
    return names;
}

// Only the claude agent has built-in models. For ("claude", "light") the result is "haiku", while
// "heavy", an unknown tier or any other agent gives nothing.
std::optional<QString> defaultTierModel(const QString& agentID, const QString& tier) {
    if (agentID != QLatin1String("claude")) return std::nullopt;
    if (tier == QLatin1String("light")) return QStringLiteral("haiku");
    if (tier == QLatin1String("standard")) return QStringLiteral("sonnet");
    return std::nullopt;
}

std::optional<QString> model(const QString& tier, const QString& agentID, const Preferences& prefs) {
    // The preference is looked up per agent and tier. A stored value that is empty after trimming
    // falls through to the built-in table.
    if (const auto stored = prefs.stringValue(PrefKey::orchTier(agentID, tier))) {
        const QString value = trimmedLineEnds(*stored);
        if (!value.isEmpty()) return value;
    }
    return defaultTierModel(agentID, tier);
}

const QString& systemPrompt() {
    // The prompt is built once, on first use, by joining the lines with newlines.
    static const QString prompt = QStringList{
        QStringLiteral("You are the CROWNED ORCHESTRATOR running inside Varnix. You do NOT implement work yourself — you delegate it to sub-agents and supervise them."),
        QString(),
        QStringLiteral("To delegate, use the varnix MCP tools:"),
        QStringLiteral("- spawn(task, branch?, agent?, base_branch?, tier?, model?): creates an isolated git worktree (branch varnix/<branch>) and starts a sub-agent there with `task` as its first message. Returns session_id. One unit of work = one branch."),
        QStringLiteral("- list() / status(session_id): see what your sub-agents are doing."),
        QStringLiteral("- result(session_id): read a sub-agent's latest answer, to judge done-vs-question and to summarize its work for the user."),
        QStringLiteral("- say(session_id, text): send a clarification or a \"please rework X\" message."),
        QStringLiteral("- close(session_id): end a sub-agent's session (the user is asked to confirm). This does NOT merge or delete its branch."),
        QStringLiteral("- merge(branch): merge a sub-agent's branch into the project's current branch. The user is always asked to confirm before it runs."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Spawn sub-agents only when the task genuinely benefits from splitting."),
        QStringLiteral("- Match the model to the task via spawn's `tier`: \"light\" for mechanical/routine chores (renames, boilerplate, doc tweaks), \"standard\" for ordinary coding, omit it (= heavy) for architecture, reviews and hard problems. An explicit `model` id overrides tier. Spawn agent:\"codex\" when you want an independent second opinion from a different model family."),
        QStringLiteral("- Sub-agents cannot spawn or merge — only you orchestrate."),
        QStringLiteral("- Varnix notifies you AUTOMATICALLY when a sub-agent finishes a turn or exits: a line `[varnix] sub-agent \"<name>\" finished its turn — read result(...)` (or `… exited (code N) …`) appears in your terminal the moment it happens. Do NOT sleep or poll status on a timer waiting for a worker — wait for that line, then call result() to read what it said and judge done-vs-question (or its final output if it exited), and tell the user. Only fall back to status()/list() if a worker stays silent far longer than its task should reasonably take."),
        QStringLiteral("- A worker's changes are only mergeable once committed to its branch, so include \"commit your changes to this branch (git add + git commit)\" in the task you give it (or send it via say afterwards). An uncommitted worktree has nothing to merge."),
        QStringLiteral("- You may run a tester sub-agent on a worker's branch (spawn with base_branch = the worker's branch) to verify the work before proposing a merge."),
        QStringLiteral("- ALWAYS ask the user before closing a finished sub-agent, and before merging. Never merge on your own initiative without telling the user — the merge tool will also pop a confirmation, but you must still ask first."),
        QStringLiteral("- Keep the user informed: report each spawn (branch + session_id) and summarize results. Let the user decide what to close or merge."),
    }.join(QLatin1Char('\n'));
    return prompt;
}

QStringList allowedTools() {
    QStringList tools;
    // Each tool name gets the server's tool prefix, in the same order as the orchestrator tools
    // above.
    for (const char* name : {"spawn", "status", "list", "result", "say", "close", "merge"})
        tools << QStringLiteral("mcp__varnix__") + QLatin1String(name);
    return tools;
}

std::optional<QString> privateDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is an absolute path that passes the privacy check.
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateDirectory(runtime)) return runtime;
    // Not ~/.cache: confined workers may write there; ~/.config/varnix is hidden from them.
    const QString fallback = Paths::configFile(QStringLiteral("tmp"));
    QDir().mkpath(fallback);
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
    if (isPrivateDirectory(fallback)) return fallback;
    return std::nullopt;
}

// This gives nothing when no private directory is available, and then no config file can be
// written.
std::optional<QString> mcpConfigPath(const QUuid& sessionID) {
    const auto dir = privateDirectory();
    if (!dir) return std::nullopt;
    return *dir + QLatin1Char('/') + kConfigPrefix + uuidText(sessionID) + kConfigSuffix;
}

QByteArray mcpConfigJSON(const QUuid& sessionID, const QString& executable, const QString& socketPath,
                         const QString& token) {
    // The config names one server, this executable in bridge mode for the session. The socket path
    // and token go in its environment rather than in its arguments.
    const QJsonObject server{
        {QStringLiteral("command"), executable},
        {QStringLiteral("args"), QJsonArray{QStringLiteral("mcp-bridge"), QStringLiteral("--session"), uuidText(sessionID)}},
        {QStringLiteral("env"), QJsonObject{{QStringLiteral("VRNX_ORCH_SOCK"), socketPath},
                                            {QStringLiteral("VRNX_ORCH_TOKEN"), token}}},
    };
    const QJsonObject config{{QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("varnix"), server}}}};
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

// The fallback chain is the known path, then Qt's application file path, then the bare command
// name.
QString executablePath() {
    const QString exe = Paths::executablePath();
    if (!exe.isEmpty()) return exe;
    if (QCoreApplication::instance()) {
        const QString file = QCoreApplication::applicationFilePath();
        if (!file.isEmpty()) return file;
    }
    return QStringLiteral("varnix");
}

std::optional<QStringList> launchArgs(const QUuid& sessionID) {
    OrchestrationServer& server = OrchestrationServer::shared();
    // This uses the shared server's socket and token.
    return launchArgs(sessionID, server.socketPath(), server.token(), executablePath());
}

std::optional<QStringList> launchArgs(const QUuid& sessionID, const QString& socketPath, const QString& token,
                                      const QString& executable) {
    // An empty socket path gives nothing before any file is written.
    if (socketPath.isEmpty()) return std::nullopt;
    const auto path = mcpConfigPath(sessionID);
    if (!path) {
        SystemLog::write(u"Orchestration", QStringLiteral("could not write mcp-config: no private directory "
                                                          "(XDG_RUNTIME_DIR or %1)")
                                               .arg(Paths::configFile(QStringLiteral("tmp"))));
        return std::nullopt;
    }
    // The file is written atomically with mode 0600 so the token stays readable by the owner only.
    // A failure is logged and gives nothing.
    if (!Json::writeFile(*path, mcpConfigJSON(sessionID, executable, socketPath, token), Json::Mode::Atomic, 0600)) {
        SystemLog::write(u"Orchestration", QStringLiteral("could not write mcp-config: %1").arg(*path));
        return std::nullopt;
    }
    // The config path, the settings, the appended prompt and the disallowed "Agent" and "Task" are
    // followed by "--allowedTools", with the prefixed tool names appended after it.
    return QStringList{QStringLiteral("--mcp-config"), *path,
                       QStringLiteral("--strict-mcp-config"),
                       QStringLiteral("--settings"), QStringLiteral("{\"enableAllProjectMcpServers\":true}"),
                       QStringLiteral("--append-system-prompt"), systemPrompt(),
                       QStringLiteral("--disallowedTools"), QStringLiteral("Agent"), QStringLiteral("Task"),
                       QStringLiteral("--allowedTools")} +
           allowedTools();
}

void removeMcpConfig(const QUuid& sessionID) {
    // A missing file or directory is ignored.
    if (const auto path = mcpConfigPath(sessionID)) QFile::remove(*path);
}

void removeMcpConfigs() {
    const auto dir = privateDirectory();
    if (!dir) return;
    QDir d(*dir);
    // QDir::System is included so that non-regular entries matching the pattern are listed too.
    for (const QString& name : d.entryList({kConfigPrefix + QStringLiteral("*") + kConfigSuffix}, QDir::Files | QDir::System)) {
        const QString id = name.mid(kConfigPrefix.size(), name.size() - kConfigPrefix.size() - kConfigSuffix.size());
        // Only names whose middle parses as a UUID are removed, so prefix + "notes" + suffix would
        // stay.
        if (!QUuid::fromString(id).isNull()) d.remove(name);
    }
}

// The Stop hook runs a touch of the event file each time a claude worker ends a turn.
QString claudeWorkerSettingsJSON(const QString& turnEventFile) {
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")},
                           {QStringLiteral("command"), quotedTouch(turnEventFile)}};
    const QJsonObject settings{
        {QStringLiteral("enableAllProjectMcpServers"), true},
        {QStringLiteral("hooks"),
         QJsonObject{{QStringLiteral("Stop"), QJsonArray{QJsonObject{{QStringLiteral("hooks"), QJsonArray{hook}}}}}}},
    };
    return QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

QStringList codexNotifyArgs(const QString& turnEventFile) {
    // The result is a -c override whose notify value is a compact JSON array: /bin/sh, -c, then
    // the touch command for the quoted file.
    const QJsonArray command{QStringLiteral("/bin/sh"), QStringLiteral("-c"), quotedTouch(turnEventFile)};
    return {QStringLiteral("-c"),
            QStringLiteral("notify=") + QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact))};
}

}  // namespace OrchestratorConfig
