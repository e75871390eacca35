#pragma once

#include "services/DependencyChecker.h"

#include <QList>
#include <QMap>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VRNXQuickWorkspacePanel;
class VRNXSpinner;

// "SET UP VARNIX": the tools the application relies on with their state, check boxes for the
// missing ones, and an installer that runs in a visible quick-workspace tab and checks again when
// it has finished. Shown over a project window's content.
class VRNXOnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit VRNXOnboardingView(QWidget* parent = nullptr);
    ~VRNXOnboardingView() override;

    // The window's quick workspace, if any.
    std::function<VRNXQuickWorkspacePanel*()> quickWorkspaceProvider;
    // "Continue" was pressed (the view has hidden itself).
    std::function<void()> onDismiss;

    // The checker the probes use (tests give one with a table and resolver of their own).
    void setChecker(const DependencyChecker& checker);
    const DependencyChecker& checker() const { return *checker_; }

    // Spinner on, rows hidden, "Re-check" disabled and "Install selected" hidden; the probe runs
    // off the main thread and its result is rendered when it arrives (a newer probe wins).
    void probeAndRender();
    // "Install selected": the ticked dependencies (and what they need) installed by one script in
    // a new quick-workspace tab, which is shown; the sentinel at its end starts a new probe.
    void installSelected();
    // "Re-check": forget the shell's answers and probe again.
    void recheck();
    // "Continue": hide and tell the window.
    void dismiss();

    void setContinueTitle(const QString& title);

    bool isProbing() const { return probing_; }
    const QList<DependencyStatus>& statuses() const { return statuses_; }
    // The ticked rows' dependencies, in table order.
    QList<Dependency> tickedDependencies() const;
    bool isWarningShown() const;

    QLabel* titleLabel() const { return title_; }
    QLabel* warningLabel() const { return warning_; }
    VRNXSpinner* spinner() const { return spinner_; }
    QWidget* rowsView() const { return rowsView_; }
    // One row per listed status, in table order, by dependency id.
    QWidget* row(const QString& id) const { return rows_.value(id); }
    QStringList rowIDs() const;
    QCheckBox* checkBox(const QString& id) const { return boxes_.value(id); }
    QPushButton* installButton() const { return install_; }
    QPushButton* recheckButton() const { return recheck_; }
    QPushButton* continueButton() const { return continue_; }

    static inline const QString kWarningText =
        QStringLiteral("⚠ No agent installed — pick Claude Code or Codex to actually run tasks.");

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render(const QList<DependencyStatus>& statuses);
    void clearRows();
    void updateWarningAndInstall();

    std::unique_ptr<DependencyChecker> checker_;
    QList<DependencyStatus> statuses_;
    bool probing_ = false;
    int generation_ = 0;

    QLabel* title_;
    QLabel* subtitle_;
    VRNXSpinner* spinner_;
    QWidget* rowsView_;
    QVBoxLayout* rowsLayout_;
    QLabel* warning_;
    QPushButton* install_;
    QPushButton* recheck_;
    QPushButton* continue_;
    QMap<QString, QWidget*> rows_;
    QMap<QString, QCheckBox*> boxes_;
    QStringList rowOrder_;
};
