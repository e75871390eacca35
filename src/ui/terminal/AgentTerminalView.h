#pragma once

#include <QByteArrayView>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "ui/terminal/TerminalWidget.h"
#include "ui/terminal/TmuxCheatsheet.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;


// The terminal view every session shows: the terminal widget plus what the rest of the
// application needs around it (the tmux hint card, suppressed pointer-motion reports, file
// drops, input tracing). It draws its session's surface; the session's TerminalHost owns the
// child, its output tap and its exit.
class AgentTerminalView : public TerminalWidget {
    Q_OBJECT
public:
    static constexpr int kCheatsheetMillis = 3500;
    static constexpr int kCheatsheetFadeMillis = 150;
    static constexpr int kCheatsheetInset = 14;

    explicit AgentTerminalView(TerminalSurface* surface, QWidget* parent = nullptr);
    ~AgentTerminalView() override;

    // Label of this view in input-trace lines; "term" when empty.
    QString inputTraceLabel;

    // Ctrl+B hint card for plain terminal tabs; installed at most once.
    void installKeyMonitor();
    bool hasKeyMonitor() const { return keyMonitorInstalled_; }

    // ---- The hint card
    // None until first shown; kept afterwards.
    VRNXTmuxCheatsheet* cheatsheet() const { return cheatsheet_; }
    // On the view (also while fading out).
    bool isCheatsheetShown() const;
    bool isCheatsheetTimerActive() const { return cheatsheetTimer_.isActive(); }
    int cheatsheetRemainingMillis() const { return cheatsheetTimer_.remainingTime(); }
    // How long the card stays; tests shorten it.
    void setCheatsheetDuration(int millis) { cheatsheetMillis_ = millis; }

    // ---- Input tracing (VRNX_INPUT_TRACE present, whatever its value; read once)
    static bool inputTraceEnabled();
    // The trace message for bytes sent to the child: Enter and the arrow keys; empty for
    // anything else.
    static QString outgoingTraceMessage(QByteArrayView bytes);

    // The text typed for dropped files: paths joined by blanks, a path with a blank (or a
    // quote) single-quoted. Paths with control characters are left out: typed, a line break
    // would run the command line.
    static QString dropText(const QStringList& paths);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void traceSent(QByteArrayView bytes) const;
    void showCheatsheet();
    void hideCheatsheet();
    void placeCheatsheet();
    void trace(const QString& message) const;

    bool keyMonitorInstalled_ = false;
    QPointer<VRNXTmuxCheatsheet> cheatsheet_;
    QGraphicsOpacityEffect* cheatsheetOpacity_ = nullptr;
    QPropertyAnimation* cheatsheetFade_ = nullptr;
    QTimer cheatsheetTimer_;
    int cheatsheetMillis_ = kCheatsheetMillis;
};
