/*
 * Exercises FileTreeWatcher end to end on real temporary directories. create returns null unless
 * it is given an existing directory; otherwise the watcher calls its callback once changes have
 * settled for the given latency. setDirectories chooses which folders besides the root are
 * watched, and watchedDirectories reports the ones actually watched. A watched folder reports its
 * own entries, not those of its subfolders. Callbacks arrive through the event loop, so the tests
 * wait with waitUntil or QTest::qWait before reading counts. An Events value chooses whether
 * content writes count as changes too.
 */
#include "observe/FileTreeWatcher.h"

#include "FilesTestSupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(FileTreeWatcher, RefusesWhatIsNotADirectory) {
    QTemporaryDir dir;
    touchFile(dir.filePath("file"));
    // A plain file, a path that does not exist and an empty string are all refused with a null
    // watcher rather than a watcher that never fires.
    EXPECT_EQ(FileTreeWatcher::create(dir.filePath("file"), 10ms, [] {}), nullptr);
    EXPECT_EQ(FileTreeWatcher::create(dir.filePath("missing"), 10ms, [] {}), nullptr);
    EXPECT_EQ(FileTreeWatcher::create(QString(), 10ms, [] {}), nullptr);
}

TEST(FileTreeWatcher, ABurstOfChangesIsOneCallAfterTheLatency) {
    QTemporaryDir dir;
    int calls = 0;
    // With 200 ms latency, the three entries created by two different writers must coalesce into
    // exactly one callback.
    auto watcher = FileTreeWatcher::create(dir.path(), 200ms, [&] { ++calls; });
    ASSERT_NE(watcher, nullptr);
    // An outside program touching a file.
    QElapsedTimer clock;
    clock.start();
    // Two files come from the child process and one from this process, all inside one latency
    // window.
    ASSERT_EQ(QProcess::execute("touch", {dir.filePath("a"), dir.filePath("b")}), 0);
    touchFile(dir.filePath("c"));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    // 190 rather than 200 leaves 10 ms for timer and clock granularity.
    EXPECT_GE(clock.elapsed(), 190);
    // Nothing more arrives for the same burst.
    QTest::qWait(300);
    EXPECT_EQ(calls, 1);
}

TEST(FileTreeWatcher, WatchesTheNamedFoldersAndNotTheRest) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("open/inner"));
    QDir().mkpath(dir.filePath("closed"));
    int calls = 0;
    // Zero latency keeps every wait in this test short.
    auto watcher = FileTreeWatcher::create(dir.path(), 0ms, [&] { ++calls; });
    ASSERT_NE(watcher, nullptr);
    watcher->setDirectories({dir.path(), dir.filePath("open"), dir.filePath("gone")});
    // gone does not exist, so it is dropped from the watched list, and the root keeps its place
    // first.
    EXPECT_EQ(watcher->watchedDirectories(), QStringList({dir.path(), dir.filePath("open")}));

    touchFile(dir.filePath("closed/x"));
    touchFile(dir.filePath("open/inner/x"));  // below an open folder but not in it
    // Neither closed (never named) nor open/inner (a child of a named folder) may fire within 100
    // ms.
    QTest::qWait(100);
    EXPECT_EQ(calls, 0);

    touchFile(dir.filePath("open/y"));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));

    // Closing the folder stops its watch.
    watcher->setDirectories({});
    // The pause lets the removal settle before the counter is reset, so a late event from the
    // earlier touch cannot be counted.
    QTest::qWait(50);
    calls = 0;
    touchFile(dir.filePath("open/z"));
    QTest::qWait(100);
    EXPECT_EQ(calls, 0);
    // Even an empty set leaves the root watched.
    EXPECT_EQ(watcher->watchedDirectories(), QStringList({dir.path()}));
}

// `rm -rf build && mkdir build` under an open folder: the new folder is watched again.
TEST(FileTreeWatcher, AFolderDeletedAndRecreatedIsWatchedAgain) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("build"));
    int calls = 0;
    auto watcher = FileTreeWatcher::create(dir.path(), 0ms, [&] { ++calls; });
    ASSERT_NE(watcher, nullptr);
    watcher->setDirectories({dir.path(), dir.filePath("build")});
    // Removing the watched folder and creating a new one at the same path changes the root's
    // entries, which is what makes calls non-zero.
    ASSERT_TRUE(QDir(dir.filePath("build")).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("build")));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    QTest::qWait(50);
    // The same list is passed again; a write inside the new folder must then be reported.
    watcher->setDirectories({dir.path(), dir.filePath("build")});
    calls = 0;
    touchFile(dir.filePath("build/x"));
    EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
}

TEST(FileTreeWatcher, WritesAreReportedOnlyWhenAsked) {
    QTemporaryDir dir;
    touchFile(dir.filePath("f.txt"), "1");
    int entries = 0, writes = 0;
    // The two watchers on the same folder differ only in their Events value, so both see the same
    // append.
    auto entryWatcher = FileTreeWatcher::create(dir.path(), 0ms, [&] { ++entries; });
    auto writeWatcher =
        FileTreeWatcher::create(dir.path(), 0ms, [&] { ++writes; }, FileTreeWatcher::Events::EntriesAndWrites);
    QFile f(dir.filePath("f.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write("2");
    f.close();
    ASSERT_TRUE(waitUntil([&] { return writes == 1; }));
    QTest::qWait(50);
    // Appending changes a file's contents but adds or removes no entry, so the default watcher
    // stays silent.
    EXPECT_EQ(entries, 0);
}

}  // namespace
