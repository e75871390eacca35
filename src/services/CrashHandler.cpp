/*
 * Installs handlers for six fatal signals. Each handler writes a crash report into a directory
 * opened at install time and then ends the process with the signal's default action. Before
 * registering the handlers, install opens the directory, builds the version header, loads the
 * unwinder and sets up an alternate stack, so the handler needs only descriptors and fixed
 * buffers. A report holds the process id, the header, the UTC time, the crashed thread, the signal
 * details, a backtrace and the first lines of the memory map. Only the first fault across all
 * threads writes a report.
 */
#include "services/CrashHandler.h"

#include "core/AppBundle.h"

#include <QDir>
#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// Everything below the handler's entry is async-signal-safe: no allocation, no locks, no stdio,
// only system calls on descriptors and text built in fixed buffers prepared at install time.
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;
constexpr int kMapsLines = 120;
constexpr size_t kAltStackSize = 128 * 1024;

// Atomic because a later install swaps it while a handler may be loading it. A value of -1 means
// no report is written.
std::atomic<int> g_dirFd{-1};
// Set by the first handler to run and never cleared, so a process writes at most one report.
std::atomic<bool> g_inHandler{false};
bool g_installed = false;
char g_header[512];  // "Identifier: ...\nVersion: ...\n", fixed at install
size_t g_headerLength = 0;

// A buffered writer over a descriptor. Bytes collect in a 1 KB array that is written out when it
// fills and when the writer goes out of scope.
class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    ~Out() { flush(); }
    void text(const char* s) {
        while (*s) byte(*s++);
    }
    void bytes(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) byte(s[i]);
    }
    // Digits are produced least significant first, padded with zeros up to minDigits, then emitted
    // in reverse. For example, 7 with minDigits 2 gives "07".
    void number(unsigned long long v, int minDigits = 1) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < minDigits && n < 24) digits[n++] = '0';
        while (n) byte(digits[--n]);
    }
    void hex(unsigned long long v) {
        text("0x");
        for (int shift = 60; shift >= 0; shift -= 4) byte("0123456789abcdef"[(v >> shift) & 0xf]);
    }
    void flush() {
        size_t done = 0;
        // A write interrupted by a signal is retried and a partial write resumes. On any other
        // failure the rest of the buffer is dropped.
        while (done < used_) {
            const ssize_t w = ::write(fd_, buffer_ + done, used_ - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += size_t(w);
        }
        used_ = 0;
    }

private:
    void byte(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    int fd_;
    char buffer_[1024];
    size_t used_ = 0;
};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian); gmtime is not signal-safe.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Shifting by 719468 counts days from March 1 of year 0, so each year starts in March and the
    // leap day comes last. Day 0 traces to era 4, doe 135080, yoe 369, doy 306 and mp 10. That
    // gives day 1 of month 1 of year 1969, bumped to 1970 because January belongs to the following
    // year.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

struct Stamp {
    long long year;
    unsigned month, day, hour, minute, second;
};

Stamp nowUtc() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long secs = ts.tv_sec;
    long long days = secs / 86400, rest = secs % 86400;
    // Before 1970 the remainder is negative. Borrowing a day keeps the time of day within 0 to
    // 86399 seconds.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Stamp s{};
    civilFromDays(days, s.year, s.month, s.day);
    s.hour = unsigned(rest / 3600);
    s.minute = unsigned(rest % 3600 / 60);
    s.second = unsigned(rest % 60);
    return s;
}

// "Varnix-YYYY-MM-DD-HHMMSS[-n].ips" into `name`.
void reportName(char* name, size_t size, const Stamp& s, int attempt) {
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) name[n++] = c;
    };
    auto puts = [&](const char* t) {
        while (*t) put(*t++);
    };
    auto num = [&](unsigned long long v, int width) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v && k < 24);
        while (k < width) digits[k++] = '0';
        while (k) put(digits[--k]);
    };
    puts("Varnix-");
    num((unsigned long long)(s.year < 0 ? 0 : s.year), 4);
    put('-');
    num(s.month, 2);
    put('-');
    num(s.day, 2);
    put('-');
    num(s.hour, 2);
    num(s.minute, 2);
    num(s.second, 2);
    // Attempt 0 has no suffix. Later attempts add -1, -2 and so on, so crashes within the same
    // second get distinct names.
    if (attempt > 0) {
        put('-');
        num((unsigned long long)attempt, 1);
    }
    puts(".ips");
    name[n] = '\0';
}

