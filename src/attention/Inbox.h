#pragma once

#include "attention/InboxModel.h"

#include <QWidget>
#include <functional>

class ClickableRow;
class FlippedStack;
class QLabel;
class QScrollArea;
class SessionWindows;
class VRNXInboxRow;

// The list of agent sessions that wait for the user, across all project windows: a row per
// session with its last screen line; clicking one brings its window forward on that session.
// Shown in a popover (VRNXInboxPopover); it keeps nothing between reloads.
class VRNXInbox : public QWidget {
    Q_OBJECT
public:
    using Entry = InboxModel::Entry;

    // Null `windows`: SessionWindows::shared() at each use.
    explicit VRNXInbox(SessionWindows* windows = nullptr, QWidget* parent = nullptr);

    // Rows for the current entries; the empty label when there are none.
    void reload();
    // Whether any session of any window needs attention (the status bar's badge colour).
    static bool hasUrgent();
    static QString lastNonBlankLine(const QString& text) { return InboxModel::lastNonBlankLine(text); }
    // The text on a session's screen; the one place that asks the terminal for it.
    static QString screenText(const Session& session);

    // Brings the row's window forward and, while its index is still valid, activates that session.
    void rowClicked(ClickableRow* row);

    QList<VRNXInboxRow*> rows() const;
    QLabel* emptyLabel() const { return emptyLabel_; }
    QScrollArea* scroll() const { return scroll_; }

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 280;
    static constexpr int kRowHeight = 38;

signals:
    // A row was clicked and its session shown (the popover closes).
    void entryActivated();

private:
    VRNXInboxRow* makeRow(const Entry& entry);
    SessionWindows& windows() const;

    SessionWindows* windows_;
    FlippedStack* stack_;
    QScrollArea* scroll_;
    QLabel* emptyLabel_;
};
