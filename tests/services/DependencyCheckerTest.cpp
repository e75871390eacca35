// The dependency table, the probes, the install script and its sentinel.
#include "services/DependencyChecker.h"
#include "services/PackageManager.h"
#include "services/SentinelScanner.h"
#include "git/ProcessRunner.h"
#include "sessions/AgentBinaryResolver.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <mutex>
#include <gtest/gtest.h>

namespace {

// Keeps list order, so comparisons also check ordering.
QStringList ids(const QList<Dependency>& deps) {
    QStringList out;
    for (const Dependency& d : deps) out << d.id;
    return out;
}

// One status per table row: an id in installed gets a made-up path under /bin, every other row is
// missing with no path.
QList<DependencyStatus> statuses(const DependencyTable& table, const QSet<QString>& installed) {
    QList<DependencyStatus> out;
    for (const Dependency& d : table.rows)
        out.append({d, installed.contains(d.id), installed.contains(d.id) ? std::optional<QString>("/bin/" + d.id)
                                                                           : std::nullopt});
    return out;
}

// Dereferences row(id) unchecked, so every wanted id must exist in the table.
QList<Dependency> pick(const DependencyTable& table, const QStringList& wanted) {
    QList<Dependency> out;
    for (const QString& id : wanted) out << *table.row(id);
    return out;
}

}  // namespace

// Matching uses ID and, failing that, ID_LIKE words. neon reaches apt-get through its
// ubuntu/debian likeness, rocky reaches dnf through fedora, and garuda reaches pacman through
// arch. The suse family and empty text give unknown.
TEST(PackageManager, ChosenFromOsRelease) {
    using K = PackageManager::Kind;
    struct Case { const char* text; K kind; };
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n", K::aptGet},
        {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", K::aptGet},
        {"ID=neon\nID_LIKE=\"ubuntu debian\"\n", K::aptGet},
        {"ID=fedora\nVERSION_ID=40\n", K::dnf},
        {"ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n", K::dnf},
        {"ID=arch\n", K::pacman},
        {"ID=garuda\nID_LIKE=arch\n", K::pacman},
        {"ID=opensuse-tumbleweed\nID_LIKE=\"opensuse suse\"\n", K::unknown},
        {"", K::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(PackageManager::fromOsRelease(c.text), c.kind) << c.text;

    QTemporaryDir dir;
    ASSERT_TRUE(writeTextFile(dir.filePath("lib-os-release"), "ID=fedora\n"));
    // The first path is missing, so detect falls back to the second file; with both missing the
    // result is unknown.
    EXPECT_EQ(PackageManager::detect(dir.filePath("missing"), dir.filePath("lib-os-release")), K::dnf);
    EXPECT_EQ(PackageManager::detect(dir.filePath("missing"), dir.filePath("missing2")), K::unknown);

    // The bool leaves out sudo; pacman uses -S --needed --noconfirm instead of install -y.
    EXPECT_EQ(PackageManager::installCommand(K::aptGet, {"git"}, false), "sudo apt-get install -y git");
    EXPECT_EQ(PackageManager::installCommand(K::dnf, {"tmux"}, false), "sudo dnf install -y tmux");
    EXPECT_EQ(PackageManager::installCommand(K::pacman, {"git"}, true), "pacman -S --needed --noconfirm git");
}

TEST(DependencyTable, LinuxRowsInstallThroughThePackageManagerAndNpm) {
    const DependencyTable t = DependencyTable::linux(PackageManager::Kind::aptGet, false);
    EXPECT_EQ(ids(t.rows), (QStringList{"git", "claude", "codex", "tmux", "npm"}));
    EXPECT_FALSE(t.row("brew"));
    EXPECT_EQ(t.row("git")->installCommand, "sudo apt-get install -y git");
    EXPECT_EQ(t.row("tmux")->installCommand, "sudo apt-get install -y tmux");
    // npm is a meta row: it is needed to install the agents rather than used directly.
    EXPECT_EQ(t.row("npm")->level, DependencyLevel::meta);
    EXPECT_TRUE(t.row("claude")->installCommand.contains("npm install -g @anthropic-ai/claude-code"));
    EXPECT_TRUE(t.row("codex")->installCommand.contains("npm install -g @openai/codex"));
    EXPECT_EQ(t.row("git")->detail, "Required — worktrees, branches and orchestration all run git.");
    EXPECT_EQ(t.missingGitNote, "  (finish the installer in the Quick Workspace tab, then Re-check)");
    // As root there is no sudo to ask.
    const DependencyTable root = DependencyTable::linux(PackageManager::Kind::dnf, true);
    // As root, sudo is dropped both for package-manager rows and for npm installs.
    EXPECT_EQ(root.row("git")->installCommand, "dnf install -y git");
    EXPECT_EQ(root.row("claude")->installCommand, "npm install -g @anthropic-ai/claude-code");
}

// The script opens with set +e, then gives each picked row an echo heading line and its install
// command, and ends with the sentinel printf. Four rows make 1 + 8 + 1 = 10 lines. Rows come out
// in a fixed order, not the order picked: here git, codex, brew, tmux.
TEST(DependencyChecker, InstallScriptRunsEverythingInOrderAndEndsWithTheSentinel) {
    // This resolver always answers not found; building the script never consults it.
    const DependencyChecker checker(DependencyTable::mac(), [](const QString&) { return std::nullopt; });
    const DependencyTable& t = checker.table();
    const QString script = checker.installScript(pick(t, {"tmux", "brew", "codex", "git"}));
    const QStringList lines = script.split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], "set +e");
    EXPECT_EQ(lines[1], "echo; echo '=== Installing Git ==='");
    EXPECT_EQ(lines[2], "xcode-select --install");
    EXPECT_EQ(lines[3], "echo; echo '=== Installing Codex ==='");
    EXPECT_EQ(lines[5], "echo; echo '=== Installing Homebrew ==='");
    EXPECT_EQ(lines[7], "echo; echo '=== Installing tmux ==='");
    EXPECT_EQ(lines[8], "brew install tmux");
    // The sentinel is printed through printf as a %s argument, after a blank line, on a line of
    // its own.
    EXPECT_EQ(lines[9], "printf '\\n%s\\n' \"___VARNIX_DEPS_DONE___\"");
    EXPECT_EQ(DependencyChecker::kSentinel, "___VARNIX_DEPS_DONE___");

    // Linux: npm before the agents it installs.
    const DependencyChecker linux(DependencyTable::linux(PackageManager::Kind::aptGet, false));
    // On Linux npm lands before the agent row it installs.
    const QStringList l = linux.installScript(pick(linux.table(), {"tmux", "claude", "npm", "git"})).split('\n');
    EXPECT_EQ(l[1], "echo; echo '=== Installing Git ==='");
    EXPECT_EQ(l[3], "echo; echo '=== Installing npm ==='");
    EXPECT_EQ(l[4], "sudo apt-get install -y npm");
    EXPECT_EQ(l[5], "echo; echo '=== Installing Claude Code ==='");
    EXPECT_EQ(l[7], "echo; echo '=== Installing tmux ==='");
}

