// Round trips through a real pseudo-terminal with bash as the child.
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Timeout handed to every waitUntil call in this file, so a single value bounds how long any wait
// can stall a failing test.
constexpr int kWait = 20000;

// A TerminalHost of 80 columns by 24 rows whose processEnded signal is latched into ended and
// code, so tests can poll for the end instead of blocking. The connection captures this, so a
// Child must stay where it was built; the test that drops one early holds it in a unique_ptr.
struct Child {
    TerminalHost s{80, 24};
    bool ended = false;
    std::optional<int> code;
    Child() {
        // code stays empty when the child died by a signal, as the signal cases below expect.
        QObject::connect(&s, &TerminalHost::processEnded, [this](std::optional<int> c) {
            ended = true;
            code = c;
        });
    }
    // Runs the script through bash with --norc and --noprofile so no startup file adds output or
    // changes the environment. The result is whatever start returns.
    bool run(const QString& script, const QStringList& env = {}) {
        return s.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile"),
                                                QStringLiteral("-c"), script},
                       env);
    }
    QString screen() const { return s.surface()->screenText(); }
    // Polls the visible screen text, so it succeeds as soon as the text appears anywhere on
    // screen, also as part of a longer line.
    bool waitForText(const QString& text) {
        return waitUntil([&] { return screen().contains(text); }, kWait);
    }
    bool waitForEnd() { return waitUntil([&] { return ended; }, kWait); }
};

// Signal 0 only checks that the pid exists. A zombie still exists for kill, so this is true only
// once the process has been reaped and ESRCH comes back.
bool processGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

// The received tap must see the raw bytes before the surface parses them. The printf format splits
// the marker, so only the command's output can contain MARK-42.
TEST(PtyProcess, OutputReachesTheTapBeforeTheScreen) {
    Child c;
    // screenHadItAtTap starts true, so the EXPECT_FALSE below also fails if the tap never records
    // it.
    bool tapSawIt = false, screenHadItAtTap = true;
    QByteArray tapped;
    QObject::connect(&c.s, &TerminalHost::received, [&](QByteArrayView bytes) {
        tapped.append(bytes.data(), bytes.size());
        // The tap accumulates all chunks, so the marker still matches when a read boundary falls
        // inside it.
        if (!tapSawIt && tapped.contains("MARK-42")) {
            tapSawIt = true;
            screenHadItAtTap = c.screen().contains(QStringLiteral("MARK-42"));
        }
    });
    ASSERT_TRUE(c.run(QStringLiteral("printf 'MARK-%s\\n' 42")));
    ASSERT_TRUE(c.waitForEnd());
    EXPECT_TRUE(tapSawIt);
    EXPECT_FALSE(screenHadItAtTap);
    EXPECT_TRUE(c.screen().contains(QStringLiteral("MARK-42")));
    EXPECT_EQ(c.code, 0);
}

// endedEarly latches if processEnded has already fired while bytes are still arriving. The end
// must come after the last byte.
TEST(PtyProcess, AFloodArrivesWholeAndInOrderBeforeTheEnd) {
    // Several times what the reader may hold ahead, then an immediate exit.
    Child c;
    QByteArray tapped;
    bool endedEarly = false;
    QObject::connect(&c.s, &TerminalHost::received, [&](QByteArrayView bytes) {
        endedEarly = endedEarly || c.ended;
        tapped.append(bytes.data(), bytes.size());
    });
    ASSERT_TRUE(c.run(QStringLiteral("seq 1 600000")));
    ASSERT_TRUE(c.waitForEnd());
    EXPECT_FALSE(endedEarly);
    QByteArray expected;
    // Each line ends in "\r\n" because the terminal's default output processing turns the child's
    // "\n" into "\r\n".
    for (int i = 1; i <= 600000; ++i) expected += QByteArray::number(i) + "\r\n";
    ASSERT_EQ(tapped.size(), expected.size());
    EXPECT_TRUE(tapped == expected);
    // The final newline leaves the cursor on the blank last row (23), so the last number sits on
    // row 22.
    EXPECT_EQ(c.s.surface()->rowText(22), QStringLiteral("600000"));
}

// The child switches to non-canonical, no-echo input, prints "ab" and asks for the cursor
// position. read -d R collects the reply up to its final R, and ${reply#*[} strips everything
// through the '['. After "ab" the cursor is at row 1, column 3, which gives "pos:1;3". stty sane
// then restores line input for the second read.
TEST(PtyProcess, InputReachesTheChildAndRepliesToQueries) {
    Child c;
    QByteArray sent;
    QObject::connect(c.s.surface(), &TerminalSurface::sent, [&](QByteArrayView b) { sent.append(b.data(), b.size()); });
    // The child asks where the cursor is and reads the reply from its terminal.
    ASSERT_TRUE(c.run(QStringLiteral("stty -echo -icanon min 1; printf 'ab\\033[6n'; "
                                     "IFS= read -r -d R reply; stty sane; echo; echo \"pos:${reply#*[}\"; "
                                     "read -r line; echo \"got:$line\"")));
    ASSERT_TRUE(c.waitForText(QStringLiteral("pos:1;3")));
    // The carriage return ends the read line because sane settings map CR to NL. The non-ASCII
    // letter checks that the text reaches the child as UTF-8.
    c.s.sendText(QStringLiteral("hello wörld\r"));
    ASSERT_TRUE(c.waitForText(QString::fromUtf8("got:hello wörld")));
    // The first bytes the surface emitted must be the cursor report, which matches the row and
    // column shown on screen.
    EXPECT_TRUE(sent.startsWith("\x1b[1;3R"));
    ASSERT_TRUE(c.waitForEnd());
}

