/*
 * Builds and keeps current the sidebar of one project window: a project section with the open
 * folder and its git branch state, and a scrolling list of the project's worktrees, each followed
 * by its sessions. Session notifications, the Refresh button and a file watcher on the git
 * worktrees folder all lead to two coalesced refreshes, one per section, whose results are applied
 * on the main side and drawn through SidebarModel. Both sections compare a signature before
 * redrawing, and list rows are reused by key, so repeated refreshes with nothing new change no
 * widgets. Context menus and buttons either hand off to the window controller or create, activate,
 * message or remove sessions and worktrees. Work done on detached threads returns through QPointer
 * guards, so results that arrive after the sidebar is gone are dropped.
 */
#include "ui/Sidebar.h"

#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/RefreshCoalescer.h"
#include "git/WorktreeManager.h"
#include "observe/FileTreeWatcher.h"
#include "platform/linux/DesktopServices.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"
#include "ui/AgentIcons.h"
#include "ui/AlertDialog.h"
#include "ui/BranchSwitcher.h"
#include "ui/SidebarSessionRow.h"
#include "ui/SidebarWorktreeRow.h"
#include "ui/TerminalPane.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <thread>

namespace {

// QDir::cleanPath strips a trailing slash first, so "/home/u/proj/" gives "proj"; when there is no
// last component, as for "/", fileName is empty and the input is returned unchanged.
QString lastPathComponent(const QString& path) {
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

// The small mono title in text3 used for both section headers, "PROJECT" and "WORKTREES".
QLabel* headerLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(vrnxMonoFont(9, QFont::Medium));
    vrnxSetTextColor(label, Theme::text3());
    return label;
}

// Key for a session row view: the worktree path and the session id, separated by a newline. A
// session that shows up under a different worktree gets a new key, so a fresh view is made rather
// than the old one being moved.
QString sessionRowKey(const QString& worktreePath, const QUuid& id) {
    return worktreePath + QLatin1Char('\n') + id.toString(QUuid::WithoutBraces);
}

}  // namespace

