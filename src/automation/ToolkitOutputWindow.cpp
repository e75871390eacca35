/*
 * Shows one toolkit command at a time in a single top-level window. `runToolkitCommand` turns a
 * menu index into a command and run directory through the manager and hands them to the shared
 * window's `run`. `run` resets the status, clock and output, then starts the process through
 * `ToolkitManager::runCommand` with two callbacks tagged with the current run number.
 * `appendOutput` streams text in as it arrives, and `finished` sets the final status and the
 * complete output. A 250 ms ticker refreshes the elapsed label while a child handle is held, and
 * `stop` asks that child to terminate.
 */
#include "automation/ToolkitOutputWindow.h"

#include "automation/ToolkitManager.h"
#include "core/Log.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

// The QPointer drops back to null if the window is ever destroyed, so the next call creates a
// fresh one. The window has no parent, so nothing deletes it along with another widget.
VRNXToolkitOutputWindow& VRNXToolkitOutputWindow::shared() {
    static QPointer<VRNXToolkitOutputWindow> window;
    if (!window) window = new VRNXToolkitOutputWindow;
    return *window;
}

// Does nothing for a null manager or a stale index, so a menu built from an older config cannot
// run the wrong command.
void VRNXToolkitOutputWindow::runToolkitCommand(ToolkitManager* manager, int index) {
    if (!manager) return;
    const std::optional<ToolkitCommand> command = manager->commandAt(index);
    if (!command) return;
    shared().run(*command, manager->runDirectory());
}

// `Qt::Window` makes this a top-level window even when a parent is given.
VRNXToolkitOutputWindow::VRNXToolkitOutputWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("toolkitOutputWindow"));
    setWindowTitle(QStringLiteral("Toolkit"));
    resize(kWidth, kHeight);
    setMinimumSize(320, 200);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(6);

    // A row of fixed height: the Stop button coming and going must not move the text below.
    auto* statusBox = new QWidget(this);
    // The 22 px row leaves room for the 20 px Stop button.
    statusBox->setFixedHeight(22);
    auto* statusRow = new QHBoxLayout(statusBox);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("toolkitStatus"));
    status_->setFont(vrnxMonoFont(11, QFont::Medium));
    vrnxSetTextColor(status_, Theme::text2());
    statusRow->addWidget(status_);
    statusRow->addStretch(1);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("toolkitElapsed"));
    elapsed_->setFont(vrnxMonoFont(11));
    vrnxSetTextColor(elapsed_, Theme::text3());
    statusRow->addWidget(elapsed_);
    stopButton_ = new QPushButton(QStringLiteral("Stop"), this);
    stopButton_->setObjectName(QStringLiteral("toolkitStop"));
    stopButton_->setFont(vrnxMonoFont(11, QFont::Medium));
    stopButton_->setCursor(Qt::PointingHandCursor);
    stopButton_->setFocusPolicy(Qt::NoFocus);
    stopButton_->setFixedHeight(20);
    stopButton_->setStyleSheet(QStringLiteral(
        "QPushButton { color: %1; background: %2; border: none; border-radius: 4px; padding: 0 10px; }"
        "QPushButton:hover { background: %3; }"
        "QPushButton:disabled { color: %4; }")
                                   .arg(Theme::text1().name(QColor::HexArgb), Theme::surface2().name(),
                                        Theme::surface3().name(), Theme::text3().name(QColor::HexArgb)));
    // The button stays hidden until `run` shows it and `finished` hides it again.
    stopButton_->hide();
    connect(stopButton_, &QPushButton::clicked, this, &VRNXToolkitOutputWindow::stop);
    statusRow->addWidget(stopButton_);
    layout->addWidget(statusBox);

    commandLine_ = new QLabel(this);
    commandLine_->setObjectName(QStringLiteral("toolkitCommand"));
    commandLine_->setFont(vrnxMonoFont(10));
    vrnxSetTextColor(commandLine_, Theme::text3());
    // A minimum width of 1 lets the label shrink below its text width, so `elideCommand` shortens
    // the text instead of the label widening the window.
    commandLine_->setMinimumWidth(1);
    layout->addWidget(commandLine_);

    output_ = new QPlainTextEdit(this);
    output_->setObjectName(QStringLiteral("toolkitOutput"));
    output_->setReadOnly(true);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setFont(vrnxMonoFont(11));
    output_->setFrameShape(QFrame::NoFrame);
    output_->setCursorWidth(0);  // read-only: no caret, selection still works
    output_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    output_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 6px; padding: 6px; "
                                          "selection-background-color: %3; }")
                               .arg(Theme::surface1().name(), Theme::text1().name(QColor::HexArgb),
                                    Theme::surface3().name()));
    // Stretch factor 1 gives the output view all the spare height.
    layout->addWidget(output_, 1);

    ticker_ = new QTimer(this);
    // Elapsed time is shown in whole seconds, so a 250 ms tick keeps the label at most a quarter
    // second behind.
    ticker_->setInterval(250);
    connect(ticker_, &QTimer::timeout, this, &VRNXToolkitOutputWindow::updateElapsed);
}

