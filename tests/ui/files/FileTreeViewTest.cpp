// The file tree view offscreen: placeholders, expanding, the newest scan winning, the watcher,
// and the create / rename / trash dialogs with their error alerts.
#include "ui/files/FileTreeView.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "observe/FileTreeWatcher.h"
#include "sessions/SessionManager.h"
#include "ui/AlertDialog.h"
#include "ui/files/FileTreeList.h"

#include "FilesTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Each test gets a temporary home holding the project proj, preferences kept in memory, and a
// SessionManager made current for the view to find.
class FileTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A zero watcher latency lets outside changes show at once; the setting is static, so
        // TearDown puts back 500ms for the tests that follow.
        VRNXFileTreeView::setWatcherLatency(0ms);
        SessionManager::setCurrent(&manager);
        root = home.file("proj");
        for (const char* file : {"src/main.cpp", "src/sub/x.h", "README.md", ".env", "node_modules/lib.js"}) {
            touchFile(home.file(QString("proj/") + file));
        }
    }
    void TearDown() override {
        // Closing every top-level window and flushing deferred deletes keeps alerts and views from
        // one test out of the next; the current manager is cleared after that, because it is a
        // fixture member that is about to be destroyed.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionManager::setCurrent(nullptr);
        VRNXFileTreeView::setWatcherLatency(500ms);
    }

    // A shown view on the project, its first scan applied.
    std::unique_ptr<VRNXFileTreeView> openView(bool withProject = true) {
        // Without a project, projectDir stays unset, which gives the "No project open"
        // placeholder.
        if (withProject) manager.projectDir = root;
        auto view = std::make_unique<VRNXFileTreeView>();
        view->resize(280, 600);
        view->show();
        // The wait's result is ignored here; tests check the rows themselves.
        settle(*view);
        return view;
    }
    static bool settle(VRNXFileTreeView& view) {
        // Settled means the applied generation has caught up with the newest scan's generation;
        // returns whether that happened before waitUntil gave up.
        return waitUntil([&] { return view.appliedGeneration() == view.filesScanGeneration(); });
    }
    static QStringList shown(const VRNXFileTreeView& view) {
        QStringList names;
        // Unlike names() in the scan tests, folders get no trailing "/" here.
        for (const FileTreeRow& row : view.list()->rows()) names << QString(row.depth * 2, ' ') + row.name;
        return names;
    }
    static void click(VRNXFileTreeView& view, const QString& name) {
        const QList<FileTreeRow>& rows = view.list()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].name == name) {
                // Only the first row with the name is clicked.
                QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, view.list()->rowRect(i).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }
    // Answers the alert shown on `window` by typing `text` (when it has a field) and pressing
    // button `button`; returns its message and informative text.
    static QStringList answer(QWidget* window, const QString& name, const QString& text, int button) {
        AlertDialog* alert = nullptr;
        // Polls, because an alert may take time to appear or another alert may still be showing
        // first.
        waitUntil([&] {
            alert = AlertDialog::shownOn(window);
            return alert && alert->objectName() == name;
        });
        if (!alert || alert->objectName() != name) {
            ADD_FAILURE() << "no alert " << name.toStdString();
            return {};
        }
        const QStringList texts{alert->messageText(), alert->informativeText()};
        // Only alerts with a text field get typing; the field is cleared first so the typed text
        // replaces whatever it held.
        if (auto* field = alert->findChild<QLineEdit*>()) {
            field->clear();
            QTest::keyClicks(field, text);
        }
        alert->button(button)->click();
        // Flushing deferred deletes removes the answered alert, so a later shownOn sees whichever
        // alert comes next, or none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return texts;
    }

    TempHome home;
    ScopedMemoryPreferences prefs;
    SessionManager manager;
    QString root;
};