void writeReport(int sig, const siginfo_t* info) {
    const int dirFd = g_dirFd.load();
    if (dirFd < 0) return;
    const Stamp stamp = nowUtc();
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        char name[64];
        reportName(name, sizeof name, stamp, attempt);
        // O_EXCL never overwrites an existing report. A name clash moves on to the next attempt,
        // up to 20 attempts, and any other error abandons the report.
        fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return;
    }
    if (fd < 0) return;

    {
        Out out(fd);
        out.text("Process:        Varnix [");
        out.number((unsigned long long)getpid());
        out.text("]\n");
        out.bytes(g_header, g_headerLength);
        out.text("Date/Time:      ");
        out.number((unsigned long long)stamp.year, 4);
        out.text("-");
        out.number(stamp.month, 2);
        out.text("-");
        out.number(stamp.day, 2);
        out.text(" ");
        out.number(stamp.hour, 2);
        out.text(":");
        out.number(stamp.minute, 2);
        out.text(":");
        out.number(stamp.second, 2);
        out.text(" UTC\n");

        char threadName[17] = {};
        prctl(PR_GET_NAME, threadName, 0, 0, 0);
        out.text("Crashed thread: ");
        out.number((unsigned long long)syscall(SYS_gettid));
        out.text(" \"");
        out.text(threadName);
        out.text("\"\n");

        out.text("Signal:         ");
        out.text(signalName(sig));
        out.text(" (");
        out.number((unsigned long long)sig);
        out.text("), code ");
        if (info && info->si_code < 0) {
            out.text("-");
            out.number((unsigned long long)(-(long long)info->si_code));
        } else {
            out.number(info ? (unsigned long long)info->si_code : 0);
        }
        if (info && info->si_code <= 0) {
            // Sent by a process (kill, raise, abort): there is no faulting address.
            out.text("\nSent by:        pid ");
            out.number((unsigned long long)info->si_pid);
        } else {
            out.text("\nFault address:  ");
            out.hex(info ? (unsigned long long)(uintptr_t)info->si_addr : 0);
        }
        out.text("\n\nBacktrace:\n");
    }

    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);

    {
        Out out(fd);
        out.text("\nMemory map (first lines of /proc/self/maps):\n");
        out.flush();
        const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char chunk[4096];
            int lines = 0;
            ssize_t r;
            // Reading stops at end of file, on any error other than EINTR, or once kMapsLines
            // newlines have been copied. The chunk that holds the last counted newline is cut just
            // after it.
            while (lines < kMapsLines && (r = read(maps, chunk, sizeof chunk)) != 0) {
                if (r < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                ssize_t keep = 0;
                while (keep < r && lines < kMapsLines) {
                    if (chunk[keep++] == '\n') ++lines;
                }
                out.bytes(chunk, size_t(keep));
            }
            close(maps);
        }
    }
    // fsync runs before close so the report reaches the disk before the process ends.
    fsync(fd);
    close(fd);
}

void handleFatalSignal(int sig, siginfo_t* info, void*) {
    // errno is restored before returning so the interrupted code sees its own value.
    const int savedErrno = errno;
    // A second fault while writing (or a crash on another thread) goes straight to the default.
    if (!g_inHandler.exchange(true)) writeReport(sig, info);
    // SA_RESETHAND already restored the default; re-raise so a signal sent from outside (kill)
    // ends the process too. A fault re-executes and ends it the same way.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = savedErrno;
}

void prepareHeader() {
    const QByteArray text = (QStringLiteral("Identifier:     ") + AppBundle::identifier() +
                             QStringLiteral("\nVersion:        ") + AppBundle::shortVersion() + QStringLiteral(" (") +
                             AppBundle::buildVersion() + QStringLiteral(")\n"))
                                .toUtf8()
                                .left(sizeof g_header);
    // Truncated to fit g_header. The text is built with QString here because the handler does no
    // allocation.
    std::memcpy(g_header, text.constData(), size_t(text.size()));
    g_headerLength = size_t(text.size());
}

}  // namespace

namespace CrashHandler {

bool install(const QString& reportsDirectory) {
    QDir().mkpath(reportsDirectory);
    // Opened once so the handler can create reports with openat without building a path.
    const int fd = open(QFile::encodeName(reportsDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const int previous = g_dirFd.exchange(fd);
    if (previous >= 0) close(previous);
    // A repeated install only swaps the directory and closes the old descriptor; the handlers and
    // header stay as first set up.
    if (g_installed) return true;

    prepareHeader();
    // The first backtrace() loads the unwinder (which allocates); do that now, not in the handler.
    void* warmUp[2];
    backtrace(warmUp, 2);

    // The main thread's alternate stack: a stack overflow there still gets its report. Other
    // threads run the handler on their own stacks.
    static char* altStack = new char[kAltStackSize];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    // SA_ONSTACK runs the handler on the alternate stack where one is set. SA_RESETHAND restores
    // the default action on entry, so a fault inside the handler ends the process instead of
    // re-entering it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
    g_installed = true;
    return true;
}

bool isInstalled() { return g_installed; }

}  // namespace CrashHandler
