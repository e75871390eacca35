/*
 * Exercises ToolkitManager, which merges the global toolkit.json with an optional project or
 * worktree file, watches both files, keeps the last good commands when a file breaks, and builds
 * the automation menu. Each test builds a Fixture whose TempHome holds every file the manager
 * reads or writes. Tests then drive the manager through direct calls or posted notifications, and
 * check the merged commands, the files on disk, change notifications and what the desktop opener
 * received. Tests that watch files poll with waitUntil because reloads arrive through the event
 * loop, not inside the write call.
 */
#include "automation/ToolkitManager.h"

#include "AutomationTestSupport.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "sessions/SessionManager.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Members are built in declaration order, so globalPath is computed after TempHome exists and
// resolves inside it, as the first test checks.
struct Fixture {
    TempHome home;
    LogCapture log;
    SessionManager sessions;
    RecordingDesktop desktop;
    QString globalPath = ToolkitManager::globalConfigPath();

    // Each call builds an independent manager over the same sessions and opener, so a second one
    // starts with no remembered commands.
    std::unique_ptr<ToolkitManager> make() { return std::make_unique<ToolkitManager>(&sessions, desktop.opener()); }
    QString projectDir() const { return home.file(QStringLiteral("project")); }
    QString projectFile() const { return home.file(QStringLiteral("project/.varnix/toolkit.json")); }
};

// Flattens each command to "name=command" so one comparison checks order, names and command text
// together.
QStringList names(const ToolkitManager& m) {
    QStringList out;
    for (const ToolkitCommand& c : m.commands()) out << c.name + QStringLiteral("=") + c.command;
    return out;
}

// The override test observes with an empty name, so its list can hold other notifications too;
// only kToolkitDidChange posts are counted here.
int toolkitPosts(const QList<Notification>& seen) {
    return int(std::count_if(seen.begin(), seen.end(), [](const Notification& n) { return n.name == kToolkitDidChange; }));
}

}  // namespace

// With no global file, constructing the manager writes the default commands to disk, uses them and
// starts watching that file.
TEST(ToolkitManager, WritesTheDefaultGlobalFileWhenMissing) {
    Fixture f;
    EXPECT_EQ(f.globalPath, f.home.file(QStringLiteral(".config/varnix/toolkit.json")));
    auto m = f.make();
    EXPECT_EQ(m->commands(), ToolkitConfig::defaultCommands());
    EXPECT_EQ(ToolkitConfig::read(f.globalPath).commands, ToolkitConfig::defaultCommands());
    EXPECT_TRUE(m->isWatchingGlobal());
}

// A project entry whose name matches a global one replaces it at the global position, and new
// names are appended: global [Run Tests, Build=make] plus project [Build=make release, Deploy]
// gives Run Tests, Build=make release, Deploy.
TEST(ToolkitManager, ProjectEntriesOverrideInPlaceAndAppend) {
    Fixture f;
    writeTextFile(f.globalPath, R"({"commands":[{"name":"Run Tests","command":"npm test"},{"name":"Build","command":"make"}]})");
    // The global file here is an object with "commands" while the project file is a bare array;
    // both forms are read.
    writeTextFile(f.projectFile(), R"([{"name":"Build","command":"make release"},{"name":"Deploy","command":"./deploy"}])");
    auto m = f.make();
    QList<Notification> seen;
    QObject context;
    NotificationCenter::shared().observe("", &context, [&](const Notification& n) { seen << n; });

    m->setProjectDirectory(f.projectDir());
    EXPECT_EQ(names(*m), (QStringList{"Run Tests=npm test", "Build=make release", "Deploy=./deploy"}));
    EXPECT_TRUE(m->isWatchingProject());
    EXPECT_EQ(toolkitPosts(seen), 1);
    // Setting the directory already in use reloads nothing and posts no second change.
    m->setProjectDirectory(f.projectDir());  // the same directory: nothing happens
    EXPECT_EQ(toolkitPosts(seen), 1);

    // A worktree session's own file applies while it is active.
    const QString worktree = f.home.file(QStringLiteral("wt"));
    writeTextFile(worktree + QStringLiteral("/.varnix/toolkit.json"), R"([{"name":"Only","command":"here"}])");
    // The active session's worktree takes the place of the project directory once
    // kActiveSessionDidChange is posted, so the project file no longer applies: Build falls back
    // to make and the worktree's Only is appended.
    f.sessions.projectDir = f.projectDir();
    auto s = std::make_shared<Session>(QUuid::createUuid(), QStringLiteral("w"), worktree, AgentRegistry::defaultProvider());
    f.sessions.sessions << s;
    f.sessions.activeSessionIndex = 0;
    NotificationCenter::shared().post(kActiveSessionDidChange, &f.sessions);
    EXPECT_EQ(m->currentProjectDir(), worktree);
    EXPECT_EQ(m->runDirectory(), worktree);
    EXPECT_EQ(names(*m), (QStringList{"Run Tests=npm test", "Build=make", "Only=here"}));
}