TEST_F(FileTreeViewTest, PlaceholdersAndThePathLabel) {
    auto view = openView(false);
    EXPECT_EQ(view->list()->placeholder(), "No project open");
    EXPECT_TRUE(view->list()->rows().isEmpty());
    EXPECT_EQ(view->pathLabel()->text(), "");
    // With no project, the signature is the "∅" form.
    EXPECT_EQ(view->lastFilesSig(), "∅");

    QDir().mkpath(home.file("empty"));
    manager.projectDir = home.file("empty");
    view->refresh();
    settle(*view);
    EXPECT_EQ(view->list()->placeholder(), "Empty");
    EXPECT_EQ(view->pathLabel()->text(), "~/empty");
}

TEST_F(FileTreeViewTest, ClickingAFolderOpensAndClosesItAndTheWatcherFollowsWhatIsOpen) {
    auto view = openView();
    // The default filters hide .env and node_modules, leaving src and README.md.
    EXPECT_EQ(shown(*view), QStringList({"src", "README.md"}));
    ASSERT_NE(view->fileWatcher(), nullptr);
    // Only the root is watched until src is opened.
    EXPECT_EQ(view->fileWatcher()->watchedDirectories(), QStringList({root}));

    click(*view, "src");
    settle(*view);
    EXPECT_EQ(shown(*view), QStringList({"src", "  sub", "  main.cpp", "README.md"}));
    EXPECT_EQ(view->fileWatcher()->watchedDirectories(), QStringList({root, root + "/src"}));

    // An outside change in an open folder shows up by itself.
    touchFile(root + "/src/added.cpp");
    // This relies on the zero watcher latency set up in SetUp.
    ASSERT_TRUE(waitUntil([&] { return shown(*view).contains("  added.cpp"); }));

    click(*view, "src");
    settle(*view);
    EXPECT_EQ(shown(*view), QStringList({"src", "README.md"}));
    EXPECT_EQ(view->fileWatcher()->watchedDirectories(), QStringList({root}));
}

TEST_F(FileTreeViewTest, OfTwoQuickRefreshesOnlyTheLaterScanIsApplied) {
    VRNXFileTreeView::setWatcherLatency(60s);  // only the two refreshes below
    auto view = openView();
    // The spy counts rowsApplied; a single emission is expected because the first refresh's scan
    // is overtaken by the second one.
    QSignalSpy applied(view.get(), &VRNXFileTreeView::rowsApplied);
    view->refresh();
    touchFile(root + "/later.txt");
    view->refresh();
    settle(*view);
    // Processing events once more lets any late signal from the earlier scan arrive before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_TRUE(shown(*view).contains("later.txt"));
}

TEST_F(FileTreeViewTest, FiltersAreStoredAndApplied) {
    auto view = openView();
    std::unique_ptr<QMenu> menu(view->makeFilterMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Hide hidden files");
    // Hidden files are hidden by default, so the first action starts checked.
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_EQ(menu->actions()[1]->text(), "Hide libraries (node_modules…)");
    // Triggering both actions turns both filters off: the stored preference becomes false, and
    // node_modules and .env appear, folders first.
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    settle(*view);
    EXPECT_EQ(Preferences::shared().boolValue(PrefKey::FilesHideHidden), false);
    EXPECT_EQ(shown(*view), QStringList({"node_modules", "src", ".env", "README.md"}));
}

TEST_F(FileTreeViewTest, RowMenusNameTheirActions) {
    auto view = openView();
    auto titles = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions()) list << (a->isSeparator() ? "-" : a->text());
        delete menu;
        return list;
    };
    // A folder's menu adds the two "Here" creation items above the entries for every row;
    // separators show as "-", and titles deletes each menu it reads.
    EXPECT_EQ(titles(view->makeFileMenu(root + "/src", true, nullptr)),
              QStringList({"New File Here…", "New Folder Here…", "-", "Rename…", "Duplicate", "Copy Path",
                           "Show in File Manager", "-", "Delete"}));
    EXPECT_EQ(titles(view->makeFileMenu(root + "/README.md", false, nullptr)),
              QStringList({"Rename…", "Duplicate", "Copy Path", "Show in File Manager", "-", "Delete"}));
    EXPECT_EQ(titles(view->makeRootMenu(nullptr)), QStringList({"New File…", "New Folder…"}));
}

