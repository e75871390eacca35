/*
 * Exercises PTYStreamAnalyzer, which turns raw terminal bytes into a SessionState. feed strips
 * escape sequences into a bounded recentText, and the state is judged afterwards, not inside feed.
 * The judgment runs on the last fifteen non-blank lines (tailOf) passed to decide, or on a screen
 * provider's text when one is set. decide also receives the current state, so with no match it may
 * keep, move or leave the state (nullopt). Separate tests fix the immediate idle on leaving the
 * alternate screen, the idle timeout, and ClaudeStateMonitor forwarding to its analyser.
 */
#include "observe/PTYStreamAnalyzer.h"
#include "observe/StateMonitors.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using S = SessionState;

// One rule-table row: screen text, the state before judging, the state decide should return
// (nullopt means no change), and whether a needsAttention result counts as a confirmation menu.
struct TailCase {
    const char* name;
    QString screen;
    S current;
    std::optional<S> expected;
    bool confirmMenu;
};

// Records every state the analyser reports.
struct Recorder {
    QList<S> states;
    PTYStreamAnalyzer::StateCallback callback() {
        // Only changes reach the callback, as the recorded lists below show.
        return [this](S s) { states.append(s); };
    }
};

}  // namespace

TEST(PTYStreamAnalyzer, RuleTableOverScreenTails) {
    const QString lots = QStringLiteral("output line\n").repeated(20);
    // The table fixes the rules. A menu marker beats a generating marker, and "do you want to"
    // alone is not enough. A shell prompt sign counts only at the end of the tail. With no match,
    // generating is kept (nullopt) but needsAttention drops to userInput. The last two rows
    // measure the window: a marker followed by twenty output lines falls outside it. Thirty blank
    // lines plus fourteen twelve-character lines leave the marker fifteenth from the end.
    const QList<TailCase> cases{
        {"numbered confirmation menu", u"Do you want to proceed?\n\u276F 1. Yes\n  2. No\n"_qs, S::idle,
         S::needsAttention, true},
        {"tab to amend", u"Edit file\n  tab to amend"_qs, S::generating, S::needsAttention, true},
        {"allow all edits", u"2. Yes, allow all edits during this session"_qs, S::idle, S::needsAttention, true},
        {"don't ask again", u"Yes, and don't ask again for git"_qs, S::idle, S::needsAttention, true},
        {"do you want to without the menu", u"Do you want to continue?"_qs, S::generating, std::nullopt, false},
        {"yes/no prompt is lower-cased", u"Overwrite? [y/N]"_qs, S::idle, S::needsAttention, false},
        {"(y/n)", u"Proceed (Y/N)"_qs, S::idle, S::needsAttention, false},
        {"allow and deny", u"Allow this tool?\n  Allow   Deny"_qs, S::idle, S::needsAttention, false},
        {"thinking", u"\u273B Thinking\u2026 (esc to interrupt)"_qs, S::idle, S::thinking, false},
        {"generating", u"\u00B7 Writing\u2026 (ESC to interrupt)"_qs, S::idle, S::generating, false},
        {"esc to cancel", u"running tool (esc to cancel)"_qs, S::userInput, S::generating, false},
        {"menu wins over generating", u"esc to interrupt\n[y/n]"_qs, S::generating, S::needsAttention, false},
        {"prompt box", u"\u256D\u2500\u2500\u256E\n\u2502 > \u2502\n? for shortcuts"_qs, S::generating,
         S::userInput, false},
        {"effort hint", u"/effort to change"_qs, S::idle, S::userInput, false},
        {"mode hint", u"\u23F5\u23F5 accept edits on (shift+tab to cycle)"_qs, S::idle, S::userInput, false},
        {"shell prompt", u"done\nann@box:~/repo$ "_qs, S::generating, S::idle, false},
        {"zsh prompt", u"ann@box repo % "_qs, S::generating, S::idle, false},
        {"heavy angle prompt", u"~/repo \u276F "_qs, S::userInput, S::idle, false},
        {"prompt sign not at the end", u"$ ls\nfile.txt"_qs, S::generating, std::nullopt, false},
        {"nothing while generating", u"some output"_qs, S::generating, std::nullopt, false},
        {"nothing after a question", u"some output"_qs, S::needsAttention, S::userInput, false},
        {"marker beyond the last 15 lines", u"esc to interrupt\n"_qs + lots, S::idle, std::nullopt, false},
        {"blank lines do not count", u"esc to interrupt\n"_qs + u"  \t\n"_qs.repeated(30) + lots.left(14 * 12),
         S::idle, S::generating, false},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // tailOf runs first, so decide sees lower-cased text.
        const auto decision = PTYStreamAnalyzer::decide(PTYStreamAnalyzer::tailOf(c.screen), c.current);
        EXPECT_EQ(decision.state, c.expected);
        EXPECT_EQ(decision.confirmMenu, c.confirmMenu);
    }
}

