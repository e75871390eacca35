// The selection model on a surface fed raw bytes: word and line rules and the selected text.
#include "sessions/terminal/TerminalSelection.h"
#include "sessions/terminal/TerminalSurface.h"

#include <gtest/gtest.h>

namespace {

using Pos = TerminalSelection::Pos;
using Mode = TerminalSelection::Mode;

}  // namespace

TEST(TerminalSelection, WordsAreRunsOfPathCharactersAndLinesFollowTheirWraps) {
    TerminalSurface s(10, 4);
    // Row 0: "ls ~/a.txt", wrapped into row 1 ("-x 漢字"), then an ended line "end".
    s.feed("ls ~/a.txt-x \xE6\xBC\xA2\xE5\xAD\x97\r\nend");
    TerminalSelection sel(s);
    ASSERT_EQ(sel.firstLine(), 0);
    ASSERT_EQ(sel.lastLine(), 4);
    EXPECT_TRUE(sel.lineWrapped(0));
    EXPECT_FALSE(sel.lineWrapped(1));

    struct Case {
        Pos at;
        Pos start, end;
    };
    const Case words[] = {
        {{0, 0}, {0, 0}, {0, 2}},    // "ls"
        {{0, 2}, {0, 2}, {0, 3}},    // a blank is a word of its own
        {{0, 6}, {0, 3}, {0, 10}},   // "~/a.txt" to the row's end
        {{1, 4}, {1, 3}, {1, 7}},    // the wide characters, from their tail cell
        {{2, 1}, {2, 0}, {2, 3}},
    };
    for (const Case& c : words) {
        SCOPED_TRACE(testing::Message() << c.at.line << ":" << c.at.col);
        EXPECT_EQ(sel.wordStart(c.at), c.start);
        EXPECT_EQ(sel.wordEnd(c.at), c.end);
    }
    EXPECT_EQ(sel.lineRange(1), (std::pair<Pos, Pos>{{0, 0}, {1, 10}}));

    sel.begin({1, 1}, Mode::Line);
    EXPECT_EQ(sel.text(), QString::fromUtf8("ls ~/a.txt-x \xE6\xBC\xA2\xE5\xAD\x97")) << "a wrap is not a line break";
    EXPECT_TRUE(sel.extend({2, 0}));
    EXPECT_EQ(sel.text(), QString::fromUtf8("ls ~/a.txt-x \xE6\xBC\xA2\xE5\xAD\x97\nend"));

    sel.begin({0, 4}, Mode::Word);
    EXPECT_EQ(sel.text(), QStringLiteral("~/a.txt"));
    sel.extend({0, 1});  // backwards by whole words, keeping the first word
    EXPECT_EQ(sel.text(), QStringLiteral("ls ~/a.txt"));

    sel.begin({2, 1}, Mode::Character);
    EXPECT_FALSE(sel.hasSelection());
    EXPECT_FALSE(sel.extend({2, 1}));
    EXPECT_TRUE(sel.extend({2, 3}));
    EXPECT_EQ(sel.text(), QStringLiteral("nd"));

    sel.selectAll();
    EXPECT_TRUE(sel.text().startsWith(QStringLiteral("ls ~/a.txt")));
    sel.clear();
    EXPECT_FALSE(sel.hasSelection());
    EXPECT_EQ(sel.text(), QString());
}
