// Rewrapping on a change of width, over a surface fed raw bytes (no child, no widget).
#include "sessions/terminal/TerminalReflow.h"
#include "sessions/terminal/TerminalSurface.h"

#include "../QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Joins the text of the row's used cells, drops trailing blanks and adds "|" when the row is
// marked wrapped, so a cut row "abcde" reads "abcde|" and trailing blanks never tell two rows
// apart.
QString rowString(const TermRow& row, int cols) {
    std::u32string text;
    // The min keeps the loop inside the given width even when usedLength reports more cells.
    const int n = std::min(row.usedLength(), cols);
    for (int c = 0; c < n; ++c) row.appendText(c, text);
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return QString::fromUcs4(text.data(), qsizetype(text.size())) + (row.wrapped ? QStringLiteral("|") : QString());
}

// Every row, scroll-back first, down to the screen's last non-blank row or the cursor's; a
// wrapped row ends in "|".
QStringList dump(const TerminalSurface& s) {
    QStringList out;
    TermRow row;
    for (int i = 0; i < s.scrollback().size(); ++i) {
        s.scrollback().decode(i, row, s.columns());
        out << rowString(row, s.columns());
    }
    QStringList screen;
    for (int r = 0; r < s.rows(); ++r) screen << rowString(s.screenRow(r), s.columns());
    // On the primary screen the cursor's row is always kept, even when blank; in the "$ " case
    // widened to 6 and cut to 2, the cursor sits on row 1, so the dump ends with an empty "". The
    // alternate screen keeps only its non-blank rows.
    int last = s.isAlternateScreen() ? -1 : s.cursorRow();
    for (int r = 0; r < s.rows(); ++r)
        if (!screen[r].isEmpty()) last = std::max(last, r);
    // Rows below the last kept one are dropped; with last at -1 no screen row is shown.
    return out + screen.mid(0, last + 1);
}

// One reflow scenario: a surface of cols by rows is fed input, then resized to each width in turn.
struct Case {
    const char* name;
    int cols, rows;
    QByteArray input;
    std::vector<int> widths;  // applied in turn
    QStringList expected;     // dump() afterwards
    // Screen coordinates, not counted from the top of the scroll-back.
    int cursorRow, cursorCol;  // on the screen
};

}  // namespace

