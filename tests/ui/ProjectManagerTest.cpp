/*
 * Tests ProjectManager, which keeps the list of projects as a JSON array of path and isExpanded
 * objects. Loading is lenient: bad entries, missing paths and unreadable files reduce the list but
 * never rewrite the file. On the next save, any content that could not be read is first copied to
 * a projects.json.unreadable-* file. Saves write compact JSON in place, recordOpened and remove
 * save at once, and a failed save keeps the list in memory. shared() reads the list from
 * .config/varnix under the home directory.
 */
#include "ui/ProjectManager.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare equal.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns 0 when stat fails; an unchanged inode shows the file was rewritten in place, not
// replaced by a new file.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class ProjectManagerTest : public ::testing::Test {
protected:
    // Creates directories a and b and a plain file notes.txt; the projects file path is only
    // computed, and its directory does not exist yet.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(dir("a")));
        ASSERT_TRUE(QDir().mkpath(dir("b")));
        ASSERT_TRUE(writeTextFile(dir("notes.txt"), "x"));
        file = tmp.filePath("config/varnix/projects.json");
    }
    QString dir(const QString& name) const { return tmp.filePath("projects/" + name); }
    // Writes path before isExpanded, unlike save, which writes isExpanded first; this key order
    // lets a byte comparison show the file was not rewritten.
    QByteArray entry(const QString& path, bool expanded = true) const {
        return QStringLiteral(R"({"path":"%1","isExpanded":%2})").arg(path, expanded ? "true" : "false").toUtf8();
    }

    QTemporaryDir tmp;
    QString file;
};

