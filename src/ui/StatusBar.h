#pragma once

#include "attention/InboxPopover.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AgentLimitsService;
class QAction;
class QLabel;
class QMenu;
class QToolButton;
class SessionManager;
class SessionWindows;
class VRNXMicIndicator;
class VRNXUsageStatusView;

// The 28-point strip along the bottom of a project window. Left: settings, the branch (which
// opens the branch switcher), the agent session count, the active session's model (which opens
// the model menu), feedback and the inbox with its badge. Right: the microphone while voice
// input listens, the application's memory use, the subscription usage and the quick workspace.
// It follows the session notifications and refreshes every 5 s (memory every 2 s); git runs
// off the main thread.
class VRNXStatusBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        SessionWindows* windows = nullptr;  // every open window, for the inbox; null: the shared set
        std::shared_ptr<AgentLimitsService> claudeLimits;  // null: the shared services
        std::shared_ptr<AgentLimitsService> codexLimits;
        std::function<std::optional<quint64>()> memoryReader;  // null: /proc/self/status
        QString gitPath = QStringLiteral("/usr/bin/git");
    };

    explicit VRNXStatusBar(SessionManager* manager, QWidget* parent = nullptr);
    VRNXStatusBar(SessionManager* manager, Options options, QWidget* parent = nullptr);

    // Session count, memory, model, branch.
    void refresh();
    void refreshMemory();
    void updateInbox();
    void updateModel();
    // The window tells whenever its quick workspace panel shows or hides.
    void setQuickWorkspaceOpen(bool open);

    // The targets of the buttons whose windows live elsewhere. A button without a target is
    // hidden. Settings defaults to the settings window.
    void setSettingsHandler(std::function<void()> handler);
    void setFeedbackHandler(std::function<void()> handler);
    void setQuickWorkspaceHandler(std::function<void()> handler);

    // Actions.
    void settingsClicked();
    void branchClicked();
    void modelClicked();
    void modelPicked(QAction* item);
    void feedbackClicked();
    void inboxClicked();
    void quickWorkspaceClicked();

    // The model menu for the active session, not shown; null when its provider has no models.
    QMenu* buildModelMenu();

    QToolButton* settingsButton() const { return settingsBtn_; }
    QLabel* branchIcon() const { return branchIcon_; }
    QLabel* branchLabel() const { return branchLabel_; }
    QString branch() const { return branch_; }
    QLabel* sessionCountLabel() const { return sessionCount_; }
    QToolButton* modelButton() const { return modelBtn_; }
    QToolButton* feedbackButton() const { return feedbackBtn_; }
    QToolButton* inboxButton() const { return inboxBtn_; }
    QLabel* inboxBadge() const { return inboxBadge_; }
    VRNXInboxPopover* inboxPopover() const { return inboxPopover_; }
    QLabel* memoryIcon() const { return memIcon_; }
    QLabel* memLabel() const { return memLabel_; }
    VRNXMicIndicator* micIndicator() const { return micIndicator_; }
    VRNXUsageStatusView* usageView() const { return usageView_; }
    QToolButton* quickWorkspaceButton() const { return quickWorkspaceBtn_; }
    QTimer* refreshTimer() { return &refreshTimer_; }
    QTimer* memTimer() { return &memTimer_; }
    // The colour the inbox button is tinted with right now.
    QColor inboxTint() const { return inboxTint_; }
    // Branch queries started (for tests: a burst of refreshes runs git at most twice).
    int branchQueriesStarted() const { return branchQueriesStarted_; }

    static constexpr int kHeight = 28;
    static constexpr int kRefreshMs = 5000;
    static constexpr int kMemoryMs = 2000;
    static constexpr double kGitTimeoutSeconds = 5;
    static constexpr int kBranchMaxWidth = 260;

signals:
    // A branch query finished and the label shows its answer.
    void branchUpdated(const QString& branch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void observe();
    void layoutControls();
    void queryBranch();
    void applyBranch(const QString& branch);
    SessionWindows& windows() const;

    QPointer<SessionManager> manager_;
    Options options_;
    std::function<void()> onSettings_;
    std::function<void()> onFeedback_;
    std::function<void()> onQuickWorkspace_;

    QToolButton* settingsBtn_ = nullptr;
    QLabel* branchIcon_ = nullptr;
    QLabel* branchLabel_ = nullptr;
    QLabel* sessionCount_ = nullptr;
    QToolButton* modelBtn_ = nullptr;
    QToolButton* feedbackBtn_ = nullptr;
    QToolButton* inboxBtn_ = nullptr;
    QLabel* inboxBadge_ = nullptr;
    QPointer<VRNXInboxPopover> inboxPopover_;
    QToolButton* quickWorkspaceBtn_ = nullptr;
    VRNXUsageStatusView* usageView_ = nullptr;
    QLabel* memLabel_ = nullptr;
    QLabel* memIcon_ = nullptr;
    VRNXMicIndicator* micIndicator_ = nullptr;
    QTimer refreshTimer_;
    QTimer memTimer_;

    QString branch_ = QStringLiteral("main");
    std::optional<QColor> branchTint_;
    QColor inboxTint_;
    bool branchQueryInFlight_ = false;
    bool branchQueryPending_ = false;
    int branchQueriesStarted_ = 0;
};
