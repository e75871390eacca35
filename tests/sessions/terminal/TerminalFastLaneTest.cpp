// The fast lane must leave the screen exactly as libvterm alone would: every stream here is fed
// to one surface with the lane and one without, in the same pieces, and the two are compared
// cell by cell, with the cursor, the scroll-back and every reply to the child.
#include "sessions/terminal/TerminalCharWidth.h"
#include "sessions/terminal/TerminalFastLane.h"
#include "sessions/terminal/TerminalHyperlinks.h"
#include "sessions/terminal/TerminalSurface.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Fed {
    TerminalSurface s;
    QByteArray sent;
    Fed(int cols, int rows) : s(cols, rows) {
        s.setWriter([this](QByteArrayView b) { sent.append(b.data(), b.size()); });
    }
};

QString cellText(const TermRow& row, int col) {
    std::u32string text;
    row.appendText(col, text);
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

void expectSameRow(const TermRow& a, const TermRow& b, int cols, const std::string& where) {
    for (int c = 0; c < cols; ++c) {
        const TermCell& x = a.cells[size_t(c)];
        const TermCell& y = b.cells[size_t(c)];
        ASSERT_TRUE(x == y) << where << " col " << c << ": " << std::hex << x.chAttrs << '/' << x.fg << '/' << x.bg
                            << " vs " << y.chAttrs << '/' << y.fg << '/' << y.bg;
        if (x.chAttrs & TermCell::kCombined) {
            ASSERT_EQ(cellText(a, c), cellText(b, c)) << where << " col " << c;
        }
    }
    ASSERT_EQ(a.wrapped, b.wrapped) << where;
    // The same link on every cell (however the spans are cut).
    for (int c = 0; c < cols; ++c)
        ASSERT_EQ(TerminalHyperlinks::idAt(a, c), TerminalHyperlinks::idAt(b, c)) << where << " link at col " << c;
}

// Feeds `stream` in the given pieces with the lane and without, and compares the two surfaces.
void expectSameAsLibvterm(const QByteArray& stream, int cols, int rows, const std::vector<int>& pieces = {}) {
    // A glyph the pen shows on, and a cursor report, after the stream: the pen and libvterm's
    // own cursor must have come through too.
    const QByteArray probe = "Z\x1b[6n";
    Fed lane(cols, rows), plain(cols, rows);
    for (Fed* f : {&plain, &lane}) {
        TerminalFastLane::setEnabled(f == &lane);
        qsizetype at = 0;
        for (int n : pieces) {
            if (at >= stream.size()) break;
            f->s.feed(stream.mid(at, n));
            at += n;
        }
        if (at < stream.size()) f->s.feed(stream.mid(at));
        f->s.feed(probe);
    }
    TerminalFastLane::setEnabled(true);

    ASSERT_EQ(lane.sent, plain.sent);
    ASSERT_EQ(lane.s.cursorRow(), plain.s.cursorRow());
    ASSERT_EQ(lane.s.cursorColumn(), plain.s.cursorColumn());
    ASSERT_EQ(lane.s.cursorVisible(), plain.s.cursorVisible());
    ASSERT_EQ(lane.s.isAlternateScreen(), plain.s.isAlternateScreen());
    ASSERT_EQ(lane.s.title(), plain.s.title());
    for (int r = 0; r < rows; ++r)
        expectSameRow(lane.s.screenRow(r), plain.s.screenRow(r), cols, "screen row " + std::to_string(r));
    ASSERT_EQ(lane.s.linesPushed(), plain.s.linesPushed());
    ASSERT_EQ(lane.s.scrollback().size(), plain.s.scrollback().size());
    for (int i = 0; i < lane.s.scrollback().size(); ++i) {
        TermRow a, b;
        lane.s.scrollback().decode(i, a, cols);
        plain.s.scrollback().decode(i, b, cols);
        expectSameRow(a, b, cols, "scroll-back line " + std::to_string(i));
    }
}

// Pieces of what programs print, from the everyday to the odd and the broken.
const char* const kTokens[] = {
    // text
    "hello", "a", "wide", " ", "  ", "0123456789", "the quick brown fox jumps over", "\xC3\xA9", "\xC3\xBC",
    "\xE6\xBC\xA2", "\xE5\xAD\x97", "\xF0\x9F\x98\x80", "\xE2\x9C\xA8", "\xE2\x94\x80\xE2\x94\x82",
    "e\xCC\x81", "\xCC\x81", "\xCC\x81\xCC\x82", "\xE3\x80\xAA", "\xEF\xBF\xBD", "\xC2\x85",
    // broken UTF-8 and the odd byte
    "\x80", "\xC3", "\xE9", "\xE6\xBC", "\xF8\x88\x80\x80\x80", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\x7F",
    "\x00",
    // controls
    "\r\n", "\r\n", "\n", "\r", "\b", "\t", "\x07", "\x0E", "\x0F", "\x0B", "\x0C", "\x18", "\x1A",
    // colours and styles
    "\x1b[m", "\x1b[0m", "\x1b[1m", "\x1b[2m", "\x1b[22m", "\x1b[1;2;22m", "\x1b[3;4;5;7;9m",
    "\x1b[23;24;25;27;29m", "\x1b[21m", "\x1b[31m", "\x1b[42m", "\x1b[97;104m", "\x1b[39;49m",
    "\x1b[38;5;208m", "\x1b[48;5;17m", "\x1b[38;2;10;200;30m", "\x1b[1;38;2;255;0;0;48;5;4m", "\x1b[38;5;300m",
    "\x1b[38;5m", "\x1b[38;2;1;2m", "\x1b[4:3m", "\x1b[53m", "\x1b[11m", "\x1b[;1m", "\x1b[8m",
    // cursor and erasing
    "\x1b[H", "\x1b[3;5H", "\x1b[;7H", "\x1b[0;0f", "\x1b[99;99H", "\x1b[2;H", "\x1b[K", "\x1b[0K", "\x1b[1K",
    "\x1b[2K", "\x1b[3K", "\x1b[?K", "\x1b[J", "\x1b[2J", "\x1b[A", "\x1b[5C", "\x1b[2D", "\x1b[3G", "\x1b[2d",
    "\x1b[3@", "\x1b[2P", "\x1b[L", "\x1b[M", "\x1b[2X", "\x1b[S", "\x1b[T", "\x1bM", "\x1b" "D", "\x1b" "E",
    "\x1b" "7", "\x1b" "8", "\x1b[s", "\x1b[u", "\x1b[6n",
    // modes
    "\x1b[2;4r", "\x1b[r", "\x1b[3r", "\x1b[4;2r", "\x1b[?6h", "\x1b[?6l", "\x1b[4h", "\x1b[4l", "\x1b[20h",
    "\x1b[20l", "\x1b[?7l", "\x1b[?7h", "\x1b[?25l", "\x1b[?25h", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?69h",
    "\x1b[?69l", "\x1b[2;5s", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?2004h",
    // character sets and line sizes
    "\x1b(0", "\x1b(B", "\x1b(A", "\x1b(Z", "\x1b)0", "\x1bN", "\x1bO", "\x1bn", "\x1bo", "\x1b#6", "\x1b#5",
    "\x1b#8",
    // strings, links and resets
    "\x1b]0;title\x07", "\x1b]2;t\xC3\xADtle\x1b\\", "\x1b]8;;https://example.com\x1b\\",
    "\x1b]8;;\x1b\\", "\x1bP1$r\x1b\\", "\x1b_apc\x1b\\", "\x1b" "c",
    // sequences broken off or with controls inside
    "\x1b[1\n2H", "\x1b[12\x1b[m", "\x1b[3\x18", "\x1b]0;ab\x1b[1m", "\x1b[?1;2\x07h", "\x1b(\x0e" "B",
};

QByteArray randomStream(std::mt19937& rng, int tokens, bool brokenToo) {
    QByteArray out = "x";  // libvterm has no glyph for a mark to join before the first one
    const size_t count = std::size(kTokens);
    std::uniform_int_distribution<size_t> pick(0, count - 1);
    for (int i = 0; i < tokens; ++i) {
        const char* t = kTokens[pick(rng)];
        // Runs of plain text are the common case: weight them.
        if (rng() % 3 == 0) t = kTokens[rng() % 7];
        const QByteArray token = t[0] == 0 ? QByteArray(1, '\0') : QByteArray(t);
        if (!brokenToo) {
            bool broken = false;
            for (char c : token) broken = broken || (uint8_t(c) >= 0x80 && token.size() <= 2 && token != "\xC3\xA9" &&
                                                     token != "\xC3\xBC" && token != "\xC2\x85");
            if (broken || token == "\xE6\xBC" || token.startsWith("\xF8") || token.startsWith("\xED") ||
                token.startsWith("\xC0"))
                continue;
        }
        out += token;
    }
    return out;
}

std::vector<int> randomPieces(std::mt19937& rng, qsizetype size) {
    std::vector<int> pieces;
    for (qsizetype at = 0; at < size;) {
        const int n = 1 + int(rng() % 40);
        pieces.push_back(n);
        at += n;
    }
    return pieces;
}

}  // namespace

