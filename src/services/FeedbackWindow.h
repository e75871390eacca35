#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "services/FeedbackReport.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SessionManager;

// "Send Feedback": the user's message and, when the box is checked, the application's state
// exactly as shown. One window for the process, reused; each present retakes the snapshot.
class VRNXFeedbackWindow : public QWidget {
    Q_OBJECT
public:
    explicit VRNXFeedbackWindow(QWidget* parent = nullptr);

    // Created on first use; reused for the rest of the process.
    static VRNXFeedbackWindow& shared();
    // The entry point for buttons and commands: the shared window, presented for `manager` (the
    // project window's session manager; null for none).
    static void presentFor(SessionManager* manager);

    void present(SessionManager* manager);
    void toggleContext();
    void sendClicked();
    void cancelClicked();

    // FeedbackReport::send unless a test replaces it.
    std::function<void(const QString& message, const QString& context, FeedbackReport::Completion)> sender;
    int closeDelayMs = 900;

    const QString& snapshotText() const { return snapshotText_; }
    QPlainTextEdit* messageView() const { return messageView_; }
    QPlainTextEdit* contextView() const { return contextView_; }
    QCheckBox* includeContext() const { return includeContext_; }
    QPushButton* sendButton() const { return sendButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* statusLabel() const { return statusLabel_; }

private:
    QPlainTextEdit* messageView_;
    QPlainTextEdit* contextView_;
    QCheckBox* includeContext_;
    QPushButton* sendButton_;
    QPushButton* cancelButton_;
    QLabel* statusLabel_;
    QString snapshotText_;
    QTimer closeTimer_;
};
