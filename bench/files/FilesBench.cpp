// The file tree, the editor and the highlighter against their baselines, measured in one run:
//   files_bench tree DIR      first level and the biggest folder: listing in-process vs
//                             `find -maxdepth 1` of the same folder, the view's time to rows, and
//                             the longest the main thread stalled meanwhile;
//   files_bench editor FILE   a 10 MB source file: time to its first highlighted screen against a
//                             plain read + decode of the file, time until all of it is editable,
//                             the longest main-thread stall meanwhile, and a painted keystroke
//                             against a repaint of the same view;
//   files_bench highlight FILE  the highlighter's MB/s next to a plain QRegularExpression scan of
//                             the same rules.
#include "core/MainThread.h"
#include "sessions/SessionManager.h"
#include "ui/files/EditorTextView.h"
#include "ui/files/FileEditor.h"
#include "ui/files/FileTreeList.h"
#include "ui/files/FileTreeScan.h"
#include "ui/files/FileTreeView.h"
#include "ui/files/SyntaxHighlighter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Main-thread CPU time: on a shared machine, wall time alone mostly measures the neighbours.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The longest gap between 2 ms ticks of a main-thread timer: how long the window was frozen,
// in wall time and in the main thread's CPU time (what it would be on an idle machine).
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setInterval(2);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double cpu = threadCpuMs();
            worst_ = std::max(worst_, now - last_);
            worstCpu_ = std::max(worstCpu_, cpu - lastCpu_);
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        lastCpu_ = threadCpuMs();
        worstCpu_ = 0;
        timer_.start();
    }
    double worstMs() const { return worst_ / 1e6; }
    double worstCpuMs() const { return worstCpu_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, worst_ = 0;
    double lastCpu_ = 0, worstCpu_ = 0;
};

template <typename F>
double bestMs(int runs, F&& f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

double findMs(const QString& dir) {
    return bestMs(3, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("find", {dir, "-maxdepth", "1"});
        p.waitForFinished(-1);
    });
}

bool waitFor(const std::function<bool()>& pred, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    QTimer tick;  // wakes the wait below now and then; idle waiting costs no CPU
    tick.start(5);
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int tree(const QString& root) {
    // The biggest folder directly below the root.
    QString big;
    qsizetype most = -1;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qsizetype n = QDir(root + "/" + name).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
        if (n > most) most = n, big = root + "/" + name;
    }
    for (const QString& dir : {root, big}) {
        const qsizetype count = FileTreeScan::listDir(dir, false, false).size();
        const double list = bestMs(3, [&] { FileTreeScan::listDir(dir, false, false); });
        const double find = findMs(dir);
        std::printf("  %-8s %7lld entries  listDir %8.2f ms   find -maxdepth 1 %8.2f ms   ratio %.2f\n",
                    dir == root ? "root" : "biggest", (long long)count, list, find, list / find);
    }

    SessionManager manager;
    manager.projectDir = root;
    SessionManager::setCurrent(&manager);
    VRNXFileTreeView view;
    view.resize(280, 800);
    view.show();
    StallMeter stall;
    QElapsedTimer t;
    stall.start();
    t.start();
    view.refresh();
    waitFor([&] { return view.appliedGeneration() == view.filesScanGeneration() && !view.list()->rows().isEmpty(); });
    view.list()->viewport()->repaint();
    std::printf("  view: first level on screen %.1f ms (longest main-thread stall %.1f ms)\n", t.nsecsElapsed() / 1e6,
                stall.worstMs());
    FileTreeRow bigRow{QFileInfo(big).fileName(), big, true, 0};
    stall.start();
    t.restart();
    view.fileRowClicked(bigRow);
    waitFor([&] { return view.appliedGeneration() == view.filesScanGeneration(); });
    view.list()->viewport()->repaint();
    std::printf("  view: biggest folder expanded %.1f ms, %lld rows (longest main-thread stall %.1f ms)\n",
                t.nsecsElapsed() / 1e6, (long long)view.list()->rows().size(), stall.worstMs());
    SessionManager::setCurrent(nullptr);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Resident memory in MB.
double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1e6 : 0;
}

struct Cost {
    double wall = 0, cpu = 0;
};

template <typename F>
Cost measure(F&& f) {
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    f();
    return {t.nsecsElapsed() / 1e6, threadCpuMs() - cpu};
}

Cost medianCost(const std::vector<Cost>& costs) {
    std::vector<double> wall, cpu;
    for (const Cost& c : costs) wall.push_back(c.wall), cpu.push_back(c.cpu);
    return {median(wall), median(cpu)};
}

// The baseline of an open: reading the file and decoding it strictly as UTF-8, nothing else.
Cost readDecode(const QString& path) {
    std::vector<Cost> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(measure([&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return;
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(f.readAll());
            if (text.isEmpty()) std::printf("empty file\n");
        }));
    }
    return medianCost(runs);
}

bool firstScreenColoured(VRNXFileEditor& editor) {
    const QTextBlock block = editor.textView()->firstVisible();
    return !editor.textView()->document()->isEmpty() && block.isValid() && !block.layout()->formats().isEmpty();
}

