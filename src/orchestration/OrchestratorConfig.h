#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class Preferences;

// The command-line options of a crowned orchestrator (the bridge as its only MCP server, the
// system prompt, the tool permissions) and of its workers (a Stop hook that touches their
// turn-event file), and the model tiers "spawn" uses. Stateless.
namespace OrchestratorConfig {

// "light", "standard", "heavy".
const QStringList& tierNames();
// The built-in model of a tier: claude light → haiku, standard → sonnet; nothing else.
std::optional<QString> defaultTierModel(const QString& agentID, const QString& tier);
// The preference "varnix.orch.tier.<agent>.<tier>" when it is not blank, else the built-in model.
std::optional<QString> model(const QString& tier, const QString& agentID, const Preferences& prefs);

// The nineteen lines appended to the orchestrator's system prompt.
const QString& systemPrompt();
// mcp__varnix__spawn ... mcp__varnix__merge
QStringList allowedTools();

// Where the MCP configuration (which holds the control token) is written: $XDG_RUNTIME_DIR when
// it is the user's own 0700 directory, else ~/.config/varnix/tmp (0700). Both are hidden from
// confined workers. Nothing when neither is usable.
std::optional<QString> privateDirectory();
// <private directory>/varnix-mcp-<UUID>.json; nothing without a private directory.
std::optional<QString> mcpConfigPath(const QUuid& sessionID);
// {"mcpServers":{"varnix":{"args":["mcp-bridge","--session",id],"command":exe,"env":{...}}}}
QByteArray mcpConfigJSON(const QUuid& sessionID, const QString& executable, const QString& socketPath,
                         const QString& token);
// The running executable: /proc/self/exe, else the application's file path, else "varnix".
QString executablePath();

// The crown arguments for an orchestrator session, after writing its MCP configuration (0600
// from the first byte). Nothing, with a log line, when there is no socket path or the file
// cannot be written. The first form reads the application's control server and names this
// executable as the bridge.
std::optional<QStringList> launchArgs(const QUuid& sessionID);
std::optional<QStringList> launchArgs(const QUuid& sessionID, const QString& socketPath, const QString& token,
                                      const QString& executable);
// The orchestrator session closed: its configuration goes with it.
void removeMcpConfig(const QUuid& sessionID);
// Every session's configuration: at start-up those an earlier run left, at quit this run's
// (its orchestrators end with it).
void removeMcpConfigs();

// The worker's settings: {"enableAllProjectMcpServers":true,"hooks":{"Stop":[{"hooks":
// [{"type":"command","command":"touch '<file>'"}]}]}}.
QString claudeWorkerSettingsJSON(const QString& turnEventFile);
// "-c", "notify=[\"/bin/sh\",\"-c\",\"touch '<file>'\"]".
QStringList codexNotifyArgs(const QString& turnEventFile);

}  // namespace OrchestratorConfig
