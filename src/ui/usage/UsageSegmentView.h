#pragma once

#include "limits/AgentLimits.h"
#include "ui/usage/UsagePopoverController.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AgentBadge;
class AgentLimitsService;
class QLabel;
class VRNXUsageBar;

// One provider in the status bar: its letter badge, a bar of the allowance left and a short text
// ("62% 5h · 88% wk"). Subscribes to the provider's limits service for its whole life; a click
// opens or closes the details popover.
class VRNXUsageSegmentView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    VRNXUsageSegmentView(const QString& title, const QString& letter, const QColor& color,
                         std::shared_ptr<AgentLimitsService> service, QWidget* parent = nullptr);
    ~VRNXUsageSegmentView() override;

    // Shows `limits` (main thread); the service's handler.
    void apply(const AgentLimits& limits);
    // Closes an open popover, else opens a fresh one.
    void clicked();

    const QString title;
    const QString letter;
    const QColor color;
    const std::shared_ptr<AgentLimitsService>& service() const { return service_; }
    VRNXUsageBar* bar() const { return bar_; }
    QLabel* label() const { return label_; }
    const std::optional<AgentLimits>& limits() const { return limits_; }
    VRNXUsagePopoverController* popover() const { return popover_; }

    // The clock of the popover's texts; the system clock by default.
    Clock now;

    static constexpr int kBadgeDiameter = 13;
    static constexpr int kBarWidth = 60;
    static constexpr int kBarHeight = 5;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void readLastFetch();

    std::shared_ptr<AgentLimitsService> service_;
    AgentBadge* badge_;
    VRNXUsageBar* bar_;
    QLabel* label_;
    std::optional<AgentLimits> limits_;
    // The service's last successful fetch as last read; refreshed on every value and click.
    std::optional<QDateTime> lastFetch_;
    std::optional<QUuid> subscription_;
    QPointer<VRNXUsagePopoverController> popover_;
};