// Every install command is an echo followed by false. set +e keeps the script going after each
// failure, so all headings and the sentinel print, and bash exits 0 because the final printf
// succeeded.
TEST(DependencyChecker, InstallScriptKeepsGoingAfterAFailureAndStillPrintsTheSentinel) {
    DependencyTable t = DependencyTable::linux(PackageManager::Kind::aptGet, false);
    for (Dependency& d : t.rows) d.installCommand = "echo ran-" + d.id + "; false";
    const DependencyChecker checker(t);
    ProcessRunner::Result r = ProcessRunner::runAndWait(
        "/bin/bash", {"-c", checker.installScript(pick(t, {"tmux", "git"}))}, std::nullopt, std::nullopt, 30);
    EXPECT_EQ(r.exitCode, 0);
    // Each "echo; echo" gives a blank line then the heading; the printf adds one more blank line
    // before the sentinel.
    EXPECT_EQ(r.stdOut, "\n=== Installing Git ===\nran-git\n\n=== Installing tmux ===\nran-tmux\n\n___VARNIX_DEPS_DONE___\n");
}

// A missing meta row (brew on mac, npm on Linux) is appended after the picked rows when a picked
// row needs it. A row absent from the status list counts as missing. A meta row already picked is
// not added twice, and rows that need none add nothing.
TEST(DependencyChecker, ExpandImpliedAddsAMissingMetaRowOnce) {
    const DependencyChecker mac(DependencyTable::mac());
    const DependencyTable& m = mac.table();
    // Homebrew before tmux only when it is missing.
    EXPECT_EQ(ids(mac.expandImplied(pick(m, {"tmux"}), statuses(m, {}))), (QStringList{"tmux", "brew"}));
    EXPECT_EQ(ids(mac.expandImplied(pick(m, {"tmux"}), statuses(m, {"brew"}))), (QStringList{"tmux"}));
    EXPECT_EQ(ids(mac.expandImplied(pick(m, {"tmux"}), {})), (QStringList{"tmux", "brew"}));  // no status: missing
    EXPECT_EQ(ids(mac.expandImplied(pick(m, {"brew", "tmux"}), statuses(m, {}))), (QStringList{"brew", "tmux"}));
    EXPECT_EQ(ids(mac.expandImplied(pick(m, {"git", "claude"}), statuses(m, {}))), (QStringList{"git", "claude"}));

    const DependencyChecker linux(DependencyTable::linux(PackageManager::Kind::aptGet, false));
    const DependencyTable& l = linux.table();
    EXPECT_EQ(ids(linux.expandImplied(pick(l, {"claude", "codex"}), statuses(l, {}))),
              (QStringList{"claude", "codex", "npm"}));
    EXPECT_EQ(ids(linux.expandImplied(pick(l, {"codex"}), statuses(l, {"npm"}))), (QStringList{"codex"}));
    EXPECT_EQ(ids(linux.expandImplied(pick(l, {"tmux", "git"}), statuses(l, {}))), (QStringList{"tmux", "git"}));
}

