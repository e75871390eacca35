/*
 * Runs a program on a new pseudo-terminal and relays its I/O through Qt. start() prepares argv,
 * environment and the pty pair, then forks; the child makes the pty its controlling terminal and
 * execs, while the parent keeps the non-blocking master. Reads arrive through a socket notifier
 * and are emitted in bounded batches by received(). Writes that would block wait in pending_ until
 * the master is writable. Exit is detected through a pidfd, or a 50 ms poll without one, and
 * reported by finished() after a final drain; terminate() hangs up the process group and can
 * schedule a SIGKILL, which a detached reaper thread carries out if the object is destroyed first.
 */
#include "sessions/terminal/PtyProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A Linux pidfd becomes readable when the process exits, so a QSocketNotifier can wait on it
    // instead of polling.
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void closeFrom(int lowest) {
#ifdef SYS_close_range
    // close_range closes every descriptor from lowest up; without it, or when it fails, each fd
    // below the open-files limit (1024 when unknown) is closed one by one.
    if (::syscall(SYS_close_range, unsigned(lowest), ~0u, 0u) == 0) return;
#endif
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = lowest; fd < (max > 0 ? max : 1024); ++fd) ::close(int(fd));
}

QString findExecutable(const QString& program, const QStringList& environment) {
    // A name with a slash is used as given; a relative one resolves against the child's directory
    // after its chdir.
    if (program.contains(QLatin1Char('/'))) return program;
    QString path;
    for (const QString& entry : environment)
        if (entry.startsWith(QLatin1String("PATH="))) path = entry.mid(5);
    if (path.isEmpty()) path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    if (path.isEmpty()) path = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = dir + QLatin1Char('/') + program;
        const QFileInfo info(candidate);
        // Directories are tried in PATH order; the first regular executable file wins, and none
        // gives an empty string.
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return {};
}

winsize toWinsize(const PtyProcess::Size& s) {
    winsize ws{};
    // Rows and columns are clamped to at least 1 and pixel sizes to at least 0.
    ws.ws_col = static_cast<unsigned short>(std::max(1, s.columns));
    ws.ws_row = static_cast<unsigned short>(std::max(1, s.rows));
    ws.ws_xpixel = static_cast<unsigned short>(std::max(0, s.pixelWidth));
    ws.ws_ypixel = static_cast<unsigned short>(std::max(0, s.pixelHeight));
    return ws;
}