// Decoding is strict per field: a number where "icon" expects a string rejects the file, which is
// then never rewritten.
TEST(ToolkitManager, ABrokenFileIsLeftAloneReportedOnceAndItsLastGoodCommandsStay) {
    Fixture f;
    writeTextFile(f.globalPath, R"([{"name":"A","command":"make"}])");
    auto m = f.make();
    ASSERT_EQ(names(*m), QStringList{"A=make"});

    const QByteArray broken = "[{\"name\":\"A\",\"command\":\"make\",\"icon\":7}]";
    writeTextFile(f.globalPath, broken);
    // Loading twice with the same broken content must log the error once only, as the countLines
    // check shows.
    m->loadConfig();
    m->loadConfig();
    EXPECT_EQ(names(*m), QStringList{"A=make"});
    EXPECT_EQ(fileBytes(f.globalPath), broken);
    EXPECT_EQ(m->configErrors(), QStringList{"toolkit.json: entry 1: \"icon\" must be a string"});
    EXPECT_EQ(countLines(f.log, QStringLiteral("\"icon\" must be a string")), 1);

    // The EditFile menu entry carries the error flag and shows the error text as its tooltip.
    const QList<AutomationMenuEntry> entries = m->menuEntries();
    const auto edit = std::find_if(entries.begin(), entries.end(),
                                   [](const AutomationMenuEntry& e) { return e.kind == AutomationMenuEntry::Kind::EditFile; });
    ASSERT_NE(edit, entries.end());
    EXPECT_TRUE(edit->hasError);
    EXPECT_EQ(edit->toolTip, QStringLiteral("toolkit.json: entry 1: \"icon\" must be a string"));

    // Without earlier good commands a broken file gives the three defaults.
    auto fresh = f.make();
    EXPECT_EQ(fresh->commands(), ToolkitConfig::defaultCommands());
    EXPECT_EQ(fileBytes(f.globalPath), broken);

    // Once the file decodes again, its commands replace the kept ones and the error list empties.
    writeTextFile(f.globalPath, R"([{"name":"B","command":"b"}])");
    m->loadConfig();
    EXPECT_EQ(names(*m), QStringList{"B=b"});
    EXPECT_TRUE(m->configErrors().isEmpty());
}

// With the defaults the menu lists the three commands, an empty-titled separator, then the edit
// and reload entries; each command entry keeps its list index and shows its command as its
// tooltip.
TEST(ToolkitManager, MenuEntriesListCommandsThenEditAndReload) {
    Fixture f;
    auto m = f.make();
    QStringList titles;
    for (const AutomationMenuEntry& e : m->menuEntries()) titles << e.title;
    EXPECT_EQ(titles, (QStringList{"Run Tests", "Build", "Lint", "", "Edit toolkit.json\u2026", "Reload Toolkit"}));
    EXPECT_EQ(m->menuEntries().at(1).index, 1);
    EXPECT_EQ(m->menuEntries().at(1).toolTip, QStringLiteral("npm run build"));
    // commandAt past the last of the three commands gives no value.
    EXPECT_FALSE(m->commandAt(3).has_value());
}

// Both write styles must reload: an in-place write changes the watched file, while a rename puts a
// new file at the path, so the manager has to start watching it again.
TEST(ToolkitManager, ReloadsAfterAnInPlaceWriteAndAfterARenameOver) {
    Fixture f;
    writeTextFile(f.globalPath, R"([{"name":"A","command":"a"}])");
    auto m = f.make();
    ASSERT_TRUE(m->isWatchingGlobal());

    ASSERT_TRUE(writeInPlace(f.globalPath, R"([{"name":"B","command":"b"}])"));
    EXPECT_TRUE(waitUntil([&] { return names(*m) == QStringList{"B=b"}; }));

    ASSERT_TRUE(writeByRename(f.globalPath, R"([{"name":"C","command":"c"}])"));
    EXPECT_TRUE(waitUntil([&] { return names(*m) == QStringList{"C=c"}; }));
    // The new file is watched: a later in-place write still reloads.
    EXPECT_TRUE(waitUntil([&] { return m->isWatchingGlobal(); }));
    ASSERT_TRUE(writeInPlace(f.globalPath, R"([{"name":"D","command":"d"}])"));
    EXPECT_TRUE(waitUntil([&] { return names(*m) == QStringList{"D=d"}; }));

    // Deleting the global file brings back a default file, watched again.
    ASSERT_TRUE(QFile::remove(f.globalPath));
    EXPECT_TRUE(waitUntil([&] { return m->commands() == ToolkitConfig::defaultCommands() && m->isWatchingGlobal(); }));
    EXPECT_TRUE(QFile::exists(f.globalPath));
}

// Opening the editor for a project with no toolkit file first writes the defaults there, posts one
// change, watches the file, then hands its path to the desktop opener.
TEST(ToolkitManager, EditCreatesAMissingProjectFileWithTheDefaultsAndOpensIt) {
    Fixture f;
    auto m = f.make();
    QDir().mkpath(f.projectDir());
    m->setProjectDirectory(f.projectDir());
    ASSERT_FALSE(QFile::exists(f.projectFile()));
    QList<Notification> seen;
    QObject context;
    NotificationCenter::shared().observe(kToolkitDidChange, &context, [&](const Notification& n) { seen << n; });

    m->openConfigInEditor();
    EXPECT_EQ(ToolkitConfig::read(f.projectFile()).commands, ToolkitConfig::defaultCommands());
    EXPECT_EQ(seen.size(), 1);
    EXPECT_TRUE(m->isWatchingProject());
    ASSERT_EQ(f.desktop.opened.size(), 1);
    EXPECT_EQ(f.desktop.opened[0], f.projectFile());

    // An existing file is opened as it is; without a project the global file is.
    m->openConfigInEditor();
    EXPECT_EQ(seen.size(), 1);
    m->setProjectDirectory(std::nullopt);
    m->openConfigInEditor();
    ASSERT_EQ(f.desktop.opened.size(), 3);
    EXPECT_EQ(f.desktop.opened[2], f.globalPath);
}