// Example: 0 gives "Done (exit 0)", and 2 gives "Failed (exit 2)".
QString VRNXToolkitOutputWindow::finishedStatus(qint32 exitCode) {
    if (exitCode == 0) return QStringLiteral("Done (exit 0)");
    return QStringLiteral("Failed (exit %1)").arg(exitCode);
}

// Negative input is clamped to 0 ("0:00"). Example: 754000 ms is 754 s, which gives "12:34".
// 3723000 ms is 3723 s, which goes past an hour and gives "1:02:03".
QString VRNXToolkitOutputWindow::elapsedText(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s >= 3600) return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(two(s / 60 % 60), two(s % 60));
    return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
}

void VRNXToolkitOutputWindow::setStatus(const QString& text, const QColor& color) {
    status_->setText(text);
    vrnxSetTextColor(status_, color);
}

// Before the first layout the label's width can be 0, so the width is clamped to 1. The tooltip
// always keeps the full command.
void VRNXToolkitOutputWindow::elideCommand() {
    const int width = std::max(1, commandLine_->width());
    commandLine_->setText(commandLine_->fontMetrics().elidedText(commandText_, Qt::ElideRight, width));
    commandLine_->setToolTip(commandText_);
}

// Elision depends on the label's width, so the text is elided again after every resize.
void VRNXToolkitOutputWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideCommand();
}

void VRNXToolkitOutputWindow::updateElapsed() { elapsed_->setText(elapsedText(clock_.elapsed())); }

void VRNXToolkitOutputWindow::run(const ToolkitCommand& command, const std::optional<QString>& directory) {
    if (child_) {
        // The earlier command goes on by itself; only the newest one is shown.
        SystemLog::write(QStringLiteral("Toolkit"), QStringLiteral("\"") + commandText_ +
                                                        QStringLiteral("\" keeps running without its window"));
    }
    // The callbacks capture this number; a later `run` increments `runNumber_`, so output from an
    // earlier command that is still running is ignored.
    const quint64 run = ++runNumber_;
    commandText_ = command.command;
    stopRequested_ = false;
    // Reset along with the cleared text, so the first stdout chunk is inserted at position 0.
    stdOutEnd_ = 0;
    setStatus(QStringLiteral("Running\u2026"), Theme::yellow());
    output_->clear();
    // Has to come after `commandText_` is set, or the previous command would be shown.
    elideCommand();
    // The clock starts before `updateElapsed`, so the label reads "0:00" right away.
    clock_.start();
    updateElapsed();
    ticker_->start();
    stopButton_->setEnabled(true);
    stopButton_->show();

    // Centred on the primary screen only the first time; after that the window reappears wherever
    // the user left it.
    if (!shownOnce_) {
        shownOnce_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();

    // The guard makes callbacks that arrive after the window is destroyed do nothing.
    QPointer<VRNXToolkitOutputWindow> self(this);
    child_ = ToolkitManager::runCommand(
        command.command, directory, this,
        [self, run](const QString& output, qint32 exitCode, const ProcessRunner::Result&) {
            if (self && self->runNumber_ == run) self->finished(output, exitCode);
        },
        [self, run](const QString& text, bool isStdErr) {
            if (self && self->runNumber_ == run) self->appendOutput(text, isStdErr);
        });
}

// A second click, or a click with nothing running, is ignored. The button stays disabled until
// `finished` hides it.
void VRNXToolkitOutputWindow::stop() {
    if (!child_ || stopRequested_) return;
    stopRequested_ = true;
    child_->terminate();
    setStatus(QStringLiteral("Stopping\u2026"), Theme::yellow());
    stopButton_->setEnabled(false);
}

void VRNXToolkitOutputWindow::appendOutput(const QString& text, bool isStdErr) {
    QScrollBar* bar = output_->verticalScrollBar();
    // Checked before inserting: the view follows new text only if the user was already scrolled to
    // the bottom, so reading earlier output is not interrupted.
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(output_->document());
    if (isStdErr) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    } else {
        // Standard output stays above standard error, as the finished text has them.
        cursor.setPosition(stdOutEnd_);
        cursor.insertText(text);
        // Example: stdout "ab" leaves the end at 2. Stderr "X" is appended, giving "abX". Then
        // stdout "c" is inserted at 2, giving "abcX", and the end moves to 3.
        stdOutEnd_ = cursor.position();
    }
    if (atEnd) bar->setValue(bar->maximum());
}

void VRNXToolkitOutputWindow::finished(const QString& output, qint32 exitCode) {
    // Dropping the handle first makes `isRunning` false and turns later `stop` calls into no-ops.
    child_.reset();
    ticker_->stop();
    updateElapsed();
    stopButton_->hide();
    // "Stopped" is shown only after a stop request with a non-zero exit; a command that still
    // exits 0 shows "Done".
    if (stopRequested_ && exitCode != 0) setStatus(QStringLiteral("Stopped (exit %1)").arg(exitCode), Theme::red());
    else setStatus(finishedStatus(exitCode), exitCode == 0 ? Theme::green() : Theme::red());
    // The whole output, once more: what streamed in is the same text unless it was not UTF-8.
    if (output_->toPlainText() != output) output_->setPlainText(output);
    // Always scrolls to the end, because `setPlainText` may have reset the scroll position.
    output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
}
