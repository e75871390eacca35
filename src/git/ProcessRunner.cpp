#include "git/ProcessRunner.h"

#include "git/GitCommand.h"

#include "core/Text.h"
#include "git/PipeCollector.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

struct ProcessRunner::ChildHandle::Control {
    std::atomic<qint64> pid{0};
    std::atomic<bool> terminateRequested{false};
    std::atomic<bool> ended{false};
};

qint64 ProcessRunner::ChildHandle::pid() const { return control_->pid.load(); }

void ProcessRunner::ChildHandle::terminate() {
    // The worker that owns the process sends the signal: only it knows whether the pid has been
    // reaped, so a recycled pid is never hit.
    if (!control_->ended.load()) control_->terminateRequested.store(true);
}

bool ProcessRunner::ChildHandle::hasEnded() const { return control_->ended.load(); }

namespace {
std::atomic<int>& killGrace() {
    static std::atomic<int> ms{ProcessRunner::kKillGraceMs};
    return ms;
}
}  // namespace

int ProcessRunner::killGraceMs() { return killGrace().load(); }
int ProcessRunner::setKillGraceMs(int ms) { return killGrace().exchange(ms); }

namespace {

// Runs in the child between fork and exec: async-signal-safe calls only.
void prepareChild() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    // Close-on-exec rather than close: QProcess reports a failed exec through a pipe of its own.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit lim{};
        int maxFd = 65536;
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536u)
            maxFd = int(lim.rlim_cur);
        for (int fd = 3; fd < maxFd; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

// The child's ends of its two output pipes and the runner's, both close-on-exec until the child
// puts its own onto 1 and 2.
struct OutputPipes {
    int read[2] = {-1, -1};
    int write[2] = {-1, -1};

    bool open() {
        for (int i = 0; i < 2; ++i) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return false;
            read[i] = fds[0];
            write[i] = fds[1];
        }
        return true;
    }
    void closeWriteEnds() {
        for (int& fd : write) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    void closeAll() {
        closeWriteEnds();
        for (int& fd : read) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
};

// The pipes are ours, not QProcess's: QProcess closes its channels when the child exits, which
// would kill a job the child left in the background at its next write.
void configure(QProcess& process, const QString& executable, const QStringList& arguments,
               const std::optional<QString>& directory, const std::optional<QProcessEnvironment>& environment,
               const OutputPipes& pipes) {
    process.setProgram(executable);
    process.setArguments(arguments);
    if (directory) process.setWorkingDirectory(*directory);
    if (environment) process.setProcessEnvironment(*environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const int out = pipes.write[0];
    const int err = pipes.write[1];
    process.setChildProcessModifier([out, err] {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        prepareChild();
    });
}

ProcessRunner::Result launchFailure(const QString& error) {
    ProcessRunner::Result r;
    r.stdErr = error;
    r.exitCode = -1;
    return r;
}

// The child leads its own session, so its pid names its process group too.
void signalChild(QProcess& process, int sig) {
    const qint64 pid = process.processId();
    if (pid <= 0) return;
    if (::kill(-pid_t(pid), sig) != 0) ::kill(pid_t(pid), sig);
}

// Sends SIGTERM and waits; a child that ignores it is killed after the grace period, so a time
// limit always ends the run.
void terminateAndReap(QProcess& process) {
    signalChild(process, SIGTERM);
    if (!process.waitForFinished(ProcessRunner::killGraceMs())) {
        signalChild(process, SIGKILL);
        process.waitForFinished(-1);
    }
}

// Waits for the child with the time limit, then collects what both pipes held.
ProcessRunner::Result drainAndWait(QProcess& process, PipeCollector& pipes, std::optional<double> timeoutSeconds,
                                   ProcessRunner::ChildHandle::Control* control) {
    const QDeadlineTimer deadline = timeoutSeconds
        ? QDeadlineTimer(qint64(std::max(0.0, *timeoutSeconds) * 1000.0))
        : QDeadlineTimer(QDeadlineTimer::Forever);
    bool timedOut = false;
    bool terminateSent = false;
    QDeadlineTimer killDeadline(QDeadlineTimer::Forever);
    while (process.state() != QProcess::NotRunning) {
        if (control && control->terminateRequested.load() && !terminateSent) {
            signalChild(process, SIGTERM);
            terminateSent = true;
            killDeadline.setRemainingTime(ProcessRunner::killGraceMs());
        }
        if (terminateSent && killDeadline.hasExpired()) {
            signalChild(process, SIGKILL);
            process.waitForFinished(-1);
            break;
        }
        if (deadline.hasExpired()) {
            timedOut = true;
            terminateAndReap(process);
            break;
        }
        // Asynchronous runs wake up now and then to honour terminate(); blocking ones sleep
        // until the deadline.
        qint64 slice = deadline.isForever() ? -1 : deadline.remainingTime();
        if (control) slice = slice < 0 ? 50 : std::min<qint64>(slice, 50);
        process.waitForFinished(int(std::min<qint64>(slice, std::numeric_limits<int>::max())));
    }

    const PipeCollector::Output output = pipes.finish(ProcessRunner::kOutputGraceMs);
    ProcessRunner::Result r;
    r.stdOut = decodeUtf8Strict(output.stdOut).value_or(QString());
    r.stdErr = decodeUtf8Strict(output.stdErr).value_or(QString());
    // On a crash exit Qt reports the signal number as the exit code.
    r.exitCode = process.exitCode();
    r.timedOut = timedOut;
    return r;
}

// Hands output to an OutputHandler as the collector reads it: decoded per stream (a character
// split between reads waits for its rest) and posted to the completion's context, so every piece
// arrives before the completion, which is posted after the collector has finished.
PipeCollector::ChunkHandler streamTo(const QPointer<QObject>& context, const ProcessRunner::OutputHandler& handler) {
    if (!handler) return {};
    auto decoders = std::make_shared<std::array<QStringDecoder, 2>>(
        std::array<QStringDecoder, 2>{QStringDecoder(QStringDecoder::Utf8), QStringDecoder(QStringDecoder::Utf8)});
    return [context, handler, decoders](int stream, QByteArrayView bytes) {
        const QString text = (*decoders)[stream].decode(bytes);
        QObject* target = context.data();
        if (text.isEmpty() || !target) return;
        const bool isStdErr = stream == 1;
        QMetaObject::invokeMethod(target, [handler, text, isStdErr] { handler(text, isStdErr); }, Qt::QueuedConnection);
    };
}

// Starts the child on fresh pipes; on success `collector` reads them from now on.
bool startChild(QProcess& process, const QString& executable, const QStringList& arguments,
                const std::optional<QString>& directory, const std::optional<QProcessEnvironment>& environment,
                std::unique_ptr<PipeCollector>& collector, QString& error,
                PipeCollector::ChunkHandler onChunk = {}) {
    OutputPipes pipes;
    if (!pipes.open()) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        pipes.closeAll();
        return false;
    }
    configure(process, executable, arguments, directory, environment, pipes);
    process.start();
    const bool started = process.waitForStarted(-1);
    // Only the child (and what it starts) may hold the write ends, so the reads end with it.
    pipes.closeWriteEnds();
    if (!started) {
        error = process.errorString();
        pipes.closeAll();
        return false;
    }
    collector = std::make_unique<PipeCollector>(pipes.read[0], pipes.read[1], std::move(onChunk));
    return true;
}

void deliver(const QPointer<QObject>& context, const ProcessRunner::Completion& completion,
             const ProcessRunner::Result& result) {
    QObject* target = context.data();
    if (!target || !completion) return;
    QMetaObject::invokeMethod(target, [completion, result] { completion(result); }, Qt::QueuedConnection);
}

}  // namespace

std::shared_ptr<ProcessRunner::ChildHandle> ProcessRunner::run(
    const QString& executable, const QStringList& arguments, const std::optional<QString>& directory,
    const std::optional<QProcessEnvironment>& environment, std::optional<double> timeoutSeconds,
    QObject* completionContext, Completion completion, OutputHandler onOutput) {
    QPointer<QObject> context = completionContext ? completionContext : QCoreApplication::instance();
    auto control = std::make_shared<ChildHandle::Control>();
    std::promise<bool> started;
    std::future<bool> startedFuture = started.get_future();

    // A thread of its own rather than a pool slot: runs without a limit (toolkit commands) may
    // last for hours.
    std::thread([=, started = std::move(started)]() mutable {
        QProcess process;
        std::unique_ptr<PipeCollector> pipes;
        QString error;
        if (!startChild(process, executable, arguments, directory, environment, pipes, error,
                        streamTo(context, onOutput))) {
            control->ended.store(true);
            started.set_value(false);
            deliver(context, completion, launchFailure(error));
            return;
        }
        control->pid.store(process.processId());
        started.set_value(true);
        const Result result = drainAndWait(process, *pipes, timeoutSeconds, control.get());
        control->ended.store(true);
        deliver(context, completion, result);
    }).detach();

    if (!startedFuture.get()) return nullptr;
    return std::make_shared<ChildHandle>(control);
}

ProcessRunner::Result ProcessRunner::runAndWait(const QString& executable, const QStringList& arguments,
                                                const std::optional<QString>& directory,
                                                const std::optional<QProcessEnvironment>& environment,
                                                std::optional<double> timeoutSeconds) {
    QProcess process;
    std::unique_ptr<PipeCollector> pipes;
    QString error;
    if (!startChild(process, executable, arguments, directory, environment, pipes, error)) return launchFailure(error);
    return drainAndWait(process, *pipes, timeoutSeconds, nullptr);
}

GitRunning::MergeOutcome SystemGitRunner::mergeBranch(const QString& branch, const QString& repoRoot) {
    const ProcessRunner::Result r = ProcessRunner::runAndWait(
        gitPath_, GitCommand::arguments({QStringLiteral("-C"), repoRoot, QStringLiteral("merge"),
                                         QStringLiteral("--no-ff"), QStringLiteral("--no-edit"),
                                         QStringLiteral("--"), branch}));
    MergeOutcome outcome;
    if (r.launchFailed()) {
        outcome.launchError = r.stdErr;
        return outcome;
    }
    outcome.result.status = r.exitCode;
    outcome.result.output = (r.stdOut + r.stdErr).trimmed();
    return outcome;
}

QStringList SystemGitRunner::conflictedFiles(const QString& repoRoot) {
    const ProcessRunner::Result r = ProcessRunner::runAndWait(
        gitPath_, {QStringLiteral("-C"), repoRoot, QStringLiteral("diff"), QStringLiteral("--name-only"),
                   QStringLiteral("--diff-filter=U")},
        std::nullopt, std::nullopt, 10);
    if (r.exitCode != 0) return {};
    return r.stdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

CommandOutput SystemPRCommandRunner::run(const QString& executable, const QStringList& arguments,
                                         const QString& directory) {
    const ProcessRunner::Result r = ProcessRunner::runAndWait(executable, arguments, directory, std::nullopt, timeout_);
    if (r.timedOut) return {-1, QStringLiteral("timed out after %1s").arg(QString::number(timeout_))};
    if (r.launchFailed()) return {-1, r.stdErr};
    return {r.exitCode, (r.stdOut + r.stdErr).trimmed()};
}
