// Searching a terminal with a full 10,000-line scroll-back (120x40): one keystroke in the find
// bar (the query changes, every match is found again) against a frame's budget of 16.7 ms, next
// to a baseline in the same run: one case-insensitive scan of the same text already in one
// string, the least any search must do. Also: the first search after opening the bar (the
// scroll-back's text is read once) and a keystroke after new output arrived.
#include "StreamGen.h"
#include "sessions/terminal/TerminalSearch.h"
#include "sessions/terminal/TerminalSurface.h"

#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>

#include <map>

namespace {

// The Keystroke counter reports the scroll-back plus these 40 screen rows as its lines.
constexpr int kCols = 120, kRows = 40;

// One surface per stream kind, built on first use and kept for the whole run, so every benchmark
// of a kind shares it and lines that KeystrokeAfterOutput feeds stay there. It is fed 2,000,000
// generated bytes with a "\r" before each "\n", so that each new line starts at column 0.
TerminalSurface& surface(const std::string& kind) {
    static std::map<std::string, TerminalSurface*> surfaces;
    TerminalSurface*& s = surfaces[kind];
    if (!s) {
        s = new TerminalSurface(kCols, kRows);
        std::string data;
        for (char c : streamgen::generate(kind, 2 * 1000 * 1000)) {
            if (c == '\n') data += '\r';
            data += c;
        }
        s->feed(QByteArrayView(data.data(), qsizetype(data.size())));
    }
    return *s;
}

// Cycled in order: growing prefixes as when typing ("q", "qu", "qux"), a miss-heavy "zz" and a
// query with a space.
const QStringList& queries() {
    static const QStringList q{QStringLiteral("q"), QStringLiteral("qu"), QStringLiteral("qux"), QStringLiteral("ab"),
                               QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("zz"), QStringLiteral("x y")};
    return q;
}

// The text is built once, outside the timed loop: each scroll-back row is decoded at 120 columns
// up to its used length, tail cells are skipped, empty cells and characters above 0xFFFF become a
// space, and each row ends in a newline.
void Baseline(benchmark::State& state, const std::string& kind) {
    const TerminalSurface& s = surface(kind);
    QString all;
    TermRow row;
    for (int i = 0; i < s.scrollback().size(); ++i) {
        s.scrollback().decode(i, row, kCols);
        const int used = row.usedLength();
        for (int c = 0; c < used; ++c) {
            const uint32_t ch = row.cells[size_t(c)].ch();
            if (!row.cells[size_t(c)].isTail()) all += QChar(char16_t(ch && ch < 0x10000 ? ch : ' '));
        }
        all += QLatin1Char('\n');
    }
    int i = 0, found = 0;
    for (auto _ : state) {
        const QString& q = queries()[i++ % queries().size()];
        // Counts matches that do not overlap: after a match of "ab" at 10, the next scan starts at
        // 12.
        for (qsizetype at = all.indexOf(q, 0, Qt::CaseInsensitive); at >= 0; at = all.indexOf(q, at + q.size(), Qt::CaseInsensitive))
            ++found;
    }
    benchmark::DoNotOptimize(found);
}

void Keystroke(benchmark::State& state, const std::string& kind) {
    TerminalSurface& s = surface(kind);
    TerminalSearch search(s);
    // One search before the loop, so the timed keystrokes leave out the first search's cost, which
    // FirstSearch measures alone.
    search.setQuery(QStringLiteral("warm"));
    search.update();
    int i = 0;
    size_t matches = 0;
    for (auto _ : state) {
        search.setQuery(queries()[i++ % queries().size()]);
        search.update();
        // Summed and passed to DoNotOptimize, so the match lists stay in use.
        matches += search.matches().size();
    }
    state.counters["lines"] = double(s.scrollback().size() + kRows);
    benchmark::DoNotOptimize(matches);
}

void KeystrokeAfterOutput(benchmark::State& state, const std::string& kind) {
    TerminalSurface& s = surface(kind);
    TerminalSearch search(s);
    search.setQuery(QStringLiteral("warm"));
    search.update();
    int i = 0;
    for (auto _ : state) {
        // Feeding is not timed; only the search that follows new output is.
        state.PauseTiming();
        s.feed("a few more words of output\r\n");
        state.ResumeTiming();
        search.setQuery(queries()[i++ % queries().size()]);
        search.update();
    }
}

void FirstSearch(benchmark::State& state, const std::string& kind) {
    TerminalSurface& s = surface(kind);
    for (auto _ : state) {
        // A new search on every pass, so each one is a first search.
        TerminalSearch search(s);
        search.setQuery(QStringLiteral("abc"));
        search.update();
        benchmark::DoNotOptimize(search.matches().size());
    }
}

}  // namespace

BENCHMARK_CAPTURE(Baseline, plain, std::string("plain"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, plain, std::string("plain"))->Unit(benchmark::kMillisecond);
// Only the plain kind gets this case.
BENCHMARK_CAPTURE(KeystrokeAfterOutput, plain, std::string("plain"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstSearch, plain, std::string("plain"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Baseline, color, std::string("color"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, color, std::string("color"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstSearch, color, std::string("color"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Only a QCoreApplication: nothing here creates widgets.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
