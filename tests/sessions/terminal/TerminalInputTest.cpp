// What the emulator sends to the child for keys, mouse reports and pastes, in the modes that
// change them.
#include "sessions/terminal/TerminalSurface.h"

#include <gtest/gtest.h>

namespace {

// A 40-by-10 surface whose writer collects every outgoing byte. key() clears that buffer first, so
// it returns only the bytes for one key.
struct Term {
    TerminalSurface s{40, 10};
    QByteArray sent;
    Term() {
        s.setWriter([this](QByteArrayView b) { sent.append(b.data(), b.size()); });
    }
    QByteArray key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        sent.clear();
        s.sendKey(key, mods, text);
        return sent;
    }
};

// modes are raw bytes fed before the key to switch terminal modes. text is the text the key event
// carries, which may be empty.
struct KeyCase {
    const char* modes;  // fed before the key
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    QByteArray expected;
};

}  // namespace

TEST(TerminalInput, KeysEncodeAsXtermDoes) {
    const Qt::KeyboardModifiers C = Qt::ControlModifier, A = Qt::AltModifier, S = Qt::ShiftModifier,
                                K = Qt::KeypadModifier, N = Qt::NoModifier;
    // Modified cursor keys use CSI 1;m with m = 1 + Shift 1 + Alt 2 + Ctrl 4, so Ctrl gives 5 and
    // Shift 2, even in application cursor mode. Alt prefixes ESC, also when the event has no text.
    // Ctrl+Space gives NUL, and application keypad turns keypad keys into ESC O sequences.
    const KeyCase cases[] = {
        {"", Qt::Key_Up, N, "", "\x1b[A"},
        {"\x1b[?1h", Qt::Key_Up, N, "", "\x1bOA"},  // application cursor keys
        {"\x1b[?1h", Qt::Key_Home, N, "", "\x1bOH"},
        {"", Qt::Key_Home, N, "", "\x1b[H"},
        {"", Qt::Key_Up, C, "", "\x1b[1;5A"},
        {"\x1b[?1h", Qt::Key_Left, S, "", "\x1b[1;2D"},
        {"", Qt::Key_F1, N, "", "\x1bOP"},
        {"", Qt::Key_F5, N, "", "\x1b[15~"},
        {"", Qt::Key_Delete, N, "", "\x1b[3~"},
        {"", Qt::Key_PageUp, N, "", "\x1b[5~"},
        {"", Qt::Key_Return, N, "\r", "\r"},
        {"", Qt::Key_Return, S, "\r", "\r"},
        {"", Qt::Key_Return, A, "\r", "\x1b\r"},
        {"\x1b[20h", Qt::Key_Return, N, "\r", "\r\n"},  // newline mode
        {"", Qt::Key_Backspace, N, "\x7f", "\x7f"},
        {"", Qt::Key_Backspace, C, "", "\x08"},
        {"", Qt::Key_Backspace, A, "", "\x1b\x7f"},
        {"", Qt::Key_Tab, N, "\t", "\t"},
        {"", Qt::Key_Backtab, S, "", "\x1b[Z"},
        {"", Qt::Key_Escape, N, "\x1b", "\x1b"},
        {"", Qt::Key_A, C, "\x01", "\x01"},
        {"", Qt::Key_J, C, "\n", "\n"},
        {"", Qt::Key_BracketLeft, C, "\x1b", "\x1b"},
        {"", Qt::Key_Backslash, C, "\x1c", "\x1c"},
        {"", Qt::Key_Space, C, "", QByteArray("\0", 1)},
        {"", Qt::Key_Slash, C, "", "\x1f"},
        {"", Qt::Key_D, C | A, "", "\x1b\x04"},
        {"", Qt::Key_B, A, "b", "\x1b" "b"},
        {"", Qt::Key_B, A, "", "\x1b" "b"},
        {"", Qt::Key_Period, A, ".", "\x1b."},
        {"", Qt::Key_E, N, "\xC3\xA9", "\xC3\xA9"},
        {"", Qt::Key_1, K, "1", "1"},
        {"\x1b=", Qt::Key_1, K, "1", "\x1bOq"},  // application keypad
        {"\x1b=", Qt::Key_Enter, K, "\r", "\x1bOM"},
    };
    for (const KeyCase& c : cases) {
        // Each case gets a fresh surface, so a mode fed for one case cannot leak into the next.
        Term t;
        t.s.feed(c.modes);
        SCOPED_TRACE(QStringLiteral("key %1 mods %2 modes %3")
                         .arg(c.key, 0, 16)
                         .arg(int(c.mods), 0, 16)
                         .arg(QString::fromLatin1(QByteArray(c.modes).toHex()))
                         .toStdString());
        // Bytes are compared as hex so a failure prints readable bytes, including NUL.
        EXPECT_EQ(t.key(c.key, c.mods, QString::fromUtf8(c.text)).toHex(), c.expected.toHex());
    }
    Term t;
    // A bare modifier key sends nothing.
    EXPECT_TRUE(t.key(Qt::Key_Shift, Qt::ShiftModifier).isEmpty());
}

