/*
 * A side panel for the project's files: a header with a title and buttons, a path label and a
 * VRNXFileTreeList. refresh is the central step. It reads the project directory from the window's
 * SessionManager, keeps a FileTreeWatcher on it and scans the tree on a thread pool. The result
 * comes back on the main thread, and applyFileRows installs it only if no newer refresh has
 * started and the signature has changed. Clicking a folder toggles it in expandedDirs_ and
 * refreshes; clicking a file opens it in the terminal pane. Menus and header buttons lead to
 * alerts that run FileOperations and then refresh.
 */
#include "ui/files/FileTreeView.h"

#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Preferences.h"
#include "observe/FileTreeWatcher.h"
#include "platform/linux/DesktopServices.h"
#include "sessions/SessionManager.h"
#include "ui/AlertDialog.h"
#include "ui/SymbolIcons.h"
#include "ui/TerminalPane.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/WindowController.h"
#include "ui/files/FileOperations.h"
#include "ui/files/FileTreeList.h"
#include "ui/files/FileTreeScan.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

constexpr int kHeaderButton = 14;
// One latency is shared by all views. It is read only when a watcher is created, so a change does
// not affect a watcher that is already running.
std::chrono::milliseconds g_watcherLatency = 500ms;

QToolButton* headerButton(const QString& symbol, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol, Theme::text3(), QSize(kHeaderButton, kHeaderButton)));
    button->setIconSize(QSize(kHeaderButton, kHeaderButton));
    button->setFixedSize(kHeaderButton, kHeaderButton);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // Without focus, clicking a header button leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The alerts' text field: 220 x 24.
QLineEdit* nameField(const QString& text, const QString& placeholder) {
    auto* field = new QLineEdit(text);
    field->setObjectName(QStringLiteral("nameField"));
    field->setPlaceholderText(placeholder);
    field->setFixedSize(220, 24);
    return field;
}

}  // namespace

VRNXFileTreeView::VRNXFileTreeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fileTree"));
    buildUI();
    // Session changes in any window reach here; the sender check below keeps each view to its own
    // manager.
    auto handler = [this](const Notification& n) {
        // Only this window's manager, or a notification from no manager at all.
        auto* sender = qobject_cast<SessionManager*>(n.object.data());
        if (!sender || sender == manager()) refresh();
    };
    for (const char* name : {kActiveSessionDidChange, kSessionListDidChange}) {
        NotificationCenter::shared().observe(name, this, handler);
    }
    // The first refresh fills the list as soon as the view exists.
    refresh();
}

VRNXFileTreeView::~VRNXFileTreeView() = default;

void VRNXFileTreeView::buildUI() {
    titleLabel_ = new QLabel(QStringLiteral("FILES"), this);
    titleLabel_->setFont(vrnxMonoFont(9, QFont::Medium));
    vrnxSetTextColor(titleLabel_, Theme::text3());

    // The refresh button has an accessible name but an empty tooltip.
    refreshButton_ = headerButton(QStringLiteral("arrow.clockwise"), QString(), this);
    refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
    filterButton_ = headerButton(QStringLiteral("gearshape"), QStringLiteral("Filter"), this);
    newFileButton_ = headerButton(QStringLiteral("doc.badge.plus"), QStringLiteral("New File"), this);
    newFolderButton_ = headerButton(QStringLiteral("folder.badge.plus"), QStringLiteral("New Folder"), this);
    connect(refreshButton_, &QToolButton::clicked, this, &VRNXFileTreeView::refresh);
    connect(filterButton_, &QToolButton::clicked, this, &VRNXFileTreeView::showFilesFilterMenu);
    connect(newFileButton_, &QToolButton::clicked, this, &VRNXFileTreeView::newFileClicked);
    connect(newFolderButton_, &QToolButton::clicked, this, &VRNXFileTreeView::newFolderClicked);

    pathLabel_ = new QLabel(this);
    pathLabel_->setObjectName(QStringLiteral("pathLabel"));
    pathLabel_->setFont(vrnxMonoFont(10));
    vrnxSetTextColor(pathLabel_, Theme::text3());

    list_ = new VRNXFileTreeList(this);
    connect(list_, &VRNXFileTreeList::rowClicked, this, [this](int index) {
        // Indices outside the current rows are ignored.
        if (index >= 0 && index < list_->rows().size()) fileRowClicked(list_->rows()[index]);
    });
    connect(list_, &VRNXFileTreeList::contextMenuRequested, this, [this](int index, QPoint global) {
        // A row gets its own menu; the empty space below the rows gets the root menu.
        QMenu* menu = index >= 0 && index < list_->rows().size()
                          ? makeFileMenu(list_->rows()[index].fullPath, list_->rows()[index].isDir, this)
                          : makeRootMenu(this);
        // The menu is deleted when it closes, so a menu built for each click does not pile up.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(global);
    });
}

