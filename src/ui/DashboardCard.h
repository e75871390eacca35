#pragma once

#include "sessions/Session.h"
#include "ui/DashboardCardModel.h"

#include <QColor>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>

class DashboardCardButton;
class PixelAvatar;
class QLabel;

// One session on the dashboard, 300 x 160: avatar, name, state, worktree, model, usage, the
// last line on its screen, and the Terminate and Restart buttons. It keeps a weak hold on its
// session and refreshes only its own changing fields.
class DashboardCard : public QWidget {
    Q_OBJECT
public:
    explicit DashboardCard(const SessionRef& session, QWidget* parent = nullptr);

    QUuid sessionID() const { return sessionID_; }
    SessionRef session() const { return session_.lock(); }

    // The state dot, word and colour, the model, usage and last line, from the session now.
    void refreshDynamic();
    // Only the last line (it changes with output, which posts nothing).
    void refreshLastLine();
    // The window's active session is drawn with an accent border.
    void setActive(bool active);
    bool isActive() const { return active_; }

    // Called with the session's id; the dashboard defers and performs the action.
    std::function<void(const QUuid&)> onTerminate;
    std::function<void(const QUuid&)> onRestart;
    std::function<void(const QUuid&)> onSelect;
    int flashMillis = 120;

    QColor dotColor() const { return dotColor_; }
    QRect dotRect() const;
    PixelAvatar* avatar() const { return avatar_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* worktreeLabel() const { return worktreeLabel_; }
    QLabel* modelLabel() const { return modelLabel_; }
    QLabel* tokensLabel() const { return tokensLabel_; }
    QLabel* contextLabel() const { return contextLabel_; }
    QLabel* lastLineLabel() const { return lastLineLabel_; }
    DashboardCardButton* terminateButton() const { return terminate_; }
    DashboardCardButton* restartButton() const { return restart_; }
    // How many times the dynamic fields were refreshed.
    int refreshCount() const { return refreshCount_; }

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 160;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply(const DashboardCardModel& model);

    std::weak_ptr<Session> session_;
    QUuid sessionID_;
    PixelAvatar* avatar_;
    QLabel* nameLabel_;
    QLabel* statusLabel_;
    QLabel* worktreeLabel_;
    QLabel* modelLabel_;
    QLabel* tokensLabel_;
    QLabel* contextLabel_;
    QLabel* lastLineLabel_;
    DashboardCardButton* terminate_;
    DashboardCardButton* restart_;
    QColor dotColor_;
    bool active_ = false;
    bool hovered_ = false;
    int refreshCount_ = 0;
};
