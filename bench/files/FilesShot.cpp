// Not a benchmark: screenshots of the file tree and the editor in a project window.
//   files_shot REPO OUT_DIR
// Opens REPO, expands "src" and "src/ui", opens a C++ and a Python file (the Python one with an
// unsaved edit), searches in the C++ one, and writes tree-cpp.png and python-dirty.png.
//   files_shot --big FILE OUT_DIR
// Opens a big file in its folder's window: big-preview.png as its first lines show,
// big-middle.png scrolled to the middle after typing there.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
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
#include <QFileInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QLineEdit>
#include <QTest>

namespace {
void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}  // namespace

int bigFile(const QString& file, const QString& out) {
    VRNXWindowController controller;
    controller.window()->resize(1400, 860);
    controller.window()->show();
    controller.openProject(QFileInfo(file).absolutePath());
    wait(500);
    VRNXTerminalPane* pane = controller.terminalPane();
    pane->openFile(file);
    VRNXFileEditor* editor = pane->fileTabs()->editor(file);
    QObject::connect(editor, &VRNXFileEditor::previewShown, editor, [&] {
        controller.window()->grab().save(out + "/big-preview.png");
    });
    while (editor->isLoading()) wait(50);
    wait(300);
    QScrollBar* bar = editor->textView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    wait(300);
    QTextCursor cursor(editor->textView()->firstVisible().next().next());
    editor->textView()->setTextCursor(cursor);
    editor->textView()->setFocus();
    QTest::keyClicks(editor->textView(), "int typed = 42; // typed here");
    wait(700);
    controller.window()->grab().save(out + "/big-middle.png");
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setPalette(Theme::darkPalette());
    // The first-run setup view would cover the window.
    Preferences::setShared(new MemoryPreferences);
    Preferences::shared().setValue(PrefKey::OnboardingHasShown, true);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == "--big") {
        return bigFile(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(), QString::fromLocal8Bit(argv[3]));
    }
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