void VRNXFileTreeView::resizeEvent(QResizeEvent*) {
    const int titleHeight = titleLabel_->sizeHint().height();
    // Layout is done by hand here, not by a layout manager.
    titleLabel_->setGeometry(4, 0, titleLabel_->sizeHint().width(), titleHeight);
    int right = width();
    // Buttons are placed from the right edge leftwards, 14 wide with 10 between them: at width
    // 200, they sit at x = 186, 162, 138 and 114.
    for (QToolButton* button : {refreshButton_, filterButton_, newFileButton_, newFolderButton_}) {
        button->move(right - kHeaderButton, (titleHeight - kHeaderButton) / 2);
        right -= kHeaderButton + 10;
    }
    const int pathTop = titleHeight + 2;
    const int pathHeight = pathLabel_->sizeHint().height();
    pathLabel_->setGeometry(4, pathTop, std::max(0, width() - 8), pathHeight);
    // The label truncates in the middle: the project's name and its start stay readable.
    pathLabel_->setText(QFontMetrics(pathLabel_->font())
                            .elidedText(FileTreeScan::abbreviateHome(projectDir()), Qt::ElideMiddle,
                                        pathLabel_->width()));
    // The list fills everything below the path label, 6 points lower.
    const int listTop = pathTop + pathHeight + 6;
    list_->setGeometry(0, listTop, width(), std::max(0, height() - listTop));
}

SessionManager* VRNXFileTreeView::manager() const {
    // The window's own manager comes first; SessionManager::current() is the fallback when there
    // is none.
    if (VRNXWindowController* controller = VRNXWindowController::forWindow(window())) {
        if (SessionManager* own = controller->sessionManager()) return own;
    }
    return SessionManager::current();
}

std::optional<QString> VRNXFileTreeView::projectDir() const {
    SessionManager* m = manager();
    // An empty project path counts as no project.
    if (!m || !m->projectDir || m->projectDir->isEmpty()) return std::nullopt;
    return m->projectDir;
}

VRNXTerminalPane* VRNXFileTreeView::terminalPane() const {
    VRNXWindowController* controller = VRNXWindowController::forWindow(window());
    return controller ? controller->terminalPane() : nullptr;
}

void VRNXFileTreeView::setWatcherLatency(std::chrono::milliseconds latency) { g_watcherLatency = latency; }

bool VRNXFileTreeView::hideHiddenFiles() {
    // Both filters are on when the preference has never been set.
    return Preferences::shared().boolValue(PrefKey::FilesHideHidden).value_or(true);
}

bool VRNXFileTreeView::hideLibraries() {
    return Preferences::shared().boolValue(PrefKey::FilesHideLibraries).value_or(true);
}

// ---------------------------------------------------------------------------------------------