TEST(TerminalReflow, RewrapsThePrimaryScreenAndTheScrollback) {
    // The UTF-8 bytes of one wide character, so a row edge can fall between its two cells.
    const QByteArray kanji = "\xE6\xBC\xA2";  // 漢, two cells
    const QString k = QString::fromUtf8(kanji);
    const Case cases[] = {
        {"a wrapped line is cut again narrower", 10, 4, "abcdefghijKLMNO\r\nok", {5},
         {"abcde|", "fghij|", "KLMNO", "ok"}, 3, 2},
        {"and joined again wider", 10, 4, "abcdefghijKLMNO\r\nok", {5, 20},
         {"abcdefghijKLMNO", "ok"}, 1, 2},
        {"a line ended by CR LF is never joined to the next", 5, 4, "abcde\r\nfgh", {10},
         {"abcde", "fgh"}, 1, 3},
        {"blanks inside a wrapped line are text", 5, 4, "abcd efgh", {10},
         {"abcd efgh"}, 0, 9},
        {"a wide character at the edge moves to the next row", 5, 3, "abcd" + kanji + "e", {10, 4},
         {"abcd|", k + "e"}, 1, 3},
        {"and back on one row, with no gap, when it fits", 5, 3, "abcd" + kanji + "e", {10},
         {"abcd" + k + "e"}, 0, 7},
        {"a narrower screen sends the top rows to the scroll-back", 8, 2, "12345678\r\nabcdefgh", {4},
         {"1234|", "5678", "abcd|", "efgh"}, 1, 3},
        {"lines in the scroll-back are rewrapped", 6, 2, "aaaaaabbb\r\nx\r\ny", {3, 12},
         {"aaaaaabbb", "x", "y"}, 1, 1},
        {"the cursor keeps its place in the text", 10, 3, "0123456789abcde\x1b[2;3H", {4},
         {"0123|", "4567|", "89ab|", "cde"}, 2, 0},
        {"a cursor past the text stays as far past it", 10, 3, "$ ", {6, 2},
         {"$", ""}, 1, 0},
        {"a full screen keeps its bottom row: lines come back from the scroll-back", 6, 3,
         "x\r\nabcdefghijkl\r\n$", {12}, {"x", "abcdefghijkl", "$"}, 2, 1},
        {"a cleared screen stays clear when it widens", 6, 3, "one\r\ntwo\r\nthree\r\nfour\x1b[2J\x1b[H$", {12},
         {"one", "$"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSurface s(c.cols, c.rows);
        s.feed(c.input);
        // Only the width changes; the row count stays c.rows throughout.
        for (int w : c.widths) s.resize(w, c.rows);
        EXPECT_EQ(dump(s), c.expected);
        EXPECT_EQ(s.cursorRow(), c.cursorRow);
        EXPECT_EQ(s.cursorColumn(), c.cursorCol);
    }
}

TEST(TerminalReflow, TheCursorStaysOnItsCharacterAndTypingGoesOn) {
    TerminalSurface s(10, 3);
    s.feed("0123456789abcde\x1b[2;3H");  // on "c"
    s.resize(4, 3);
    EXPECT_EQ(s.screenRow(s.cursorRow()).cells[size_t(s.cursorColumn())].ch(), uint32_t('c'));
    s.resize(7, 3);
    EXPECT_EQ(s.screenRow(s.cursorRow()).cells[size_t(s.cursorColumn())].ch(), uint32_t('c'));
    // After the end of a line, typing carries on where the text ends.
    TerminalSurface t(8, 3);
    // Eight characters fill all eight columns, so the cursor waits at the edge; after widening to
    // 12, the "h" must land at column 8 of the same line, not on a new row.
    t.feed("$ ls -la");  // fills the row: the wrap is pending
    t.resize(12, 3);
    t.feed("h");
    EXPECT_EQ(t.rowText(0), QStringLiteral("$ ls -lah"));
}

TEST(TerminalReflow, TheAlternateScreenIsCutWhileThePrimaryBeneathIsRewrapped) {
    TerminalSurface s(10, 3);
    s.feed("abcdefghijKL\r\n$ ");
    s.feed("\x1b[?1049h\x1b[Hfull-scr\x1b[2;1Hprogram!!!");
    // The primary "abcdefghijKL" and "$ " become four rows at width 5 ("abcde|", "fghij|", "KL",
    // "$"), one more than the screen holds, so exactly one row goes to the scroll-back.
    s.resize(5, 3);
    EXPECT_TRUE(s.isAlternateScreen());
    EXPECT_EQ(s.rowText(0), QStringLiteral("full-"));
    EXPECT_EQ(s.rowText(1), QStringLiteral("progr"));
    EXPECT_FALSE(s.screenRow(0).wrapped);
    EXPECT_EQ(s.scrollback().size(), 1) << "the primary's rows that no longer fit";
    s.feed("\x1b[?1049l");
    EXPECT_EQ(dump(s), (QStringList{"abcde|", "fghij|", "KL", "$"}));
}

TEST(TerminalReflow, FullScrollbackAndTheLinesItMaps) {
    TerminalSurface s(120, 40);
    QByteArray text;
    // Each line is "line N " plus 140 x's, over 120 columns, so every line takes exactly two rows.
    for (int i = 0; i < 12000; ++i) text += "line " + QByteArray::number(i) + ' ' + QByteArray(140, 'x') + "\r\n";
    s.feed(text);
    ASSERT_EQ(s.scrollback().size(), TerminalSurface::kDefaultScrollback);
    // linesPushed counts every row ever pushed, so this is the absolute number of the oldest row
    // still kept.
    const int64_t oldest = s.linesPushed() - s.scrollback().size();
    // The view's top line, somewhere in the scroll-back: the start of a wrapped pair.
    TermRow row;
    int index = 5000;
    s.scrollback().decode(index, row, 120);
    // Index 5000 may be the second half of a pair; stepping one ahead reaches the next line's
    // first row.
    if (!rowString(row, 120).startsWith(QStringLiteral("line "))) ++index;
    s.scrollback().decode(index, row, 120);
    const QString top = rowString(row, 120).left(10);

    s.resize(80, 40);
    EXPECT_EQ(s.linesPushed() - s.scrollback().size(), oldest) << "the oldest kept line keeps its number";
    // Maps a row's absolute number from before the reflow to after it; subtracting oldest turns it
    // back into a scroll-back index.
    const int64_t moved = s.lineAfterReflow(oldest + index);
    s.scrollback().decode(int(moved - oldest), row, 80);
    EXPECT_EQ(rowString(row, 80).left(10), top);

    // Much narrower: the rows outgrow the limit and the oldest go.
    s.resize(40, 40);
    EXPECT_EQ(s.scrollback().size(), TerminalSurface::kDefaultScrollback);
    EXPECT_EQ(s.rowText(38), QString(31, QLatin1Char('x'))) << "the end of the last line, above the cursor";
    EXPECT_EQ(s.cursorRow(), 39);

    // Wider again: every kept line is whole on one row.
    s.resize(200, 40);
    // Starts at 1 because row 0 can be the tail of a line whose head was dropped; 997 only
    // samples.
    for (int i = 1; i < s.scrollback().size(); i += 997) {  // the oldest may be the end of a line cut off
        s.scrollback().decode(i, row, 200);
        EXPECT_FALSE(row.wrapped);
        // section keeps "line N"; the space and the 140 x's add the 141.
        EXPECT_EQ(rowString(row, 200).size(), rowString(row, 200).section(' ', 0, 1).size() + 141);
    }
    s.resize(200, 30);
    // Only the row count changed, so a row number maps to itself.
    EXPECT_EQ(s.lineAfterReflow(s.linesPushed() - 1), s.linesPushed() - 1) << "the same width: no reflow";
}
