// Links in the terminal: OSC 8 hyperlinks (also split across reads, scrolled and overwritten),
// URL and path:line detection, and which files a path:line may open.
#include "sessions/terminal/TerminalLinks.h"
#include "sessions/terminal/TerminalSurface.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Pos = TerminalSelection::Pos;
using Candidate = TerminalLinks::Candidate;
using Kind = TerminalLinks::Link::Kind;

// The length is the target's own length, so this suits only matches whose text equals the target.
// Line and column are 0.
Candidate url(int start, const QString& target) {
    return {Candidate::Kind::Url, start, int(target.size()), target, 0, 0};
}
// The length spans the whole match including ":line" and ":column", for example 17 for
// "src/main.cpp:42:7".
Candidate fileLine(int start, int length, const QString& path, int line, int column = 0) {
    return {Candidate::Kind::FileLine, start, length, path, line, column};
}

}  // namespace

TEST(TerminalLinks, Osc8LinksSplitAcrossReadsCoverTheirCellsOnly) {
    TerminalSurface s(20, 4);
    // Cut inside the URI and between the ESC and the backslash of the string terminator.
    for (const QByteArray& piece : {QByteArray("see \x1b]8;id=7;https://exa"), QByteArray("mple.com/x\x1b"),
                                    QByteArray("\\docs\x1b]8;;\x1b\\ and"), QByteArray(" more")}) {
        s.feed(piece);
    }
    ASSERT_EQ(s.rowText(0), QStringLiteral("see docs and more"));
    const auto link = TerminalLinks::linkAt(s, {0, 5});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, Kind::Hyperlink);
    EXPECT_EQ(link->target, QStringLiteral("https://example.com/x"));
    // Positions are {line, column} and end is exclusive: "docs" fills columns 4 to 7.
    EXPECT_EQ(link->start, (Pos{0, 4}));
    EXPECT_EQ(link->end, (Pos{0, 8}));
    EXPECT_FALSE(TerminalLinks::linkAt(s, {0, 3}));
    EXPECT_FALSE(TerminalLinks::linkAt(s, {0, 9}));

    // A link printed over a soft wrap is one link; one scrolled into the scroll-back stays one.
    s.feed("\r\n0123456789012345\x1b]8;;http://a.test/\x1b\\ABCDEFGH\x1b]8;;\x1b\\\r\n");
    const auto wrapped = TerminalLinks::linkAt(s, {2, 1});
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->start, (Pos{1, 16}));
    EXPECT_EQ(wrapped->end, (Pos{2, 4}));
    s.feed("\r\n\r\n\r\n\r\n");
    ASSERT_GE(s.scrollback().size(), 2);
    // Lines count from the top of the scroll-back, so the same position still finds the link after
    // it has scrolled off screen.
    const auto scrolled = TerminalLinks::linkAt(s, {1, 17});
    ASSERT_TRUE(scrolled);
    EXPECT_EQ(scrolled->target, QStringLiteral("http://a.test/"));
    EXPECT_EQ(scrolled->end, (Pos{2, 4}));
}

TEST(TerminalLinks, OverwrittenOrErasedCellsAreNoLongerLinks) {
    TerminalSurface s(20, 3);
    s.feed("\x1b]8;;https://x.test/\x1b\\abcdef\x1b]8;;\x1b\\");
    s.feed("\rXY");  // overwrites two cells without a link
    EXPECT_FALSE(TerminalLinks::linkAt(s, {0, 1}));
    const auto rest = TerminalLinks::linkAt(s, {0, 3});
    ASSERT_TRUE(rest);
    // "XY" replaced columns 0 and 1 with plain cells, so what remains of the link starts at column
    // 2.
    EXPECT_EQ(rest->start, (Pos{0, 2}));
    // CSI 4G moves to 1-based column 4, index 3. Erasing from there leaves only column 2 of the
    // link, so it ends at {0, 3}.
    s.feed("\x1b[4G\x1b[K");  // erase from column 4 on
    ASSERT_TRUE(TerminalLinks::linkAt(s, {0, 2}));
    EXPECT_EQ(TerminalLinks::linkAt(s, {0, 2})->end, (Pos{0, 3}));
    s.feed("\x1b[2K");
    EXPECT_FALSE(TerminalLinks::linkAt(s, {0, 2}));
    // A reset ends an open link.
    s.feed("\x1b]8;;https://x.test/\x1b\\\x1b" "cab");
    EXPECT_FALSE(TerminalLinks::linkAt(s, {0, 0}));
}

