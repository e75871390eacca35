// Not a benchmark: screenshots of the file tree and the editor in a project window.
//   files_shot REPO OUT_DIR
// Opens REPO, expands "src" and "src/ui", opens a C++ and a Python file (the Python one with an
// unsaved edit), searches in the C++ one, and writes tree-cpp.png and python-dirty.png.
#include "ui/TerminalPane.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"
#include "ui/files/EditorTextView.h"
#include "ui/files/FileEditor.h"
#include "ui/files/FileTabs.h"
#include "ui/files/FileTreeList.h"
#include "ui/files/FileTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

namespace {
void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setPalette(Theme::darkPalette());
    if (argc < 3) return 2;
    const QString repo = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    VRNXWindowController controller;
    controller.window()->resize(1400, 860);
    controller.window()->show();
    controller.openProject(repo);
    wait(800);
    VRNXFileTreeView* tree = controller.rightColumn()->fileTree();
    for (const QString& dir : {repo + "/src", repo + "/src/ui"}) {
        tree->fileRowClicked(FileTreeRow{QString(), dir, true, 0});
        wait(300);
    }
    VRNXTerminalPane* pane = controller.terminalPane();
    pane->openFile(repo + "/bench/files/gen_files.py");
    VRNXFileEditor* python = pane->fileTabs()->editor(repo + "/bench/files/gen_files.py");
    python->textView()->moveCursor(QTextCursor::Down);
    python->textView()->insertPlainText("# an unsaved edit\n");
    pane->openFile(repo + "/src/ui/files/FileTreeView.cpp");
    VRNXFileEditor* cpp = pane->fileTabs()->editor(repo + "/src/ui/files/FileTreeView.cpp");
    wait(500);
    cpp->showSearch();
    cpp->searchField()->setText("refresh");
    cpp->searchNext();
    wait(600);
    controller.window()->grab().save(out + "/tree-cpp.png");

    pane->fileTabs()->selectFile(repo + "/bench/files/gen_files.py");
    wait(600);
    controller.window()->grab().save(out + "/python-dirty.png");
    return 0;
}
