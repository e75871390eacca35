// File tabs in a project window: the tree opens a file in a tab, the tab shows unsaved changes,
// and closing asks first.
#include "ui/files/FileEditor.h"
#include "ui/files/FileTab.h"
#include "ui/files/FileTabs.h"
#include "ui/files/FileTreeList.h"
#include "ui/files/FileTreeView.h"
#include "ui/files/EditorTextView.h"

#include "ui/ProjectQuickStart.h"
#include "ui/Theme.h"

#include "../WindowTestSupport.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets a shown, active window controller on a project holding a.cpp and b.py, and starts
// only once the tree lists both rows.
class FileTabsTest : public WindowTestBase, public ::testing::Test {
protected:
    void SetUp() override {
        project = makeDir("code/proj");
        writeTextFile(project + "/a.cpp", "int a;\n");
        writeTextFile(project + "/b.py", "b = 1\n");
        controller = std::make_unique<VRNXWindowController>();
        controller->window()->show();
        controller->openProject(project);
        QApplication::setActiveWindow(controller->window());
        // clickRow needs the rows in place, so the setup waits until both files are listed.
        waitUntil([&] { return tree()->list()->rows().size() == 2; });
    }
    // Resetting the controller here destroys the window before the other fixture members go.
    void TearDown() override { controller.reset(); }

    VRNXFileTreeView* tree() const { return controller->rightColumn()->fileTree(); }
    VRNXTerminalPane* pane() const { return controller->terminalPane(); }
    // Keeps only the tab views that are file tabs and skips every other kind of tab view in the
    // pane.
    QList<VRNXFileTab*> fileTabs() const {
        QList<VRNXFileTab*> tabs;
        for (QWidget* view : pane()->tabViews()) {
            if (auto* tab = qobject_cast<VRNXFileTab*>(view)) tabs << tab;
        }
        return tabs;
    }
    // Clicks the centre of each row with that name; when no row matches, nothing is clicked and
    // the assertions that follow fail instead.
    void clickRow(const QString& name) {
        const QList<FileTreeRow>& rows = tree()->list()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].name == name)
                QTest::mouseClick(tree()->list()->viewport(), Qt::LeftButton, {}, tree()->list()->rowRect(i).center());
        }
    }

    QString project;
    std::unique_ptr<VRNXWindowController> controller;
};

TEST_F(FileTabsTest, ATreeClickOpensAnEditorTabThatShowsUnsavedChanges) {
    clickRow("a.cpp");
    ASSERT_EQ(pane()->openFiles(), QStringList({project + "/a.cpp"}));
    EXPECT_EQ(pane()->selectedFile(), project + "/a.cpp");
    VRNXFileEditor* editor = pane()->fileTabs()->editor(project + "/a.cpp");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(fileTabs().size(), 1);
    EXPECT_EQ(fileTabs()[0]->title(), "a.cpp");
    EXPECT_TRUE(fileTabs()[0]->isSelected());

    // The cursor goes to the end so the typed text is appended; the saved content "int a;\nx" in
    // the next test relies on the same step.
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), "int b;");
    ASSERT_EQ(fileTabs().size(), 1);
    // An unsaved tab gets " ●" after its name and the theme's accent colour.
    EXPECT_EQ(fileTabs()[0]->title(), "a.cpp ●");
    EXPECT_EQ(fileTabs()[0]->titleColor(), Theme::accent());
    // The tabs signature ends with the file's path and its unsaved flag.
    EXPECT_TRUE(pane()->tabsSignature().endsWith(project + "/a.cpp|true"));

    // Opening the same file again selects the one tab.
    clickRow("b.py");
    clickRow("a.cpp");
    // Clicking a.cpp again after b.py leaves two tabs, not three, and selects a.cpp.
    EXPECT_EQ(pane()->openFiles().size(), 2);
    EXPECT_EQ(pane()->selectedFile(), project + "/a.cpp");
}

TEST_F(FileTabsTest, ClosingAskedFirstAndTheMostRecentFileIsSelectedNext) {
    // Opening a.cpp, b.py and then a.cpp again makes a.cpp the active tab and b.py the most recent
    // one before it, so b.py is expected to be selected after a.cpp closes.
    clickRow("a.cpp");
    clickRow("b.py");
    clickRow("a.cpp");
    VRNXFileEditor* editor = pane()->fileTabs()->editor(project + "/a.cpp");
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), "x");

    pane()->closeActiveTab();
    AlertDialog* alert = waitForAlert(controller->window(), "closeFileAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Close without saving?");
    EXPECT_EQ(alert->informativeText(), "a.cpp has unsaved changes.");
    // Cancelling keeps both tabs open and leaves the editor unsaved.
    alert->button(2)->click();  // Cancel
    EXPECT_EQ(pane()->openFiles().size(), 2);
    EXPECT_TRUE(editor->isDirty());

    pane()->closeActiveTab();
    // Saving writes the editor text to disk before the tab closes.
    waitForAlert(controller->window(), "closeFileAlert")->button(0)->click();  // Save
    EXPECT_EQ(pane()->openFiles(), QStringList({project + "/b.py"}));
    EXPECT_EQ(pane()->selectedFile(), project + "/b.py");
    QFile saved(project + "/a.cpp");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "int a;\nx");

    // Closing the only file shows the session content again.
    pane()->closeActiveTab();
    EXPECT_TRUE(pane()->openFiles().isEmpty());
    EXPECT_EQ(pane()->selectedFile(), std::nullopt);
    EXPECT_TRUE(pane()->quickStart()->isVisible());
}

TEST_F(FileTabsTest, ZoomChangesTheEditorsAndNotTheTerminals) {
    clickRow("a.cpp");
    const double terminalDelta = controller->sessionManager()->terminalFontDelta;
    // Forty zoom steps bring the editor to font size 40 while the terminal font delta stays as it
    // was; resetZoom takes the editor back to 13.
    for (int i = 0; i < 40; ++i) pane()->zoomActiveContent(1);
    EXPECT_EQ(pane()->fileTabs()->editor(project + "/a.cpp")->fontSize(), 40);
    EXPECT_EQ(controller->sessionManager()->terminalFontDelta, terminalDelta);
    pane()->resetZoom();
    EXPECT_EQ(pane()->fileTabs()->editor(project + "/a.cpp")->fontSize(), 13);
}

TEST_F(FileTabsTest, CreatingAFileInTheTreeOpensIt) {
    // Creating a nested file from the tree opens it in a tab and expands its new parent folder.
    tree()->createEntry("src/new.py", project, false);
    EXPECT_EQ(pane()->selectedFile(), project + "/src/new.py");
    EXPECT_TRUE(tree()->expandedDirs().contains(project + "/src"));
}

}  // namespace