// A bad entry costs only itself; whatever could not be read is set aside before the next save
// replaces the file, so nothing of the user's list is lost.
TEST_F(ProjectManagerTest, ReadsLenientlyAndSetsTheUnreadableAside) {
    struct Case {
        const char* name;
        QByteArray text;
        QList<Project> kept;
    };
    const QByteArray a = entry(dir("a"));
    // Unparsable JSON and a top-level object keep nothing; in the other cases only the malformed
    // entry is dropped and valid ones survive in order.
    const QList<Case> cases = {
        {"bad JSON", "[{\"path\":", {}},
        {"an object instead of an array", a, {}},
        {"an entry without isExpanded", "[" + a + R"(,{"path":")" + dir("b").toUtf8() + "\"}]", {{dir("a"), true}}},
        {"an entry without path", "[" + a + R"(,{"isExpanded":true}])", {{dir("a"), true}}},
        {"a path that is not text", R"([{"path":7,"isExpanded":true},)" + entry(dir("b"), false) + "]",
         {{dir("b"), false}}},
        {"isExpanded that is not a boolean",
         "[" + QByteArray(R"({"path":")") + dir("a").toUtf8() + R"(","isExpanded":"yes"},)" + entry(dir("b")) + "]",
         {{dir("b"), true}}},
        {"an entry that is not an object", "[" + a + ",\"b\"]", {{dir("a"), true}}},
    };
    EXPECT_TRUE(ProjectManager(file).projects.isEmpty()) << "missing file";
    QDir config(QFileInfo(file).path());
    for (const Case& c : cases) {
        // Aside files from the previous case are removed so each case counts only the one it
        // creates.
        for (const QString& old : config.entryList({"projects.json.unreadable-*"}, QDir::Files)) config.remove(old);
        ASSERT_TRUE(writeTextFile(file, c.text));
        LogCapture log;
        ProjectManager store(file);
        EXPECT_EQ(store.projects, c.kept) << c.name;
        EXPECT_EQ(readAll(file), c.text) << c.name << ": loading rewrites nothing";

        // recordOpened saves, and before that save the unreadable original is copied aside
        // unchanged.
        store.recordOpened(dir("b"));
        const QStringList aside = config.entryList({"projects.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(readAll(config.filePath(aside.first())), c.text) << c.name;
        EXPECT_TRUE(log.contains("[ProjectManager] could not read " + file)) << c.name;
        EXPECT_EQ(ProjectManager(file).projects.value(0).path, dir("b")) << c.name;

        // The new file is sound: later saves set nothing more aside.
        store.recordOpened(dir("a"));
        // The first save replaced the damaged file, so the second save finds nothing unreadable
        // and the aside count stays at one.
        EXPECT_EQ(config.entryList({"projects.json.unreadable-*"}, QDir::Files).size(), 1) << c.name;
    }
}

TEST_F(ProjectManagerTest, LoadKeepsExistingPathsInOrderAndLeavesTheFileAlone) {
    const QByteArray text = "[" + entry(dir("b"), false) + "," + entry(dir("gone")) + "," + entry(dir("notes.txt")) +
                            "," + entry(dir("a")) + "]";
    ASSERT_TRUE(writeTextFile(file, text));
    ProjectManager store(file);
    // gone does not exist and is dropped; notes.txt is a file but still counts as an existing
    // path.
    const QList<Project> expected = {{dir("b"), false}, {dir("notes.txt"), true}, {dir("a"), true}};
    EXPECT_EQ(store.projects, expected) << "files count as existing too; order and isExpanded are kept";
    EXPECT_EQ(readAll(file), text) << "loading never rewrites the file";

    // The dropped entry leaves the file with the next save.
    store.save();
    EXPECT_FALSE(readAll(file).contains("gone"));
}

TEST_F(ProjectManagerTest, SaveWritesCompactlyInPlaceWithBothKeys) {
    ProjectManager store(file);
    store.projects = {{dir("a"), true}, {dir("b"), false}};
    ASSERT_TRUE(store.save()) << "the directory is created";
    // Keys come out in alphabetical order (isExpanded before path), as QJsonObject stores them,
    // with no whitespace.
    const QByteArray expected = "[" + QByteArray(R"({"isExpanded":true,"path":")") + dir("a").toUtf8() + "\"}," +
                                R"({"isExpanded":false,"path":")" + dir("b").toUtf8() + "\"}]";
    EXPECT_EQ(readAll(file), expected);

    const ino_t before = inodeOf(file);
    store.projects.removeFirst();
    ASSERT_TRUE(store.save());
    // Same inode after a second save: the file was overwritten, not replaced.
    EXPECT_EQ(inodeOf(file), before) << "written in place";
    EXPECT_EQ(ProjectManager(file).projects, (QList<Project>{{dir("b"), false}}));
}

TEST_F(ProjectManagerTest, OpeningMovesToTheFrontWithoutDuplicatesAndRemovalDropsEveryCopy) {
    ProjectManager store(file);
    // b appears twice, first with isExpanded false and later with true.
    store.projects = {{dir("a"), true}, {dir("b"), false}, {dir("notes.txt"), true}, {dir("b"), true}};
    store.recordOpened(dir("b"));
    // After recordOpened, b appears once, at the front, with isExpanded true; both old copies are
    // gone and the others keep their order.
    const QList<Project> afterOpen = {{dir("b"), true}, {dir("a"), true}, {dir("notes.txt"), true}};
    EXPECT_EQ(store.projects, afterOpen);
    EXPECT_EQ(ProjectManager(file).projects, afterOpen) << "saved at once";

    // A second copy of a is appended so remove has two entries to drop.
    store.projects << Project{dir("a"), false};
    store.remove(dir("a"));
    const QList<Project> afterRemove = {{dir("b"), true}, {dir("notes.txt"), true}};
    EXPECT_EQ(store.projects, afterRemove);
    EXPECT_EQ(ProjectManager(file).projects, afterRemove) << "saved at once";
}

TEST_F(ProjectManagerTest, AFailedWriteKeepsTheListInMemory) {
    // A regular file named blocker sits where the projects directory would go, so the directory
    // cannot be created and every save fails.
    ASSERT_TRUE(writeTextFile(tmp.filePath("blocker"), "a file where a directory should be"));
    ProjectManager store(tmp.filePath("blocker/projects.json"));
    store.recordOpened(dir("a"));
    EXPECT_FALSE(store.save());
    // recordOpened's own save failed too, yet the entry stays in memory.
    EXPECT_EQ(store.projects, (QList<Project>{{dir("a"), true}}));
}

TEST(ProjectManagerShared, LoadsFromTheConfigDirectoryOfHome) {
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.file("code/app")));
    const QString path = home.file("code/app");
    ASSERT_TRUE(writeTextFile(home.file(".config/varnix/projects.json"),
                              QStringLiteral(R"([{"path":"%1","isExpanded":true}])").arg(path).toUtf8()));
    // Reset before, so shared() is built again under the temporary home, and after, so later tests
    // do not reuse it.
    ProjectManager::resetShared();
    EXPECT_EQ(ProjectManager::shared().filePath(), home.file(".config/varnix/projects.json"));
    EXPECT_EQ(ProjectManager::shared().projects, (QList<Project>{{path, true}}));
    ProjectManager::resetShared();
}

}  // namespace
