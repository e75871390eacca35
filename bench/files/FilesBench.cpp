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
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The longest gap between 2 ms ticks of a main-thread timer: how long the window was frozen.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setInterval(2);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        timer_.start();
    }
    double worstMs() const { return worst_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, worst_ = 0;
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
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

// The baseline of an open: reading the file and decoding it strictly as UTF-8, nothing else.
double readDecodeMs(const QString& path) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(f.readAll());
        runs.push_back(t.nsecsElapsed() / 1e6);
        if (text.isEmpty()) return 0;
    }
    return median(runs);
}

bool firstScreenColoured(VRNXFileEditor& editor) {
    const QTextBlock block = editor.textView()->firstVisible();
    return !editor.textView()->document()->isEmpty() && block.isValid() && !block.layout()->formats().isEmpty();
}

int editor(const QString& path) {
    const double baseline = readDecodeMs(path);
    std::vector<double> firsts, wholes, stalls;
    for (int run = 0; run < 5; ++run) {
        StallMeter stall;
        QElapsedTimer t;
        stall.start();
        t.start();
        auto editor = std::make_unique<VRNXFileEditor>(path);
        editor->resize(1000, 800);
        editor->show();
        waitFor([&] { return firstScreenColoured(*editor); });
        editor->repaint();
        firsts.push_back(t.nsecsElapsed() / 1e6);
        waitFor([&] { return !editor->isLoading(); });
        editor->repaint();
        wholes.push_back(t.nsecsElapsed() / 1e6);
        stalls.push_back(stall.worstMs());
        editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double first = median(firsts);
    std::printf("  read + decode alone %.1f ms (baseline)\n", baseline);
    std::printf("  first highlighted screen %.1f ms (ratio %.2f to the baseline); whole file editable %.0f ms;"
                " longest main-thread stall %.1f ms (medians of 5)\n",
                first, first / baseline, median(wholes), median(stalls));

    // Keystrokes in the middle of the file, each painted, against a repaint of the same view alone.
    VRNXFileEditor editor(path);
    editor.resize(1000, 800);
    editor.show();
    waitFor([&] { return !editor.isLoading(); });
    QScrollBar* bar = editor.textView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    editor.textView()->setTextCursor(QTextCursor(editor.textView()->firstVisible()));
    QApplication::setActiveWindow(&editor);
    editor.textView()->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> paints, keys;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer k;
        k.start();
        editor.repaint();
        paints.push_back(k.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer k;
        k.start();
        QTest::keyClick(editor.textView(), Qt::Key(Qt::Key_A + i % 26));
        QCoreApplication::processEvents();
        editor.repaint();
        keys.push_back(k.nsecsElapsed() / 1e6);
    }
    const double paint = median(paints), key = median(keys);
    std::printf("  typing: %.2f ms per painted keystroke (median; worst %.2f), a repaint alone %.2f ms, ratio %.2f"
                " (a frame is 16.7 ms)\n",
                key, *std::max_element(keys.begin(), keys.end()), paint, key / paint);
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
