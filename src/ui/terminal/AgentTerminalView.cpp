/*
 * Adds to the terminal widget what sessions need around it: a Ctrl+B tmux hint card, suppression
 * of button-less pointer-motion reports, local file drops typed as shell-ready paths, and optional
 * input tracing to the system log. The card, its opacity effect and its fade animation are created
 * together on the first show and kept afterwards. A single-shot timer, or the next non-modifier
 * key, starts the fade that hides the card. Every key press still reaches the terminal after the
 * card logic runs. Tracing of sent bytes is connected in the constructor only when the environment
 * switch is set.
 */
#include "ui/terminal/AgentTerminalView.h"

#include "core/Log.h"
#include "core/Text.h"
#include "ui/terminal/TmuxCheatsheet.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QUrl>

#include <ctime>

namespace {

// Local file paths of a drag, in the order given; empty when it carries none.
QStringList localFilePaths(const QMimeData* mime) {
    QStringList paths;
    // Null mime data or a drag with no URLs gives the empty list, which the drag handlers treat as
    // a refusal.
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        // Non-file URLs are skipped, so a mixed drag keeps only its files.
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

// keyPressEvent uses this so that holding a key that only modifies other keys does not count as a
// stroke that dismisses the card.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Seconds since boot with the nanosecond part as a fraction, used only to timestamp trace tags; 12
// s and 500000000 ns give 12.5.
double uptimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

AgentTerminalView::AgentTerminalView(TerminalSurface* surface, QWidget* parent) : TerminalWidget(surface, parent) {
    // Without this the drag handlers below are never called.
    setAcceptDrops(true);
    cheatsheetTimer_.setSingleShot(true);
    cheatsheetTimer_.setTimerType(Qt::PreciseTimer);  // 3.5 s, not up to 5% more
    connect(&cheatsheetTimer_, &QTimer::timeout, this, &AgentTerminalView::hideCheatsheet);
    // inputTraceEnabled caches its first answer, so setting the variable later has no effect on
    // views built afterwards.
    if (inputTraceEnabled()) connect(surface, &TerminalSurface::sent, this, &AgentTerminalView::traceSent);
}

AgentTerminalView::~AgentTerminalView() {
    // Stops the countdown and any running fade before the base destructor deletes the card and its
    // animation as children.
    cheatsheetTimer_.stop();
    if (cheatsheetFade_) cheatsheetFade_->stop();
}

// ---- Pointer

void AgentTerminalView::mouseMoveEvent(QMouseEvent* event) {
    // In any-event tracking, motion without a button is not reported: agents' interfaces
    // redraw on every report, and the pointer merely passing over must not disturb them.
    if (surface() && surface()->mouseTracking() == TerminalSurface::MouseTracking::AnyEvent && event->buttons() == Qt::NoButton) {
        // Accepting, rather than ignoring, keeps the event from being passed on to the parent.
        event->accept();
        return;
    }
    TerminalWidget::mouseMoveEvent(event);
}

// ---- Keys and the hint card

void AgentTerminalView::installKeyMonitor() {
    // Installing only sets the flag that keyPressEvent checks, so a second call changes nothing.
    if (keyMonitorInstalled_) return;
    keyMonitorInstalled_ = true;
}

void AgentTerminalView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (inputTraceEnabled()) {
        // Only arrow keys are traced on the way in, so key-downs can be lined up with the arrow
        // bytes traceSent logs on the way out.
        const char* name = key == Qt::Key_Left    ? "left"
                           : key == Qt::Key_Right ? "right"
                           : key == Qt::Key_Down  ? "down"
                           : key == Qt::Key_Up    ? "up"
                                                  : nullptr;
        if (name) {
            trace(QStringLiteral("keyDown ") + QLatin1StringView(name) +
                  (event->isAutoRepeat() ? QStringLiteral(" (repeat)") : QString()));
        }
    }
    // A modifier pressed on its own is not a key stroke yet (pressing Ctrl for the next Ctrl+B
    // must not hide the card).
    if (keyMonitorInstalled_ && !isModifierKey(key)) {
        // Only Ctrl on its own with B shows the card; Ctrl+Shift+B or any other stroke starts the
        // fade of a shown card.
        if (key == Qt::Key_B && event->modifiers() == Qt::ControlModifier) showCheatsheet();
        else if (isCheatsheetShown()) hideCheatsheet();
    }
    // Always on to the terminal: Ctrl+B is tmux's prefix.
    TerminalWidget::keyPressEvent(event);
}

bool AgentTerminalView::isCheatsheetShown() const {
    // The QPointer reads null if the card was deleted, and a fading card counts as shown until the
    // finished handler hides it.
    return cheatsheet_ && !cheatsheet_->isHidden();
}

void AgentTerminalView::showCheatsheet() {
    if (!cheatsheet_) {
        // As a child of the view, the card is drawn over the terminal and deleted with it.
        cheatsheet_ = new VRNXTmuxCheatsheet(this);
        // Starting hidden sends the first show through the isHidden branch below, which places the
        // card before showing it.
        cheatsheet_->hide();
        cheatsheetOpacity_ = new QGraphicsOpacityEffect(cheatsheet_);
        cheatsheetOpacity_->setOpacity(1);
        cheatsheet_->setGraphicsEffect(cheatsheetOpacity_);
        // Parented to the card and animating the effect's opacity; only the end value is fixed
        // here, and hideCheatsheet sets the start on each fade.
        cheatsheetFade_ = new QPropertyAnimation(cheatsheetOpacity_, "opacity", cheatsheet_);
        cheatsheetFade_->setDuration(kCheatsheetFadeMillis);
        cheatsheetFade_->setEndValue(0.0);
        // Hides the card once it is fully transparent; the check covers a card that has already
        // been deleted.
        connect(cheatsheetFade_, &QPropertyAnimation::finished, this, [this] {
            if (cheatsheet_) cheatsheet_->hide();
        });
    }
    // Shown again while fading: the fade is cancelled, so it cannot take the card away.
    cheatsheetFade_->stop();
    // Placed only when it appears, since resizeEvent keeps a visible card in its corner.
    if (cheatsheet_->isHidden()) {
        placeCheatsheet();
        cheatsheet_->show();
        cheatsheet_->raise();
    }
    // A stopped fade leaves the opacity where it was, for example 0.4 midway, so it is reset to
    // fully opaque.
    cheatsheetOpacity_->setOpacity(1);
    // Starting an active timer restarts it, so each Ctrl+B gives a full interval from the latest
    // press.
    cheatsheetTimer_.start(cheatsheetMillis_);
}

void AgentTerminalView::hideCheatsheet() {
    // Stopped first so that a hide triggered by a key is not followed by a second one from the
    // timeout.
    cheatsheetTimer_.stop();
    // isCheatsheetShown is checked first, so the fade pointer is read only once the card and its
    // animation exist; a fade already running is left to finish.
    if (!isCheatsheetShown() || cheatsheetFade_->state() == QAbstractAnimation::Running) return;
    // The fade starts from the current opacity, normally 1, and reaches 0 in
    // kCheatsheetFadeMillis.
    cheatsheetFade_->setStartValue(cheatsheetOpacity_->opacity());
    cheatsheetFade_->start();
}

void AgentTerminalView::placeCheatsheet() {
    if (!cheatsheet_) return;
    // Bottom-right corner, kCheatsheetInset pixels in: in an 800 by 600 view, a 300 by 120 card
    // lands at 486, 466.
    cheatsheet_->move(width() - kCheatsheetInset - cheatsheet_->width(),
                      height() - kCheatsheetInset - cheatsheet_->height());
}

void AgentTerminalView::resizeEvent(QResizeEvent* event) {
    // The base class runs first so the view has its new size before the card is placed against it.
    TerminalWidget::resizeEvent(event);
    placeCheatsheet();
}

// ---- File drops

QString AgentTerminalView::dropText(const QStringList& paths) {
    QStringList parts;
    for (const QString& path : paths) {
        bool control = false;
        // Any character below 0x20, or DEL, marks the whole path to be left out rather than partly
        // typed.
        for (QChar c : path) control = control || c.unicode() < 0x20 || c.unicode() == 0x7F;
        // Empty paths are dropped too, so an empty list or one where every path is rejected gives
        // empty text.
        if (control || path.isEmpty()) continue;
        // Only a blank or a single quote triggers quoting: "/tmp/a b.txt" goes through shellQuote,
        // while "/tmp/ab.txt" is typed unchanged.
        const bool quote = path.contains(QLatin1Char(' ')) || path.contains(QLatin1Char('\''));
        parts << (quote ? shellQuote(path) : path);
    }
    // Single blanks between paths make several files arrive as separate arguments.
    return parts.join(QLatin1Char(' '));
}

void AgentTerminalView::dragEnterEvent(QDragEnterEvent* event) {
    // Refusing here means the drag is never offered for dropping when it carries no local file.
    if (localFilePaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // A copy action leaves the files with the source after the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AgentTerminalView::dragMoveEvent(QDragMoveEvent* event) {
    // Checked again on each move, because a move that is ignored does not allow the drop at that
    // position.
    if (localFilePaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AgentTerminalView::dropEvent(QDropEvent* event) {
    // The text can be empty even after the drag was accepted, when every path had control
    // characters; nothing is typed then.
    const QString text = dropText(localFilePaths(event->mimeData()));
    if (text.isEmpty()) {
        event->ignore();
        return;
    }
    // Jumps to the live bottom first, so the typed paths land where the prompt is.
    scrollToBottom();
    sendText(text);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- Input tracing

bool AgentTerminalView::inputTraceEnabled() {
    // A function-local static is read on the first call only, and a set variable with any value,
    // even empty, turns tracing on.
    static const bool enabled = qEnvironmentVariableIsSet("VRNX_INPUT_TRACE");
    return enabled;
}

QString AgentTerminalView::outgoingTraceMessage(QByteArrayView bytes) {
    const char* name = nullptr;
    // A single CR or LF counts as Enter; arrows are recognised in both the ESC [ and ESC O forms.
    if (bytes.size() == 1 && (bytes[0] == '\r' || bytes[0] == '\n')) {
        name = "ENTER";
    } else if (bytes.size() == 3 && bytes[0] == '\x1b' && (bytes[1] == '[' || bytes[1] == 'O')) {
        switch (bytes[2]) {
        case 'A': name = "up"; break;
        case 'B': name = "down"; break;
        case 'C': name = "right"; break;
        case 'D': name = "left"; break;
        default: break;
        }
    }
    // Anything else, including an escape sequence with another final byte, returns empty, so
    // traceSent logs nothing.
    if (!name) return {};
    QStringList hex;
    // Two lowercase hex digits per byte: ESC O A gives 1b 4f 41.
    for (char byte : bytes) hex << QStringLiteral("%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
    return QStringLiteral("send\u2192PTY ") + QLatin1StringView(name) + QStringLiteral("  bytes=") +
           hex.join(QLatin1Char(' '));
}

void AgentTerminalView::traceSent(QByteArrayView bytes) const {
    const QString message = outgoingTraceMessage(bytes);
    if (!message.isEmpty()) trace(message);
}

void AgentTerminalView::trace(const QString& message) const {
    const QString label = inputTraceLabel.isEmpty() ? QStringLiteral("term") : inputTraceLabel;
    // The tag carries boot-time seconds to four decimals, so lines from several views can be put
    // in order.
    const QString tag = QStringLiteral("VRNX-INPUT %1").arg(uptimeSeconds(), 0, 'f', 4);
    SystemLog::write(tag, label + QLatin1Char(' ') + message);
}
