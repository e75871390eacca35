/*
 * Tests the file operation helpers against a fresh temporary folder: creating entries along with
 * their missing parent folders, renaming, duplicating under a free copy name, and moving to the
 * trash. Every path is built with path(), so it lies inside the fixture's QTemporaryDir and is
 * removed with it. Success shows as an empty result (a falsy failure), and each refusal is
 * compared as a Failure that holds a short message and an informative text.
 */
#include "ui/files/FileOperations.h"

#include "FilesTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using FileOperations::Failure;

// Each test gets its own new QTemporaryDir, so no entry made by one test is seen by another.
class FileOperationsTest : public ::testing::Test {
protected:
    // Only joins the relative name onto the temporary folder; nothing is created on disk.
    QString path(const QString& relative) const { return dir.filePath(relative); }
    QTemporaryDir dir;
};

TEST_F(FileOperationsTest, CreatingANestedFileMakesItsFoldersAndNamesThemForExpansion) {
    const auto result = FileOperations::createEntry(dir.path(), "a/b/c.txt", false);
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.created.target, path("a/b/c.txt"));
    EXPECT_TRUE(QFileInfo(path("a/b/c.txt")).isFile());
    EXPECT_EQ(QFileInfo(path("a/b/c.txt")).size(), 0);
    // The expected list starts with the base folder and then the new folders from the deepest up,
    // so "a/b" comes before "a".
    EXPECT_EQ(result.created.directoriesToExpand, QStringList({dir.path(), path("a/b"), path("a")}));

    // With the folder flag set, the last component "y" is made as a folder, and its missing parent
    // "x" is made too.
    const auto folder = FileOperations::createEntry(dir.path(), "x/y", true);
    ASSERT_FALSE(folder.failure);
    EXPECT_TRUE(QFileInfo(path("x/y")).isDir());
}

TEST_F(FileOperationsTest, CreateRenameAndDuplicateReportWhatStoppedThem) {
    // taken.txt gets content so that the read at the end can prove no operation overwrote it.
    touchFile(path("taken.txt"), "keep me");
    touchFile(path("other.txt"));
    EXPECT_EQ(FileOperations::createEntry(dir.path(), "taken.txt", false).failure,
              (Failure{"Already exists", "taken.txt"}));
    EXPECT_EQ(FileOperations::renameEntry(path("other.txt"), "taken.txt"), (Failure{"Already exists", "taken.txt"}));
    // A path through a file cannot be made.
    const auto through = FileOperations::createEntry(dir.path(), "taken.txt/inner", true);
    ASSERT_TRUE(through.failure);
    EXPECT_EQ(through.failure->message, "Couldn't create");
    // The system's reason varies by platform, so the test only checks that some reason is given.
    EXPECT_FALSE(through.failure->informativeText.isEmpty());
    // A source that does not exist fails with the operation's own message; only the message is
    // checked here.
    EXPECT_EQ(FileOperations::renameEntry(path("gone.txt"), "new.txt")->message, "Couldn't rename");
    EXPECT_EQ(FileOperations::duplicateEntry(path("gone.txt"))->message, "Couldn't duplicate");
    // Nothing was overwritten.
    QFile taken(path("taken.txt"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "keep me");
}

TEST_F(FileOperationsTest, ARefusedFolderGivesTheSystemsReason) {
    QDir().mkpath(path("locked"));
    touchFile(path("locked/inside.txt"));
    ReadOnlyPath locked(path("locked"));
    // The test is skipped, not failed, when the folder cannot be made read-only.
    if (!locked.ok()) GTEST_SKIP() << "cannot make a read-only folder here";

    // File and folder creation must both be refused with the same message and a reason that
    // isRefusal recognizes.
    for (bool isDirectory : {false, true}) {
        const auto result = FileOperations::createEntry(path("locked"), "new", isDirectory);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->message, "Couldn't create");
        // Streaming the informative text prints the system's actual reason when the check fails.
        EXPECT_TRUE(ReadOnlyPath::isRefusal(result.failure->informativeText)) << result.failure->informativeText.toStdString();
    }
    const auto rename = FileOperations::renameEntry(path("locked/inside.txt"), "renamed.txt");
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->message, "Couldn't rename");
    EXPECT_TRUE(ReadOnlyPath::isRefusal(rename->informativeText)) << rename->informativeText.toStdString();
    EXPECT_EQ(FileOperations::duplicateEntry(path("locked/inside.txt"))->message, "Couldn't duplicate");
    // After the refused rename and duplicate, the source is still in place.
    EXPECT_TRUE(QFileInfo::exists(path("locked/inside.txt")));
}

TEST_F(FileOperationsTest, DuplicatesTakeTheFirstFreeCopyName) {
    const struct {
        QString name;
        QStringList expected;  // the first and the second duplicate
    } cases[] = {
        {"notes.txt", {"notes copy.txt", "notes copy 2.txt"}},
        {".env", {".env copy", ".env copy 2"}},
        {"x.tar.gz", {"x.tar copy.gz", "x.tar copy 2.gz"}},
        {"Makefile", {"Makefile copy", "Makefile copy 2"}},
    };
    // The rows of cases show where " copy" goes: before the last suffix only ("x.tar copy.gz"),
    // and at the end of a name that has no suffix or only starts with a dot (".env copy").
    for (const auto& c : cases) {
        touchFile(path(c.name), "body");
        for (const QString& expected : c.expected) {
            // duplicateTarget is checked before each duplicateEntry, so once the first copy exists
            // it must report the " copy 2" name.
            EXPECT_EQ(FileOperations::duplicateTarget(path(c.name)), path(expected));
            ASSERT_FALSE(FileOperations::duplicateEntry(path(c.name)));
            EXPECT_TRUE(QFileInfo(path(expected)).isFile()) << expected.toStdString();
        }
    }
    // A folder is copied with its contents.
    touchFile(path("pkg/inner/file.txt"), "deep");
    ASSERT_FALSE(FileOperations::duplicateEntry(path("pkg")));
    EXPECT_TRUE(QFileInfo(path("pkg copy/inner/file.txt")).isFile());
}

TEST_F(FileOperationsTest, TrashMovesTheEntryAwayAndKeepsIt) {
    TempHome home;  // the trash lives in the (temporary) home's data directory
    // The trash path checked below lies under this data folder, so the folder is made first.
    QDir().mkpath(home.file(".local/share"));
    const QString victim = home.file("project/old.txt");
    touchFile(victim, "still here");
    ASSERT_FALSE(FileOperations::moveToTrash(victim));
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_TRUE(QFileInfo::exists(home.file(".local/share/Trash/files/old.txt")));
    // A second trash of the same, now missing, path fails with "Couldn't delete".
    EXPECT_EQ(FileOperations::moveToTrash(victim)->message, "Couldn't delete");
}

}  // namespace