// Every OSC 8 link range of the surface in reading order, as "URI text", with " sb" when it
// starts in the scroll-back.
QStringList hyperlinkRanges(const TerminalSurface& s) {
    // Each link is reported only at its start cell, so a link spanning many cells appears once.
    // Its text is gathered cell by cell up to its exclusive end.
    const TerminalSelection lines(s);
    QStringList out;
    TermRow scratch;
    for (int64_t line = lines.firstLine(); line < lines.lastLine(); ++line) {
        for (int col = 0; col < s.columns(); ++col) {
            const auto link = TerminalLinks::linkAt(s, {line, col});
            if (!link || link->kind != Kind::Hyperlink || link->start != Pos{line, col}) continue;
            std::u32string text;
            // Steps to the next column, or to column 0 of the next line at a row's end, which
            // follows a link over a soft wrap.
            for (Pos p = link->start; p < link->end; p = p.col + 1 < s.columns() ? Pos{p.line, p.col + 1} : Pos{p.line + 1, 0})
                if (const TermRow* row = lines.lineRow(p.line, scratch); row->cells[size_t(p.col)].ch() != 0)
                    row->appendText(p.col, text);  // not the blank a wide character left at a row's end
            // Lines below linesPushed lie in the scroll-back.
            out << link->target + u' ' + QString::fromUcs4(text.data(), qsizetype(text.size())) +
                       (line < s.linesPushed() ? QStringLiteral(" sb") : QString());
        }
    }
    return out;
}

TEST(TerminalLinks, Osc8LinksKeepTheirCellsThroughAChangeOfWidth) {
    const QByteArray open = "\x1b]8;;https://w.test/\x1b\\", close = "\x1b]8;;\x1b\\";
    const QByteArray wrapped = "see " + open + "0123456789ABCDEFGHIJKLMN" + close + " tail";
    const QByteArray below = QByteArray("\r\nfiller").repeated(10);
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected;  // at every width
    };
    // A hard newline inside one link yields two ranges with the same URI. The "no links" case
    // shows that a URL printed as plain text is not an OSC 8 link.
    const Case cases[] = {
        {"a wrapping link on screen", wrapped, {"https://w.test/ 0123456789ABCDEFGHIJKLMN"}},
        {"a wrapping link in the scroll-back", wrapped + below, {"https://w.test/ 0123456789ABCDEFGHIJKLMN sb"}},
        {"wide characters", "ab" + open + "\xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8cxy\xe7\x95\x8c" + close + "z",
         {QString::fromUtf8("https://w.test/ \xe7\x95\x8c\xe7\x95\x8c\xe7\x95\x8cxy\xe7\x95\x8c")}},
        {"one link over two logical lines", "one " + open + "first\r\nsecond" + close + " two",
         {"https://w.test/ first", "https://w.test/ second"}},
        {"two links on a line", open + "aaaaaaaaaaaa" + close + "-\x1b]8;;https://v.test/\x1b\\bbbbbbbbbbbb" + close,
         {"https://w.test/ aaaaaaaaaaaa", "https://v.test/ bbbbbbbbbbbb"}},
        {"no links", "plain https://u.test/ text" + below, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSurface s(20, 8);
        s.feed(c.bytes);
        ASSERT_EQ(hyperlinkRanges(s), c.expected);
        // The widths narrow and widen the surface, forcing rewraps, and end back at 20. The same
        // ranges must come out at every step.
        for (const int cols : {9, 5, 13, 40, 20}) {
            SCOPED_TRACE(cols);
            s.resize(cols, 8);
            EXPECT_EQ(hyperlinkRanges(s), c.expected);
        }
    }
}

