#pragma once

#include "sessions/SessionManager.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>

class DashboardCard;
class QLabel;
class QScrollArea;
class SessionManager;
struct Notification;

// The overlay that shows every session of its window as a card in a grid. Hidden at start and
// toggled by the window; while hidden it ignores every notification and does no layout, so the
// rebuild on showing picks up whatever changed meanwhile. A state or usage change refreshes only
// its session's card.
class VRNXDashboard : public QWidget {
    Q_OBJECT
public:
    VRNXDashboard(SessionManager* manager, QWidget* parent = nullptr);

    SessionManager* manager() const { return manager_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* gridContainer() const { return gridContainer_; }
    const QList<DashboardCard*>& cardViews() const { return cardViews_; }
    DashboardCard* card(const QUuid& sessionID) const;
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The "No active sessions" label while there is none, else null.
    QLabel* emptyLabel() const { return emptyLabel_; }

    // All cards again from the manager's sessions, in list order.
    void rebuildCards();
    // Places the cards in the grid and sizes the container.
    void layoutCards();
    int rebuildCount() const { return rebuildCount_; }

    // The user clicked a card: the window switches to that session.
    std::function<void(const QUuid&)> onSelectSession;

    // The buttons' flash and the pause before their action runs; tests shorten them.
    int flashMillis = 120;
    int actionDelayMillis = 150;
    // How often the cards' last lines are read again while the dashboard is shown.
    int lastLineRefreshMillis = 1000;

    // Grid arithmetic: cards of 300 x 160 on a 316 x 176 pitch, 10 in from the container's edge.
    static constexpr int kColumnPitch = 316;
    static constexpr int kRowPitch = 176;
    static constexpr int kGridInset = 10;
    // At least one column; (W + 16) / 316 otherwise.
    static int columnCount(int usableWidth);
    static QRect cardFrame(int index, int columns);
    // The rows' height, or the visible height when that is more. (Taller than visible would show
    // a scroll bar with nothing to scroll: scroll bars here do not hide themselves.)
    static int containerHeight(int count, int columns, int visibleHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether a session notification concerns this dashboard now.
    bool accepts(const Notification& notification) const;
    void sessionListChanged();
    void sessionChanged(const Notification& notification);
    void activeSessionChanged();
    void terminate(const QUuid& id);
    void restart(const QUuid& id);
    void layoutHeader();

    QPointer<SessionManager> manager_;
    QLabel* title_;
    QLabel* subtitle_;
    QScrollArea* scrollView_;
    QWidget* gridContainer_;
    QLabel* emptyLabel_ = nullptr;
    QList<DashboardCard*> cardViews_;
    QTimer lastLineTimer_;
    int rebuildCount_ = 0;
};