// A normal exit expects a code and signal 0. A death by signal expects no code and that signal's
// number.
TEST(PtyProcess, ExitCodesAndDeathBySignal) {
    struct Case {
        QString script;
        std::optional<int> code;
        int signal;
    };
    const Case cases[] = {
        {QStringLiteral("exit 0"), 0, 0},
        {QStringLiteral("exit 3"), 3, 0},
        {QStringLiteral("kill -TERM $$"), std::nullopt, SIGTERM},
        {QStringLiteral("kill -KILL $$"), std::nullopt, SIGKILL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script.toStdString());
        Child c;
        ASSERT_TRUE(c.run(k.script));
        // The pid is taken while the child runs so it can still be checked after the host has
        // reaped it.
        const qint64 pid = c.s.processId();
        ASSERT_TRUE(c.waitForEnd());
        EXPECT_EQ(c.code, k.code);
        EXPECT_EQ(c.s.terminationSignal(), k.signal);
        EXPECT_FALSE(c.s.isRunning());
        // Reaped: no zombie is left under our pid.
        EXPECT_EQ(::waitpid(pid_t(pid), nullptr, WNOHANG), -1);
        EXPECT_TRUE(processGone(pid));
    }
}

// stty size prints rows before columns. resize takes columns first, so resize(100, 30) must show
// "30 100". Each Enter releases one read, so the second stty runs only after the resize.
TEST(PtyProcess, WindowSizeFollowsResize) {
    Child c;
    ASSERT_TRUE(c.run(QStringLiteral("stty size; read -r _; stty size; read -r _")));
    ASSERT_TRUE(c.waitForText(QStringLiteral("24 80")));
    c.s.surface()->resize(100, 30);
    c.s.sendText(QStringLiteral("\r"));
    ASSERT_TRUE(c.waitForText(QStringLiteral("30 100")));
    c.s.sendText(QStringLiteral("\r"));
    ASSERT_TRUE(c.waitForEnd());
}

