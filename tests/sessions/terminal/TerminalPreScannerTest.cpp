// The pre-scanner on its own: what it finds and what it holds back, whatever the reads.
#include "sessions/terminal/TerminalPreScanner.h"

#include <gtest/gtest.h>

namespace {

// Writes the stream back with the findings marked in place.
struct Recorder : TerminalPreScanner::Sink {
    QByteArray out;
    void pass(const char* data, size_t size) override { out.append(data, qsizetype(size)); }
    void faint() override { out += "<faint>"; }
    void synchronizedUpdate(bool on) override { out += on ? "<sync on>" : "<sync off>"; }
    void synchronizedUpdateQueried() override { out += "<sync?>"; }
    void fullReset() override { out += "<reset>"; }
};

}  // namespace

TEST(TerminalPreScanner, FindingsAndHeldSequencesAtEveryCut) {
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"a\x1b[2mb", "a\x1b[2m<faint>b"},
        {"\x1b[1;2;22m", "\x1b[1;2;22m"},                    // undone in the same SGR
        {"\x1b[38;5;2m\x1b[38;2;2;2;2m", "\x1b[38;5;2m\x1b[38;2;2;2;2m"},  // colour arguments
        {"\x1b[?25;2026hX\x1b[?2026l", "\x1b[?25;2026h<sync on>X\x1b[?2026l<sync off>"},
        {"a\x1b[?2026$pb", "a<sync?>b"},
        {"\x1b" "cz", "\x1b" "c<reset>z"},
        {"\x1b]0;t\xC3\xADtle\x07\xE6\xBC\xA2", "\x1b]0;t\xC3\xADtle\x07\xE6\xBC\xA2"},
    };
    for (const Case& c : cases) {
        for (int cut = 0; cut <= c.in.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << c.in.toHex().constData() << " cut at " << cut);
            TerminalPreScanner scanner;
            Recorder r;
            scanner.scan(c.in.left(cut), r);
            // Nothing of a cut sequence or character reaches the emulator before its end.
            if (cut < c.in.size()) EXPECT_TRUE(c.out.startsWith(r.out));
            scanner.scan(c.in.mid(cut), r);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(scanner.heldBytes(), 0);
        }
    }
}

TEST(TerminalPreScanner, AnOverlongStringIsPassedOnAndSkippedToItsEnd) {
    TerminalPreScanner scanner;
    Recorder r;
    const QByteArray payload(TerminalPreScanner::kMaxHeldSequence + 10, 'x');
    scanner.scan("\x1b]52;c;" + payload, r);
    EXPECT_EQ(scanner.heldBytes(), 0) << "never held without bound";
    scanner.scan(QByteArray("yy\x07" "after\x1b[2m"), r);
    EXPECT_TRUE(r.out.endsWith("\x07" "after\x1b[2m<faint>")) << "found again after the string's end";
}
