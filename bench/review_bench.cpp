// What a large diff costs the main thread when the review panel shows it: attaching a coloured
// document built on a worker thread, against the baseline of setting the same text in the same
// view on the main thread. Both include a layout and paint of the visible page.
#include "ui/review/DiffDocument.h"
#include "ui/ViewHelpers.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

QString makeDiff(int lines) {
    QString text;
    int written = 0;
    for (int file = 0; written < lines; ++file) {
        text += QStringLiteral("diff --git a/src/f%1.go b/src/f%1.go\nindex 1111111..2222222 100644\n"
                               "--- a/src/f%1.go\n+++ b/src/f%1.go\n@@ -1,40 +1,40 @@\n").arg(file);
        written += 5;
        for (int i = 0; i < 40 && written < lines; ++i, ++written) {
            const char sign = i % 5 == 0 ? '-' : i % 5 == 1 ? '+' : ' ';
            text += QLatin1Char(sign) + QStringLiteral("\tvalue := compute(input, %1) // a line of ordinary length\n").arg(i);
        }
    }
    return text;
}

void show(QPlainTextEdit& view) {
    view.viewport()->repaint();
    QCoreApplication::processEvents();
}

void MainThreadSetPlainText(benchmark::State& state) {
    const QString diff = makeDiff(int(state.range(0)));
    QPlainTextEdit view;
    view.resize(1200, 700);
    view.setFont(vrnxMonoFont(11));
    view.show();
    for (auto _ : state) {
        view.setPlainText(diff);
        show(view);
    }
}

void MainThreadAttachBuiltDocument(benchmark::State& state) {
    const QString diff = makeDiff(int(state.range(0)));
    QPlainTextEdit view;
    view.resize(1200, 700);
    view.show();
    for (auto _ : state) {
        state.PauseTiming();  // built on a worker thread in the panel
        QTextDocument* document = DiffDocument::buildDiff(diff, vrnxMonoFont(11));
        QTextDocument* previous = view.document();
        const bool ours = previous->parent() == &view;
        state.ResumeTiming();
        document->setParent(&view);
        view.setDocument(document);
        show(view);
        state.PauseTiming();
        if (ours) delete previous;
        state.ResumeTiming();
    }
}

void WorkerBuildDocument(benchmark::State& state) {
    const QString diff = makeDiff(int(state.range(0)));
    for (auto _ : state) delete DiffDocument::buildDiff(diff, vrnxMonoFont(11));
}

}  // namespace

BENCHMARK(MainThreadSetPlainText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Fixed iterations: the paused build dominates the wall time of each one.
BENCHMARK(MainThreadAttachBuiltDocument)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(WorkerBuildDocument)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