TEST(PtyProcess, ChildStartsCleanWithItsEnvironment) {
    // A descriptor without close-on-exec must not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are taken, so a fresh open returns at least 3. The child checks for that
    // exact number in its /proc fd list.
    ASSERT_GE(leaky, 3);
    // The mask change affects only this thread. A child forked from it would inherit the block
    // unless the host clears the mask.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);

    Child c;
    // The value with a space checks that each entry arrives whole. TERM is not in this list, yet
    // the child is expected to see xterm-256color.
    QStringList env = {QStringLiteral("FOO=bar baz"),
                       QStringLiteral("PATH=") + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"))};
    ASSERT_TRUE(c.run(QStringLiteral("echo \"term=$TERM foo=$FOO\"; "
                                     "if [ -e /proc/$$/fd/%1 ]; then echo fd=leaked; else echo fd=closed; fi")
                          .arg(leaky),
                      env));
    // SIGPIPE is ignored in this process (the test main does it) and SIGUSR1 blocked; the child
    // (grep itself, not a shell with its own handlers) has neither.
    Child g;
    // grep reads its own status file, so the SigIgn and SigBlk lines describe the child's state
    // right after start.
    ASSERT_TRUE(g.s.start(QStringLiteral("grep"),
                                 {QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk)"), QStringLiteral("/proc/self/status")}));
    // Both children must end before the mask is restored; otherwise grep could start after the
    // block was lifted and prove nothing.
    ASSERT_TRUE(c.waitForEnd());
    ASSERT_TRUE(g.waitForEnd());
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(leaky);
    const QString screen = c.screen();
    EXPECT_TRUE(screen.contains(QStringLiteral("term=xterm-256color foo=bar baz"))) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QStringLiteral("fd=closed"))) << screen.toStdString();
    // simplified collapses the tab after each field name into one space, which the "SigBlk: "
    // match relies on.
    const QString status = g.screen().simplified();
    EXPECT_TRUE(status.contains(QStringLiteral("SigBlk: 0000000000000000"))) << status.toStdString();
    // Signals 32 and 33 belong to the C library (thread cancellation, set*id); user code cannot
    // change them, so an ignore inherited from whoever started the tests survives: leave them out.
    const qsizetype at = status.indexOf(QStringLiteral("SigIgn: "));
    ASSERT_GE(at, 0) << status.toStdString();
    bool ok = false;
    // The 16 hex digits after "SigIgn: " (8 characters) form a mask where bit n-1 stands for
    // signal n. That puts signals 32 and 33 on bits 31 and 32, which the mask below clears.
    const quint64 ignored = status.mid(at + 8, 16).toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << status.toStdString();
    EXPECT_EQ(ignored & ~0x180000000ULL, 0u) << status.toStdString();
}

// terminate without an argument hangs up. bash, waiting on sleep, dies of SIGHUP with no exit
// code, and is already reaped when processEnded arrives.
TEST(PtyProcess, TerminateHangsUpAndReaps) {
    Child c;
    ASSERT_TRUE(c.run(QStringLiteral("echo started; sleep 60 & wait")));
    ASSERT_TRUE(c.waitForText(QStringLiteral("started")));
    const qint64 pid = c.s.processId();
    c.s.terminate();
    ASSERT_TRUE(c.waitForEnd());
    EXPECT_EQ(c.code, std::nullopt);
    EXPECT_EQ(c.s.terminationSignal(), SIGHUP);
    EXPECT_TRUE(processGone(pid));
}

// State of a process from /proc: 0 when it is gone.
char processState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

// Z and X also count as ended, because the grandchild's pid is not ours to reap and may linger as
// a zombie for a while.
bool goneOrZombie(qint64 pid) {
    const char state = processState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// The second pass destroys the host right after terminate, so the escalation to a kill must happen
// without the host object still existing.
TEST(PtyProcess, WhatIgnoresTheHangUpIsKilledAfterTheGrace) {
    // A child and a grandchild of its group that both ignore SIGHUP (the ignore is inherited).
    for (const bool keepHost : {true, false}) {
        SCOPED_TRACE(keepHost ? "host kept" : "host dropped at once");
        auto c = std::make_unique<Child>();
        // trap '' sets an ignore that the background sleep inherits, and the loop keeps bash alive
        // after the hang-up.
        ASSERT_TRUE(c->run(QStringLiteral("trap '' HUP; sleep 60 & echo \"kid=$!\"; while :; do sleep 1; done")));
        ASSERT_TRUE(c->waitForText(QStringLiteral("kid=")));
        const QString screen = c->screen();
        // Takes the text after "kid=" up to the end of that line as the grandchild's pid.
        const qint64 kid = screen.mid(screen.indexOf(QStringLiteral("kid=")) + 4).section(QLatin1Char('\n'), 0, 0).trimmed().toLongLong();
        const qint64 pid = c->s.processId();
        ASSERT_GT(kid, 0);

        c->s.terminate(150);
        if (!keepHost) c.reset();
        // 60 ms falls inside the 150 passed to terminate, so both processes must still be alive,
        // having ignored the hang-up.
        QTest::qWait(60);
        EXPECT_FALSE(goneOrZombie(pid)) << "the hang-up alone does not end it";
        // Both must end, so the later kill must reach the grandchild as well as bash.
        EXPECT_TRUE(waitUntil([&] { return goneOrZombie(pid) && goneOrZombie(kid); }, kWait));
        if (keepHost) {
            ASSERT_TRUE(c->waitForEnd());
            EXPECT_EQ(c->s.terminationSignal(), SIGKILL);
        }
    }
}

// After the host is destroyed, the pid must disappear entirely. A zombie would make processGone
// stay false, so the host must both end and reap the child when it goes.
TEST(PtyProcess, DestroyingTheSurfaceLeavesNoZombie) {
    qint64 pid;
    {
        Child c;
        ASSERT_TRUE(c.run(QStringLiteral("echo up; sleep 60")));
        ASSERT_TRUE(c.waitForText(QStringLiteral("up")));
        pid = c.s.processId();
    }
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, kWait));
}

TEST(PtyProcess, StartFailures) {
    TerminalHost s;
    // An unknown command fails inside start itself, with no child and an error string.
    EXPECT_FALSE(s.start(QStringLiteral("definitely-not-a-command-xyz"), {}));
    EXPECT_TRUE(s.errorString().contains(QStringLiteral("not found")));
    EXPECT_FALSE(s.isRunning());

    // A path that exists but cannot be executed: the child reports it and exits with 126.
    Child c;
    // For a path that exists but cannot be executed, start succeeds. The failure shows up as the
    // child's message on the terminal and exit code 126.
    ASSERT_TRUE(c.s.start(QStringLiteral("/etc/passwd"), {}));
    ASSERT_TRUE(c.waitForEnd());
    EXPECT_EQ(c.code, 126);
    EXPECT_TRUE(c.screen().contains(QStringLiteral("cannot run /etc/passwd: Permission denied")))
        << c.screen().toStdString();

    // One child at a time; once it has ended the terminal can run another (a shell tab's restart).
    c.ended = false;
    ASSERT_TRUE(c.run(QStringLiteral("echo second; read -r _")));
    // A start while a child is running is refused and leaves the running child alone.
    EXPECT_FALSE(c.s.start(QStringLiteral("bash"), {})) << "one child at a time";
    EXPECT_TRUE(c.waitForText(QStringLiteral("second")));
    EXPECT_TRUE(c.s.isRunning());
    c.s.terminate();
    ASSERT_TRUE(c.waitForEnd());
    EXPECT_EQ(c.code, std::nullopt);  // hung up
}
