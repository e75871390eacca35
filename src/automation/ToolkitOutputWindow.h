#pragma once

#include "automation/ToolkitConfig.h"
#include "git/ProcessRunner.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class ToolkitManager;

// The one "Toolkit" window that shows a toolkit command running: a status line ("Running…",
// "Done (exit 0)", "Failed (exit N)") with the elapsed time and a Stop button, the command line,
// and the output as it arrives (standard output above standard error, as in the final text).
class VRNXToolkitOutputWindow : public QWidget {
    Q_OBJECT
public:
    // Created on first use.
    static VRNXToolkitOutputWindow& shared();

    // The menu's "run command `index`": in the active session's worktree, else the project.
    // A stale index does nothing.
    static void runToolkitCommand(ToolkitManager* manager, int index);

    // Clears the window, brings it forward and starts `command` in `directory`.
    void run(const ToolkitCommand& command, const std::optional<QString>& directory);
    // Asks the running command to stop (terminate signal, killed if it lingers).
    void stop();
    bool isRunning() const { return child_ != nullptr; }

    QLabel* statusLabel() const { return status_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* commandLabel() const { return commandLine_; }
    QPlainTextEdit* outputView() const { return output_; }
    QPushButton* stopButton() const { return stopButton_; }

    // "Done (exit 0)" or "Failed (exit <code>)".
    static QString finishedStatus(qint32 exitCode);
    // "0:07", "12:34", "1:02:03".
    static QString elapsedText(qint64 ms);

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 372;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit VRNXToolkitOutputWindow(QWidget* parent = nullptr);
    void setStatus(const QString& text, const QColor& color);
    void appendOutput(const QString& text, bool isStdErr);
    void finished(const QString& output, qint32 exitCode);
    void updateElapsed();
    void elideCommand();

    QLabel* status_;
    QLabel* elapsed_;
    QPushButton* stopButton_;
    QLabel* commandLine_;
    QPlainTextEdit* output_;
    QTimer* ticker_;
    QString commandText_;
    QElapsedTimer clock_;
    std::shared_ptr<ProcessRunner::ChildHandle> child_;
    quint64 runNumber_ = 0;
    bool stopRequested_ = false;
    bool shownOnce_ = false;
    int stdOutEnd_ = 0;  // where standard output ends in the text (standard error follows)
};