TEST(TerminalFastLane, EverydayOutputLandsAsWithoutIt) {
    struct Case {
        const char* name;
        QByteArray stream;
        int cols, rows;
    };
    QByteArray log, colour, redraw, wrapped;
    for (int i = 0; i < 60; ++i)
        log += "line " + QByteArray::number(i) + ": compiling src/module" + QByteArray::number(i * 7) + ".cpp\r\n";
    for (int i = 0; i < 40; ++i)
        colour += "\x1b[1;3" + QByteArray::number(i % 8) +
                  "mok\x1b[0m \xC3\xA9t\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \x1b[38;2;" +
                  QByteArray::number(i) + ";90;200mcaf\xC3\xA9\x1b[m e\xCC\x81 \xF0\x9F\x98\x80 done\r\n";
    for (int frame = 0; frame < 3; ++frame)
        for (int r = 1; r <= 6; ++r)
            redraw += "\x1b[" + QByteArray::number(r) + ";1H\x1b[3" + QByteArray::number((r + frame) % 8) + ";4" +
                      QByteArray::number(frame) + "mrow " + QByteArray::number(r) + " frame " +
                      QByteArray::number(frame) + "\x1b[K";
    for (int i = 0; i < 12; ++i) wrapped += QByteArray(37 + i, char('a' + i)) + "\xE6\xBC\xA2" + "\r\n";
    const Case cases[] = {
        {"log lines scrolling", log, 40, 8},
        {"colours, wide characters and marks", colour, 30, 6},
        {"full-screen redraw", redraw, 24, 6},
        {"lines wrapping, wide characters at the edge", wrapped, 20, 5},
        {"Latin-1 bytes (not UTF-8) before line ends", "caf\xE9\r\nna\xEFve\r\n\xE9t\xE9\r\nplain again\r\n", 20, 5},
        {"text at the last column and past it",
         "\x1b[1;18Habc\x1b[2;19H\xE6\xBC\xA2x\x1b[3;20Hyz\r\n\x1b[4;19He\xCC\x81\xCC\x82q", 20, 5},
        {"marks after a glyph that filled the row", "\x1b[1;20Hx\xCC\x81\x1b[1m\xCC\x82y", 20, 5},
        {"line drawing set", "\x1b(0lqqk\r\nx  x\x1b(B plain \x0eqq\x0fqq \xC3\xA9qq", 20, 5},
        {"insert mode", "abcdef\x1b[1;3H\x1b[4hXY\x1b[4lZ", 20, 5},
        {"scroll region", "\x1b[2;4r\x1b[4;1Hone\ntwo\nthree\nfour\x1b[r\nfive", 20, 5},
        {"origin mode", "\x1b[2;4r\x1b[?6h\x1b[1;1Hin\x1b[?6l\x1b[1;1Hout", 20, 5},
        {"newline mode", "\x1b[20ha\nb\x1b[20lc\nd", 20, 5},
        {"protected cells and a selective erase", "\x1b[1\"qsafe\x1b[0\"q gone\x1b[1;1H\x1b[?2K", 20, 5},
        {"saved cursor and pen", "\x1b[31mred\x1b" "7\x1b[32;1H\x1b[0mgreen\x1b" "8after", 20, 5},
        {"alternate screen", "main\x1b[?1049h\x1b[1;1Halt\x1b[?1049lback", 20, 5},
        {"hyperlinks", "\x1b]8;;https://a.example\x1b\\link\x1b]8;;\x1b\\ text", 20, 5},
        {"double-width line", "\x1b#6wide line\r\nnext", 20, 5},
        {"a full reset in the middle", "\x1b[31m\x1b(0qq\x1b" "cafter", 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsLibvterm(c.stream, c.cols, c.rows);
        // And cut into single bytes, where every sequence and character arrives in pieces.
        expectSameAsLibvterm(c.stream, c.cols, c.rows, std::vector<int>(size_t(c.stream.size()), 1));
    }
}

TEST(TerminalFastLane, RandomStreamsLandAsWithoutIt) {
    // Well-formed UTF-8 with every kind of sequence around it, then broken bytes as well. (Where
    // broken bytes give libvterm more code points than bytes, it cuts its text call by the bytes
    // left in the write it was given: such text may still land differently at a write's end.)
    for (bool broken : {false, true}) {
        for (unsigned seed = 1; seed <= 150; ++seed) {
            std::mt19937 rng(seed);
            const QByteArray stream = randomStream(rng, 250, broken);
            const int cols = 8 + int(rng() % 30), rows = 3 + int(rng() % 6);
            SCOPED_TRACE("seed " + std::to_string(seed) + (broken ? " with broken bytes" : ""));
            const std::vector<int> pieces = randomPieces(rng, stream.size());
            expectSameAsLibvterm(stream, cols, rows, pieces);
            if (HasFailure()) return;
        }
    }
}

TEST(TerminalFastLane, CharacterWidthsAreLibvterms) {
    // Every code point up to the end of the supplementary planes, printed by libvterm alone: the
    // width it gives (or the mark it joins) is the width table's.
    TerminalFastLane::setEnabled(false);
    TerminalSurface s(64, 2);
    int mismatches = 0;
    for (uint32_t first = 0xA0; first < 0x40000 && mismatches < 5; first += 16) {
        for (uint32_t c = first; c < first + 16; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) continue;
            const char32_t text[2] = {U'a', char32_t(c)};
            s.feed("\x1b[1;1H\x1b[2K");
            s.feed(QString::fromUcs4(text, 2).toUtf8());
            const TermRow& row = s.screenRow(0);
            const bool joined = row.cells[0].chAttrs & TermCell::kCombined;
            const int width = joined ? 0 : (row.cells[1].chAttrs & TermCell::kWide) ? 2 : 1;
            if (joined != TerminalCharWidth::isCombining(c) ||
                (!joined && width != std::max(1, TerminalCharWidth::width(c)))) {
                ADD_FAILURE() << "U+" << std::hex << c << ": libvterm " << width << (joined ? " (joins)" : "")
                              << ", table " << TerminalCharWidth::width(c);
                ++mismatches;
            }
        }
    }
    TerminalFastLane::setEnabled(true);
}


