/*
 * A plain-text edit that draws its own two-pixel caret in the accent colour. The caret blinks on a
 * timer while the view has focus and is editable. It also reports which blocks are on screen and
 * where they lie, for the gutter and for colouring. Ctrl+F and Ctrl+S are claimed ahead of window
 * shortcuts, and every key press goes first to keyHandler. Font, style and show events call
 * onRelayout.
 */
#include "ui/files/EditorTextView.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

VRNXEditorTextView::VRNXEditorTextView(QWidget* parent) : QPlainTextEdit(parent), blink_(new QTimer(this)) {
    // Qt draws its caret in the text colour; this one is drawn in the accent colour.
    setCursorWidth(0);
    setViewportMargins(0, 2, 0, 2);
    const int flash = QApplication::cursorFlashTime();
    // Each toggle takes half the platform's flash time, so one on-off cycle lasts the whole of it.
    // The interval is 500 ms when the platform reports zero or less.
    blink_->setInterval(flash > 0 ? flash / 2 : 500);
    connect(blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        // Only the caret's rectangle is repainted, widened by 2 px on each side so the 2-px bar
        // drawn in paintEvent is fully covered.
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &VRNXEditorTextView::restartBlink);
}

QTextBlock VRNXEditorTextView::lastVisible() const {
    QTextBlock block = firstVisibleBlock();
    QTextBlock last = block;
    const qreal bottom = viewport()->height();
    const QPointF offset = contentOffset();
    while (block.isValid()) {
        // The walk stops at the first block whose top lies below the viewport, so a block cut off
        // at the bottom still counts as visible.
        if (blockBoundingGeometry(block).translated(offset).top() > bottom) break;
        last = block;
        block = block.next();
    }
    return last;
}

qreal VRNXEditorTextView::blockTop(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset()).top();
}

qreal VRNXEditorTextView::blockHeight(const QTextBlock& block) const { return blockBoundingRect(block).height(); }

void VRNXEditorTextView::restartBlink() {
    // Every cursor move shows the caret at once, so it is never hidden just after typing.
    caretOn_ = true;
    // The timer restarts only with focus and editing allowed, so a read-only view keeps a still
    // caret state.
    if (hasFocus() && flashAllowed()) blink_->start();
    viewport()->update();
}

bool VRNXEditorTextView::flashAllowed() const { return !isReadOnly(); }

void VRNXEditorTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    restartBlink();
}

void VRNXEditorTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    blink_->stop();
    viewport()->update();
}

void VRNXEditorTextView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    // No caret is drawn in an unfocused or read-only view, or in the off half of a blink.
    if (!hasFocus() || isReadOnly() || !caretOn_) return;
    QPainter p(viewport());
    const QRect caret = cursorRect();
    p.fillRect(QRect(caret.left(), caret.top(), 2, caret.height()), Theme::accent());
}

bool VRNXEditorTextView::event(QEvent* event) {
    // Claimed before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && keyHandler) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only plain Ctrl counts, so Ctrl+Shift+F still reaches shortcuts. Accepting the override
        // makes Qt deliver the press to keyPressEvent instead of a shortcut.
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_F || key->key() == Qt::Key_S)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void VRNXEditorTextView::keyPressEvent(QKeyEvent* event) {
    // keyHandler returns true when it has consumed the key; otherwise normal editing proceeds.
    if (keyHandler && keyHandler(event)) return;
    QPlainTextEdit::keyPressEvent(event);
}

void VRNXEditorTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && onRelayout) onRelayout();
}

void VRNXEditorTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (onRelayout) onRelayout();
}