TEST(TerminalLinks, DetectsUrlsAndPathLineReferences) {
    struct Case {
        const char* text;
        QList<Candidate> expected;
    };
    const Case cases[] = {
        {"open https://example.com/a?b=1#c now", {url(5, "https://example.com/a?b=1#c")}},
        {"(see http://x.test/wiki/Foo_(bar)).", {url(5, "http://x.test/wiki/Foo_(bar)")}},
        {"<https://x.test/a>, 'http://y.test'", {url(1, "https://x.test/a"), url(21, "http://y.test")}},
        {"HTTPS://X.TEST/ and https:// alone", {url(0, "HTTPS://X.TEST/")}},
        {"ftp://x.test/ mailto:a@b.c", {}},
        {"src/main.cpp:42:7: error", {fileLine(0, 17, "src/main.cpp", 42, 7)}},
        {"  at ./lib/a-b.js:3)", {fileLine(5, 14, "./lib/a-b.js", 3)}},
        {"~/notes.md:12 and /abs/x.rs:9", {fileLine(0, 13, "~/notes.md", 12), fileLine(18, 11, "/abs/x.rs", 9)}},
        {"Makefile:3", {fileLine(0, 10, "Makefile", 3)}},
        {"http://localhost:8080/x.py:3", {url(0, "http://localhost:8080/x.py:3")}},
        // Liberal: whether a file of that name exists decides later. Line 0 and a number
        // running into letters are none.
        {"time 12:30 x.c:0 y.c:12abc", {fileLine(5, 5, "12", 30)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Whole lists are compared, so extra, missing or reordered candidates all fail.
        EXPECT_EQ(TerminalLinks::detect(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(TerminalLinks, PlainLinksAreFoundAcrossWrappedRows) {
    TerminalSurface s(12, 4);
    // At 12 columns the 24-character URL starts at column 3 of row 0, fills row 1 and ends before
    // column 3 of row 2 (3 + 24 = 27 = 2 * 12 + 3). "src/a.cpp:7" lands on row 3.
    s.feed("go https://example.com/path ok\r\nsrc/a.cpp:7");
    const auto link = TerminalLinks::linkAt(s, {1, 2});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, Kind::Url);
    EXPECT_EQ(link->target, QStringLiteral("https://example.com/path"));
    EXPECT_EQ(link->start, (Pos{0, 3}));
    EXPECT_EQ(link->end, (Pos{2, 3}));
    EXPECT_FALSE(TerminalLinks::linkAt(s, {2, 4}));  // "ok"
    const auto file = TerminalLinks::linkAt(s, {3, 0});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, Kind::FileLine);
    EXPECT_EQ(file->target, QStringLiteral("src/a.cpp"));
    EXPECT_EQ(file->line, 7);
}

TEST(TerminalLinks, APathLineOpensOnlyAnExistingFileInsideTheDirectory) {
    QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("project/src")));
    // Opening for writing creates the empty files that resolveFile must find.
    for (const QString& name : {QStringLiteral("project/src/a.cpp"), QStringLiteral("outside.txt")}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString project = dir.filePath(QStringLiteral("project"));
    // The expected result is the canonical path, so resolveFile must return paths with dot
    // segments and symbolic links resolved.
    const QString inside = QFileInfo(dir.filePath(QStringLiteral("project/src/a.cpp"))).canonicalFilePath();
    EXPECT_EQ(TerminalLinks::resolveFile(QStringLiteral("src/a.cpp"), project), inside);
    EXPECT_EQ(TerminalLinks::resolveFile(QStringLiteral("./src/../src/a.cpp"), project), inside);
    EXPECT_EQ(TerminalLinks::resolveFile(inside, project), inside);
    EXPECT_FALSE(TerminalLinks::resolveFile(QStringLiteral("src"), project));             // a directory
    EXPECT_FALSE(TerminalLinks::resolveFile(QStringLiteral("src/b.cpp"), project));       // missing
    // Paths that leave the project directory are refused, whether they are relative or absolute,
    // even though the file exists.
    EXPECT_FALSE(TerminalLinks::resolveFile(QStringLiteral("../outside.txt"), project));  // outside
    EXPECT_FALSE(TerminalLinks::resolveFile(dir.filePath(QStringLiteral("outside.txt")), project));
    // Without a directory to resolve against, nothing resolves.
    EXPECT_FALSE(TerminalLinks::resolveFile(QStringLiteral("src/a.cpp"), QString()));
}
