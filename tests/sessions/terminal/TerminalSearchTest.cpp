// Search over a surface fed raw bytes: wraps across the scroll-back boundary, wide characters,
// the case toggle, moving between matches and keeping up with new output.
#include "sessions/terminal/TerminalSearch.h"
#include "sessions/terminal/TerminalSurface.h"

#include <gtest/gtest.h>

namespace {

using Pos = TerminalSearch::Pos;
using Match = TerminalSearch::Match;

std::vector<Match> find(const TerminalSurface& s, const QString& query, bool caseSensitive = false) {
    TerminalSearch search(s);
    search.setQuery(query);
    search.setCaseSensitive(caseSensitive);
    search.update();
    return search.matches();
}

}  // namespace

TEST(TerminalSearch, FindsMatchesInTheScrollbackOnScreenAndAcrossTheWrapBetweenThem) {
    TerminalSurface s(10, 3);
    // "needle" in an early line, then a long line whose "NEEDLE" wraps from the scroll-back's
    // last row onto the first screen row, then one on screen.
    s.feed("a needle\r\nx\r\ny\r\n0123456NEEDLE z\r\nneedle!\r\n");
    ASSERT_EQ(s.scrollback().size(), 4);
    ASSERT_EQ(s.rowText(0), QStringLiteral("DLE z"));
    const std::vector<Match> expected{
        {{0, 2}, {0, 8}},  // scroll-back
        {{3, 7}, {4, 3}},  // from the scroll-back's last row into the screen
        {{5, 0}, {5, 6}},  // screen
    };
    EXPECT_EQ(find(s, QStringLiteral("needle")), expected);
    EXPECT_TRUE(find(s, QStringLiteral("needle"), true).size() == 2);
    EXPECT_TRUE(find(s, QStringLiteral("haystack")).empty());
    EXPECT_TRUE(find(s, QString()).empty());
}

TEST(TerminalSearch, WideCharactersAndCombiningMarksCountAsTheirCells) {
    TerminalSurface s(20, 3);
    // "ab漢字cd", then "e" + combining acute, "x", and an emoji beyond the BMP.
    s.feed("ab\xE6\xBC\xA2\xE5\xAD\x97" "cd\r\ne\xCC\x81x\xF0\x9F\x98\x80y");
    EXPECT_EQ(find(s, QString::fromUtf8("字c")), (std::vector<Match>{{{0, 4}, {0, 7}}}));
    EXPECT_EQ(find(s, QString::fromUtf8("漢")), (std::vector<Match>{{{0, 2}, {0, 4}}}));
    EXPECT_EQ(find(s, QStringLiteral("x")), (std::vector<Match>{{{1, 1}, {1, 2}}}));
    EXPECT_EQ(find(s, QString::fromUtf8("\xF0\x9F\x98\x80y")), (std::vector<Match>{{{1, 2}, {1, 5}}}));
    EXPECT_EQ(find(s, QString::fromUtf8("e\xCC\x81x")), (std::vector<Match>{{{1, 0}, {1, 2}}}));
}

TEST(TerminalSearch, EnterGoesUpFromTheNewestAndTheCurrentMatchStaysOnItsText) {
    TerminalSurface s(20, 4);
    s.feed("Foo one\r\nfoo two\r\nFOO three");
    TerminalSearch search(s);
    search.setQuery(QStringLiteral("foo"));
    search.update();
    ASSERT_EQ(search.matches().size(), 3u);
    EXPECT_EQ(search.currentNumber(), 1);
    EXPECT_EQ(search.current()->start, (Pos{2, 0}));
    search.next();
    EXPECT_EQ(search.current()->start, (Pos{1, 0}));
    EXPECT_EQ(search.currentNumber(), 2);
    search.next();
    search.next();  // past the oldest: back to the newest
    EXPECT_EQ(search.currentNumber(), 1);
    search.previous();  // below the newest: round to the oldest
    EXPECT_EQ(search.currentNumber(), 3);
    search.previous();
    ASSERT_EQ(search.current()->start, (Pos{1, 0}));

    // New output scrolls everything up; the current match stays on "foo two".
    s.feed("\r\nfoo four\r\nmore\r\nmore");
    search.update();
    EXPECT_EQ(search.matches().size(), 4u);
    EXPECT_EQ(search.current()->start, (Pos{1, 0}));
    EXPECT_EQ(search.currentNumber(), 3);

    // On "foo four", typing on to "foo t" moves to the nearest match above it.
    search.previous();
    search.previous();
    ASSERT_EQ(search.current()->start, (Pos{3, 0}));
    search.setQuery(QStringLiteral("foo t"));
    search.update();
    EXPECT_EQ(search.matches().size(), 2u);
    EXPECT_EQ(search.current()->start, (Pos{2, 0}));
    search.setQuery(QStringLiteral("foo tx"));
    search.update();
    EXPECT_TRUE(search.matches().empty());
    EXPECT_EQ(search.current(), nullptr);
    EXPECT_EQ(search.currentNumber(), 0);
    search.setQuery(QStringLiteral("foo"));
    search.update();
    EXPECT_EQ(search.current()->start, (Pos{3, 0}));

    search.setCaseSensitive(true);
    search.update();
    ASSERT_EQ(search.matches().size(), 2u);
    EXPECT_EQ(search.matchesOn(1), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(search.matchesOn(0), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(search.current()->start, (Pos{3, 0}));
}

TEST(TerminalSearch, KeepsUpWithAScrollbackThatDropsItsOldestLines) {
    TerminalSurface s(12, 3);
    s.setScrollbackLimit(20);
    TerminalSearch kept(s);
    kept.setQuery(QStringLiteral("ab"));
    for (int i = 0; i < 60; ++i) {
        // Some lines wrap, so the wraps cross the boundary as the text scrolls.
        s.feed(i % 3 == 0 ? "xxxxxxxxxxab" + QByteArray(i % 2, 'a') + "b\r\n" : "ab " + QByteArray::number(i) + "\r\n");
        kept.update();
        ASSERT_EQ(kept.matches(), find(s, QStringLiteral("ab"))) << "after line " << i;
    }
    // A narrower screen reads everything again.
    s.resize(8, 3);
    kept.update();
    EXPECT_EQ(kept.matches(), find(s, QStringLiteral("ab")));
}

TEST(TerminalSearch, AFloodOfMatchesKeepsTheNewest) {
    TerminalSurface s(100, 5);
    for (int i = 0; i < 150; ++i) s.feed(QByteArray(100, 'a'));
    TerminalSearch search(s);
    search.setQuery(QStringLiteral("a"));
    search.update();
    EXPECT_TRUE(search.truncated());
    ASSERT_EQ(int(search.matches().size()), TerminalSearch::kMaxMatches);
    EXPECT_EQ(search.matches().back().start, (Pos{s.linesPushed() + 4, 99}));
}
