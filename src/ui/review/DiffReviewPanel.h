#pragma once

#include "git/DiffRecap.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class GitRunning;
class PRCommandRunning;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;
class QTextEdit;

// The one place where a worktree's work comes back into the project: an overlay in its project
// window with the branch's diff against the branch it was forked from, the recap above it, and
// two ways out: merge into the project's checked-out branch (optionally asking the caller to
// delete the worktree and branch afterwards), or push and open a pull request with gh.
//
// present() is the entry point for every caller (sidebar, palette, status bar, the
// orchestration "merge" tool); the completion runs at most once per presentation, on the main
// thread.
class VRNXDiffReviewPanel : public QWidget {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { merged, failed, declined };
        Kind kind = Kind::declined;
        QString output;                // merged: git's merge output
        bool cleanupRequested = false;  // merged: the clean-up box was ticked
        QString failure;               // failed: the last merge failure message

        static Outcome merged(QString output, bool cleanupRequested) {
            return {Kind::merged, std::move(output), cleanupRequested, {}};
        }
        static Outcome failed(QString message) { return {Kind::failed, {}, false, std::move(message)}; }
        static Outcome declined() { return {}; }
        bool operator==(const Outcome&) const = default;
    };
    using Completion = std::function<void(const Outcome&)>;

    struct Pending {
        QString branch, root, into, base, worktreePath;
    };

    // What the panel runs, replaceable in tests. Each function is called off the main thread.
    struct Services {
        std::function<std::optional<QString>()> findGh;
        std::function<std::unique_ptr<GitRunning>()> git;
        std::function<std::unique_ptr<PRCommandRunning>()> prRunner;
        std::function<void(const QUrl&)> openUrl;  // on the main thread
    };

    explicit VRNXDiffReviewPanel(QWidget* parent = nullptr);
    ~VRNXDiffReviewPanel() override;

    void present(const QString& worktreePath, const QString& branch, const QString& repoRoot, Completion onComplete);
    // Close button and Esc: resolves the pending completion (failed after a failed merge, else
    // declined) and hides the panel.
    void closeReview();
    // The window is closing: resolves what is pending and stops watching keys.
    void resolvePendingOnWindowClose();

    void mergeClicked();
    void createPRClicked();
    void toggleRecap();

    void setServices(Services services);
    // Runs after the panel hid itself, so the window can hand the focus back.
    std::function<void()> onHidden;
    static Services systemServices();

    // "Merge  <branch>  →  <into>   (forked from <base>)"
    static QString titleText(const QString& branch, const QString& into, const QString& base);
    // The pull-request gate: first match wins; none when a pull request can be made.
    static std::optional<QString> gateReason(bool ghFound, bool hasOrigin, const QStringList& localBranches,
                                             const QString& base);
    // "3 uncommitted changes in the worktree are not part of this merge"
    static QString uncommittedText(int count);

    static constexpr const char* kPRTooltip = "Push the branch to origin and open a pull request via gh";
    static constexpr const char* kCheckingGate = "Checking GitHub CLI and remote…";

    // State, for the window and tests.
    bool hasPending() const { return bool(completion_); }
    const std::optional<Pending>& pending() const { return pending_; }
    const std::optional<QString>& prGateReason() const { return prGateReason_; }
    const std::optional<QString>& ghPath() const { return ghPath_; }
    const std::optional<QString>& lastFailure() const { return lastFailure_; }
    const std::optional<DiffRecap>& recap() const { return recap_; }
    bool recapExpanded() const { return recapExpanded_; }
    int probeGeneration() const { return probeGeneration_; }
    int recapDetailHeight() const;
    QString statusText() const { return statusText_; }
    QColor statusColor() const { return statusColor_; }

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPlainTextEdit* textView() const { return textView_; }
    QPushButton* recapToggle() const { return recapToggle_; }
    QTextEdit* recapView() const { return recapView_; }
    QCheckBox* cleanupCheckbox() const { return cleanupCheckbox_; }
    QPushButton* mergeButton() const { return mergeBtn_; }
    QPushButton* prButton() const { return prBtn_; }
    QPushButton* closeButton() const { return closeBtn_; }

signals:
    // Background results as they land (tests and the window wait on these).
    void diffLoaded();
    void gateChecked();
    void mergeFinished();
    void pullRequestFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildViews();
    void resolve(const Outcome& outcome);
    void hidePanel();
    void setStatus(const QString& text, const QColor& color);
    void refreshStatusText();
    void applyGate();
    void finishMerge(const QJsonObject& result, bool cleanup);
    void finishPullRequest(const QJsonObject& result);
    void showDiff(QTextDocument* document);
    void showRecap(const DiffRecap& recap);
    void refreshRecapTitle();
    void applyRecapDisclosure();
    void setEscMonitor(bool on);

    QLabel* titleLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QPushButton* recapToggle_ = nullptr;
    QTextEdit* recapView_ = nullptr;
    QCheckBox* cleanupCheckbox_ = nullptr;
    QPushButton* mergeBtn_ = nullptr;
    QPushButton* prBtn_ = nullptr;
    QPushButton* closeBtn_ = nullptr;

    bool recapExpanded_ = true;
    std::optional<DiffRecap> recap_;
    std::optional<Pending> pending_;
    std::optional<QString> ghPath_;
    std::optional<QString> prGateReason_;
    int probeGeneration_ = 0;
    Completion completion_;
    std::optional<QString> lastFailure_;
    bool escMonitor_ = false;
    // A merge running while another review replaced this one resolves its own caller.
    // The running merge's caller moves here when the review is replaced or its window closes.
    std::shared_ptr<Completion> inFlightCompletion_;
    bool busy_ = false;  // a merge or a pull request is running
    QString statusText_;
    QColor statusColor_;
    Services services_;
};