// A child whose owner went away is reaped by a small thread of its own, which also carries out
// a kill that was due (until then it watches whether the whole group has gone by itself). The
// thread ends with the process, so a quitting application signals nothing more.
void reapInBackground(pid_t pid, bool reaped, std::optional<std::chrono::steady_clock::time_point> killAt) {
    std::thread([pid, reaped, killAt] {
        using namespace std::chrono_literals;
        bool gone = reaped;
        int status = 0;
        // With a kill due, polls every 20 ms until killAt, reaping the leader once it exits; after
        // that, a failing kill(-pid, 0) means the group is empty and the thread ends without
        // SIGKILL.
        if (killAt) {
            while (std::chrono::steady_clock::now() < *killAt) {
                if (!gone && ::waitpid(pid, &status, WNOHANG) == pid) gone = true;
                if (gone && ::kill(-pid, 0) != 0) return;  // the whole group has ended
                std::this_thread::sleep_for(20ms);
            }
            ::kill(-pid, SIGKILL);
        }
        // Otherwise blocks until the leader is reaped, retrying on EINTR.
        if (!gone)
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

}  // namespace

PtyProcess::PtyProcess(QObject* parent) : QObject(parent) {}

PtyProcess::~PtyProcess() {
    if (isRunning()) {
        // Hangs up the group only when terminate() has not already done so; killAt_ is set only
        // there.
        if (!killAt_) ::kill(-pid_, SIGHUP);
        closeMaster();
        reapInBackground(pid_, false, killAt_);
    } else {
        closeMaster();
        // The leader has ended, but a kill may still be due for the rest of its group.
        if (killAt_ && pid_ > 0) reapInBackground(pid_, true, killAt_);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool PtyProcess::start(const QString& program, const QStringList& arguments, const QStringList& environment,
                       const QString& workingDirectory, Size size) {
    // pid_ stays set after the child exits, so one object starts at most one child.
    if (pid_ > 0) {
        error_ = QStringLiteral("a child process was already started");
        return false;
    }
    QStringList env = environment;
    if (env.isEmpty()) {
        // This process's TERM names the terminal it was started from, not this one.
        QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        inherited.remove(QStringLiteral("TERM"));
        inherited.remove(QStringLiteral("COLORTERM"));
        env = inherited.toStringList();
    }
    // Matches "NAME=" exactly, so a TERMINFO= entry does not count as TERM.
    auto hasVar = [&env](QLatin1String name) {
        for (const QString& e : env)
            if (e.startsWith(name) && e.size() > name.size() && e.at(name.size()) == QLatin1Char('=')) return true;
        return false;
    };
    // COLORTERM is added only together with a TERM supplied here; a caller's own TERM keeps
    // whatever COLORTERM it came with.
    if (!hasVar(QLatin1String("TERM"))) {
        env << QStringLiteral("TERM=xterm-256color");
        if (!hasVar(QLatin1String("COLORTERM"))) env << QStringLiteral("COLORTERM=truecolor");
    }

    const QString path = findExecutable(program, env);
    if (path.isEmpty()) {
        error_ = QStringLiteral("%1: command not found").arg(program);
        return false;
    }

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    const QByteArray pathBytes = QFile::encodeName(path);
    std::vector<QByteArray> argStore;
    // argv[0] is the program as given, not the resolved path.
    argStore.push_back(QFile::encodeName(program));
    for (const QString& a : arguments) argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& e : env) envStore.push_back(e.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(workingDirectory);
    // Built in advance so the child can report an exec failure with write() alone.
    const QByteArray execFailure = "varnix: cannot run " + pathBytes + ": ";

    // The pair is opened close-on-exec so no other child started meanwhile inherits it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error_ = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (master >= 0) ::close(master);
        return false;
    }
    char slaveName[128];
    if (::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        error_ = QStringLiteral("cannot name the pseudo-terminal");
        ::close(master);
        return false;
    }
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error_ = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(slaveName),
                                                          QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        tio.c_iflag |= IUTF8;  // line editing erases whole UTF-8 characters
        // The erase character becomes DEL (0x7F), the byte the backspace key sends here.
        tio.c_cc[VERASE] = 0x7F;
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    // Set before fork, so the child sees the right size from its first read of it.
    const winsize ws = toWinsize(size);
    ::ioctl(master, TIOCSWINSZ, &ws);

    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = QStringLiteral("cannot fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(slave);
        ::close(master);
        return false;
    }
    // In the child: a new session, then the slave becomes its controlling terminal; it was opened
    // O_NOCTTY, so this ioctl is what attaches it.
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        // The slave is copied onto 0-2; when it already has one of those numbers, its
        // close-on-exec flag is cleared instead, because dup2 onto itself leaves the flag set.
        for (int fd = 0; fd < 3; ++fd) {
            if (slave == fd) ::fcntl(fd, F_SETFD, 0);
            else ::dup2(slave, fd);
        }
        // The parent ignores SIGPIPE and may block signals in its threads; the child starts clean.
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Closes every other inherited descriptor above 2, the master and the slave's own number
        // among them.
        closeFrom(3);
        if (!cwd.isEmpty() && ::chdir(cwd.constData()) != 0) {
            // A directory that is gone is not fatal: the child starts where this process is.
        }
        ::execve(pathBytes.constData(), argv.data(), envp.data());
        // errno is kept before the writes can change it; it picks exit status 127 for a missing
        // file and 126 for any other failure, as shells do.
        const int err = errno;
        const char* reason = ::strerrordesc_np(err);
        [[maybe_unused]] ssize_t w = ::write(2, execFailure.constData(), size_t(execFailure.size()));
        if (reason) w = ::write(2, reason, std::strlen(reason));
        w = ::write(2, "\r\n", 2);
        ::_exit(err == ENOENT ? 127 : 126);
    }

    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    pid_ = pid;
    reaped_ = false;
    error_.clear();
    // One 64 KiB buffer, reused for every read.
    buffer_.resize(64 * 1024);

    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readAvailable(false); });
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    // Enabled only while pending_ holds bytes.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { flushPending(); });

    // When pidfd_open fails, waitpid is polled every 50 ms instead.
    pidfd_ = openPidfd(pid_);
    if (pidfd_ >= 0) {
        ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
        exitNotifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, [this] { checkExited(); });
    } else {
        exitPoll_ = new QTimer(this);
        exitPoll_->setInterval(50);
        connect(exitPoll_, &QTimer::timeout, this, [this] { checkExited(); });
        exitPoll_->start();
    }
    return true;
}

