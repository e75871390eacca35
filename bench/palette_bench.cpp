// The command palette with 2,000 commands and files: opening it and answering one keystroke
// (filter, rank, lay out and paint the visible rows) against a frame's budget, measured next to
// a baseline in the same run: painting the unchanged list once. A frame is 16.7 ms.
#include "ui/CommandPalette.h"
#include "ui/PaletteList.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace {

QList<PaletteCommand> commands() {
    static const char* words[] = {"session", "worktree", "review", "merge", "toggle", "dashboard", "model", "agent",
                                  "config", "watcher", "terminal", "palette", "branch", "status", "limits", "inbox"};
    QList<PaletteCommand> list;
    for (int i = 0; i < 2000; ++i) {
        const bool file = i >= 200;
        const QString title = file ? QStringLiteral("%1%2_%3.cpp").arg(words[i % 16], words[(i / 16) % 16]).arg(i)
                                   : QStringLiteral("%1 %2 %3").arg(words[i % 16], words[(i / 7) % 16]).arg(i);
        list << PaletteCommand{title, QStringLiteral("src/%1/%2").arg(words[(i / 3) % 16], words[(i / 5) % 16]),
                               file ? QStringLiteral("File") : QStringLiteral("App"), QStringLiteral("doc"), [] {},
                               file ? QStringLiteral("Files") : QStringLiteral("Commands")};
    }
    return list;
}

VRNXCommandPalette& palette() {
    static VRNXCommandPalette* p = new VRNXCommandPalette;
    return *p;
}

void settle(VRNXCommandPalette& p) {
    QImage image(p.size(), QImage::Format_ARGB32_Premultiplied);
    p.render(&image);  // paints what the user sees: the visible rows only
}

void BM_PaintBaseline(benchmark::State& state) {
    VRNXCommandPalette& p = palette();
    p.present(commands());
    for (auto _ : state) settle(p);
}
BENCHMARK(BM_PaintBaseline)->Unit(benchmark::kMillisecond);

void BM_Present(benchmark::State& state) {
    VRNXCommandPalette& p = palette();
    const QList<PaletteCommand> list = commands();
    for (auto _ : state) {
        p.present(list);
        settle(p);
    }
}
BENCHMARK(BM_Present)->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
    VRNXCommandPalette& p = palette();
    p.present(commands());
    const QStringList queries{QStringLiteral("s"), QStringLiteral("se"), QStringLiteral("ses"), QStringLiteral("sesw"),
                              QStringLiteral("seswo"), QStringLiteral("t"), QStringLiteral("tgl"), QStringLiteral("mrg")};
    int i = 0;
    for (auto _ : state) {
        p.field()->setText(queries[i++ % queries.size()]);  // runs the filter as typing does
        settle(p);
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
