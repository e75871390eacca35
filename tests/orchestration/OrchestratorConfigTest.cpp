// The crowned orchestrator's options and its MCP configuration file, the workers' turn hooks
// (run through a real shell), and the model tiers.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Text.h"
#include "git/ProcessRunner.h"
#include "orchestration/OrchestratorConfig.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the stat mode's permission bits (mask 07777, so setuid, setgid and sticky included), or
// 0 when stat fails, so a missing file never compares equal to 0600 or 0700.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets or unsets XDG_RUNTIME_DIR for one scope and puts the earlier state back on destruction. A
// null QByteArray means unset, which differs from setting an empty value.
class RuntimeDir {
public:
    // Both presence and old value are captured before the change, since qgetenv alone cannot tell
    // an unset variable from an empty one.
    explicit RuntimeDir(const QByteArray& value) : had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), old_(qgetenv("XDG_RUNTIME_DIR")) {
        if (value.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", value);
    }
    ~RuntimeDir() {
        if (had_) qputenv("XDG_RUNTIME_DIR", old_);
        else qunsetenv("XDG_RUNTIME_DIR");
    }
private:
    bool had_;
    QByteArray old_;
};

}  // namespace

// Splitting on '\n' must give 19 pieces, with blank separator lines at indexes 1 and 9 and no
// trailing newline, which would add a twentieth empty piece. The SHA-256 pins every byte, so any
// change in wording, including the em dash in element 13, fails here.
TEST(OrchestratorConfig, SystemPromptIsTheNineteenLinesByteForByte) {
    const QString& prompt = OrchestratorConfig::systemPrompt();
    const QStringList lines = prompt.split('\n');
    ASSERT_EQ(lines.size(), 19);
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[9].isEmpty());
    EXPECT_FALSE(prompt.endsWith('\n'));
    EXPECT_EQ(lines[13], QString::fromUtf8("- Sub-agents cannot spawn or merge \u2014 only you orchestrate."));
    // The digest of the exact text, taken from the wording the orchestrator is told to wait for.
    EXPECT_EQ(QCryptographicHash::hash(prompt.toUtf8(), QCryptographicHash::Sha256).toHex(),
              "e9fd197762bc8abee0b92ac8f86e555c8c69f5ec757923882da0f6df9c2300b0");
}

TEST(OrchestratorConfig, LaunchArgumentsWriteAPrivateConfigurationNamedAfterTheSession) {
    TempHome home;
    const QString runtime = home.file("run");
    // The runtime folder must be 0700, since privateDirectory accepts XDG_RUNTIME_DIR only with
    // that mode; otherwise the file would land in the fallback and the expected path would not
    // match.
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    RuntimeDir env(runtime.toUtf8());
    const QUuid id = QUuid::createUuid();

    // An empty socket path gives no arguments at all, so no orchestrator is started.
    EXPECT_FALSE(OrchestratorConfig::launchArgs(id, QString(), "tok", "/opt/varnix")) << "no socket, no crown";

    const auto args = OrchestratorConfig::launchArgs(id, "/s/orchestrator-1.sock", "tok", "/opt/varnix");
    ASSERT_TRUE(args);
    const QString path = runtime + "/varnix-mcp-" + uuidText(id) + ".json";
    // QStringList equality compares element by element, so the order of flags and values is part
    // of the test, down to the seven allowed tools.
    QStringList expected{"--mcp-config", path, "--strict-mcp-config", "--settings",
                         "{\"enableAllProjectMcpServers\":true}", "--append-system-prompt",
                         OrchestratorConfig::systemPrompt(), "--disallowedTools", "Agent", "Task", "--allowedTools",
                         "mcp__varnix__spawn", "mcp__varnix__status", "mcp__varnix__list", "mcp__varnix__result",
                         "mcp__varnix__say", "mcp__varnix__close", "mcp__varnix__merge"};
    EXPECT_EQ(*args, expected);
    // The file carries the token, so only its owner may read or write it.
    EXPECT_EQ(modeOf(path), 0600u);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    // Missing keys yield empty objects, so a wrong layout fails on the field checks below instead
    // of crashing.
    const QJsonObject server = QJsonDocument::fromJson(bytes).object()["mcpServers"].toObject()["varnix"].toObject();
    EXPECT_EQ(server["command"].toString(), "/opt/varnix");
    // The session id appears in the same uuidText form as in the file name.
    EXPECT_EQ(server["args"].toArray(), (QJsonArray{"mcp-bridge", "--session", uuidText(id)}));
    // Socket and token reach the bridge through its environment, not its argument list.
    EXPECT_EQ(server["env"].toObject(),
              (QJsonObject{{"VRNX_ORCH_SOCK", "/s/orchestrator-1.sock"}, {"VRNX_ORCH_TOKEN", "tok"}}));

    // removeMcpConfig derives the same path from the id alone and deletes the file.
    OrchestratorConfig::removeMcpConfig(id);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A 0755 runtime folder is refused, and the fallback under the temp home is created with mode
// 0700. An unset variable also gives the fallback. Once the same folder is made 0700, it is used
// as it is.
TEST(OrchestratorConfig, PrivateDirectoryIsTheRuntimeDirOnlyWhenItIsOurs0700) {
    TempHome home;
    const QString loose = home.file("loose");
    QDir().mkpath(loose);
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    const QString fallback = home.file(".config/varnix/tmp");
    {
        RuntimeDir env(loose.toUtf8());
        EXPECT_EQ(OrchestratorConfig::privateDirectory(), fallback);
        EXPECT_EQ(modeOf(fallback), 0700u);
    }
    {
        // A null QByteArray unsets the variable.
        RuntimeDir env(QByteArray());
        EXPECT_EQ(OrchestratorConfig::privateDirectory(), fallback);
    }
    {
        ::chmod(QFile::encodeName(loose).constData(), 0700);
        // The chmod above runs before the scope sets the variable, so privateDirectory sees the
        // new mode.
        RuntimeDir env(loose.toUtf8());
        EXPECT_EQ(OrchestratorConfig::privateDirectory(), loose);
    }
}

// A regular file sits where the fallback folder would go, so mkpath fails. With the runtime
// variable unset there is no other place, so launchArgs returns nullopt and logs a line with this
// prefix.
TEST(OrchestratorConfig, UnwritableConfigurationMeansNoCrownAndALogLine) {
    TempHome home;
    RuntimeDir env(QByteArray());
    // ~/.config/varnix/tmp is a file: no directory can be made there.
    writeTextFile(home.file(".config/varnix/tmp"), "x");
    LogCapture log;
    EXPECT_FALSE(OrchestratorConfig::launchArgs(QUuid::createUuid(), "/s.sock", "t", "/v"));
    EXPECT_TRUE(log.contains("[Orchestration] could not write mcp-config: ")) << log.lines().join('\n').toStdString();
}

TEST(OrchestratorConfig, StaleConfigurationsOfEarlierRunsAreRemoved) {
    TempHome home;
    RuntimeDir env(QByteArray());
    // Dereferenced directly: with XDG_RUNTIME_DIR unset, the fallback under the temp home is
    // expected to be creatable.
    const QString dir = *OrchestratorConfig::privateDirectory();
    const QString stale = dir + "/varnix-mcp-" + uuidText(QUuid::createUuid()) + ".json";
    writeTextFile(stale, "{}");
    // Same prefix and suffix as a config file, but "notes" is not a UUID, so the cleanup must
    // leave it.
    writeTextFile(dir + "/varnix-mcp-notes.json", "{}");
    OrchestratorConfig::removeMcpConfigs();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(dir + "/varnix-mcp-notes.json")) << "only files named after a session";
}

