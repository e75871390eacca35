#pragma once

#include <QFrame>
#include <QTimer>

class SessionWindows;
class VRNXInbox;

// The inbox in a popover: a popup frame that closes when the user clicks elsewhere or picks an
// entry. It reloads when it opens and, while open, whenever the sessions change.
//
// The status bar places it with `showAbove(inboxButton)`; the tray opens it at its icon.
class VRNXInboxPopover : public QFrame {
    Q_OBJECT
public:
    explicit VRNXInboxPopover(SessionWindows* windows = nullptr, QWidget* parent = nullptr);

    VRNXInbox* inbox() const { return inbox_; }

    // Opens attached to the anchor's upper edge, centred on it (below it when there is no room
    // above), kept on the anchor's screen.
    void showAbove(QWidget* anchor);
    // The same for an anchor rectangle in global coordinates (a tray icon's geometry).
    void showAt(const QRect& globalAnchor);
    // Closes when shown, opens above the anchor otherwise (the inbox button's click).
    void toggle(QWidget* anchor);

    // The top-left corner of a `size` popover attached to `anchor` inside `screen`.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    VRNXInbox* inbox_;
    QTimer reloadTimer_;
};