TEST(TerminalInput, MouseReportsFollowTheProgramsMode) {
    Term t;
    t.s.sendMouseReport(4, false, false, false, false, 2, 3);
    EXPECT_TRUE(t.sent.isEmpty()) << "no tracking, no report";

    // Mode 1000 with default encoding sends ESC [ M and three bytes: code + 32, column + 33 and
    // row + 33. Button 4 encodes as 64, and the zero-based cell (2, 3) becomes 35 and 36.
    t.s.feed("\x1b[?1000h");
    t.s.sendMouseReport(4, false, false, false, false, 2, 3);
    EXPECT_EQ(t.sent, QByteArray("\x1b[M") + char(32 + 64) + char(33 + 2) + char(33 + 3));

    t.s.feed("\x1b[?1006h");  // SGR encoding
    t.sent.clear();
    // In SGR form, button 5 is 65, the third flag adds 4 and the fifth adds 16, giving 85.
    // Coordinates are 1-based, so (7, 1) reads 8;2.
    t.s.sendMouseReport(5, false, true, false, true, 7, 1);
    EXPECT_EQ(t.sent, QByteArray("\x1b[<" + QByteArray::number(65 + 4 + 16) + ";8;2M"));

    t.sent.clear();
    // The fourth flag adds 8 to button 1's code of 0. The second flag makes a release, which SGR
    // ends with 'm' instead of 'M'.
    t.s.sendMouseReport(1, false, false, true, false, 0, 0);
    t.s.sendMouseReport(1, true, false, true, false, 0, 0);
    EXPECT_EQ(t.sent, QByteArray("\x1b[<8;1;1M\x1b[<8;1;1m"));

    // In any-event mode, placing the report does not send a motion report first.
    t.s.feed("\x1b[?1003h");
    t.sent.clear();
    t.s.sendMouseReport(4, false, false, false, false, 30, 9);
    EXPECT_EQ(t.sent, QByteArray("\x1b[<64;31;10M"));
    // Real pointer motion is reported in that mode.
    t.sent.clear();
    // Motion adds 32, and 3 marks no button held, giving 35. Cell (5, 5) reads 6;6.
    t.s.mouseMove(5, 5, Qt::NoModifier);
    EXPECT_EQ(t.sent, QByteArray("\x1b[<35;6;6M"));
    // Cells outside the screen are clamped.
    t.sent.clear();
    // Column 500 clamps to the last column, 40 when 1-based, and row -3 clamps to 1.
    t.s.sendMouseReport(4, false, false, false, false, 500, -3);
    EXPECT_EQ(t.sent, QByteArray("\x1b[<64;40;1M"));
}

TEST(TerminalInput, PasteIsBracketedAndCleaned) {
    // Line ends become "\r" and ESC and BEL are dropped, so an embedded "\x1b[201~" is left as
    // plain text and cannot end a bracketed paste early. Tabs survive.
    Term t;
    t.s.paste(QStringLiteral("one\ntwo\r\nthree\x1b[201~rm -rf x\x07\ttab"));
    EXPECT_EQ(t.sent, QByteArray("one\rtwo\rthree[201~rm -rf x\ttab"));

    t.s.feed("\x1b[?2004h");
    t.sent.clear();
    // With mode 2004, the text is wrapped in ESC [ 200~ and ESC [ 201~, sent as UTF-8, and its
    // trailing newline becomes "\r".
    t.s.paste(QString::fromUtf8("ünïcode\n"));
    EXPECT_EQ(t.sent, QByteArray("\x1b[200~\xC3\xBCn\xC3\xAF" "code\r\x1b[201~"));

    t.sent.clear();
    // When nothing remains after cleaning, not even the bracket sequences are sent.
    t.s.paste(QStringLiteral("\x1b\x1b"));
    EXPECT_TRUE(t.sent.isEmpty()) << "nothing left to paste";
}

TEST(TerminalInput, FocusReportsOnlyWhenAsked) {
    Term t;
    t.s.setFocused(true);
    EXPECT_TRUE(t.sent.isEmpty());
    t.s.feed("\x1b[?1004h");
    t.s.setFocused(false);
    t.s.setFocused(true);
    // Once mode 1004 is on, losing focus sends ESC [ O and gaining it sends ESC [ I, in that
    // order.
    EXPECT_EQ(t.sent, QByteArray("\x1b[O\x1b[I"));
}