int editor(const QString& path) {
    const Cost baseline = readDecode(path);
    std::vector<Cost> firsts, wholes;
    std::vector<double> stalls, stallsCpu, coloured, memory;
    std::vector<Cost> closes;
    for (int run = 0; run < 5; ++run) {
        const double before = residentMb();
        StallMeter stall;
        QElapsedTimer t;
        stall.start();
        t.start();
        const double cpu = threadCpuMs();
        auto editor = std::make_unique<VRNXFileEditor>(path);
        editor->resize(1000, 800);
        editor->show();
        waitFor([&] { return firstScreenColoured(*editor); });
        editor->repaint();
        firsts.push_back({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
        waitFor([&] { return !editor->isLoading(); });
        editor->repaint();
        wholes.push_back({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
        waitFor([] { return false; }, 20);  // the stall meter's next tick closes the last gap
        stalls.push_back(stall.worstMs());
        stallsCpu.push_back(stall.worstCpuMs());
        // Background colouring of the whole text, so that runs do not overlap.
        Pools::userInitiated()->waitForDone();
        QCoreApplication::processEvents();
        coloured.push_back(t.nsecsElapsed() / 1e6);
        memory.push_back(residentMb() - before);
        closes.push_back(measure([&] {
            editor.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }));
        QThreadPool::globalInstance()->waitForDone();
        waitFor([] { return false; }, 300);  // a document freed on a thread of its own
    }
    const Cost first = medianCost(firsts), whole = medianCost(wholes);
    std::printf("  read + decode alone: %.1f ms wall, %.1f ms CPU (the baseline)\n", baseline.wall, baseline.cpu);
    std::printf("  first highlighted screen: %.1f ms wall (ratio %.2f), main thread %.1f ms CPU (ratio %.2f)\n",
                first.wall, first.wall / baseline.wall, first.cpu, first.cpu / baseline.cpu);
    std::printf("  whole file editable: %.0f ms wall, main thread %.0f ms CPU (ratio %.2f); longest main-thread"
                " stall %.1f ms wall, %.1f ms CPU; whole text coloured %.0f ms (medians of 5)\n",
                whole.wall, whole.cpu, whole.cpu / baseline.cpu, median(stalls), median(stallsCpu), median(coloured));
    const Cost close = medianCost(closes);
    // Freed memory is kept by the allocator for the next runs: the first run tells.
    std::printf("  memory added by the open file %.0f MB; closing it %.1f ms wall, %.1f ms CPU\n", memory.front(),
                close.wall, close.cpu);

    // Keystrokes in the middle of the file, each painted, against a repaint of the same view alone.
    VRNXFileEditor editor(path);
    editor.resize(1000, 800);
    editor.show();
    waitFor([&] { return !editor.isLoading(); });
    Pools::userInitiated()->waitForDone();
    QCoreApplication::processEvents();
    QScrollBar* bar = editor.textView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    editor.textView()->setTextCursor(QTextCursor(editor.textView()->firstVisible()));
    QApplication::setActiveWindow(&editor);
    editor.textView()->setFocus();
    QCoreApplication::processEvents();
    std::vector<Cost> paints, keys;
    for (int i = 0; i < 60; ++i) paints.push_back(measure([&] { editor.repaint(); }));
    for (int i = 0; i < 60; ++i) {
        keys.push_back(measure([&] {
            QTest::keyClick(editor.textView(), Qt::Key(Qt::Key_A + i % 26));
            QCoreApplication::processEvents();
            editor.repaint();
        }));
    }
    // The re-colouring after the burst (0.4 s later), on its own.
    const Cost recolour = measure([&] {
        QEventLoop idle;
        QTimer::singleShot(500, &idle, &QEventLoop::quit);
        idle.exec();
    });
    const Cost paint = medianCost(paints), key = medianCost(keys);
    double worst = 0;
    for (const Cost& k : keys) worst = std::max(worst, k.cpu);
    std::printf("  typing: a painted keystroke %.2f ms wall, %.2f ms CPU (worst %.2f); a repaint alone %.2f ms wall,"
                " %.2f ms CPU; ratio %.2f (CPU); the re-colouring after it %.1f ms CPU (a frame is 16.7 ms)\n",
                key.wall, key.cpu, worst, paint.wall, paint.cpu, key.cpu / paint.cpu, recolour.cpu);
    return 0;
}

int highlight(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    const QString text = QString::fromUtf8(f.readAll());
    const double mb = text.size() * 2 / 1e6;  // UTF-16 bytes scanned
    const QString language = VRNXSyntaxHighlighter::detectLanguage(path);
    std::vector<std::pair<QRegularExpression, int>> rules;
    for (const auto& rule : VRNXSyntaxHighlighter::rulesFor(language)) {
        QRegularExpression re(rule.pattern, QRegularExpression::UseUnicodePropertiesOption |
                                                (rule.multiline ? QRegularExpression::MultilineOption
                                                                : QRegularExpression::NoPatternOption));
        re.optimize();
        rules.emplace_back(re, rule.group);
    }
    qsizetype sink = 0;
    const double plain = bestMs(3, [&] {
        for (auto& [re, group] : rules) {
            for (auto it = re.globalMatch(text); it.hasNext();) sink += it.next().capturedLength(group);
        }
    });
    const double ours = bestMs(3, [&] { sink += VRNXSyntaxHighlighter::highlight(text, path).size(); });
    std::printf("  %s, %.1f MB of UTF-16: highlighter %.1f MB/s, plain scan of the same rules %.1f MB/s, ratio %.2f%s\n",
                qPrintable(language), mb, mb / (ours / 1000), mb / (plain / 1000), plain / ours, sink ? "" : " ");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: files_bench tree DIR | editor FILE | highlight FILE\n");
        return 2;
    }
    if (args[1] == "tree") return tree(args[2]);
    if (args[1] == "editor") return editor(args[2]);
    if (args[1] == "highlight") return highlight(args[2]);
    return 2;
}
