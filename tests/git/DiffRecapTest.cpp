// The recap from git's own outputs and the recap's presentation as styled runs.
#include "git/DiffRecap.h"

#include "git/WorktreeManager.h"
#include "support/GitTestRepo.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using FC = DiffRecap::FileChange;
using Cat = DiffRecap::Category;
using Role = DiffRecap::Role;
using SR = DiffRecap::StyledRun;

// Returns count newline-terminated lines numbered from zero, e.g. lines(3, "a ") is "a 0\na 1\na
// 2\n"; every line differs, so git counts each edit as its own line.
QByteArray lines(int count, const char* prefix) {
    QByteArray text;
    for (int i = 0; i < count; ++i) text += QByteArray(prefix) + QByteArray::number(i) + "\n";
    return text;
}

}  // namespace

// A branch with a rename, a binary change, an accented file name and an edit, read back through
// the worktree manager's three git runs.
TEST(DiffRecap, BuildsFromGitsRealOutputs) {
    GitTestRepo repo;
    repo.write("old/x.go", lines(20, "line "));
    repo.write("src/a.go", lines(5, "a "));
    repo.write("logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11));
    repo.commitAll("base");
    repo.git({"checkout", "-q", "-b", "feature"});

    QDir().mkpath(repo.root + "/new");
    repo.git({"mv", "old/x.go", "new/x.go"});
    QByteArray moved = lines(20, "line ");
    // One rewritten line plus three appended ones is what git's numstat reports as 4 insertions
    // and 1 deletion for the renamed file, the counts expected below.
    moved.replace("line 3\n", "line three\n").append("line 20\nline 21\nline 22\n");
    repo.write("new/x.go", moved);
    repo.commitAll("move x");
    // Appending twelve "b" lines to the five "a" lines gives src/a.go +12 −0.
    repo.write("src/a.go", lines(5, "a ") + lines(12, "b "));
    // Changing binary content makes numstat print "-" for both counts, which build turns into no
    // counts at all.
    repo.write("logo.png", QByteArray("\x89PNG\r\n\x1a\n\1\0\0", 11));
    // A non-ASCII path makes git quote it with octal escapes, which build has to decode back to
    // this name.
    repo.write(QStringLiteral("docs/été à.md"), "bonjour\n");
    repo.commitAll("more");

    const WorktreeManager::RecapInputs in = WorktreeManager().recapInputs(repo.root, "main");
    // numstat writes the rename in git's brace form, so build must expand it before matching it to
    // the name-status line.
    ASSERT_TRUE(in.numstat.contains("{old => new}/x.go")) << in.numstat.toStdString();
    ASSERT_TRUE(in.nameStatus.contains("\\303\\251")) << "git quoted the accented path";
    const DiffRecap recap = DiffRecap::build(in.nameStatus, in.numstat, in.log);

    QList<FC> expected = {
        FC{'R', "new/x.go", QString("old/x.go"), 4, 1},
        FC{'A', QStringLiteral("docs/été à.md"), std::nullopt, 1, 0},
        FC{'M', "logo.png", std::nullopt, std::nullopt, std::nullopt},
        FC{'M', "src/a.go", std::nullopt, 12, 0},
    };
    // git orders name-status by path; compare as sets of changes in that order.
    QList<FC> actual = recap.files;
    // Both lists are sorted by path, so the comparison holds whatever order build keeps.
    auto byPath = [](const FC& a, const FC& b) { return a.path < b.path; };
    std::sort(actual.begin(), actual.end(), byPath);
    std::sort(expected.begin(), expected.end(), byPath);
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].status, expected[i].status) << actual[i].path.toStdString();
        EXPECT_EQ(actual[i].path, expected[i].path);
        EXPECT_EQ(actual[i].oldPath, expected[i].oldPath) << actual[i].path.toStdString();
        EXPECT_EQ(actual[i].insertions, expected[i].insertions) << actual[i].path.toStdString();
        EXPECT_EQ(actual[i].deletions, expected[i].deletions) << actual[i].path.toStdString();
    }
    // Commits come newest first, so the later "more" commit leads.
    ASSERT_EQ(recap.commits.size(), 2);
    EXPECT_TRUE(recap.commits[0].endsWith(" more"));
    // Insertions are 4 + 1 + 12 = 17 and deletions 1; the binary file has no counts and adds
    // nothing.
    EXPECT_EQ(recap.headline(), QStringLiteral("4 files · +17 −1 · 2 commits"));

    const QString text = DiffRecap::plainText(DiffRecap::render(recap));
    // Each side of the rename arrow shows only the file name, so a move between directories reads
    // "x.go → x.go".
    EXPECT_TRUE(text.contains("\n  R  x.go → x.go  +4 −1")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n  M  logo.png  bin"));
    EXPECT_TRUE(text.contains(QStringLiteral("\n  A  été à.md  +1 −0")));
    // Every changed .go file is source and none is a test, which raises the warning.
    EXPECT_TRUE(text.contains("⚠ source changes without test changes"));
}