// Each section has its own coalescer, so a project-section refresh and a list refresh can be
// requested independently of each other.
VRNXSidebar::VRNXSidebar(SessionManager* manager, VRNXWindowController* controller, QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      controller_(controller),
      listRefresh_(new RefreshCoalescer(this)),
      projectRefresh_(new RefreshCoalescer(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surface1());
    setPalette(pal);

    // Default git loader for the project section; it is a public member, so it can be replaced.
    // isGitRepo is only asked when no branch was found, which separates a detached HEAD (repo, no
    // branch) from a folder that is not a repo at all.
    loadProjectGit = [](const QString& dir) {
        const WorktreeManager& wm = WorktreeManager::shared();
        ProjectGit git;
        git.branch = wm.detectDefaultBranch(dir);
        git.isRepo = git.branch.has_value() || wm.isGitRepo(dir);
        return git;
    };
    // Default list loader; it passes the paths under removal through so SidebarModel can leave
    // them out of the facts.
    loadGitFacts = [](const std::optional<QString>& dir, const QSet<QString>& pending) {
        return SidebarModel::loadGitFacts(dir, pending, WorktreeManager::shared());
    };

    buildUI();

    // Every callback below checks this guard before touching the sidebar.
    QPointer<VRNXSidebar> self(this);
    auto reload = [self](const Notification& n) {
        // Notifications from another window's SessionManager are ignored; see isOwnNotification.
        if (!self || !self->isOwnNotification(n.object.data())) return;
        // The rows follow the sessions at once; git's side follows when it has answered.
        self->renderWorktrees();
        self->refreshWorktrees();
        self->refreshWorktreesList();
    };
    NotificationCenter& center = NotificationCenter::shared();
    // An active-session change or a list change redraws and asks git again; kSessionsDidChange
    // only redraws from the cached facts and starts no git work.
    center.observe(kActiveSessionDidChange, this, reload);
    center.observe(kSessionListDidChange, this, reload);
    center.observe(kSessionsDidChange, this, [self](const Notification& n) {
        if (self && self->isOwnNotification(n.object.data())) self->renderWorktrees();
    });

    // Drawn once with what is known now (nothing from git yet), so the first paint is not empty.
    renderWorktrees();
    // Both requests are made at construction so the project row and the worktree list fill in once
    // git answers, without waiting for the first notification.
    refreshWorktrees();
    refreshWorktreesList();
}

VRNXSidebar::~VRNXSidebar() = default;

SessionManager* VRNXSidebar::sessionManager() const { return manager_.data(); }

// A null sender counts as a broadcast to every sidebar, and a sender that is not a SessionManager
// is also accepted; only a different SessionManager is rejected.
bool VRNXSidebar::isOwnNotification(QObject* object) const {
    if (!object) return true;
    auto* manager = qobject_cast<SessionManager*>(object);
    return !manager || manager == manager_.data();
}

// ---------------------------------------------------------------------------------------------
// Layout

QWidget* VRNXSidebar::makeHeader(const QString& title, QWidget* inner, QWidget* outer, int gap) {
    // Reparents the two buttons into the header and lays out title, stretch, inner button, a gap
    // of the given width, then outer button, in a row of fixed height 14.
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(0);
    row->addWidget(headerLabel(title, header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    inner->setParent(header);
    outer->setParent(header);
    row->addWidget(inner, 0, Qt::AlignVCenter);
    row->addSpacing(gap);
    row->addWidget(outer, 0, Qt::AlignVCenter);
    header->setFixedHeight(14);
    return header;
}

void VRNXSidebar::buildUI() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QPointer<VRNXSidebar> self(this);
    // Each button calls a member function through the guard, so a click that reaches a destroyed
    // sidebar does nothing.
    auto button = [this, self](const QString& symbol, const QString& name, const QString& tip, void (VRNXSidebar::*action)()) {
        QToolButton* b = vrnxSymbolButton(symbol, name, tip, QSize(14, 14), this);
        b->setObjectName(name);
        connect(b, &QToolButton::clicked, this, [self, action] {
            if (self) (self.data()->*action)();
        });
        return b;
    };

    column->addSpacing(kHeaderTop);
    column->addWidget(makeHeader(QStringLiteral("PROJECT"),
                                 button(QStringLiteral("square.grid.2x2"), QStringLiteral("Open Project"),
                                        QStringLiteral("Open a recent project (new window)"),
                                        &VRNXSidebar::openProjectClicked),
                                 button(QStringLiteral("folder.badge.plus"), QStringLiteral("New Project"),
                                        QStringLiteral("Open another folder (new window)"),
                                        &VRNXSidebar::newProjectClicked),
                                 12));
    column->addSpacing(6);

    // The project section (folder row and branch row). Not to be confused with worktreesStack_,
    // the scrolling worktree list; applyProjectGit empties and refills this one.
    worktreeStack_ = new QWidget(this);
    worktreeStack_->setObjectName(QStringLiteral("worktreeStack"));
    auto* project = new QVBoxLayout(worktreeStack_);
    project->setContentsMargins(12, 0, 12, 0);
    project->setSpacing(2);
    column->addWidget(worktreeStack_);

    column->addSpacing(12);
    column->addWidget(vrnxSeparator(this));
    column->addSpacing(12);

    column->addWidget(makeHeader(QStringLiteral("WORKTREES"),
                                 button(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"),
                                        QStringLiteral("Refresh worktrees"), &VRNXSidebar::refreshWorktreesEverything),
                                 button(QStringLiteral("plus"), QStringLiteral("New Worktree"),
                                        QStringLiteral("New worktree + session"), &VRNXSidebar::newWorktreeClicked),
                                 10));
    column->addSpacing(6);

    auto* listArea = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(12, 0, 12, 12);
    listLayout->setSpacing(0);
    // Horizontal scrolling is off and widgetResizable is on, so the list always takes the
    // viewport's width and only scrolls vertically.
    worktreesScroll_ = new QScrollArea(listArea);
    worktreesScroll_->setObjectName(QStringLiteral("worktreesScroll"));
    worktreesScroll_->setFrameShape(QFrame::NoFrame);
    worktreesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    worktreesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    worktreesScroll_->setWidgetResizable(true);
    worktreesScroll_->viewport()->setAutoFillBackground(false);
    worktreesScroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,60); border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    worktreesStack_ = new FlippedStack;
    worktreesStack_->setObjectName(QStringLiteral("worktreesStack"));
    worktreesStack_->setSpacing(2);
    worktreesStack_->setAutoFillBackground(false);
    worktreesScroll_->setWidget(worktreesStack_);
    // setWidget turns the document's background on; the list has none of its own.
    worktreesStack_->setAutoFillBackground(false);
    listLayout->addWidget(worktreesScroll_);
    column->addWidget(listArea, 1);

    // Made without a parent and then parented to the list, hidden. renderWorktrees adds it to the
    // row order only when the project is a repo with no rows, and hides it but never deletes it
    // otherwise.
    placeholder_ = new QLabel(QStringLiteral("No worktrees \u2014 + to add"));
    placeholder_->setObjectName(QStringLiteral("worktreesPlaceholder"));
    placeholder_->setFont(vrnxMonoFont(11));
    vrnxSetTextColor(placeholder_, Theme::text3());
    placeholder_->setParent(worktreesStack_);
    placeholder_->hide();
}

// ---------------------------------------------------------------------------------------------
// Project section

void VRNXSidebar::refreshWorktrees() {
    // An empty projectDir counts as no project, the same as an absent one.
    const std::optional<QString> dir =
        manager_ && manager_->projectDir && !manager_->projectDir->isEmpty() ? manager_->projectDir : std::nullopt;
    QPointer<VRNXSidebar> self(this);
    // The loader is copied into the request so the work never reads the sidebar's members; only
    // the returned closure touches the sidebar, and only after checking the guard.
    auto load = loadProjectGit;
    projectRefresh_->request([self, dir, load]() -> std::function<void()> {
        ProjectGit git;
        // With no project the default ProjectGit is passed on, and applyProjectGit draws the "No
        // project open" row since dir is empty.
        if (dir) git = load(*dir);
        return [self, dir, git] {
            if (self) self->applyProjectGit(dir, git.branch, git.isRepo);
        };
    });
}

void VRNXSidebar::applyProjectGit(const std::optional<QString>& activeDir, const std::optional<QString>& branch,
                                  bool isRepo) {
    // Equal signature means the same folder, branch and repo state as last time, so the rows stay
    // as they are.
    const QString sig = SidebarModel::projectSignature(activeDir, branch, isRepo);
    if (lastProjectSig_ == sig) return;
    lastProjectSig_ = sig;

    auto* layout = static_cast<QVBoxLayout*>(worktreeStack_->layout());
    // Drains every item out of the layout, deleting the layout items and scheduling their widgets
    // for deletion.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();  // the branch row may be the one whose click led here
        }
        delete item;
    }

    // Without a project the section holds one plain row and no branch row.
    if (!activeDir) {
        QWidget* row = vrnxRow(QStringLiteral("folder.badge.plus"), QStringLiteral("No project open"), QString(),
                               QColor(), worktreeStack_);
        row->setObjectName(QStringLiteral("projectRow"));
        row->setFixedHeight(28);
        layout->addWidget(row);
        return;
    }

    QWidget* folder = vrnxRow(QStringLiteral("folder.fill"), lastPathComponent(*activeDir), QString(), QColor(),
                              worktreeStack_);
    folder->setObjectName(QStringLiteral("projectRow"));
    folder->setToolTip(*activeDir);
    folder->setFixedHeight(28);
    // The label inside a vrnxRow is found by its object name "rowText"; if it is not found, the
    // row keeps its default font.
    if (auto* text = folder->findChild<QLabel*>(QStringLiteral("rowText"))) text->setFont(vrnxMonoFont(12, QFont::Medium));
    layout->addWidget(folder);

    QWidget* second = nullptr;
    // Three cases: a known branch gives a clickable row that opens the branch switcher; a repo
    // without a branch shows "detached HEAD"; otherwise "not a git repo". All three get the same
    // object name and height.
    if (branch) {
        ClickableRow* row = vrnxClickableRow(QStringLiteral("arrow.triangle.branch"), QStringLiteral("  ") + *branch,
                                             QStringLiteral("git"), this, &VRNXSidebar::branchRowClicked,
                                             Theme::branchColor(*branch), worktreeStack_);
        row->setToolTip(QStringLiteral("Switch branch"));
        row->setCursor(Qt::PointingHandCursor);
        // branchRowClicked reads this path to know which checkout to switch.
        row->worktreePath = *activeDir;
        second = row;
    } else if (isRepo) {
        second = vrnxRow(QStringLiteral("arrow.triangle.branch"), QStringLiteral("  detached HEAD"),
                         QStringLiteral("git"), QColor(), worktreeStack_);
    } else {
        second = vrnxRow(QStringLiteral("xmark.circle"), QStringLiteral("  not a git repo"), QString(), QColor(),
                         worktreeStack_);
    }
    second->setObjectName(QStringLiteral("projectBranchRow"));
    second->setFixedHeight(26);
    layout->addWidget(second);
}