TEST(PTYStreamAnalyzer, TailKeepsTheLastFifteenNonBlankLinesUntrimmedAndLowerCased) {
    QString screen;
    for (int i = 1; i <= 20; ++i) screen += QStringLiteral("Line %1\n   \n").arg(i);
    screen += QStringLiteral("  Prompt $ ");
    const QString tail = PTYStreamAnalyzer::tailOf(screen);
    const QStringList lines = tail.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines.first(), "line 7");
    EXPECT_EQ(lines.last(), "  prompt $ ");
}

TEST(PTYStreamAnalyzer, FramesAreJudgedOnceOutputPauses) {
    PTYStreamAnalyzer analyzer;
    Recorder recorder;
    analyzer.setOnStateChange(recorder.callback());
    analyzer.feed("\x1b[2m\xe2\x9c\xbb Thinking\xe2\x80\xa6 (esc to interrupt)\x1b[0m\r\n");
    // Nothing is judged inside the chunk itself.
    EXPECT_EQ(analyzer.state(), S::idle);
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::thinking; }));
    // The expected text shows escape sequences, the carriage return and the non-ASCII bytes all
    // removed, leaving a leading space before Thinking.
    EXPECT_EQ(analyzer.recentText(), " Thinking (esc to interrupt)\n");

    analyzer.feed("Overwrite main.c? [y/N] ");
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::needsAttention; }));
    EXPECT_EQ(recorder.states, (QList<S>{S::thinking, S::needsAttention}));
}

TEST(PTYStreamAnalyzer, ScreenProviderIsJudgedInsteadOfTheRecentText) {
    PTYStreamAnalyzer analyzer;
    QString screen = u"Do you want to proceed?\n\u276F 1. Yes\n  2. No"_qs;
    analyzer.setScreenProvider([&] { return screen; });
    analyzer.feed("x");
    // analyzeFrame judges at once; with a screen provider set, the fed "x" plays no part.
    analyzer.analyzeFrame();
    EXPECT_EQ(analyzer.state(), S::needsAttention);
    EXPECT_TRUE(analyzer.attentionIsConfirmMenu());

    // The answer was given: the menu is gone and nothing else matches, so the agent waits.
    screen = QStringLiteral("Edited file.txt");
    analyzer.analyzeFrame();
    EXPECT_EQ(analyzer.state(), S::userInput);
    // Leaving needsAttention clears the confirm-menu flag, and a plain yes/no prompt later sets
    // needsAttention without it.
    EXPECT_FALSE(analyzer.attentionIsConfirmMenu());

    screen = QStringLiteral("Overwrite? [y/N]");
    analyzer.analyzeFrame();
    EXPECT_EQ(analyzer.state(), S::needsAttention);
    EXPECT_FALSE(analyzer.attentionIsConfirmMenu());
}

TEST(PTYStreamAnalyzer, LeavingTheAlternateScreenIsIdleAtOnceEvenWhenSplit) {
    // The same result is expected with the sequence in one chunk and split over four, so partial
    // sequences carry across feed calls.
    for (const QList<QByteArray>& chunks :
         {QList<QByteArray>{"\x1b[?1049l"}, QList<QByteArray>{"\x1b", "[?10", "49", "l"}}) {
        PTYStreamAnalyzer analyzer;
        Recorder recorder;
        analyzer.setOnStateChange(recorder.callback());
        analyzer.feed("esc to interrupt\n");
        analyzer.analyzeFrame();
        ASSERT_EQ(analyzer.state(), S::generating);
        for (const QByteArray& chunk : chunks) analyzer.feed(chunk);
        // No wait: idle is set during feed itself.
        EXPECT_EQ(analyzer.state(), S::idle);
        EXPECT_EQ(recorder.states, (QList<S>{S::generating, S::idle}));
    }
    // Entering it, or other private modes, change nothing.
    PTYStreamAnalyzer analyzer;
    analyzer.feed("esc to interrupt\n");
    analyzer.analyzeFrame();
    // Entering (?1049h), another private mode (?25l), the form without '?', and the form with a
    // second parameter all leave the state alone.
    analyzer.feed("\x1b[?1049h\x1b[?25l\x1b[1049l\x1b[?1049;1l");
    EXPECT_EQ(analyzer.state(), S::generating);
}

TEST(PTYStreamAnalyzer, EscapeSequencesNeverReachTheTextAndMaySplitAnywhere) {
    // CSI, OSC ended by BEL and by ESC \, and two-byte escapes: ESC ( ends at "(", so the
    // designator "B" after it is text.
    const QByteArray stream =
        "a\x1b[38;2;10;20;30mb\x1b]0;window title\x07" "c\x1b]8;;http://x\x1b\\d\x1b(Be\x1b" "7f\r\n\tg\xc3\xa9h";
    PTYStreamAnalyzer whole;
    whole.feed(stream);
    EXPECT_EQ(whole.recentText(), "abcdBef\ngh");
    // Every split point gives the same text.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        PTYStreamAnalyzer split;
        split.feed(QByteArrayView(stream).first(cut));
        split.feed(QByteArrayView(stream).sliced(cut));
        EXPECT_EQ(split.recentText(), "abcdBef\ngh") << "cut at " << cut;
    }
}

