#pragma once

#include <QWidget>
#include <memory>

class AgentLimitsService;
class QToolButton;
class VRNXUsageSegmentView;

// The subscription strip of the status bar: a segment for Claude, one for Codex, and a button
// that asks both services for fresh numbers.
class VRNXUsageStatusView : public QWidget {
    Q_OBJECT
public:
    // Null services: the shared ones.
    explicit VRNXUsageStatusView(QWidget* parent = nullptr, std::shared_ptr<AgentLimitsService> claude = nullptr,
                                 std::shared_ptr<AgentLimitsService> codex = nullptr);

    VRNXUsageSegmentView* claudeSegment() const { return claude_; }
    VRNXUsageSegmentView* codexSegment() const { return codex_; }
    QToolButton* refreshButton() const { return refresh_; }

    // Both services, Claude first; their throttle applies.
    void refreshNow();

private:
    VRNXUsageSegmentView* claude_;
    VRNXUsageSegmentView* codex_;
    QToolButton* refresh_;
};