// ---------------------------------------------------------------------------------------------
// Worktree list

void VRNXSidebar::startWorktreesWatcher(const std::optional<QString>& projectDir) {
    // Same path as the current watcher: the watcher is kept and only its list of subfolders is
    // brought up to date, since a new worktree adds a folder. Otherwise the old watcher is dropped
    // first, and a new one is made only when there is a path to watch.
    const std::optional<QString> path = SidebarModel::worktreeWatchPath(projectDir);
    if (worktreesWatcher_ && path && worktreesWatcher_->path() == *path) {
        watchWorktreeFolders();
        return;
    }
    worktreesWatcher_.reset();
    if (!path) return;
    QPointer<VRNXSidebar> self(this);
    worktreesWatcher_ = FileTreeWatcher::create(*path, watcherLatency_, [self] {
        // Queued: the refresh may replace the watcher that is calling.
        if (self) QMetaObject::invokeMethod(self.data(), [self] {
                if (self) self->refreshWorktreesList();
            }, Qt::QueuedConnection);
    });
    watchWorktreeFolders();
}

void VRNXSidebar::watchWorktreeFolders() {
    // In "worktrees" each linked worktree has a folder whose HEAD and index change with its
    // branch and commits; the watcher sees inside them too.
    if (!worktreesWatcher_ || !worktreesWatcher_->path().endsWith(QLatin1String("/worktrees"))) return;
    const QDir dir(worktreesWatcher_->path());
    QStringList folders;
    // Every direct subfolder, dot entries excluded, as an absolute path.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) folders << dir.absoluteFilePath(name);
    worktreesWatcher_->setDirectories(folders);
}

