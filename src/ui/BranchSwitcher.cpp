/*
 * Builds and pops up the branch menu. showMenu asks WorktreeManager for the branches and the
 * checked branch on a worker thread. Then, on the main thread, present records the directory and
 * alert window on BranchMenuHandler before building the menu, so a choice checks out in the right
 * place. buildMenu turns BranchMenuModel items into actions: plain actions for ordinary branches
 * and QWidgetAction rows drawn by WorktreeBranchRow for worktree branches. Every action carries
 * its branch name as data and forwards its trigger to the shared handler.
 */
#include "ui/BranchSwitcher.h"

#include "core/MainThread.h"
#include "git/BranchMenuModel.h"
#include "git/WorktreeManager.h"
#include "ui/BranchMenuHandler.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>
#include <QThreadPool>
#include <QWidgetAction>

namespace {

// A worktree branch's row: the name dimmed, then "   worktree" smaller and fainter. The menu
// keeps handling the pointer and the keys; the row only draws, highlighted while active.
class WorktreeBranchRow : public QWidget {
public:
    WorktreeBranchRow(QMenu* menu, QAction* action, const QString& branch, bool checked)
        : QWidget(menu), menu_(menu), action_(action), branch_(branch), checked_(checked) {
        setObjectName(QStringLiteral("worktreeBranchRow"));
        // Clicks and hovering pass through to the menu, which tracks the active action and
        // triggers it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(branch + QStringLiteral(" (worktree)"));
        const QFontMetrics name(vrnxMonoFont(13));
        const QFontMetrics tag(vrnxMonoFont(10));
        // The width is the 28-point gutter, the name at size 13, the tag at size 10 and 16 of
        // padding. The height is at least 24, or the name's height plus 8.
        setMinimumSize(kTextLeft + name.horizontalAdvance(branch_) + tag.horizontalAdvance(tagText()) + 16,
                       std::max(24, name.height() + 8));
    }

    static QString tagText() { return QStringLiteral("   worktree"); }
    static constexpr int kTextLeft = 28;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The row receives no hover events, so it reads the highlight from the menu's active
        // action; buildMenu's hovered connection repaints it.
        if (menu_ && menu_->activeAction() == action_) p.fillRect(rect(), Theme::surface2());
        const QColor dim = Theme::text3();
        if (checked_) {
            p.setPen(Theme::text1());
            p.setFont(vrnxMonoFont(12));
            // The tick sits in the gutter from x 8 to 28, only on the checked branch's row.
            p.drawText(QRect(8, 0, kTextLeft - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("✓"));
        }
        const QFont nameFont = vrnxMonoFont(13);
        p.setFont(nameFont);
        p.setPen(dim);
        const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(branch_);
        // The name's box is exactly its advance, so the tag starts right after it.
        p.drawText(QRect(kTextLeft, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, branch_);
        QColor faint = dim;
        // The tag uses half of the dimmed colour's opacity.
        faint.setAlphaF(dim.alphaF() * 0.5f);
        p.setFont(vrnxMonoFont(10));
        p.setPen(faint);
        p.drawText(QRect(kTextLeft + nameWidth, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, tagText());
    }

private:
    QPointer<QMenu> menu_;
    QAction* action_;
    QString branch_;
    bool checked_;
};

}  // namespace

namespace BranchSwitcher {

QMenu* buildMenu(const QStringList& branches, const std::optional<QString>& current, QWidget* parent) {
    // Returns no menu for an empty list; present also checks this before calling.
    if (branches.isEmpty()) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("branchMenu"));
    for (const BranchMenuModel::Item& item : BranchMenuModel::build(branches, current)) {
        QAction* action;
        if (item.isWorktree) {
            auto* widgetAction = new QWidgetAction(menu);
            widgetAction->setText(item.branch);
            widgetAction->setDefaultWidget(new WorktreeBranchRow(menu, widgetAction, item.branch, item.checked));
            menu->addAction(widgetAction);
            action = widgetAction;
        } else {
            action = menu->addAction(item.branch);
        }
        // Only the current branch is checkable: the others would draw an empty box.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        // select reads this string back as the branch to check out.
        action->setData(item.branch);
        action->setProperty("isWorktreeBranch", item.isWorktree);
        // The lambda captures the action itself, so the handler receives the item that was chosen.
        QObject::connect(action, &QAction::triggered, &BranchMenuHandler::shared(),
                         [action] { BranchMenuHandler::shared().select(action); });
    }
    // The worktree rows draw their own highlight; repaint them as it moves.
    QObject::connect(menu, &QMenu::hovered, menu, [menu](QAction*) {
        // Every row is updated because hovered names only the newly active action, not the row
        // that lost the highlight.
        for (QWidget* row : menu->findChildren<QWidget*>(QStringLiteral("worktreeBranchRow"))) row->update();
    });
    return menu;
}

namespace {

void present(const QString& dir, const QStringList& branches, const std::optional<QString>& current, QWidget* anchor) {
    if (branches.isEmpty()) return;
    // These are set before the menu exists, so any choice from this popup uses this directory and
    // window.
    BranchMenuHandler::shared().dir = dir;
    BranchMenuHandler::shared().alertParent = anchor ? anchor->window() : nullptr;
    QMenu* menu = buildMenu(branches, current, anchor);
    // Deleted when closed, so each popup frees its own menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Two points below the anchor's bottom-left corner in global coordinates; at the cursor when
    // there is no anchor.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 2)) : QCursor::pos();
    menu->popup(at);
}

}  // namespace

void showMenu(const QString& dir, QWidget* anchor) {
    // Lets the reply tell whether the anchor was destroyed while git ran.
    QPointer<QWidget> target(anchor);
    Pools::userInitiated()->start([dir, target] {
        WorktreeManager& manager = WorktreeManager::shared();
        const QStringList branches = manager.branches(dir);
        // The checked item comes from detectDefaultBranch; this is skipped when there are no
        // branches.
        const std::optional<QString> current = branches.isEmpty() ? std::nullopt : manager.detectDefaultBranch(dir);
        runOnMain([dir, target, branches, current] {
            // If the anchor is gone by now, nothing is shown.
            if (target) present(dir, branches, current, target);
        });
    });
}

}  // namespace BranchSwitcher