void VRNXFileTreeView::refresh() {
    const std::optional<QString> dir = projectDir();
    pathLabel_->setToolTip(dir.value_or(QString()));
    pathLabel_->setText(QFontMetrics(pathLabel_->font())
                            .elidedText(FileTreeScan::abbreviateHome(dir), Qt::ElideMiddle,
                                        std::max(pathLabel_->width(), 1)));
    // The watcher follows the project directory on every refresh.
    startFileWatcher(dir);
    // Each refresh takes a new generation, and only a result from the latest one is applied. If
    // refresh A takes 5 and refresh B then takes 6, A's scan arriving later finds 6 and is
    // dropped.
    const int generation = ++filesScanGeneration_;
    if (!dir) {
        // Without a project there is nothing to scan, so the empty state is applied at once.
        appliedGeneration_ = generation;
        applyFileRows({}, {}, std::nullopt);
        return;
    }
    // The worker gets copies of everything it needs and reads no member of the view.
    const QSet<QString> expanded = expandedDirs_;
    const bool hidden = hideHiddenFiles(), libraries = hideLibraries();
    QPointer<VRNXFileTreeView> self(this);
    const QString root = *dir;
    Pools::userInitiated()->start([self, generation, root, expanded, hidden, libraries] {
        FileTreeScan::Scan scan = FileTreeScan::scanFileTree(root, expanded, hidden, libraries);
        // The scan runs on the pool; applying it goes back to the main thread, where the guarded
        // pointer is checked.
        runOnMain([self, generation, root, scan = std::move(scan)] {
            // A newer refresh is under way: its scan will be applied instead.
            if (!self || self->filesScanGeneration_ != generation) return;
            self->appliedGeneration_ = generation;
            self->applyFileRows(scan.rows, scan.listedDirectories, root);
        });
    });
}

void VRNXFileTreeView::applyFileRows(const QList<FileTreeRow>& rows, const QStringList& listedDirs,
                                     const std::optional<QString>& projectDir) {
    // The open folders just listed are the ones to watch: every visible row lies in one.
    if (fileWatcher_) fileWatcher_->setDirectories(listedDirs);
    const QString signature = FileTreeScan::signature(rows, expandedDirs_, projectDir.has_value());
    // An unchanged tree leaves the list untouched, so a refresh from the watcher does not clear a
    // press or reset the hover.
    if (lastFilesSig_ != signature) {
        lastFilesSig_ = signature;
        // The placeholder appears only while the row list is empty.
        list_->setPlaceholder(projectDir ? QStringLiteral("Empty") : QStringLiteral("No project open"));
        list_->setRows(rows, expandedDirs_);
    }
    // Emitted after every applied scan, whether or not the rows changed.
    emit rowsApplied();
}

void VRNXFileTreeView::startFileWatcher(const std::optional<QString>& path) {
    // An existing watcher is kept when the path is the same; it is dropped when there is no
    // project or the path is different.
    if (fileWatcher_) {
        if (!path) {
            fileWatcher_.reset();
            return;
        }
        if (fileWatcher_->path() == *path) return;
    }
    fileWatcher_.reset();
    if (!path) return;
    QPointer<VRNXFileTreeView> self(this);
    // Every change the watcher reports leads to a full refresh.
    fileWatcher_ = FileTreeWatcher::create(*path, g_watcherLatency, [self] {
        if (self) self->refresh();
    });
}

// ---------------------------------------------------------------------------------------------

void VRNXFileTreeView::fileRowClicked(const FileTreeRow& row) {
    if (row.fullPath.isEmpty()) return;
    if (row.isDir) {
        // remove() returns false when the path was absent, so one line toggles the folder.
        if (!expandedDirs_.remove(row.fullPath)) expandedDirs_.insert(row.fullPath);
        refresh();
        return;
    }
    if (VRNXTerminalPane* pane = terminalPane()) pane->openFile(row.fullPath);
}

void VRNXFileTreeView::toggleHideHidden() {
    // The stored value is the inverse of the effective one, default included, so the first toggle
    // stores false.
    Preferences::shared().setValue(PrefKey::FilesHideHidden, !hideHiddenFiles());
    refresh();
}

void VRNXFileTreeView::toggleHideLibraries() {
    Preferences::shared().setValue(PrefKey::FilesHideLibraries, !hideLibraries());
    refresh();
}