// hasAtLeastOneAgent counts installed agent rows only. Per the cases, the warning is raised only
// when no agent is installed and none is ticked.
TEST(DependencyChecker, AgentWarningRule) {
    const DependencyTable t = DependencyTable::linux(PackageManager::Kind::aptGet, false);
    EXPECT_TRUE(DependencyChecker::hasAtLeastOneAgent(statuses(t, {"codex"})));
    EXPECT_FALSE(DependencyChecker::hasAtLeastOneAgent(statuses(t, {"git", "tmux", "npm"})));
    struct Case { QSet<QString> installed; QSet<QString> ticked; bool warn; };
    const Case cases[] = {
        {{"claude"}, {}, false},        // one agent is enough; nothing blocks
        {{"git"}, {"git"}, true},       // no agent and only git ticked
        {{}, {"codex"}, false},         // an agent is on its way
        {{"git", "tmux"}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DependencyChecker::needsAgentWarning(statuses(t, c.installed), c.ticked), c.warn);
}

TEST(DependencyChecker, CheckAllAsksTheResolverForEveryRowInTableOrder) {
    // checkAll may call the resolver from several threads, so appends to asked are locked.
    std::mutex m;
    QStringList asked;
    const DependencyChecker checker(DependencyTable::linux(PackageManager::Kind::aptGet, false),
                                    [&](const QString& name) -> std::optional<QString> {
                                        std::lock_guard lock(m);
                                        asked << name;
                                        if (name == "git") return QString("/usr/bin/git");
                                        return std::nullopt;
                                    });
    const QList<DependencyStatus> s = checker.checkAll();
    ASSERT_EQ(s.size(), 5);
    EXPECT_EQ(s[0].dependency.id, "git");
    EXPECT_TRUE(s[0].installed);
    EXPECT_EQ(s[0].resolvedPath, QString("/usr/bin/git"));
    // Every row but git is reported missing because the resolver answers only for git.
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(s[i].installed) << s[i].dependency.id.toStdString();
    // The order of resolver calls is not fixed, so the names are sorted first; the results
    // themselves still follow table order.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"claude", "codex", "git", "npm", "tmux"}));
}

// The real lookup: an interactive login bash whose profile puts a stand-in claude on PATH,
// answering through the cache agent resolution shares.
TEST(DependencyChecker, ProbeFindsAStandInAgentThroughTheUsersShell) {
    // Runs a real interactive login bash whose ~/.bash_profile in the temp home puts the tools
    // folder on PATH. The colour escapes printed by the profile must not end up in the resolved
    // path.
    TempHome home;
    const QByteArray oldShell = qgetenv("SHELL");
    // SHELL is set so the lookup runs bash, which reads ~/.bash_profile.
    qputenv("SHELL", "/bin/bash");
    // The shared cache is cleared so answers from earlier tests cannot leak in.
    AgentBinaryResolver::clearInteractiveCache();
    const QString bin = home.file("tools");
    ASSERT_TRUE(writeTextFile(bin + "/claude", "#!/bin/sh\necho stand-in\n"));
    QFile::setPermissions(bin + "/claude", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A prompt theme that colours everything, as some users have.
    ASSERT_TRUE(writeTextFile(home.file(".bash_profile"),
                              "export PATH=\"$HOME/tools:$PATH\"\nprintf '\\033[1;32mwelcome\\033[0m\\n'\n"));
    DependencyTable t = DependencyTable::linux(PackageManager::Kind::aptGet, false);
    // Every other row gets a name no shell can find, so only the agent row can resolve.
    for (Dependency& d : t.rows)
        if (d.id != "claude") d.binaryName = "varnix-no-such-tool-" + d.id;
    const QList<DependencyStatus> s = DependencyChecker(t).checkAll();
    ASSERT_EQ(s.size(), 5);
    EXPECT_EQ(s[1].dependency.id, "claude");
    EXPECT_TRUE(s[1].installed);
    EXPECT_EQ(s[1].resolvedPath, bin + "/claude");
    EXPECT_FALSE(s[0].installed);
    // The answer is cached for agent resolution, "not found" included.
    QFile::remove(bin + "/claude");
    EXPECT_EQ(AgentBinaryResolver::resolveViaInteractiveShell("claude"), bin + "/claude");
    EXPECT_EQ(AgentBinaryResolver::resolveViaInteractiveShell("varnix-no-such-tool-git"), std::nullopt);
    AgentBinaryResolver::clearInteractiveCache();
    qputenv("SHELL", oldShell);
}

// No profile puts ~/.local/bin on the shell's PATH, yet sessions launch the agent from there.
TEST(DependencyChecker, ProbeFindsAnAgentWhereSessionsLaunchItFrom) {
    // Nothing puts ~/.local/bin on PATH here, yet the lookup under the temp HOME must still find
    // the executable placed there.
    TempHome home;
    const QByteArray oldShell = qgetenv("SHELL");
    qputenv("SHELL", "/bin/bash");
    AgentBinaryResolver::clearInteractiveCache();
    const QString name = QStringLiteral("varnix-local-agent");
    const QString bin = home.file(".local/bin");
    ASSERT_TRUE(writeTextFile(bin + "/" + name, "#!/bin/sh\n"));
    QFile::setPermissions(bin + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(DependencyChecker::resolveLikeTheLauncher(name), bin + "/" + name);
    // A name found nowhere yields nullopt.
    EXPECT_EQ(DependencyChecker::resolveLikeTheLauncher("varnix-no-such-tool"), std::nullopt);
    AgentBinaryResolver::clearInteractiveCache();
    qputenv("SHELL", oldShell);
}

// The scanner keeps the last token.size() - 1 characters between feeds, so a token split across
// chunks is still found. Once it has fired, it clears its tail and answers false to all later
// input, even a complete token.
TEST(SentinelScanner, FindsATokenSplitAcrossChunksOnce) {
    SentinelScanner s(DependencyChecker::kSentinel);
    EXPECT_FALSE(s.feed("installing...\r\n___VARNIX_DE"));
    EXPECT_EQ(s.tail.size(), s.token.size() - 1);
    EXPECT_TRUE(s.feed("PS_DONE___\r\n"));
    EXPECT_TRUE(s.fired);
    EXPECT_TRUE(s.tail.isEmpty());
    EXPECT_FALSE(s.feed("___VARNIX_DEPS_DONE___"));

    // One character at a time.
    SentinelScanner bytes(DependencyChecker::kSentinel);
    int fired = 0;
    // Fed one character at a time, two back-to-back tokens still fire only once.
    for (QChar c : QString("xx___VARNIX_DEPS_DONE______VARNIX_DEPS_DONE___")) fired += bytes.feed(QString(c));
    EXPECT_EQ(fired, 1);

    // A one-character token keeps nothing between chunks.
    SentinelScanner one("#");
    EXPECT_FALSE(one.feed("abc"));
    EXPECT_TRUE(one.tail.isEmpty());
    EXPECT_TRUE(one.feed("a#"));
}
