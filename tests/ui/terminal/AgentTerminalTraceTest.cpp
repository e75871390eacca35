// The input trace, switched on by VRNX_INPUT_TRACE even when it is empty.
#include "sessions/terminal/TerminalSurface.h"
#include "ui/terminal/AgentTerminalView.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

namespace {

// Before anything reads the flag: present, with an empty value.
const bool kTraceOn = (qputenv("VRNX_INPUT_TRACE", QByteArray("")), true);

struct SurfaceHolder {
    TerminalSurface terminal;
};

// SurfaceHolder comes first in the base list, so terminal exists when AgentTerminalView's
// constructor takes its address and is destroyed only after the view.
class View : private SurfaceHolder, public AgentTerminalView {
public:
    View() : AgentTerminalView(&terminal) {
        resize(sizeForCells(40, 10));
        show();
    }
};

// The trace lines of `log`, their uptime stamp checked and taken out.
QStringList traceLines(const LogCapture& log) {
    // The stamp is seconds of uptime with four decimals, as in "[VRNX-INPUT 12.3456] ". A line
    // without a valid stamp fails the check, but it is still kept, since remove leaves it whole.
    static const QRegularExpression stamp(QStringLiteral("^\\[VRNX-INPUT \\d+\\.\\d{4}\\] "));
    QStringList out;
    for (const QString& line : log.lines()) {
        // Other log output captured at the same time is skipped.
        if (!line.startsWith("[VRNX-INPUT")) continue;
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        out << QString(line).remove(stamp);
    }
    return out;
}

}  // namespace

TEST(InputTrace, OutgoingEnterAndArrowsAreNamed) {
    // Only a lone CR or LF and the four plain arrows, in CSI or SS3 form, are named. CR LF
    // together, ordinary text, other final letters, arrows with parameters and empty input all
    // give an empty message.
    const std::pair<QByteArray, QString> cases[] = {
        {"\r", QString::fromUtf8("send→PTY ENTER  bytes=0d")},
        {"\n", QString::fromUtf8("send→PTY ENTER  bytes=0a")},
        {"\x1b[A", QString::fromUtf8("send→PTY up  bytes=1b 5b 41")},
        {"\x1bOB", QString::fromUtf8("send→PTY down  bytes=1b 4f 42")},
        {"\x1b[C", QString::fromUtf8("send→PTY right  bytes=1b 5b 43")},
        {"\x1bOD", QString::fromUtf8("send→PTY left  bytes=1b 4f 44")},
        {"\r\n", ""},
        {"a", ""},
        {"\x1b[E", ""},
        {"\x1b[1;5A", ""},
        {"\x1bxA", ""},
        {"", ""},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(AgentTerminalView::outgoingTraceMessage(bytes), message) << bytes.toHex().toStdString();
}

TEST(InputTrace, AnEmptyVariableTurnsItOnAndKeysAreTracedBothWays) {
    ASSERT_TRUE(kTraceOn);
    // The variable is present but empty, and that is enough to enable tracing.
    EXPECT_TRUE(AgentTerminalView::inputTraceEnabled());

    LogCapture log;
    View v;
    QTest::keyClick(&v, Qt::Key_Up);
    QTest::keyClick(&v, Qt::Key_A);
    QTest::keyClick(&v, Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&v, &repeat);
    // term is the label while none is set. The A key leaves no line, and Return leaves only its
    // send line. Up gets a keyDown line, and Left's auto-repeat flag shows as (repeat). Both
    // arrows go out in CSI form because application cursor mode is off.
    EXPECT_EQ(traceLines(log), (QStringList{
                                   "term keyDown up",
                                   QString::fromUtf8("term send→PTY up  bytes=1b 5b 41"),
                                   QString::fromUtf8("term send→PTY ENTER  bytes=0d"),
                                   "term keyDown left (repeat)",
                                   QString::fromUtf8("term send→PTY left  bytes=1b 5b 44"),
                               }));

    // The session's label names the view; the application cursor form is traced as well.
    LogCapture labelled;
    v.inputTraceLabel = QString::fromUtf8("👑 Yaga");
    // Switching on application cursor keys makes Down go out as the SS3 bytes 1b 4f 42.
    v.surface()->feed("\x1b[?1h");
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(traceLines(labelled), (QStringList{QString::fromUtf8("👑 Yaga keyDown down"),
                                                 QString::fromUtf8("👑 Yaga send→PTY down  bytes=1b 4f 42")}));
}
