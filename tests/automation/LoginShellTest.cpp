/*
 * Runs real commands through LoginShell and records its callbacks in an Outcome. The tests cover
 * the combined output and the separate streams, the fallback shell and its flags when SHELL is
 * unset, the time limit, and a shell that cannot start. TempHome gives each login shell an empty
 * home, so no profile adds output.
 */
#include "automation/LoginShell.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

namespace {

// exitCode starts at -2 so it differs from the -1 reported on a failed start. streamedBeforeDone
// turns false if any piece arrives after completion.
struct Outcome {
    bool done = false;
    QString output;
    qint32 exitCode = -2;
    bool timedOut = false;
    QString streamed;  // stdout pieces, then " | ", then stderr pieces
    QString streamedErr;
    bool streamedBeforeDone = true;
};

// The callbacks hold o by reference, so the Outcome must outlive the child; qApp is the context
// they run in.
std::shared_ptr<ProcessRunner::ChildHandle> start(Outcome& o, const QString& command,
                                                  std::optional<double> timeout = std::nullopt,
                                                  const std::optional<QString>& shell = std::nullopt) {
    return LoginShell::run(
        command, std::nullopt, timeout, qApp,
        [&o](const QString& output, qint32 code, const ProcessRunner::Result& r) {
            o.done = true;
            o.output = output;
            o.exitCode = code;
            o.timedOut = r.timedOut;
        },
        [&o](const QString& text, bool isErr) {
            if (o.done) o.streamedBeforeDone = false;
            (isErr ? o.streamedErr : o.streamed) += text;
        },
        shell);
}

}  // namespace

TEST(LoginShell, RealLoginShellPutsStandardOutputFirstAndStreamsBoth) {
    TempHome home;  // a login shell reads the profile of this empty home
    Outcome o;
    ASSERT_NE(start(o, QStringLiteral("echo a; echo b >&2; exit 3")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return o.done; }, 20000));
    // The final output puts standard output ("a\n") before standard error ("b\n"), while the
    // stream callbacks keep the two apart.
    EXPECT_EQ(o.output, QStringLiteral("a\nb\n"));
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.streamed, QStringLiteral("a\n"));
    EXPECT_EQ(o.streamedErr, QStringLiteral("b\n"));
    EXPECT_TRUE(o.streamedBeforeDone);
}

TEST(LoginShell, WithoutShellVariableTheFallbackRunsWithLoginAndCommandFlags) {
    // SHELL is removed only around path() and restored straight afterwards, so later tests see it
    // again.
    const QByteArray saved = qgetenv("SHELL");
    qunsetenv("SHELL");
    const QString shell = LoginShell::path();
    qputenv("SHELL", saved);
    EXPECT_TRUE(shell.startsWith('/'));
    EXPECT_NE(shell, QStringLiteral("/bin/zsh")) << "zsh is not part of a stock system";
    EXPECT_EQ(LoginShell::arguments("x y"), (QStringList{"-l", "-c", "x y"}));

    TempHome home;
    Outcome o;
    // shopt exists only in bash; other shells print "other", so the output is checked only when
    // the fallback is bash.
    ASSERT_NE(start(o, QStringLiteral("shopt -q login_shell 2>/dev/null && echo login || echo other"), std::nullopt, shell),
              nullptr);
    ASSERT_TRUE(waitUntil([&] { return o.done; }, 20000));
    EXPECT_EQ(o.exitCode, 0);
    if (shell.endsWith(QStringLiteral("bash"))) EXPECT_EQ(o.output, QStringLiteral("login\n"));
}

TEST(LoginShell, TimeLimitStopsTheCommandAndKeepsItsPartialOutput) {
    TempHome home;
    Outcome o;
    // A 0.5-second limit against sleep 30 means the command is stopped, but the line it printed
    // first is kept.
    ASSERT_NE(start(o, QStringLiteral("echo partial; sleep 30"), 0.5, QStringLiteral("/bin/sh")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return o.done; }, 20000));
    EXPECT_TRUE(o.timedOut);
    EXPECT_EQ(o.output, QStringLiteral("partial\n"));
}

TEST(LoginShell, AShellThatCannotStartReportsItsErrorAndMinusOne) {
    Outcome o;
    // A shell that cannot start gives a null handle, yet the completion callback still runs with
    // -1 and a non-empty message.
    EXPECT_EQ(start(o, QStringLiteral("true"), std::nullopt, QStringLiteral("/nonexistent/shell")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return o.done; }));
    EXPECT_EQ(o.exitCode, -1);
    EXPECT_FALSE(o.output.isEmpty());
}
