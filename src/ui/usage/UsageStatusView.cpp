/*
 * Builds the status bar's subscription strip and passes the refresh button's click on to both
 * limits services. The constructor swaps null services for the shared Claude and Codex ones and
 * moves each into its segment view. It then lays the two segments and the button out in one row
 * with no margins. refreshNow has no service of its own: it reaches each one through its segment,
 * so both segments must exist before the button is wired.
 */
#include "ui/usage/UsageStatusView.h"

#include "limits/ClaudeLimitsService.h"
#include "limits/CodexLimitsService.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/usage/UsageSegmentView.h"

#include <QHBoxLayout>
#include <QToolButton>

VRNXUsageStatusView::VRNXUsageStatusView(QWidget* parent, std::shared_ptr<AgentLimitsService> claude,
                                         std::shared_ptr<AgentLimitsService> codex)
    : QWidget(parent) {
    setObjectName(QStringLiteral("usageStatusView"));
    // These fallbacks run before the moves below, so each segment receives a service even when the
    // caller passed none.
    if (!claude) claude = ClaudeLimitsService::shared();
    if (!codex) codex = CodexLimitsService::shared();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // The move gives the segment the only copy held here; from now on this view reaches the
    // service through claude_->service().
    claude_ = new VRNXUsageSegmentView(QStringLiteral("Claude"), QStringLiteral("C"), Theme::accent(),
                                       std::move(claude), this);
    row->addWidget(claude_, 0, Qt::AlignVCenter);
    codex_ = new VRNXUsageSegmentView(QStringLiteral("Codex"), QStringLiteral("X"), Theme::green(),
                                      std::move(codex), this);
    row->addWidget(codex_, 0, Qt::AlignVCenter);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refreshLimitsButton"));
    refresh_->setAutoRaise(true);
    // The icon is drawn at the same 13x13 as the fixed button size and icon size set below, so the
    // button is no larger than its glyph.
    refresh_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), Theme::text3(), QSize(13, 13)));
    refresh_->setIconSize(QSize(13, 13));
    refresh_->setFixedSize(13, 13);
    refresh_->setAccessibleName(QStringLiteral("Refresh limits"));
    refresh_->setToolTip(QStringLiteral("Refresh subscription limits"));
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setFocusPolicy(Qt::NoFocus);
    refresh_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    // The button goes through refreshNow, so a click and a direct call take the same path.
    connect(refresh_, &QToolButton::clicked, this, &VRNXUsageStatusView::refreshNow);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
}

void VRNXUsageStatusView::refreshNow() {
    // Claude is asked first, then Codex; whatever throttling each service applies decides whether
    // a fetch actually happens.
    claude_->service()->refreshNow();
    codex_->service()->refreshNow();
}