QMenu* VRNXFileTreeView::makeFilterMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("filesFilterMenu"));
    QAction* hidden = menu->addAction(QStringLiteral("Hide hidden files"), this, &VRNXFileTreeView::toggleHideHidden);
    hidden->setCheckable(true);
    // The checkmarks show the filter state at the moment the menu is built.
    hidden->setChecked(hideHiddenFiles());
    QAction* libraries =
        menu->addAction(QStringLiteral("Hide libraries (node_modules…)"), this, &VRNXFileTreeView::toggleHideLibraries);
    libraries->setCheckable(true);
    libraries->setChecked(hideLibraries());
    return menu;
}

void VRNXFileTreeView::showFilesFilterMenu() {
    QMenu* menu = makeFilterMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens 4 points below the filter button.
    menu->popup(filterButton_->mapToGlobal(QPoint(0, filterButton_->height() + 4)));
}

QMenu* VRNXFileTreeView::makeRootMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("filesRootMenu"));
    menu->addAction(QStringLiteral("New File…"), this, &VRNXFileTreeView::newFileClicked);
    menu->addAction(QStringLiteral("New Folder…"), this, &VRNXFileTreeView::newFolderClicked);
    return menu;
}

QMenu* VRNXFileTreeView::makeFileMenu(const QString& path, bool isDirectory, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("fileRowMenu"));
    QPointer<VRNXFileTreeView> self(this);
    // Each action carries the path in its data and reads it back when triggered, then calls the
    // given member on the view if it still exists.
    auto item = [&](const QString& title, void (VRNXFileTreeView::*action)(const QString&)) {
        QAction* a = menu->addAction(title);
        a->setData(path);
        connect(a, &QAction::triggered, this, [self, a, action] {
            const QString p = a->data().toString();
            if (self && !p.isEmpty()) (self.data()->*action)(p);
        });
    };
    if (isDirectory) {
        item(QStringLiteral("New File Here…"), &VRNXFileTreeView::newFileHere);
        item(QStringLiteral("New Folder Here…"), &VRNXFileTreeView::newFolderHere);
        menu->addSeparator();
    }
    item(QStringLiteral("Rename…"), &VRNXFileTreeView::renameEntry);
    item(QStringLiteral("Duplicate"), &VRNXFileTreeView::duplicateEntry);
    item(QStringLiteral("Copy Path"), &VRNXFileTreeView::copyEntryPath);
    item(QStringLiteral("Show in File Manager"), &VRNXFileTreeView::revealEntry);
    menu->addSeparator();
    item(QStringLiteral("Delete"), &VRNXFileTreeView::deleteEntry);
    return menu;
}

// ---------------------------------------------------------------------------------------------

void VRNXFileTreeView::showFailure(const QString& message, const QString& informativeText, bool warning) {
    auto* alert = new AlertDialog(window(), message, informativeText, {QStringLiteral("OK")},
                                  warning ? AlertDialog::Style::Warning : AlertDialog::Style::Plain);
    alert->setObjectName(QStringLiteral("fileErrorAlert"));
    alert->present();
}

// Header buttons and the root menu create at the project root; a folder's menu creates inside that
// folder.
void VRNXFileTreeView::newFileClicked() { promptCreate(false, projectDir()); }
void VRNXFileTreeView::newFolderClicked() { promptCreate(true, projectDir()); }
void VRNXFileTreeView::newFileHere(const QString& dir) { promptCreate(false, dir); }
void VRNXFileTreeView::newFolderHere(const QString& dir) { promptCreate(true, dir); }