// A folder name with a single quote forces shell quoting: the quote becomes '\'' (close, escaped
// quote, reopen). JSON then doubles the backslash, and the C++ literal doubles it again, hence the
// four backslashes.
TEST(OrchestratorConfig, WorkerHooksTouchAPathWithAQuoteThroughARealShell) {
    TempHome home;
    const QString dir = home.file("it's here");
    QDir().mkpath(dir);
    const QString file = dir + "/EVENT";

    const QString settings = OrchestratorConfig::claudeWorkerSettingsJSON(file);
    // Compact output with keys in alphabetical order, as QJsonObject stores them.
    EXPECT_EQ(settings, "{\"enableAllProjectMcpServers\":true,\"hooks\":{\"Stop\":[{\"hooks\":[{\"command\":\"touch '" +
                            home.path() + "/it'\\\\''s here/EVENT'\",\"type\":\"command\"}]}]}}")
        << settings.toStdString();
    // The command is taken back out of the parsed JSON, so the shell runs the decoded text and not
    // the escaped form.
    const QString command = QJsonDocument::fromJson(settings.toUtf8())
                                .object()["hooks"].toObject()["Stop"].toArray()[0].toObject()["hooks"]
                                .toArray()[0].toObject()["command"].toString();
    // A wrong escape would either make the shell fail or touch a different path; the existence
    // check below catches both.
    auto r = ProcessRunner::runAndWait("/bin/sh", {"-c", command}, std::nullopt, std::nullopt, 10.0);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
    // Removed so that the notify command below must create it again.
    QFile::remove(file);

    const QStringList codex = OrchestratorConfig::codexNotifyArgs(file);
    ASSERT_EQ(codex.size(), 2);
    EXPECT_EQ(codex[0], "-c");
    ASSERT_TRUE(codex[1].startsWith("notify="));
    // mid(7) drops the 7 characters of "notify=", leaving a JSON array.
    const QJsonArray notify = QJsonDocument::fromJson(codex[1].mid(7).toUtf8()).array();
    ASSERT_EQ(notify.size(), 3);
    EXPECT_EQ(notify[0], "/bin/sh");
    EXPECT_EQ(notify[1], "-c");
    // Codex appends its own JSON argument; the shell ignores it.
    r = ProcessRunner::runAndWait(notify[0].toString(), {notify[1].toString(), notify[2].toString(), "{\"type\":1}"},
                                  std::nullopt, std::nullopt, 10.0);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
}

// A trimmed stored preference wins; a value that trims to nothing falls back to the built-in
// table; a tier with no table entry gives nullopt.
TEST(OrchestratorConfig, TierModelsComeFromPreferencesThenTheBuiltInTable) {
    MemoryPreferences prefs;
    struct Case {
        const char* agent;
        const char* tier;
        std::optional<QString> stored;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"claude", "light", std::nullopt, "haiku"},
        {"claude", "standard", std::nullopt, "sonnet"},
        {"claude", "heavy", std::nullopt, std::nullopt},
        {"claude", "light", " \n\t", "haiku"},
        {"claude", "light", " opus\n", "opus"},
        {"codex", "standard", std::nullopt, std::nullopt},
        {"codex", "standard", "gpt-5-codex", "gpt-5-codex"},
    };
    for (const Case& c : cases) {
        const QString key = PrefKey::orchTier(c.agent, c.tier);
        // Each case sets or removes its key, so a value stored by one case cannot leak into a
        // later case with the same key, such as the three light-tier cases of the first agent.
        if (c.stored) prefs.setValue(key, *c.stored);
        else prefs.remove(key);
        // model takes tier before agent, the reverse of orchTier's argument order.
        EXPECT_EQ(OrchestratorConfig::model(c.tier, c.agent, prefs), c.expected) << c.agent << " " << c.tier;
    }
}
