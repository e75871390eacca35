// termrun FILE RESULT: run inside a terminal under test. Waits until the terminal answers a
// cursor-position query (so its start-up is behind us), writes FILE to the terminal, asks for
// the cursor position again and waits for the answer: the terminal has then parsed every byte.
// Writes "BYTES NANOSECONDS" of that stretch to RESULT. The same program runs in every terminal
// compared, so each is timed the same way, from the inside.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Sends a cursor-position query and reads until its answer (ESC [ row ; col R) is complete.
bool askCursor(int in, int out) {
    if (!writeAll(out, "\x1b[6n", 4)) return false;
    int state = 0;  // 0: before ESC, 1: after ESC, 2: inside the answer
    char c;
    for (;;) {
        const ssize_t r = ::read(in, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (c == '\x1b') state = 1;
        else if (state == 1) state = c == '[' ? 2 : 0;
        else if (state == 2 && c == 'R') return true;
    }
}

long long nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: termrun FILE RESULT\n", stderr);
        return 2;
    }
    const int file = ::open(argv[1], O_RDONLY);
    if (file < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios saved{};
    if (::tcgetattr(0, &saved) != 0) {
        std::perror("termrun: stdin is not a terminal");
        return 1;
    }
    // Answers are read byte by byte and not echoed; output processing (LF to CR LF) stays as in
    // any program's output.
    termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &raw);

    int status = 1;
    if (askCursor(0, 1)) {
        static char buffer[1 << 16];
        long long bytes = 0;
        const long long start = nowNs();
        bool ok = true;
        for (;;) {
            const ssize_t r = ::read(file, buffer, sizeof buffer);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) ok = false;
            if (r <= 0) break;
            if (!writeAll(1, buffer, size_t(r))) {
                ok = false;
                break;
            }
            bytes += r;
        }
        if (ok && askCursor(0, 1)) {
            const long long elapsed = nowNs() - start;
            if (FILE* out = std::fopen(argv[2], "w")) {
                std::fprintf(out, "%lld %lld\n", bytes, elapsed);
                status = std::fclose(out) == 0 ? 0 : 1;
            }
        }
    }
    ::tcsetattr(0, TCSANOW, &saved);
    return status;
}
