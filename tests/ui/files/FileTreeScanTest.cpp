/*
 * Tests the file tree scanner on a fixed temporary layout of folders, files and links: listing one
 * folder, walking only the folders marked as expanded, building the signature of a tree, and
 * shortening the home directory to "~". The two flags of listDir and scanFileTree are, in order,
 * hide dot entries and hide library folders such as node_modules, as the filtered listings below
 * show. Rows are compared through names(), which turns them into an indented outline.
 */
#include "ui/files/FileTreeScan.h"

#include "FilesTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList names(const QList<FileTreeRow>& rows) {
    QStringList list;
    // Two spaces per depth level, then the name, then "/" for a folder, so a whole tree can be
    // written as a readable outline.
    for (const FileTreeRow& row : rows) list << QString(row.depth * 2, QLatin1Char(' ')) + row.name + (row.isDir ? "/" : "");
    return list;
}

class FileTreeScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Dot folders and library folders sit both at the top level and under src, so the filters
        // can be checked at every level.
        for (const char* dir : {".git", "node_modules", "src/node_modules", "src/sub/deep", "Docs", "zeta"}) {
            QDir().mkpath(root.filePath(dir));
        }
        // "build" is made as a plain file, and ".env" and "src/.hidden" are dot files for the
        // hidden filter.
        for (const char* file : {".env", "build", "a.txt", "B.txt", "src/main.cpp", "src/.hidden", "src/sub/x.h",
                                 "src/sub/deep/y.h", "Docs/guide.md"}) {
            touchFile(root.filePath(file));
        }
        // A link to a folder lists as a folder; a dangling one as a file.
        QFile::link(root.filePath("Docs"), root.filePath("docs-link"));
        QFile::link(root.filePath("missing"), root.filePath("dangling"));
    }
    QString path(const char* relative) const { return root.filePath(relative); }
    QTemporaryDir root;
};

TEST_F(FileTreeScanTest, ListingFiltersAndSortsFoldersFirstCaseInsensitively) {
    // Folders come first, then files, each sorted without regard to case: "a.txt" before "B.txt",
    // and "Docs" before "docs-link".
    EXPECT_EQ(names(FileTreeScan::listDir(root.path(), true, true)),
              QStringList({"Docs/", "docs-link/", "src/", "zeta/", "a.txt", "B.txt", "build", "dangling"}));
    // Filters off: dot entries and library folders come back; "build" was a file all along.
    EXPECT_EQ(names(FileTreeScan::listDir(root.path(), false, false)),
              QStringList({".git/", "Docs/", "docs-link/", "node_modules/", "src/", "zeta/", ".env", "a.txt", "B.txt",
                           "build", "dangling"}));
    EXPECT_EQ(names(FileTreeScan::listDir(root.path(), false, true)).filter("node_modules"), QStringList());
    EXPECT_EQ(names(FileTreeScan::listDir(root.path(), true, false)).filter("."), QStringList({"a.txt", "B.txt"}));

    const QList<FileTreeRow> rows = FileTreeScan::listDir(root.path(), true, true);
    // The fields are the name, the absolute path, the folder flag and the depth; top-level rows
    // have depth 0.
    EXPECT_EQ(rows.first(), (FileTreeRow{"Docs", path("Docs"), true, 0}));
    // A folder that does not exist yields an empty list, not an error.
    EXPECT_TRUE(FileTreeScan::listDir(root.filePath("nowhere"), false, false).isEmpty());
}

TEST_F(FileTreeScanTest, ScanWalksOnlyExpandedFoldersInPreOrder) {
    // "sub" stays expanded while "src" is collapsed: it shows again, open, when "src" reopens.
    const QSet<QString> collapsed{path("src/sub")};
    // The set names only src/sub, and src is not in it, so the walk never reaches sub and the
    // result equals the plain top-level listing.
    EXPECT_EQ(names(FileTreeScan::scanFileTree(root.path(), collapsed, true, true).rows),
              names(FileTreeScan::listDir(root.path(), true, true)));

    const QSet<QString> expanded{path("src"), path("src/sub"), path("src/sub/deep")};
    const FileTreeScan::Scan scan = FileTreeScan::scanFileTree(root.path(), expanded, true, true);
    // Pre-order: each expanded folder's children follow it directly, with folders before files at
    // every level, so "deep" and "y.h" come before "x.h".
    EXPECT_EQ(names(scan.rows), QStringList({"Docs/", "docs-link/", "src/", "  sub/", "    deep/", "      y.h",
                                             "    x.h", "  main.cpp", "zeta/", "a.txt", "B.txt", "build",
                                             "dangling"}));
    // Only folders that were actually read are recorded, the root first, in walk order.
    EXPECT_EQ(scan.listedDirectories,
              QStringList({root.path(), path("src"), path("src/sub"), path("src/sub/deep")}));
    // Filters apply at every level.
    EXPECT_EQ(names(FileTreeScan::scanFileTree(root.path(), expanded, false, false).rows).filter("src/node_modules"),
              QStringList());
    // With both filters off, the dot file inside src shows at depth 1.
    EXPECT_EQ(names(FileTreeScan::scanFileTree(root.path(), expanded, false, false).rows).filter(".hidden"),
              QStringList({"  .hidden"}));
}

// Rows are joined with ";" as path|isDir|depth|expanded; an empty row list gives "", and a false
// third argument gives "∅" even when rows are given.
TEST(FileTreeSignature, NamesPathTypeDepthAndExpansion) {
    const QList<FileTreeRow> rows{{"src", "/p/src", true, 0}, {"a.c", "/p/src/a.c", false, 1}, {"lib", "/p/lib", true, 0}};
    EXPECT_EQ(FileTreeScan::signature(rows, {"/p/src"}, true),
              "/p/src|true|0|true;/p/src/a.c|false|1|false;/p/lib|true|0|false");
    EXPECT_EQ(FileTreeScan::signature({}, {}, true), "");
    EXPECT_EQ(FileTreeScan::signature(rows, {}, false), "∅");
}

TEST(FileTreeAbbreviateHome, ReplacesTheHomeDirectoryOnlyAsAWholeComponent) {
    TempHome home;
    const QString h = home.path();
    const struct {
        std::optional<QString> path;
        QString expected;
    } cases[] = {
        {std::nullopt, ""},
        {h, "~"},
        {h + "/code/app", "~/code/app"},
        {h + "other/app", h + "other/app"},
        {"/usr/share", "/usr/share"},
    };
    // nullopt maps to "", and h + "other/app" shares the home prefix without a whole component, so
    // it is left unchanged.
    for (const auto& c : cases) EXPECT_EQ(FileTreeScan::abbreviateHome(c.path), c.expected) << c.path.value_or("none").toStdString();
}

}  // namespace
