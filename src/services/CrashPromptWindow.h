#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "services/FeedbackReport.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The crash prompt: what the previous run left, shown read-only, sent only by "Send Report".
class VRNXCrashPromptWindow : public QWidget {
    Q_OBJECT
public:
    explicit VRNXCrashPromptWindow(QWidget* parent = nullptr);

    // Created on first use; reused for the rest of the process.
    static VRNXCrashPromptWindow& shared();
    // The shared reporter's prompt, when the previous run ended abnormally (once per process).
    static void presentPromptIfNeeded();

    void present(const QString& message, const QString& context);
    void sendClicked();
    void dismissClicked();

    // Sends the title and the shown text; FeedbackReport::send unless a test replaces it.
    std::function<void(const QString& message, const QString& context, FeedbackReport::Completion)> sender;
    int closeDelayMs = 900;

    const QString& message() const { return message_; }
    QPlainTextEdit* contextView() const { return contextView_; }
    QPushButton* sendButton() const { return sendButton_; }
    QPushButton* dismissButton() const { return dismissButton_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* introLabel() const { return introLabel_; }

private:
    QLabel* introLabel_;
    QPlainTextEdit* contextView_;
    QPushButton* sendButton_;
    QPushButton* dismissButton_;
    QLabel* statusLabel_;
    QString message_;
    QTimer closeTimer_;
};