void VRNXFileTreeView::promptCreate(bool isDirectory, const std::optional<QString>& base) {
    // Without a base directory, such as when no project is open, nothing is asked.
    if (!base) return;
    QLineEdit* field = nameField(QString(), isDirectory ? QStringLiteral("new-folder") : QStringLiteral("new-file.txt"));
    auto* alert = new AlertDialog(
        window(), isDirectory ? QStringLiteral("New Folder") : QStringLiteral("New File"),
        isDirectory ? QStringLiteral("Name or relative path for the new folder:")
                    : QStringLiteral("Name or relative path for the new file:"),
        {QStringLiteral("Create"), QStringLiteral("Cancel")});
    alert->setObjectName(QStringLiteral("createEntryAlert"));
    alert->setAccessoryView(field);
    alert->setInitialFocus(field);
    QPointer<VRNXFileTreeView> self(this);
    const QString baseDir = *base;
    // Button 0 is Create. The text is read from the field only when the alert finishes.
    alert->onFinish = [self, field, baseDir, isDirectory](int button) {
        if (button != 0 || !self) return;
        const QString name = field->text().trimmed();
        // Surrounding spaces are trimmed, and an empty name creates nothing.
        if (!name.isEmpty()) self->createEntry(name, baseDir, isDirectory);
    };
    alert->present();
}

void VRNXFileTreeView::createEntry(const QString& name, const QString& base, bool isDirectory) {
    const FileOperations::CreateResult result = FileOperations::createEntry(base, name, isDirectory);
    if (result.failure) {
        // "Already exists" is a plain alert; a failed creation a warning.
        showFailure(result.failure->message, result.failure->informativeText,
                    result.failure->message != QLatin1String("Already exists"));
        return;
    }
    // The directories that the result lists are expanded, so the new entry is visible after the
    // refresh.
    for (const QString& dir : result.created.directoriesToExpand) expandedDirs_.insert(dir);
    refresh();
    if (!isDirectory) {
        // A new file is opened in the terminal pane as well; a new folder is not.
        if (VRNXTerminalPane* pane = terminalPane()) pane->openFile(result.created.target);
    }
}

void VRNXFileTreeView::renameEntry(const QString& path) {
    const QString current = lastComponent(path);
    QLineEdit* field = nameField(current, QString());
    // The current name starts fully selected, so typing replaces it.
    field->selectAll();
    auto* alert = new AlertDialog(window(), QStringLiteral("Rename"),
                                  QStringLiteral("New name for \"") + current + QStringLiteral("\":"),
                                  {QStringLiteral("Rename"), QStringLiteral("Cancel")});
    alert->setObjectName(QStringLiteral("renameEntryAlert"));
    alert->setAccessoryView(field);
    alert->setInitialFocus(field);
    QPointer<VRNXFileTreeView> self(this);
    alert->onFinish = [self, field, path, current](int button) {
        if (button != 0 || !self) return;
        const QString name = field->text().trimmed();
        // An empty or unchanged name leaves the entry as it is.
        if (name.isEmpty() || name == current) return;
        if (auto failure = FileOperations::renameEntry(path, name)) {
            self->showFailure(failure->message, failure->informativeText, true);
            return;
        }
        self->refresh();
    };
    alert->present();
}

void VRNXFileTreeView::duplicateEntry(const QString& path) {
    if (auto failure = FileOperations::duplicateEntry(path)) {
        showFailure(failure->message, failure->informativeText, true);
        return;
    }
    refresh();
}

void VRNXFileTreeView::copyEntryPath(const QString& path) {
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is cleared before the path is set as its text.
    clipboard->clear();
    clipboard->setText(path);
}

void VRNXFileTreeView::revealEntry(const QString& path) { DesktopServices::reveal(path); }

void VRNXFileTreeView::deleteEntry(const QString& path) {
    const QString name = lastComponent(path);
    // Nothing is moved until the user confirms; the first button, Move to Trash, is index 0.
    auto* alert = new AlertDialog(window(), QStringLiteral("Move to Trash?"),
                                  QStringLiteral("\"") + name + QStringLiteral("\" will be moved to the Trash."),
                                  {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")},
                                  AlertDialog::Style::Warning);
    alert->setObjectName(QStringLiteral("trashEntryAlert"));
    QPointer<VRNXFileTreeView> self(this);
    alert->onFinish = [self, path](int button) {
        if (button != 0 || !self) return;
        // Any failure is shown as a warning, and the tree is refreshed only on success.
        if (auto failure = FileOperations::moveToTrash(path)) {
            self->showFailure(failure->message, failure->informativeText, true);
            return;
        }
        self->refresh();
    };
    alert->present();
}