TEST(DiffRecap, ParsesGitsEscapesAndRenameForms) {
    struct Case {
        QString in, out;
    };
    const Case unquote[] = {
        {"\"caf\\303\\251 \\303\\240.txt\"", QStringLiteral("café à.txt")},
        {"\"tab\\there\\nnl\\\\bs\\\"q\"", "tab\there\nnl\\bs\"q"},
        {"\"\\101\\0102\"", "A\b2"},  // at most three octal digits
        {"plain/path.go", "plain/path.go"},
        {"\"", "\""},
    };
    // The third case shows the three-digit limit: "\010" is read as one escape and the "2" after
    // it stays a literal character.
    for (const Case& c : unquote) EXPECT_EQ(DiffRecap::unquotePath(c.in), c.out) << c.in.toStdString();

    using P = std::pair<QString, QString>;
    // The braced part is replaced by each side in turn. An empty side drops its segment together
    // with one slash, so "src/{ => sub}/x.go" gives "src/x.go" and not "src//x.go". A path with no
    // arrow comes back as both halves.
    EXPECT_EQ(DiffRecap::expandRename("{old => new}/x.go"), (P{"old/x.go", "new/x.go"}));
    EXPECT_EQ(DiffRecap::expandRename("src/{ => sub}/x.go"), (P{"src/x.go", "src/sub/x.go"}));
    EXPECT_EQ(DiffRecap::expandRename("a/{b => }/c"), (P{"a/b/c", "a/c"}));
    EXPECT_EQ(DiffRecap::expandRename("a.txt => b.txt"), (P{"a.txt", "b.txt"}));
    EXPECT_EQ(DiffRecap::expandRename("same.txt"), (P{"same.txt", "same.txt"}));

    // Short lines are skipped; a "-" count is none; an empty status field is skipped.
    const DiffRecap r = DiffRecap::build("M\tsrc/a.go\n\tx\nbad\nA\tlogo.png\n", "12\t3\tsrc/a.go\n-\t-\tlogo.png\n1\t2\n", "");
    ASSERT_EQ(r.files.size(), 2);
    EXPECT_EQ(r.files[0], (FC{'M', "src/a.go", std::nullopt, 12, 3}));
    EXPECT_EQ(r.files[1], (FC{'A', "logo.png", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(DiffRecap, ClassifiesPaths) {
    // Test files are recognised by directory (Tests/, testsuite/, __tests__/) or by name (_test,
    // test_, _spec, FooTests), and extensions match regardless of case. A markdown file named like
    // a test stays docs, while a JSON file under __tests__ counts as tests.
    const std::pair<const char*, Cat> cases[] = {
        {"src/a.go", Cat::source},           {"Tests/FooTests.kt", Cat::tests},
        {"src/foo_test.go", Cat::tests},     {"lib/test_x.py", Cat::tests},
        {"web/app_spec.ts", Cat::tests},     {"testsuite/helpers.rb", Cat::tests},
        {"__tests__/x.json", Cat::tests},    {"docs/test_plan.md", Cat::docs},
        {"Makefile", Cat::config},           {".gitignore", Cat::config},
        {"README", Cat::docs},               {"LICENSE", Cat::docs},
        {"notes.TXT", Cat::docs},            {"package.json", Cat::config},
        {"App/Assets.xcassets/x/Contents.json", Cat::resources},
        {"img/logo.PNG", Cat::resources},    {"bin/run", Cat::other},
        {"x.unknown", Cat::other},
    };
    for (const auto& [path, category] : cases) {
        // Categories are compared through rawValue so a failure prints plain values.
        EXPECT_EQ(DiffRecap::rawValue(DiffRecap::category(path)), DiffRecap::rawValue(category)) << path;
    }
}

TEST(DiffRecap, SummarisesAndRendersRuns) {
    DiffRecap recap;
    recap.files = {FC{'M', "src/b.go", std::nullopt, 2, 1}, FC{'D', "a.go", std::nullopt, 0, 7},
                   FC{'A', "src/a.go", std::nullopt, 10, 0}, FC{'M', "README.md", std::nullopt, 1, 1}};
    recap.commits = {"abc123 Add a", "def456 Fix b"};

    // Source covers the two src files and a.go: 2 + 0 + 10 = 12 insertions and 1 + 7 + 0 = 8
    // deletions. Docs is README.md alone.
    EXPECT_EQ(recap.breakdown(), (QList<DiffRecap::CategoryStat>{{Cat::source, 3, 12, 8}, {Cat::docs, 1, 1, 1}}));
    EXPECT_TRUE(recap.hasSourceWithoutTests());
    // The headline sums the categories: 12 + 1 = 13 insertions and 8 + 1 = 9 deletions.
    EXPECT_EQ(recap.headline(), QStringLiteral("4 files · +13 −9 · 2 commits"));
    const QList<DiffRecap::DirectoryGroup> map = recap.fileMap();
    ASSERT_EQ(map.size(), 2);
    // Files at the top level are grouped under ".". Within a group, README.md sorts before a.go
    // because an uppercase letter orders before a lowercase one.
    EXPECT_EQ(map[0].directory, ".");
    EXPECT_EQ(map[0].files[0].path, "README.md");
    EXPECT_EQ(map[0].files[1].path, "a.go");
    EXPECT_EQ(map[1].files[0].path, "src/a.go");

    const QList<SR> runs = DiffRecap::render(recap);
    const QList<SR> head = runs.mid(0, 10);
    // The runs open with one group per category: a bold name, its count, green insertions and red
    // deletions, with a text3 gap between groups, followed by the yellow warning.
    EXPECT_EQ(head, (QList<SR>{{"source", Role::text1, true},
                                {" 3", Role::text2},
                                {"  +12", Role::green},
                                {" −8", Role::red},
                                {"   ", Role::text3},
                                {"docs", Role::text1, true},
                                {" 1", Role::text2},
                                {"  +1", Role::green},
                                {" −1", Role::red},
                                {"\n⚠ source changes without test changes", Role::yellow}}));
    EXPECT_TRUE(runs.contains(SR{"\n  D  ", Role::red}));
    EXPECT_TRUE(runs.contains(SR{"\n  A  ", Role::green}));
    EXPECT_TRUE(runs.contains(SR{"\n  M  ", Role::yellow}));
    // Each commit line is split at its first space into a cyan hash and its subject.
    EXPECT_EQ(runs.mid(runs.size() - 5),
              (QList<SR>{{"\n\nCommits (2)", Role::text3},
                          {"\n  abc123", Role::cyan},
                          {" Add a", Role::text1},
                          {"\n  def456", Role::cyan},
                          {" Fix b", Role::text1}}));

    // One test file anywhere silences the warning.
    recap.files << FC{'A', "tests/b_test.go", std::nullopt, 3, 0};
    EXPECT_FALSE(DiffRecap::plainText(DiffRecap::render(recap)).contains("⚠"));
    // The test file adds 3 insertions: 13 + 3 = 16.
    EXPECT_EQ(recap.headline(), QStringLiteral("5 files · +16 −9 · 2 commits"));

    DiffRecap one;
    one.files = {FC{'M', "a.go", std::nullopt, 1, 0}};
    one.commits = {"abc x"};
    // A count of one takes the singular "file" and "commit".
    EXPECT_EQ(one.headline(), QStringLiteral("1 file · +1 −0 · 1 commit"));

    EXPECT_EQ(DiffRecap::render(DiffRecap{}), (QList<SR>{{"(no committed changes vs base)", Role::text3}}));
    // A null recap shows the loading text. The second argument chooses the open arrow ▾ over the
    // closed ▸.
    EXPECT_EQ(DiffRecap::title(nullptr, false), (QList<SR>{{"▸ Recap — loading…", Role::text2, true}}));
    EXPECT_EQ(DiffRecap::title(&one, true), (QList<SR>{{"▾ Recap — 1 file · +1 −0 · 1 commit", Role::text2, true}}));
    // Ten lines give 40, ten times as many give only 108, and a thousand give 200, so the height
    // grows far more slowly than the line count.
    EXPECT_EQ(DiffRecap::detailHeight(10, 4), 40);
    EXPECT_EQ(DiffRecap::detailHeight(100, 4), 108);
    EXPECT_EQ(DiffRecap::detailHeight(1000, 4), 200);
}
