#pragma once

#include "limits/AgentLimits.h"

#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;

// The details of one provider's limits in a popup above its segment: a header with the badge,
// the name and the age of the numbers, then a section per window. The numbers are a snapshot
// of the moment it opened; the age text keeps counting while it stays open, so it never claims
// numbers fresher than they are.
class VRNXUsagePopoverController : public QFrame {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    VRNXUsagePopoverController(const QString& agentTitle, const QString& letter, const QColor& color,
                               const std::optional<AgentLimits>& limits, const std::optional<QDateTime>& lastFetch,
                               Clock now = {}, QWidget* parent = nullptr);

    const QString agentTitle;
    const QString letter;
    const QColor color;
    const std::optional<AgentLimits> limits;
    std::optional<QDateTime> lastFetch() const { return lastFetch_; }

    // A fresher reading of the last fetch time (it is read from the service without waiting).
    void setLastFetch(const std::optional<QDateTime>& lastFetch);
    // Re-formats the age against the clock.
    void refreshUpdatedText();
    QLabel* updatedLabel() const { return updatedLabel_; }

    // Opens attached to the anchor's top edge (below it when there is no room above).
    void showAbove(QWidget* anchor);

    static constexpr int kWidth = 304;
    static constexpr int kAgeTickMs = 15000;

private:
    void loadView();
    QWidget* makeSection(const QString& caption, const LimitWindow& window);

    std::optional<QDateTime> lastFetch_;
    Clock now_;
    QLabel* updatedLabel_ = nullptr;
    QTimer ageTimer_;
};
