/*
 * Keeps a worktree row's model and a cached branch icon, and paints them. `apply` copies the model
 * into the row's public fields and tooltip, rebuilds the pixmap only when the shown branch
 * changes, then schedules a repaint. `paintEvent` draws the icon, then the right-aligned detail,
 * then the elided branch text in whatever width the detail left.
 */
#include "ui/SidebarWorktreeRow.h"

#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

#include <QPainter>

namespace {
const QFont& textFont() {
    static const QFont f = vrnxMonoFont(12);
    return f;
}
const QFont& detailFont() {
    static const QFont f = vrnxMonoFont(10);
    return f;
}
}  // namespace

VRNXSidebarWorktreeRow::VRNXSidebarWorktreeRow(QWidget* parent) : ClickableRow(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void VRNXSidebarWorktreeRow::apply(const SidebarModel::WorktreeRow& model) {
    // The null-icon check makes the first apply do its work even when the incoming model equals
    // the default-constructed `model_`.
    if (model == model_ && !icon_.isNull()) return;
    model_ = model;
    worktreeName = model.shownBranch;
    worktreePath = model.path;
    isBaseWorktree = model.isBase;
    if (icon_.isNull() || iconBranch_ != model.shownBranch) {
        iconBranch_ = model.shownBranch;
        icon_ = SymbolIcons::pixmap(QStringLiteral("arrow.triangle.branch"), QSize(14, 14),
                                    Theme::branchColor(model.shownBranch), devicePixelRatioF());
    }
    // A row with a problem shows its path and the problem's message on two lines; otherwise just
    // the path.
    setToolTip(model.problem ? model.path + QStringLiteral("\n") + model.problem->message : model.path);
    update();
}

QColor VRNXSidebarWorktreeRow::detailColor() const {
    if (!model_.problem) return Theme::text3();
    return model_.problem->kind == SidebarModel::RowProblem::Kind::missing ? Theme::red() : Theme::yellow();
}

void VRNXSidebarWorktreeRow::paintEvent(QPaintEvent* event) {
    ClickableRow::paintEvent(event);
    QPainter p(this);
    const int h = height();
    p.drawPixmap(4, (h - 14) / 2, icon_);

    int right = width() - 4;
    if (!model_.detail.isEmpty()) {
        p.setFont(detailFont());
        p.setPen(detailColor());
        const int w = QFontMetrics(detailFont()).horizontalAdvance(model_.detail);
        p.drawText(QRect(right - w, 0, w, h), Qt::AlignRight | Qt::AlignVCenter, model_.detail);
        // The detail's width plus a 6-pixel gap comes off the name's space: at width 200 with a
        // 40-pixel detail, right goes from 196 to 150.
        right -= w + 6;
    }
    // The name starts after a 4-pixel margin, the 14-pixel icon and a 6-pixel gap, at x = 24.
    const int left = 4 + 14 + 6;
    p.setFont(textFont());
    p.setPen(Theme::text1());
    const QFontMetrics fm(textFont());
    // The max(0, …) clamps keep a row narrower than its icon and detail from getting a negative
    // rect or elide width.
    p.drawText(QRect(left, 0, std::max(0, right - left), h), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text(), Qt::ElideRight, std::max(0, right - left)));
}
