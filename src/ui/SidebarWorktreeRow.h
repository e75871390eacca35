#pragma once

#include "ui/SidebarModel.h"
#include "ui/ViewHelpers.h"

#include <QPixmap>

// A worktree in the sidebar's list: the branch symbol in the branch's colour, "  <branch>" and
// the detail on the right. Drawn by itself and updated in place when its worktree changes.
class VRNXSidebarWorktreeRow : public ClickableRow {
    Q_OBJECT
public:
    explicit VRNXSidebarWorktreeRow(QWidget* parent = nullptr);

    // Repaints only when something drawn changed.
    void apply(const SidebarModel::WorktreeRow& model);
    const SidebarModel::WorktreeRow& model() const { return model_; }

    // The text as drawn ("  " and the shown branch) and the detail's colour.
    QString text() const { return QStringLiteral("  ") + model_.shownBranch; }
    QColor detailColor() const;

    static constexpr int kHeight = 26;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarModel::WorktreeRow model_;
    QPixmap icon_;
    QString iconBranch_;
};