void VRNXSidebar::refreshWorktreesList() {
    const std::optional<QString> dir =
        manager_ && manager_->projectDir && !manager_->projectDir->isEmpty() ? manager_->projectDir : std::nullopt;
    startWorktreesWatcher(dir);
    QPointer<VRNXSidebar> self(this);
    auto load = loadGitFacts;
    // A copy taken now, so the load sees the removals pending at request time even if the set
    // changes before it runs.
    const QSet<QString> pending = pendingRemovals_;
    listRefresh_->request([self, dir, pending, load]() -> std::function<void()> {
        SidebarModel::GitFacts facts = load(dir, pending);
        return [self, dir, facts = std::move(facts)] {
            if (!self) return;
            // A listing for a project this window no longer shows is dropped.
            const std::optional<QString> now = self->manager_ && self->manager_->projectDir &&
                                                       !self->manager_->projectDir->isEmpty()
                                                   ? self->manager_->projectDir
                                                   : std::nullopt;
            // The project is compared again on return: if the window switched from project A to
            // project B while A was being listed, A's facts are thrown away and cached_ keeps its
            // old value.
            if (now != dir) return;
            self->cached_ = facts;
            self->renderWorktrees();
        };
    });
}

// A snapshot in manager_->sessions order, so an index into this list is also an index into
// manager_->sessions; broadcastWorktreeMenu relies on this. A session without an agent gets an
// empty agent id.
QList<SidebarModel::SessionInfo> VRNXSidebar::sessionInfos() const {
    QList<SidebarModel::SessionInfo> infos;
    if (!manager_) return infos;
    infos.reserve(manager_->sessions.size());
    for (const SessionRef& s : manager_->sessions) {
        infos << SidebarModel::SessionInfo{s->id,        s->name,  s->agent ? s->agent->id() : QString(),
                                           s->worktreePath, s->state, s->model,
                                           s->isOrchestrator};
    }
    return infos;
}