void PtyProcess::setWindowSize(Size size) {
    if (master_ < 0) return;
    const winsize ws = toWinsize(size);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyProcess::write(const char* data, size_t size) {
    if (master_ < 0 || size == 0) return;
    // Once anything is queued, new data goes behind it, so bytes keep their order.
    if (!pending_.isEmpty()) {
        pending_.append(data, qsizetype(size));
        return;
    }
    while (size > 0) {
        const ssize_t n = ::write(master_, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pending_.append(data, qsizetype(size));
            writeNotifier_->setEnabled(true);
            return;
        } else {
            return;  // the terminal is gone; what was typed is dropped
        }
    }
}

void PtyProcess::flushPending() {
    while (!pending_.isEmpty() && master_ >= 0) {
        const ssize_t n = ::write(master_, pending_.constData(), size_t(pending_.size()));
        if (n > 0) {
            pending_.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            // Any other write error drops the queue; the loop then ends and the notifier is
            // disabled.
            pending_.clear();
        }
    }
    if (writeNotifier_) writeNotifier_->setEnabled(false);
}

void PtyProcess::readAvailable(bool drain) {
    if (master_ < 0) return;
    // received() handlers may delete this object or close the master; the QPointer and the master
    // check end the loop in either case.
    QPointer<PtyProcess> self(this);
    QElapsedTimer clock;
    clock.start();
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(master_, buffer_.data(), size_t(buffer_.size()));
        if (n > 0) {
            total += n;
            emit received(QByteArrayView(buffer_.constData(), qsizetype(n)));
            if (!self || master_ < 0) return;
            // Ordinary reads yield after kBatchBytes or kBatchMillis and the notifier fires again
            // for the rest; a drain reads until EAGAIN or 16 batches' worth.
            if (!drain && (total >= kBatchBytes || clock.elapsed() >= kBatchMillis)) return;
            if (drain && total >= 16 * kBatchBytes) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // EIO: every holder of the terminal's other end has closed it.
        if (readNotifier_) readNotifier_->setEnabled(false);
        return;
    }
}

void PtyProcess::checkExited() {
    if (pid_ <= 0 || reaped_) return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Zero: the child is still running.
    if (r == 0) return;
    reaped_ = true;
    if (exitNotifier_) exitNotifier_->setEnabled(false);
    if (exitPoll_) exitPoll_->stop();
    if (r < 0) status = 0;  // someone else reaped it; nothing better to report
    // What the child wrote before it ended is shown before its end is reported.
    readAvailable(true);
    emit finished(status);
}

void PtyProcess::terminate(int killAfterMs) {
    if (pid_ <= 0) return;
    // SIGHUP goes to the whole group; when that fails, the pid alone is tried. Nothing is sent
    // once the leader is reaped.
    if (!reaped_ && ::kill(-pid_, SIGHUP) != 0) ::kill(pid_, SIGHUP);
    closeMaster();
    // A negative delay only hangs up, and a kill already scheduled is kept as it is.
    if (killAfterMs < 0 || killAt_) return;
    // The destructor also hands killAt_ to the reaper thread if the object goes before the timer
    // fires.
    killAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs);
    killTimer_ = new QTimer(this);
    killTimer_->setSingleShot(true);
    connect(killTimer_, &QTimer::timeout, this, &PtyProcess::killGroup);
    killTimer_->start(killAfterMs);
}

void PtyProcess::killGroup() {
    // Clearing killAt_ tells the destructor that no kill is still due.
    killAt_.reset();
    // Children that ignored the hang-up (the group outlives its reaped leader).
    if (::kill(-pid_, 0) == 0) ::kill(-pid_, SIGKILL);
}

void PtyProcess::closeMaster() {
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    pending_.clear();
    // Closing the master hangs up the child's side and turns later write() and setWindowSize()
    // calls into no-ops; queued input is dropped.
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}