TEST(PTYStreamAnalyzer, UnterminatedOscIsAbandonedAtItsTwoHundredFiftySeventhByte) {
    // ESC ] and 254 more bytes make 256: still inside; the next byte is the 257th and is swallowed.
    PTYStreamAnalyzer analyzer;
    analyzer.feed(QByteArray("\x1b]") + QByteArray(254, 'x'));
    EXPECT_TRUE(analyzer.inEscape());
    EXPECT_EQ(analyzer.recentText(), "");
    analyzer.feed("ABC more");
    EXPECT_FALSE(analyzer.inEscape());
    // "A" was the swallowed 257th byte; parsing resumes as text from "B".
    EXPECT_EQ(analyzer.recentText(), "BC more");

    // One byte shorter and terminated: a normal command.
    PTYStreamAnalyzer terminated;
    // ESC ] plus 253 bytes plus BEL is 256 bytes, within the bound, so the text after it is kept
    // whole.
    terminated.feed(QByteArray("\x1b]") + QByteArray(253, 'x') + "\x07" + "ABC");
    EXPECT_EQ(terminated.recentText(), "ABC");
}

TEST(PTYStreamAnalyzer, ControlSequencesHaveNoLengthBound) {
    PTYStreamAnalyzer analyzer;
    // Unlike an OSC, a CSI with 100000 parameter bytes still ends at its final "m", and the text
    // after it survives.
    analyzer.feed(QByteArray("\x1b[") + QByteArray(100000, '1') + "mok");
    EXPECT_EQ(analyzer.recentText(), "ok");
}

TEST(PTYStreamAnalyzer, RecentTextIsBoundedToItsLastTwoThousandCharacters) {
    PTYStreamAnalyzer analyzer;
    QByteArray big;
    for (int i = 0; i < 200000; ++i) big += QByteArray::number(i % 10);
    analyzer.feed(big);
    EXPECT_EQ(analyzer.recentText().size(), 2000);
    EXPECT_EQ(analyzer.recentText(), QString::fromLatin1(big.right(2000)));
    // Small chunks that cross the bound keep the newest characters too.
    for (int i = 0; i < 3000; ++i) analyzer.feed("ab\x1b[0m");
    EXPECT_EQ(analyzer.recentText(), QStringLiteral("ab").repeated(1000));
}

TEST(PTYStreamAnalyzer, GeneratingStaysThroughOutputAndEndsAfterSilence) {
    PTYStreamAnalyzer analyzer;
    analyzer.setIdleTimeoutMs(300);
    Recorder recorder;
    analyzer.setOnStateChange(recorder.callback());
    analyzer.feed("Working (esc to interrupt)\n");
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::generating; }));
    // Output that matches nothing keeps the state, and keeps putting the idle timer off.
    QElapsedTimer clock;
    clock.start();
    // Output arrives every 50 ms, well under the 300 ms timeout, for 700 ms in all, which is
    // longer than the timeout, so only these resets keep the state.
    while (clock.elapsed() < 700) {
        analyzer.feed("more text\n");
        QTest::qWait(50);
        ASSERT_EQ(analyzer.state(), S::generating);
    }
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::userInput; }));
    // Silence after generating yields userInput, not idle.
    EXPECT_EQ(recorder.states, (QList<S>{S::generating, S::userInput}));

    // Silence does nothing to other states.
    analyzer.feed("ann@box:~$ ");
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::idle; }));
    // Waiting past the timeout leaves idle untouched.
    QTest::qWait(500);
    EXPECT_EQ(analyzer.state(), S::idle);
}

TEST(PTYStreamAnalyzer, SilenceEndsAThinkingTurnAfterTheIdleTimeout) {
    EXPECT_EQ(PTYStreamAnalyzer().idleTimeoutMs(), 8000) << "eight seconds unless changed";
    PTYStreamAnalyzer analyzer;
    analyzer.setIdleTimeoutMs(400);
    analyzer.feed("Thinking (esc to interrupt)\n");
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::thinking; }));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return analyzer.state() == S::userInput; }, 30000));
    // At least 300 ms must pass, so the state does not drop at once; the bound is kept looser than
    // the 400 ms timeout.
    EXPECT_GE(clock.elapsed(), 300);
}

TEST(ClaudeStateMonitor, PassesBytesScreenAndCallbackToItsAnalyser) {
    ClaudeStateMonitor monitor;
    QList<S> states;
    monitor.setOnStateChange([&](S s) { states.append(s); });
    monitor.setScreenProvider([] { return u"Do you want to make this edit?\n\u276F 1. Yes\n  2. No"_qs; });
    monitor.start(QStringLiteral("/nowhere"));
    monitor.feed("anything");
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }));
    // A single judgment of the provided screen yields one needsAttention with the confirm-menu
    // flag set.
    EXPECT_EQ(states, QList<S>{S::needsAttention});
    EXPECT_TRUE(monitor.attentionIsConfirmMenu());
    monitor.stop();
}