void VRNXSidebar::renderWorktrees() {
    // -1 when there is no manager, so no session is marked active.
    const int active = manager_ ? manager_->activeSessionIndex : -1;
    QList<SidebarModel::WorktreeRow> rows = SidebarModel::rows(cached_, sessionInfos(), active, pendingRemovals_);
    // The signature covers repo state and every row; renderCount_ only counts redraws that got
    // past this check.
    const QString sig = SidebarModel::rowsSignature(cached_.isRepo, rows);
    if (lastWorktreesSig_ == sig) return;
    lastWorktreesSig_ = sig;
    rows_ = std::move(rows);
    ++renderCount_;

    // Rows are kept by worktree and by session and updated in place; only what is new is made
    // and only what is gone is dropped.
    QHash<QString, VRNXSidebarWorktreeRow*> oldWorktrees = std::move(worktreeRowViews_);
    QHash<QString, VRNXSidebarSessionRow*> oldSessions = std::move(sessionRowViews_);
    worktreeRowViews_.clear();
    sessionRowViews_.clear();
    QList<QWidget*> order;
    QPointer<VRNXSidebar> self(this);
    // The placeholder only shows for a repo with nothing to list; a folder that is not a repo
    // shows an empty list.
    if (cached_.isRepo && rows_.isEmpty()) order << placeholder_;
    for (const SidebarModel::WorktreeRow& row : rows_) {
        VRNXSidebarWorktreeRow* view = oldWorktrees.take(row.path);
        if (!view) {
            view = new VRNXSidebarWorktreeRow(worktreesStack_);
            // Click and context-menu handlers are wired only when a view is made. The menu handler
            // reads view->model() when it runs, so it sees whatever the last apply set.
            view->setTarget(this);
            view->action = [self](ClickableRow* r) {
                if (self) self->worktreeRowClicked(r);
            };
            connect(view, &QWidget::customContextMenuRequested, this, [self, view](const QPoint& pos) {
                if (!self) return;
                QMenu* menu = self->makeWorktreeMenu(view->model(), self);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(view->mapToGlobal(pos));
            });
        }
        // Reused views are applied again each time, so a changed state, name or branch reaches an
        // existing row.
        view->apply(row);
        worktreeRowViews_.insert(row.path, view);
        order << view;
        // Each worktree's session rows come right after it in the order, so a session is listed
        // under its worktree.
        for (const SidebarModel::SessionRow& s : row.sessions) {
            const QString key = sessionRowKey(row.path, s.id);
            VRNXSidebarSessionRow* sv = oldSessions.take(key);
            if (!sv) {
                sv = new VRNXSidebarSessionRow(worktreesStack_);
                sv->setTarget(this);
                sv->action = [self](ClickableRow* r) {
                    if (self) self->sessionRowClicked(r);
                };
                connect(sv, &QWidget::customContextMenuRequested, this, [self, sv](const QPoint& pos) {
                    if (!self) return;
                    QMenu* menu = self->makeSessionMenu(sv->model(), self);
                    // makeSessionMenu returns null when the session is already gone; then no menu
                    // is shown.
                    if (!menu) return;
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(sv->mapToGlobal(pos));
                });
            }
            sv->apply(s);
            sessionRowViews_.insert(key, sv);
            order << sv;
        }
    }

    QVBoxLayout* layout = worktreesStack_->stackLayout();
    // Leftover views are taken out of the layout and hidden at once so they vanish from this draw;
    // deletion waits for the event loop.
    for (QWidget* gone : oldWorktrees) {
        layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();  // it may be the row whose click led here
    }
    for (QWidget* gone : oldSessions) {
        layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Hidden when it is no longer wanted, but kept for later draws.
    if (!order.contains(placeholder_) && !placeholder_->isHidden()) {
        layout->removeWidget(placeholder_);
        placeholder_->hide();
    }
    // Re-seat the views only when the order changed (a new, gone or moved row).
    if (worktreesStack_->arrangedSubviews() != order) {
        for (QWidget* w : worktreesStack_->arrangedSubviews()) layout->removeWidget(w);
        for (QWidget* w : order) worktreesStack_->addArrangedSubview(w);
    }
    // Shows new views and the placeholder, and any view that was hidden before.
    for (QWidget* w : order) w->show();
}

// Worktree rows in display order; session rows and the placeholder are skipped.
QList<VRNXSidebarWorktreeRow*> VRNXSidebar::worktreeRows() const {
    QList<VRNXSidebarWorktreeRow*> out;
    for (QWidget* w : worktreesStack_->arrangedSubviews())
        if (auto* r = qobject_cast<VRNXSidebarWorktreeRow*>(w)) out << r;
    return out;
}

// Session rows in display order; worktree rows and the placeholder are skipped.
QList<VRNXSidebarSessionRow*> VRNXSidebar::sessionRows() const {
    QList<VRNXSidebarSessionRow*> out;
    for (QWidget* w : worktreesStack_->arrangedSubviews())
        if (auto* r = qobject_cast<VRNXSidebarSessionRow*>(w)) out << r;
    return out;
}

// Null when no row is drawn for that path.
VRNXSidebarWorktreeRow* VRNXSidebar::worktreeRow(const QString& path) const { return worktreeRowViews_.value(path); }

// Returns a pointer into rows_, which stays valid only until the next redraw replaces rows_;
// callers use it at once.
const SidebarModel::WorktreeRow* VRNXSidebar::rowFor(const QString& path) const {
    for (const SidebarModel::WorktreeRow& r : rows_)
        if (r.path == path) return &r;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Menus

QMenu* VRNXSidebar::makeWorktreeMenu(const SidebarModel::WorktreeRow& row, QWidget* parent) {
    // A new menu per request, with the path captured by value into each action, so it stays
    // correct even if the rows are redrawn while it is open.
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("worktreeContextMenu"));
    QPointer<VRNXSidebar> self(this);
    const QString path = row.path;
    // The reference capture is only used while the menu is being built; the triggered handler
    // captures by value and checks the guard.
    auto item = [&](const QString& title, void (VRNXSidebar::*action)(const QString&), const QIcon& icon = QIcon()) {
        QAction* a = menu->addAction(icon, title);
        a->setData(path);
        connect(a, &QAction::triggered, this, [self, action, path] {
            if (self) (self.data()->*action)(path);
        });
        return a;
    };
    item(QStringLiteral("Open Session Here"), &VRNXSidebar::openWorktreeSession);
    item(QStringLiteral("New Claude Session Here"), &VRNXSidebar::newClaudeInWorktree,
         AgentIcons::icon(*AgentRegistry::provider(QStringLiteral("claude"))));
    item(QStringLiteral("New Codex Session Here"), &VRNXSidebar::newCodexInWorktree,
         AgentIcons::icon(*AgentRegistry::provider(QStringLiteral("codex"))));
    item(QStringLiteral("New Orchestrator Here"), &VRNXSidebar::newOrchestratorInWorktree, AgentIcons::crown());
    menu->addSeparator();
    item(QStringLiteral("Show in File Manager"), &VRNXSidebar::showWorktreeInFinder);
    item(QStringLiteral("Copy Path"), &VRNXSidebar::copyWorktreePath);

    const bool hasProject = manager_ && manager_->projectDir && !manager_->projectDir->isEmpty();
    // Merge, PR and removal items appear only for rows marked as product branches, and only while
    // a project is open, since removal needs the project as repo root.
    if (row.isProductBranch && hasProject) {
        menu->addSeparator();
        // "&&": a lone "&" would mark the next letter as the mnemonic.
        item(QStringLiteral("Review && Merge\u2026"), &VRNXSidebar::reviewMergeMenu);
        item(QStringLiteral("Create PR\u2026"), &VRNXSidebar::createPRMenu);
        const WorktreeRemovalRequest request{
            path, *manager_->projectDir, row.branch.isEmpty() ? std::nullopt : std::optional<QString>(row.branch)};
        QAction* remove = menu->addAction(QStringLiteral("Remove Worktree"));
        remove->setData(path);
        connect(remove, &QAction::triggered, this, [self, request] {
            if (self) self->removeWorktreeFromMenu(request);
        });
    }
    return menu;
}

QMenu* VRNXSidebar::makeSessionMenu(const SidebarModel::SessionRow& row, QWidget* parent) {
    // Null when there is no manager or the row's session has been closed; the caller then shows no
    // menu.
    if (!manager_) return nullptr;
    const SessionRef session = manager_->session(row.id);
    if (!session) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sessionContextMenu"));
    QPointer<VRNXSidebar> self(this);
    const QUuid id = row.id;
    QAction* send = menu->addAction(QStringLiteral("Send Text\u2026"));
    send->setData(id);
    connect(send, &QAction::triggered, this, [self, id] {
        if (self) self->sendToSessionMenu(id);
    });
    // The broadcast item appears only for sessions in a worktree; project-checkout sessions have
    // no worktree path.
    if (session->worktreePath) {
        const QString path = *session->worktreePath;
        QAction* all = menu->addAction(QStringLiteral("Send to All in Worktree\u2026"));
        all->setData(path);
        connect(all, &QAction::triggered, this, [self, path] {
            if (self) self->broadcastWorktreeMenu(path);
        });
    }
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Actions

void VRNXSidebar::openProjectClicked() {
    if (controller_) controller_->presentProjectLauncher();
}

void VRNXSidebar::newProjectClicked() {
    if (controller_) controller_->promptOpenProject();
}

void VRNXSidebar::newWorktreeClicked() {
    if (controller_) controller_->promptNewWorktreeSession();
}

// Used by the Refresh button; it asks git again for both sections.
void VRNXSidebar::refreshWorktreesEverything() {
    refreshWorktrees();
    refreshWorktreesList();
}

void VRNXSidebar::branchRowClicked(ClickableRow* row) {
    // The branches are listed off the main thread; the menu opens when git has answered.
    if (row && row->worktreePath) BranchSwitcher::showMenu(*row->worktreePath, row);
}

void VRNXSidebar::worktreeRowClicked(ClickableRow* row) {
    // The row's worktree name, if any, becomes the new session's name; openSession falls back to
    // the folder name.
    if (row && row->worktreePath) openSession(*row->worktreePath, row->worktreeName);
}

void VRNXSidebar::sessionRowClicked(ClickableRow* row) {
    auto* sessionRow = qobject_cast<VRNXSidebarSessionRow*>(row);
    if (!sessionRow || !manager_) return;
    // Found by id: the list may have changed since the row was drawn.
    const int index = manager_->indexOf(sessionRow->model().id);
    if (index < 0) return;
    // The selected file is cleared before a session is activated; openSession does the same before
    // activating or creating.
    clearSelectedFile();
    manager_->activeSessionIndex = index;
    NotificationCenter::shared().post(kActiveSessionDidChange, manager_);
}

void VRNXSidebar::openWorktreeSession(const QString& path) { openSession(path, std::nullopt); }

void VRNXSidebar::openSession(const QString& path, const std::optional<QString>& name) {
    if (!manager_) return;
    const SidebarModel::WorktreeRow* row = rowFor(path);
    int existing = -1;
    // For the project checkout the first of the row's sessions is chosen; for other rows it is the
    // first session in list order whose worktree path equals the row's path.
    if (row && row->isProjectCheckout) {
        // The project's own checkout: its sessions are the agents without a worktree path.
        if (!row->sessions.isEmpty()) existing = manager_->indexOf(row->sessions.first().id);
    } else {
        for (int i = 0; i < manager_->sessions.size() && existing < 0; ++i)
            if (manager_->sessions[i]->worktreePath == path) existing = i;
    }
    if (existing >= 0) {
        clearSelectedFile();
        manager_->activeSessionIndex = existing;
        NotificationCenter::shared().post(kActiveSessionDidChange, manager_);
        return;
    }
    // No session is started in a folder that is gone.
    if (row && row->problem && row->problem->kind == SidebarModel::RowProblem::Kind::missing) return;
    clearSelectedFile();
    SessionManager::CreateOptions options;
    // Example: path "/repo/.worktrees/feature-x" with no name, or an empty one, gives the session
    // name "feature-x".
    options.name = name && !name->isEmpty() ? *name : lastPathComponent(path);
    // For the project checkout this is no worktree path, so the new session belongs to the
    // project's own checkout.
    options.worktreePath = sessionWorktreeFor(path);
    options.agent = AgentRegistry::defaultProvider();
    options.activate = true;
    manager_->createSession(options);
}

// Paths without a drawn row are returned as they are.
std::optional<QString> VRNXSidebar::sessionWorktreeFor(const QString& path) const {
    const SidebarModel::WorktreeRow* row = rowFor(path);
    if (row && row->isProjectCheckout) return std::nullopt;
    return path;
}

void VRNXSidebar::newSessionInWorktree(const QString& path, const QString& agentID, bool orchestrator) {
    if (!manager_) return;
    clearSelectedFile();
    SessionManager::CreateOptions options;
    options.worktreePath = sessionWorktreeFor(path);
    // An empty agent id picks the default provider; orchestrator sessions use that path.
    options.agent = agentID.isEmpty() ? AgentRegistry::defaultProvider() : AgentRegistry::provider(agentID);
    options.orchestrator = orchestrator;
    options.activate = true;
    manager_->createSession(options);
}

void VRNXSidebar::newClaudeInWorktree(const QString& path) { newSessionInWorktree(path, QStringLiteral("claude"), false); }

void VRNXSidebar::newCodexInWorktree(const QString& path) { newSessionInWorktree(path, QStringLiteral("codex"), false); }

void VRNXSidebar::newOrchestratorInWorktree(const QString& path) { newSessionInWorktree(path, QString(), true); }

// Opens the folder in the desktop's file manager.
void VRNXSidebar::showWorktreeInFinder(const QString& path) { DesktopServices::reveal(path); }

void VRNXSidebar::copyWorktreePath(const QString& path) { QApplication::clipboard()->setText(path); }

void VRNXSidebar::reviewMergeMenu(const QString& path) {
    // Does nothing without an open project, matching the rule under which the menu item is shown.
    if (!manager_ || !manager_->projectDir || manager_->projectDir->isEmpty()) return;
    const SidebarModel::WorktreeRow* row = rowFor(path);
    const QString listedBranch = row ? row->branch : QString();
    QPointer<VRNXSidebar> self(this);
    // The worktree's branch as git has it now (the row may be older than a checkout in it).
    std::thread([self, path, listedBranch] {
        const std::optional<QString> branch = WorktreeManager::shared().detectDefaultBranch(path);
        runOnMain([self, path, branch, listedBranch] {
            if (!self || !self->controller_) return;
            // If no branch is detected, the branch from the listing is used, which is empty when
            // the row was not found.
            self->controller_->reviewWorktree(path, branch.value_or(listedBranch));
        });
    }).detach();
}

// Create PR goes through the same review path to the controller as Review & Merge.
void VRNXSidebar::createPRMenu(const QString& path) { reviewMergeMenu(path); }

void VRNXSidebar::removeWorktreeFromMenu(const WorktreeRemovalRequest& request) {
    auto* alert = new AlertDialog(window(), QStringLiteral("Remove Worktree?"),
                                  QStringLiteral("This removes the worktree at:\n") + request.path +
                                      QStringLiteral("\n\nAny uncommitted changes will be lost."),
                                  {QStringLiteral("Remove"), QStringLiteral("Cancel")}, AlertDialog::Style::Warning);
    alert->setObjectName(QStringLiteral("removeWorktreeSheet"));
    QPointer<QCheckBox> box;
    // The checkbox exists only when the worktree has a branch; SidebarModel decides from the
    // branch name whether it starts checked.
    if (request.branch) {
        box = new QCheckBox(QStringLiteral("Also delete branch ") + *request.branch);
        box->setObjectName(QStringLiteral("deleteBranchBox"));
        box->setChecked(SidebarModel::deleteBranchByDefault(*request.branch));
        alert->setAccessoryView(box);
    }
    QPointer<VRNXSidebar> self(this);
    alert->onFinish = [self, request, box](int button) {
        // Button 0 is "Remove"; any other button, or a sidebar already gone, cancels. A checkbox
        // that no longer exists counts as unchecked.
        if (!self || button != 0) return;
        const bool deleteBranch = box && box->isChecked();
        self->confirmRemoval(request, deleteBranch ? request.branch : std::nullopt);
    };
    alert->present();
}

void VRNXSidebar::confirmRemoval(const WorktreeRemovalRequest& request, const std::optional<QString>& branchToDelete) {
    // Every tab of the worktree would be left in a deleted folder.
    if (manager_) {
        // Closed from the end so the indices not yet visited stay valid: with matches at 1 and 3,
        // closing 3 first leaves session 1 at index 1.
        for (int i = int(manager_->sessions.size()) - 1; i >= 0; --i)
            if (manager_->sessions[i]->worktreePath == request.path) manager_->closeSession(i);
    }
    // Marks the path as pending before the redraw so its row disappears at once, and the list
    // request made now also leaves it out.
    pendingRemovals_.insert(request.path);
    renderWorktrees();
    refreshWorktreesList();

    QPointer<VRNXSidebar> self(this);
    std::thread([self, request, branchToDelete] {
        WorktreeManager& wm = WorktreeManager::shared();
        std::optional<QString> failure;
        std::optional<QString> branchError;
        // The branch is deleted only after the worktree was removed; if removal fails, the branch
        // is left alone and only the failure is reported.
        if (std::optional<WorktreeManager::WorktreeError> failed = wm.removeWorktree(request.repoRoot, request.path)) {
            failure = failed->description();
        } else if (branchToDelete) {
            branchError = wm.deleteBranch(*branchToDelete, request.repoRoot);
        }
        runOnMain([self, path = request.path, failure, branchError] {
            if (self) self->removalFinished(path, failure, branchError);
        });
    }).detach();
}

void VRNXSidebar::removalFinished(const QString& path, const std::optional<QString>& failure,
                                  const std::optional<QString>& branchError) {
    // The path stops being pending whatever the outcome; after a failure the next listing brings
    // the row back.
    pendingRemovals_.remove(path);
    // A listing read before the removal must not bring the row back until git is asked again.
    if (!failure) {
        cached_.worktrees.removeIf([&](const WorktreeManager::Worktree& w) { return w.path == path; });
    }
    if (failure) {
        showAlert(QStringLiteral("removeFailedAlert"), QStringLiteral("Remove Failed"), *failure);
    } else if (branchError) {
        showAlert(QStringLiteral("branchNotDeletedAlert"), QStringLiteral("Branch Not Deleted"),
                  QStringLiteral("The worktree was removed, but its branch could not be deleted:\n\n") + *branchError);
    }
    renderWorktrees();
    refreshWorktreesList();
    // Lets every sidebar on this manager redraw without asking git again.
    if (manager_) NotificationCenter::shared().post(kSessionsDidChange, manager_);
}

void VRNXSidebar::sendToSessionMenu(const QUuid& sessionID) {
    if (!manager_) return;
    const SessionRef session = manager_->session(sessionID);
    if (!session) return;
    promptSend({sessionID}, session->name);
}

void VRNXSidebar::broadcastWorktreeMenu(const QString& path) {
    if (!manager_) return;
    QList<QUuid> targets;
    // The indices are into the sessionInfos snapshot, which is in manager_->sessions order, so
    // each maps straight to a session.
    for (int i : SidebarModel::broadcastTargets(sessionInfos(), path)) targets << manager_->sessions[i]->id;
    promptSend(targets, QStringLiteral("all in ") + lastPathComponent(path));
}

void VRNXSidebar::promptSend(const QList<QUuid>& targets, const QString& targetLabel) {
    // No dialog is shown when there is no one to send to.
    if (targets.isEmpty()) return;
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("sendTextField"));
    field->setPlaceholderText(QStringLiteral("message\u2026"));
    field->setFixedSize(256, 24);
    // Example: three targets give "Send this text to 3 agents:".
    const QString text = targets.size() == 1
                             ? QStringLiteral("Send this text:")
                             : QStringLiteral("Send this text to %1 agents:").arg(targets.size());
    auto* alert = new AlertDialog(window(), QStringLiteral("Send to ") + targetLabel, text,
                                  {QStringLiteral("Send"), QStringLiteral("Cancel")});
    alert->setObjectName(QStringLiteral("sendTextSheet"));
    alert->setAccessoryView(field);
    alert->setInitialFocus(field);
    QPointer<VRNXSidebar> self(this);
    QPointer<QLineEdit> weakField(field);
    alert->onFinish = [self, weakField, targets](int button) {
        // The field is held through a QPointer, so a dialog that outlives its field sends nothing;
        // an empty message is also dropped.
        if (!self || !self->manager_ || !weakField || button != 0) return;
        const QString message = weakField->text();
        if (message.isEmpty()) return;
        // In list order, and only the sessions that are still there.
        const QList<SessionRef> sessions = self->manager_->sessions;
        for (const SessionRef& s : sessions)
            if (targets.contains(s->id)) s->sendText(message, true);
    };
    alert->present();
}

void VRNXSidebar::clearSelectedFile() {
    // Skipped when there is no controller or it has no terminal pane.
    if (controller_ && controller_->terminalPane()) controller_->terminalPane()->clearSelectedFile();
}

// A warning dialog with a single OK button; the object name lets each kind of alert be told apart.
void VRNXSidebar::showAlert(const QString& objectName, const QString& message, const QString& text) {
    auto* alert = new AlertDialog(window(), message, text, {QStringLiteral("OK")}, AlertDialog::Style::Warning);
    alert->setObjectName(objectName);
    alert->present();
}