TEST_F(FileTreeViewTest, CreatingANestedFileExpandsTheWayToIt) {
    auto view = openView();
    view->newFileHere(root + "/src");
    // The name is typed with spaces around it, and the file appears at the trimmed path with a and
    // b expanded on the way; button 0 confirms.
    EXPECT_EQ(answer(view->window(), "createEntryAlert", "  a/b/c.txt ", 0),
              QStringList({"New File", "Name or relative path for the new file:"}));
    settle(*view);
    EXPECT_TRUE(QFileInfo(root + "/src/a/b/c.txt").isFile());
    EXPECT_EQ(shown(*view), QStringList({"src", "  a", "    b", "      c.txt", "  sub", "  main.cpp", "README.md"}));

    // An existing name, then a folder that refuses the new entry.
    view->newFolderClicked();
    // Creating a folder named "src" at the root collides with the existing folder and brings up an
    // error alert naming it.
    answer(view->window(), "createEntryAlert", "src", 0);
    EXPECT_EQ(answer(view->window(), "fileErrorAlert", "", 0), QStringList({"Already exists", "src"}));

    ReadOnlyPath locked(root + "/src/sub");
    if (!locked.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
    view->newFileHere(root + "/src/sub");
    answer(view->window(), "createEntryAlert", "new.txt", 0);
    // The error alert's texts are its message and the system's reason.
    const QStringList refused = answer(view->window(), "fileErrorAlert", "", 0);
    ASSERT_EQ(refused.size(), 2);
    EXPECT_EQ(refused[0], "Couldn't create");
    EXPECT_TRUE(ReadOnlyPath::isRefusal(refused[1])) << refused[1].toStdString();
}

TEST_F(FileTreeViewTest, RenamingChecksTheNewName) {
    auto view = openView();
    touchFile(root + "/notes.txt");
    // Blank or unchanged: nothing happens.
    for (const QString& name : {QString("   "), QString("notes.txt")}) {
        view->renameEntry(root + "/notes.txt");
        EXPECT_EQ(answer(view->window(), "renameEntryAlert", name, 0)[1], "New name for \"notes.txt\":");
        EXPECT_EQ(AlertDialog::shownOn(view->window()), nullptr);
        EXPECT_TRUE(QFileInfo::exists(root + "/notes.txt"));
    }
    view->renameEntry(root + "/notes.txt");
    answer(view->window(), "renameEntryAlert", "README.md", 0);
    EXPECT_EQ(answer(view->window(), "fileErrorAlert", "", 0), QStringList({"Already exists", "README.md"}));

    view->renameEntry(root + "/notes.txt");
    answer(view->window(), "renameEntryAlert", "todo.txt", 0);
    settle(*view);
    EXPECT_TRUE(QFileInfo::exists(root + "/todo.txt"));
    EXPECT_TRUE(shown(*view).contains("todo.txt"));
}

TEST_F(FileTreeViewTest, DeletingAsksAndMovesToTheTrash) {
    QDir().mkpath(home.file(".local/share"));
    auto view = openView();
    view->deleteEntry(root + "/README.md");
    // Button 1 cancels and leaves the file in place; button 0 below confirms the move.
    EXPECT_EQ(answer(view->window(), "trashEntryAlert", "", 1),
              QStringList({"Move to Trash?", "\"README.md\" will be moved to the Trash."}));
    EXPECT_TRUE(QFileInfo::exists(root + "/README.md"));

    view->deleteEntry(root + "/README.md");
    answer(view->window(), "trashEntryAlert", "", 0);
    settle(*view);
    EXPECT_FALSE(QFileInfo::exists(root + "/README.md"));
    EXPECT_TRUE(QFileInfo::exists(home.file(".local/share/Trash/files/README.md")));
    // Only src remains, because .env and node_modules are still filtered out.
    EXPECT_EQ(shown(*view), QStringList({"src"}));
}

}  // namespace
