/*
 * Shows a TerminalSurface in a widget and feeds it keyboard, input method, mouse and wheel input.
 * Output is painted in throttled frames: scheduleFrame arms frameTimer_, and frame turns the
 * surface's per-row damage into a repaint region. paintEvent then reads each visible row from the
 * scroll-back or the screen and passes it to TerminalPainter, along with the selection, search
 * tints, link underline and cursor state. viewOffset_ counts the lines scrolled back (0 is the
 * live screen), and followOutput keeps it in step with linesPushed through lastPushed_. The find
 * bar and TerminalSearch are created the first time they are needed. When the surface is
 * destroyed, the widget deletes itself.
 */
#include "ui/terminal/TerminalWidget.h"

#include "core/Log.h"
#include "platform/linux/DesktopServices.h"
#include "sessions/terminal/TerminalSearch.h"
#include "ui/Theme.h"
#include "ui/terminal/TerminalFindBar.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHostInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The gutter is always taken out of terminalRect, whether or not the bar is visible.
constexpr int kScrollBarWidth = 10;
constexpr int kBlinkMillis = 530;
// The longest time a frame is held back while a program has a synchronized update open.
constexpr int kSyncHoldMillis = 150;
// While the find bar is open, output is searched again at most this often.
constexpr int kSearchRefreshMillis = 100;
// The find bar's gap from the top and right edges of the terminal area.
constexpr int kFindBarInset = 6;

}  // namespace


TerminalWidget::TerminalWidget(TerminalSurface* surface, QWidget* parent)
    : QWidget(parent), surface_(surface), selection_(*surface) {
    Q_ASSERT(surface);
    // paintEvent fills every pixel it is asked to paint, so Qt does not need to clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setContentsMargins(4, 2, 0, 2);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setCursor(Qt::ArrowCursor);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setRange(0, 0);
    scrollBar_->hide();
    // Wheel events over the scroll bar concern the terminal as well.
    scrollBar_->installEventFilter(this);
    styleScrollBar();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        // The bar's maximum is the bottom of the output. For example, with maximum 500 and value
        // 480 the view is 20 lines back.
        const int offset = scrollBar_->maximum() - value;
        if (offset != viewOffset_) {
            viewOffset_ = offset;
            fullRepaint_ = true;
            scheduleFrame();
        }
    });

    connect(surface, &TerminalSurface::damaged, this, &TerminalWidget::scheduleFrame);
    connect(surface, &TerminalSurface::damaged, this, [this] {
        // A timer that is already running is not restarted, so output refreshes the search at most
        // once per kSearchRefreshMillis rather than on every damage.
        if (isFindBarShown() && !searchTimer_.isActive()) searchTimer_.start();
    });
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(kSearchRefreshMillis);
    connect(&searchTimer_, &QTimer::timeout, this, [this] {
        if (isFindBarShown()) refreshSearch(false);
    });
    // Pointer motion always arrives: Ctrl+hover finds links. What the program is told of it is
    // decided by its mouse mode.
    setMouseTracking(true);
    connect(surface, &QObject::destroyed, this, &TerminalWidget::surfaceDestroyed);

    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TerminalWidget::frame);
    sinceFrame_.start();

    blinkTimer_.setInterval(kBlinkMillis);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        // When the cursor does not blink, the timer only restores "on" once, then returns without
        // repainting again.
        if (!surface_->cursorBlinks()) {
            if (!blinkOn_) blinkOn_ = true;
            else return;
        } else {
            blinkOn_ = !blinkOn_;
        }
        // Only the cursor's row is repainted, and only while it is on screen. When scrolled back,
        // row = cursorRow + viewOffset_ can fall below the last row.
        const int row = surface_->cursorRow() + viewOffset_;
        if (row < surface_->rows()) {
            const QRect area = terminalRect();
            requestRepaint(QRect(area.left(), area.top() + row * cellHeight_, area.width(), cellHeight_));
        }
    });

    QFont initial = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The first family the system has is used, with the system's fixed font as the last choice.
    initial.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono"), initial.family()});
    initial.setPixelSize(13);
    setTerminalFont(initial);
}

TerminalWidget::~TerminalWidget() = default;

void TerminalWidget::surfaceDestroyed() {
    // Nothing left to draw or drive: the view leaves with its terminal.
    frameTimer_.stop();
    blinkTimer_.stop();
    hide();
    // The widget is deleted once control returns to the event loop. The timers are stopped first
    // so they cannot call into the surface before that.
    deleteLater();
}

void TerminalWidget::paste(const QString& text) {
    if (!surface_) return;
    if (text.isEmpty()) return;
    // Pasting returns a scrolled-back view to the live screen, where the pasted text appears.
    scrollToBottom();
    surface_->paste(text);
}

// ---- Font and colours

void TerminalWidget::setTerminalFont(const QFont& font) {
    font_ = font;
    // Monospace hints and no kerning, so the font's advances match the fixed cell grid.
    font_.setStyleHint(QFont::TypeWriter);
    font_.setKerning(false);
    font_.setFixedPitch(true);
    // Metrics must be set before the geometry, because the number of columns and rows is the area
    // divided by the cell size.
    updateMetrics();
    updateGeometryFromSize();
    updateGeometry();
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::updateMetrics() {
    painter_.setFont(font_);
    cellWidth_ = painter_.cellWidth();
    cellHeight_ = painter_.cellHeight();
}

void TerminalWidget::setBackgroundColor(const QColor& color) {
    if (!surface_) return;
    surface_->setDefaultColors(surface_->defaultForeground(), toRgb(color), surface_->cursorColor());
    // The scroll bar's colours are derived from the background's lightness.
    styleScrollBar();
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::setForegroundColor(const QColor& color) {
    surface_->setDefaultColors(toRgb(color), surface_->defaultBackground(), surface_->cursorColor());
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::setCursorColor(const QColor& color) {
    surface_->setDefaultColors(surface_->defaultForeground(), surface_->defaultBackground(), toRgb(color));
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::setSelectionColor(const QColor& color) {
    selectionColor_ = color;
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::setAnsiColor(int index, const QColor& color) {
    // Only the 16 base colours can be set here. ansiColor clamps its index instead.
    if (index < 0 || index > 15) return;
    surface_->setPaletteColor(index, toRgb(color));
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::setAnsiColors(const std::array<QColor, 16>& colors) {
    for (int i = 0; i < 16; ++i) surface_->setPaletteColor(i, toRgb(colors[size_t(i)]));
    fullRepaint_ = true;
    scheduleFrame();
}

QColor TerminalWidget::backgroundColor() const { return toColor(surface_->defaultBackground()); }
QColor TerminalWidget::foregroundColor() const { return toColor(surface_->defaultForeground()); }
QColor TerminalWidget::cursorColor() const { return toColor(surface_->cursorColor()); }
QColor TerminalWidget::ansiColor(int index) const { return toColor(surface_->paletteColor(std::clamp(index, 0, 15))); }

// ---- Geometry

QRect TerminalWidget::terminalRect() const {
    QRect r = contentsRect();
    // The right edge stops at the scroll bar's gutter. The left and top come from the contents
    // margins (4, 2).
    r.setRight(width() - kScrollBarWidth - 1);
    return r;
}

QPoint TerminalWidget::cellAt(const QPoint& pos) const {
    const QRect area = terminalRect();
    // Integer division truncates toward zero, so slightly left of the area gives 0 anyway. The
    // clamps and the checks below cover points further out and past the grid.
    const int col = std::clamp((pos.x() - area.left()) / std::max(cellWidth_, 1), 0, surface_->columns() - 1);
    const int row = std::clamp((pos.y() - area.top()) / std::max(cellHeight_, 1), 0, surface_->rows() - 1);
    return {pos.x() < area.left() ? 0 : col, pos.y() < area.top() ? 0 : row};
}

QSize TerminalWidget::sizeForCells(int columns, int rows) const {
    const QMargins m = contentsMargins();
    // With 8x16 cells, 80x24 gives 640 + 4 + 10 = 654 by 384 + 4 = 388 pixels. There is no right
    // margin, because the gutter sits there.
    return {columns * cellWidth_ + m.left() + kScrollBarWidth, rows * cellHeight_ + m.top() + m.bottom()};
}

QSize TerminalWidget::sizeHint() const {
    return sizeForCells(80, 24);
}

QSize TerminalWidget::minimumSizeHint() const {
    return sizeForCells(10, 3);
}

void TerminalWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll bar covers the full widget height at the right edge, including the margins.
    scrollBar_->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    updateGeometryFromSize();
    placeFindBar();
}

void TerminalWidget::updateGeometryFromSize() {
    if (!surface_) return;
    const QRect area = terminalRect();
    const int cols = std::max(1, area.width() / cellWidth_);
    const int rows = std::max(1, area.height() / cellHeight_);
    // A change of grid size reflows lines, so an existing selection would point at other text.
    if (cols != surface_->columns() || rows != surface_->rows()) clearSelection();
    // A scrolled-back view stays on the line at its top, wherever rewrapping moved it.
    const int64_t topLine = surface_->linesPushed() - viewOffset_;
    surface_->resize(cols, rows, cols * cellWidth_, rows * cellHeight_);
    // After reflow, the offset is recomputed from where that top line moved. A live view (offset
    // 0) stays live.
    if (viewOffset_ > 0) viewOffset_ = int(std::max<int64_t>(0, surface_->linesPushed() - surface_->lineAfterReflow(topLine)));
    viewOffset_ = std::min(viewOffset_, surface_->scrollback().size());
    // lastPushed_ is reset so that followOutput does not add the lines pushed by the reflow a
    // second time.
    lastPushed_ = surface_->linesPushed();
    fullRepaint_ = true;
    updateScrollBar();
    scheduleFrame();
}

// ---- Frames

void TerminalWidget::scheduleFrame() {
    // Only one frame is ever pending. Later calls merge into it.
    if (frameTimer_.isActive()) return;
    const qint64 since = sinceFrame_.elapsed();
    // The delay is what remains of the frame interval since the last frame, never negative, and
    // doubled while output floods. For example, with a 16 ms interval and 5 ms elapsed, the delay
    // is 11 ms, or 27 ms when flooding.
    frameTimer_.start(int(std::max<qint64>(0, (flooding_ ? 2 * frameInterval_ : frameInterval_) - since)));
}

void TerminalWidget::requestRepaint(const QRegion& region) {
    // Regions build up until the next frame paints them together with the damaged rows.
    pendingRegion_ += region;
    scheduleFrame();
}

void TerminalWidget::frame() {
    if (!surface_) return;
    // Inside a synchronized update the frame waits for its end, but never long.
    if (surface_->synchronizedUpdate()) {
        // The hold is timed from the first frame that found the update open. After 150 ms the
        // frame paints anyway.
        if (!syncHeld_.isValid()) syncHeld_.start();
        if (syncHeld_.elapsed() < kSyncHoldMillis) {
            frameTimer_.start(frameInterval_);
            return;
        }
    } else {
        syncHeld_.invalidate();
    }
    sinceFrame_.restart();
    if (QScreen* s = screen()) {
        const qreal hz = s->refreshRate();
        // The interval follows the screen's refresh rate: 60 Hz gives 16 ms, 144 Hz gives 6 ms,
        // and rates of 250 Hz or more give the 4 ms floor. Rates under 30 Hz or unknown fall back
        // to 16 ms.
        frameInterval_ = hz >= 30 ? std::max(4, int(1000.0 / hz)) : 16;
    }
    TerminalSurface& s = *surface_;
    const std::vector<uint8_t>& damage = s.damage();
    const int rows = s.rows();

    // The offset must be brought up to date before damaged rows are mapped to line numbers.
    followOutput();
    const int64_t pushed = s.linesPushed();
    // A selection whose text was overwritten no longer means anything.
    if (selection_.hasSelection() && !selecting_) {
        const auto [a, b] = selection_.range();
        for (int r = 0; r < rows; ++r) {
            if (!(damage[size_t(r)] & TerminalSurface::kContentChanged)) continue;
            // Screen row r holds line linesPushed + r. paintEvent uses the same numbering.
            const int64_t line = pushed + r;
            if (line >= a.line && line <= b.line) {
                selection_.clear();
                fullRepaint_ = true;
                break;
            }
        }
    }

    // When every row was rewritten or scrolled away since the last frame, the output is a
    // flood nobody reads frame by frame: the next frame waits one refresh longer, which leaves
    // the time to the emulator (input is still handled at once; only its echo waits).
    int rewritten = 0;
    for (int r = 0; r < rows; ++r) rewritten += (damage[size_t(r)] & TerminalSurface::kContentChanged) ? 1 : 0;
    // A one-row terminal is never treated as flooding.
    flooding_ = rows > 1 && (rewritten == rows || s.scrolledSinceDamage() >= rows);

    const QRect area = terminalRect();
    QRegion region = pendingRegion_;
    pendingRegion_ = QRegion();
    // A scrolled-back view is always repainted whole, because damage is given in screen rows,
    // which are not the rows on view.
    if (fullRepaint_ || viewOffset_ > 0) {
        region = rect();
        fullRepaint_ = false;
    } else {
        int r = 0;
        while (r < rows) {
            if (!(damage[size_t(r)] & TerminalSurface::kRepaint)) {
                ++r;
                continue;
            }
            int end = r + 1;
            while (end < rows && (damage[size_t(end)] & TerminalSurface::kRepaint)) ++end;
            region += QRect(area.left(), area.top() + r * cellHeight_, area.width(), (end - r) * cellHeight_);
            r = end;
        }
    }
    // The damage is read above before it is taken. damage is a reference into the surface.
    s.takeDamage();
    updateScrollBar();
    if (!region.isEmpty()) update(region);
    // The text under a hovered link may have changed or moved.
    if (hoveredLink_) updateHover(pointerPos_, Qt::ControlModifier);
}

void TerminalWidget::updateScrollBar() {
    if (!surface_) return;
    const int size = surface_->scrollback().size();
    // Blocking signals stops the setValue below from coming back through valueChanged and setting
    // viewOffset_ again.
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setRange(0, size);
    scrollBar_->setPageStep(surface_->rows());
    scrollBar_->setValue(size - viewOffset_);
    // Its gutter is always kept, so the columns never change when the bar appears.
    scrollBar_->setVisible(size > 0 && !surface_->isAlternateScreen());
}

void TerminalWidget::styleScrollBar() {
    // A thin handle over the terminal's own background, like the rest of the view.
    const QColor bg = backgroundColor();
    // A dark background (lightness under 128) gets a translucent white handle, and a light one a
    // translucent black handle.
    const QColor handle = bg.lightness() < 128 ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 70);
    const QColor hover = bg.lightness() < 128 ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 120);
    scrollBar_->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: %2px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %3; min-height: 24px; margin: 2px 2px 2px 3px;"
                       " border-radius: 2px; }"
                       "QScrollBar::handle:vertical:hover { background: %4; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(bg.name())
            .arg(kScrollBarWidth)
            .arg(handle.name(QColor::HexArgb), hover.name(QColor::HexArgb)));
}

void TerminalWidget::resetBlink() {
    blinkOn_ = true;
    // Restarting the timer keeps the cursor visible for a full interval after each key. Without
    // focus the timer stays off.
    if (focused_) blinkTimer_.start();
}

// ---- Painting

void TerminalWidget::paintEvent(QPaintEvent* event) {
    if (!surface_) return;
    QPainter p(this);
    const QRect area = terminalRect();
    const TerminalSurface& s = *surface_;
    const int rows = s.rows();
    const QColor defaultBg = toColor(s.reverseVideo() ? s.defaultForeground() : s.defaultBackground());

    // Margins and the part of the area no whole cell fills.
    const QRect grid(area.topLeft(), QSize(s.columns() * cellWidth_, rows * cellHeight_));
    // Margins and the leftover strip that no whole cell fills are painted in the default
    // background, because the widget is opaque.
    for (const QRect& r : QRegion(event->rect()).subtracted(grid)) p.fillRect(r, defaultBg);

    const QRect dirty = event->rect();
    // Only rows that meet the dirty rectangle are painted, limited to the surface's rows.
    const int first = std::max(0, (dirty.top() - area.top()) / cellHeight_);
    const int last = std::min(rows - 1, (dirty.bottom() - area.top()) / cellHeight_);
    const int sbSize = s.scrollback().size();
    for (int r = first; r <= last; ++r) {
        const int top = area.top() + r * cellHeight_;
        if (!event->region().intersects(QRect(area.left(), top, area.width(), cellHeight_))) continue;
        const int index = sbSize - viewOffset_ + r;  // in scroll-back, then screen
        const TermRow* row;
        if (index < sbSize) {
            // Scroll-back lines are decoded into the reused scratch_ row, which is only valid
            // until the next decode.
            s.scrollback().decode(index, scratch_, s.columns());
            row = &scratch_;
        } else {
            row = &s.screenRow(index - sbSize);
        }
        paintRow(p, *row, r, s.linesPushed() - viewOffset_ + r, top);
    }
}

void TerminalWidget::paintRow(QPainter& p, const TermRow& row, int viewRow, int64_t line, int top) {
    const TerminalSurface& s = *surface_;
    const QRect area = terminalRect();
    TerminalPainter::Row r;
    r.left = area.left();
    r.top = top;
    r.width = area.width();
    if (selection_.hasSelection()) {
        // Selection columns on this line, [from, to).
        const auto [a, b] = selection_.range();
        if (line >= a.line && line <= b.line) {
            r.selectedFrom = line == a.line ? a.col : 0;
            // The selection range is inclusive in lines, and its end column is exclusive. Lines
            // strictly between the ends are selected to the last column.
            r.selectedTo = line == b.line ? b.col : s.columns();
        }
    }
    // The cursor is placed in view rows, so it moves down as the view scrolls back, and it is
    // dropped when the surface hides it.
    r.cursorHere = viewOffset_ + s.cursorRow() == viewRow && s.cursorVisible();
    r.focused = focused_;
    r.blinkOn = blinkOn_;
    r.preedit = preedit_;
    r.selectionColor = selectionColor_;
    if (isFindBarShown() && search_ && !search_->matches().empty()) {
        // Every match washed in the accent colour, the current one stronger.
        const auto [first, last] = search_->matchesOn(line);
        QColor wash = Theme::accent(), current = Theme::accent();
        wash.setAlphaF(0.25);
        current.setAlphaF(0.6);
        for (int i = first; i < last; ++i) {
            const TerminalSearch::Match& m = search_->matches()[size_t(i)];
            r.tints.push_back({m.start.line == line ? m.start.col : 0, m.end.line == line ? m.end.col : s.columns(),
                               i == search_->currentIndex() ? current : wash});
        }
    }
    // A link that spans lines is underlined from its start to the end of the first row, through
    // whole middle rows, and up to its end column.
    if (hoveredLink_ && line >= hoveredLink_->start.line && line <= hoveredLink_->end.line) {
        r.underlinedFrom = line == hoveredLink_->start.line ? hoveredLink_->start.col : 0;
        r.underlinedTo = line == hoveredLink_->end.line ? hoveredLink_->end.col : s.columns();
    }
    painter_.paintRow(p, s, row, r);
}

// ---- Keyboard and input method

bool TerminalWidget::event(QEvent* e) {
    if (e->type() == QEvent::MouseMove) {
        // Here rather than in mouseMoveEvent, which views built on this one may take over.
        const auto* move = static_cast<QMouseEvent*>(e);
        pointerPos_ = move->position().toPoint();
        // Hovering checks for links only when no button is held, so drags do not show link
        // underlines.
        if (move->buttons() == Qt::NoButton) updateHover(pointerPos_, move->modifiers());
    }
    if (e->type() == QEvent::ShortcutOverride) {
        // Tab and Shift+Tab belong to the terminal, not to focus chains or shortcuts.
        auto* key = static_cast<QKeyEvent*>(e);
        // Shift and keypad are ignored here, so Tab and Backtab with Shift still count.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && mods == Qt::NoModifier) {
            // Accepting the override makes Qt deliver the key as a key press instead of using it
            // as a shortcut.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

bool TerminalWidget::focusNextPrevChild(bool) {
    // Returning false keeps Tab from moving focus to another widget.
    return false;
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
    if (!surface_) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Only these four modifiers count toward a chord, so for example the keypad flag does not
    // block Ctrl+Shift+F.
    const Qt::KeyboardModifiers chord = mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // Ctrl is added explicitly, because this is the press of Ctrl itself.
    if (key == Qt::Key_Control && underMouse()) updateHover(pointerPos_, mods | Qt::ControlModifier);
    if (chord == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_F) {
        showFindBar();
        return;
    }
    if (chord == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copy();
        return;
    }
    if (chord == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) {
        pasteClipboard();
        return;
    }
    // Shift+PageUp and the like scroll the view only when there is a scroll-back to scroll. On the
    // alternate screen they go to the program.
    if (chord == Qt::ShiftModifier && !surface_->isAlternateScreen()) {
        // A page is one row less than the screen, so one line stays in view across the jump.
        const int page = std::max(1, surface_->rows() - 1);
        switch (key) {
        case Qt::Key_PageUp: scrollLines(page); return;
        case Qt::Key_PageDown: scrollLines(-page); return;
        // Scrolling by the whole scroll-back size reaches the top. scrollLines clamps it anyway.
        case Qt::Key_Home: scrollLines(surface_->scrollback().size()); return;
        case Qt::Key_End: scrollToBottom(); return;
        default: break;
        }
    }
    // Keys the surface takes return the view to the bottom and restart the cursor blink. Keys it
    // does not take go on to QWidget.
    if (surface_->sendKey(key, mods, event->text())) {
        scrollToBottom();
        resetBlink();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) setHoveredLink(std::nullopt);
    QWidget::keyReleaseEvent(event);
}

void TerminalWidget::leaveEvent(QEvent* event) {
    setHoveredLink(std::nullopt);
    QWidget::leaveEvent(event);
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent* event) {
    if (!surface_) return;
    if (!event->commitString().isEmpty()) {
        surface_->sendText(event->commitString());
        scrollToBottom();
    }
    if (preedit_ != event->preeditString()) {
        preedit_ = event->preeditString();
        // The preedit is drawn by TerminalPainter at the cursor, so a change repaints everything.
        fullRepaint_ = true;
        scheduleFrame();
    }
    event->accept();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (!surface_) return QWidget::inputMethodQuery(query);
    const QRect area = terminalRect();
    const QRect cursor(area.left() + surface_->cursorColumn() * cellWidth_,
                       area.top() + (surface_->cursorRow() + viewOffset_) * cellHeight_, cellWidth_, cellHeight_);
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursor;
    case Qt::ImFont: return font_;
    // No text around the cursor is offered, so the input method has no context to edit.
    case Qt::ImCursorPosition: return 0;
    case Qt::ImSurroundingText: return QString();
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QWidget::inputMethodQuery(query);
    }
}

void TerminalWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    focused_ = true;
    if (surface_) surface_->setFocused(true);
    resetBlink();
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focused_ = false;
    if (surface_) surface_->setFocused(false);
    blinkTimer_.stop();
    // The blink phase is left on, so the hollow unfocused cursor is always visible.
    blinkOn_ = true;
    fullRepaint_ = true;
    scheduleFrame();
}

// ---- Mouse

bool TerminalWidget::mouseReportingActive(Qt::KeyboardModifiers modifiers) const {
    // Shift always selects, as in other terminals, so text can be copied from mouse programs.
    return mouseReportingAllowed_ && surface_->mouseTracking() != TerminalSurface::MouseTracking::Off &&
           surface_->mouseTracking() != TerminalSurface::MouseTracking::X10 && !(modifiers & Qt::ShiftModifier) &&
           viewOffset_ == 0;
}

int TerminalWidget::reportButton(Qt::MouseButton button) const {
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    // 0 means "not reported": mousePressEvent ignores such buttons instead of sending them.
    default: return 0;
    }
}

void TerminalWidget::mousePressEvent(QMouseEvent* event) {
    if (!surface_) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    // Ctrl+click on a link opens it, whatever the program does with the mouse.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        if (const std::optional<TerminalLinks::Link> link = openableLinkAt(pos)) {
            openLink(*link);
            return;
        }
    }
    if (mouseReportingActive(event->modifiers())) {
        const int button = reportButton(event->button());
        if (button) {
            const QPoint cell = cellAt(pos);
            // The position is sent before the button, so the program knows where the press
            // happened.
            surface_->mouseMove(cell.x(), cell.y(), event->modifiers());
            surface_->mouseButton(button, true, event->modifiers());
            // Remembered so that only the release of the same button is reported.
            heldButton_ = button;
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        // The middle button pastes the primary selection, which is set when a selection ends.
        paste(QApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton) return;

    const bool triple = lastDoubleClick_.isValid() && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                        (pos - lastDoubleClickPos_).manhattanLength() < 6;
    if (triple) {
        // Resetting the timer means a fourth click starts again from a single click.
        lastDoubleClick_.invalidate();
        selection_.begin(selPosAt(pos, false), TerminalSelection::Mode::Line);
        selecting_ = true;
        fullRepaint_ = true;
        scheduleFrame();
        return;
    }
    // Shift+click extends the existing selection to the pointer instead of starting a new one.
    if (event->modifiers() & Qt::ShiftModifier && selection_.hasSelection()) {
        selecting_ = true;
        updateSelection(pos);
        return;
    }
    const bool had = selection_.hasSelection();
    // Character selection snaps to the nearest gap between cells. The old selection, if any, has
    // to be erased from the screen.
    selection_.begin(selPosAt(pos, true), TerminalSelection::Mode::Character);
    if (had) {
        fullRepaint_ = true;
        scheduleFrame();
    }
    selecting_ = true;
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!surface_) return;
    const QPoint pos = event->position().toPoint();
    // The preceding press already opened the link, so the double click does nothing more.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier) && openableLinkAt(pos)) return;
    if (mouseReportingActive(event->modifiers())) {
        // For a program with the mouse, the second click is reported as another press.
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // The time and place of the double click are kept for triple-click detection in
    // mousePressEvent.
    lastDoubleClick_.start();
    lastDoubleClickPos_ = pos;
    selection_.begin(selPosAt(pos, false), TerminalSelection::Mode::Word);
    selecting_ = true;
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!surface_) return;
    const QPoint pos = event->position().toPoint();
    // While a selection drag is in progress, moves keep extending it even if the program has the
    // mouse.
    if (mouseReportingActive(event->modifiers()) && !selecting_) {
        const QPoint cell = cellAt(pos);
        // Only moves into another cell are reported, not every pixel.
        if (cell.x() != lastReportedCol_ || cell.y() != lastReportedRow_) {
            lastReportedCol_ = cell.x();
            lastReportedRow_ = cell.y();
            surface_->mouseMove(cell.x(), cell.y(), event->modifiers());
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const QRect area = terminalRect();
    // Dragging above or below the grid scrolls by one line for each move event, so the selection
    // can reach text off screen.
    if (pos.y() < area.top()) scrollLines(1);
    else if (pos.y() >= area.top() + surface_->rows() * cellHeight_) scrollLines(-1);
    updateSelection(pos);
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!surface_) return;
    if (heldButton_ && reportButton(event->button()) == heldButton_) {
        const QPoint cell = cellAt(event->position().toPoint());
        surface_->mouseMove(cell.x(), cell.y(), event->modifiers());
        surface_->mouseButton(heldButton_, false, event->modifiers());
        heldButton_ = 0;
        return;
    }
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // A finished selection is offered as the primary selection.
        if (selection_.hasSelection()) publishSelection();
    }
}

bool TerminalWidget::isPointerTarget(const QWidget* hit) const {
    // Only widgets in the same window that are this widget or its descendants count.
    return hit && hit->window() == window() && (hit == this || isAncestorOf(hit));
}

bool TerminalWidget::mouseReportingOn() const {
    // libvterm has no X10 mode; a program asking for it reads as Off.
    using Tracking = TerminalSurface::MouseTracking;
    const Tracking tracking = surface_->mouseTracking();
    // Unlike mouseReportingActive, this ignores Shift and the scroll-back offset. It only asks
    // whether the program wants button events.
    return mouseReportingAllowed_ &&
           (tracking == Tracking::Normal || tracking == Tracking::ButtonEvent || tracking == Tracking::AnyEvent);
}

bool TerminalWidget::wheelGoesToProgram() const {
    // On the alternate screen the wheel goes to the program even without mouse reporting, as arrow
    // keys.
    return surface_ && (mouseReportingOn() || surface_->isAlternateScreen());
}

bool TerminalWidget::forwardWheel(QWheelEvent* event, QPointF pos) {
    // Shift keeps the wheel in the view, as Shift+drag keeps the pointer: a program that has
    // the mouse (tmux, the agents' interfaces) never sees it.
    if (!wheelGoesToProgram() || (event->modifiers() & Qt::ShiftModifier)) return false;
    TerminalSurface* s = surface_.data();

    // Qt on X11 turns Alt+wheel into a horizontal wheel; here Alt is a modifier of the report.
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Uses the horizontal delta when Alt turned the wheel sideways and the vertical delta is 0.
    auto vertical = [&](QPoint delta) { return delta.y() == 0 && (mods & Qt::AltModifier) ? delta.x() : delta.y(); };
    const int pixels = vertical(event->pixelDelta());
    const int angle = vertical(event->angleDelta());
    constexpr int kStep = QWheelEvent::DefaultDeltasPerStep;
    int lines;
    if (!event->pixelDelta().isNull()) {
        // Touchpad pixels build up at height/rows pixels per line. For example, a 384 px tall view
        // with 24 rows needs 16 px per line.
        lines = wheelAccumulator_.add(pixels, double(height()) / std::max(s->rows(), 1));
    } else if (angle % kStep == 0) {
        lines = TerminalWheelScroll::lines(double(angle) / kStep);
    } else {
        // A high-resolution wheel sends a step in fractions; each whole step is one line, as a
        // classic wheel's step is.
        lines = wheelStepAccumulator_.add(angle, kStep);
    }
    // A partial step is still consumed, so it does not fall through to scrolling the view.
    if (lines == 0) return true;

    if (mouseReportingOn()) {
        const QPoint cell = TerminalWheelScroll::cellAt(pos.x(), height() - pos.y(), width(), height(), s->columns(),
                                                        s->rows());
        // Button 4 is sent for a wheel up and 5 for a wheel down, once per line.
        const int button = lines > 0 ? 4 : 5;
        for (int i = 0; i < std::abs(lines); ++i) {
            s->sendMouseReport(button, false, mods & Qt::ShiftModifier, mods & Qt::AltModifier,
                               mods & Qt::ControlModifier, cell.x(), cell.y());
        }
        return true;
    }
    const bool application = s->applicationCursorKeys();
    // Without mouse reporting, the wheel sends up and down arrow keys in the form the program's
    // cursor key mode expects, once per line.
    const QByteArray up = application ? QByteArrayLiteral("\x1bOA") : QByteArrayLiteral("\x1b[A");
    const QByteArray down = application ? QByteArrayLiteral("\x1bOB") : QByteArrayLiteral("\x1b[B");
    for (int i = 0; i < std::abs(lines); ++i) s->sendBytes(lines > 0 ? up : down);
    return true;
}

bool TerminalWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != this && isPointerTarget(widget)) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // The position is mapped into this widget, so forwarded reports name the cell under
            // the pointer.
            if (forwardWheel(wheel, widget->mapTo(this, wheel->position()))) {
                wheel->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalWidget::wheelEvent(QWheelEvent* event) {
    if (!surface_) return;
    if (forwardWheel(event, event->position())) {
        event->accept();
        return;
    }
    // Shift+wheel over a full-screen program: it has no scroll-back here, and the program must
    // not get it either.
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    // Shift+wheel over a full-screen program is swallowed: the program does not get it and there
    // is no scroll-back to move.
    if (shifted && surface_->isAlternateScreen()) {
        event->accept();
        return;
    }
    // The scroll-back. Some systems turn a wheel with Shift held sideways.
    auto vertical = [&](QPoint d) { return d.y() == 0 && shifted ? d.x() : d.y(); };
    const QPoint delta(0, vertical(event->angleDelta()));
    if (delta.y() == 0) {
        event->ignore();
        return;
    }
    int lines;
    if (!event->pixelDelta().isNull()) {
        wheelPixels_ += vertical(event->pixelDelta());
        // Whole lines are taken from the built-up pixels, and the remainder is carried to the next
        // event.
        lines = int(wheelPixels_ / cellHeight_);
        wheelPixels_ -= lines * cellHeight_;
    } else {
        // A 120-unit step scrolls the system's wheel line count, and a smaller delta counts as one
        // step. For example, 240 units with 3 lines per step scrolls 6 lines. Positive values
        // scroll back.
        lines = (delta.y() / 120 != 0 ? delta.y() / 120 : (delta.y() > 0 ? 1 : -1)) * QApplication::wheelScrollLines();
    }
    scrollLines(lines);
    event->accept();
}

void TerminalWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (!surface_) return;
    // While a program has the mouse, the right button belongs to it and no menu is shown.
    if (mouseReportingActive(event->modifiers())) return;
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("Copy"), this, &TerminalWidget::copy);
    copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copyAction->setEnabled(selection_.hasSelection());
    QAction* pasteAction = menu.addAction(tr("Paste"), this, &TerminalWidget::pasteClipboard);
    pasteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    pasteAction->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TerminalWidget::selectAll);
    QAction* find = menu.addAction(tr("Find…"), this, &TerminalWidget::showFindBar);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    menu.exec(event->globalPos());
}

// ---- Scrolling

void TerminalWidget::followOutput() {
    if (!surface_) return;
    // Keep a scrolled-back view on the same lines while output pushes more into the scroll-back.
    const int64_t pushed = surface_->linesPushed();
    if (pushed == lastPushed_) return;
    if (viewOffset_ > 0) {
        // The offset grows by the lines newly pushed, so the same text stays in view. It is
        // clamped, because the scroll-back cannot hold more than its size. For example, offset 10
        // with 3 new lines becomes 13.
        viewOffset_ = int(std::clamp<int64_t>(viewOffset_ + (pushed - lastPushed_), 0, surface_->scrollback().size()));
        fullRepaint_ = true;
    }
    lastPushed_ = pushed;
}

void TerminalWidget::scrollLines(int lines) {
    if (!surface_) return;
    followOutput();
    // Positive values move back into the scroll-back, and negative values move toward the live
    // screen. The result is kept between 0 and the scroll-back size.
    const int next = std::clamp(viewOffset_ + lines, 0, surface_->scrollback().size());
    if (next == viewOffset_) return;
    viewOffset_ = next;
    fullRepaint_ = true;
    updateScrollBar();
    scheduleFrame();
}

void TerminalWidget::scrollToBottom() {
    scrollLines(-viewOffset_);
}

void TerminalWidget::scrollToLine(int64_t line) {
    if (!surface_) return;
    followOutput();
    const int rows = surface_->rows();
    const int64_t top = surface_->linesPushed() - viewOffset_;
    // A line already on screen does not move the view.
    if (line >= top && line < top + rows) return;
    const int64_t wantedTop = line - rows / 3;
    const int offset = int(std::clamp<int64_t>(surface_->linesPushed() - wantedTop, 0, surface_->scrollback().size()));
    scrollLines(offset - viewOffset_);
}

// ---- Search

bool TerminalWidget::isFindBarShown() const {
    return findBar_ && !findBar_->isHidden();
}

void TerminalWidget::showFindBar() {
    if (!surface_) return;
    // The search and the bar are created on first use and kept for later.
    if (!search_) search_ = std::make_unique<TerminalSearch>(*surface_);
    if (!findBar_) {
        findBar_ = new TerminalFindBar(this);
        findBar_->hide();
        connect(findBar_, &TerminalFindBar::queryChanged, this, [this](const QString& query) {
            search_->setQuery(query);
            refreshSearch(true);
        });
        connect(findBar_, &TerminalFindBar::caseSensitivityChanged, this, [this](bool on) {
            search_->setCaseSensitive(on);
            refreshSearch(true);
        });
        // older steps to the next match. The view follows the current match, and the count and
        // tints are refreshed.
        auto step = [this](bool older) {
            if (older) search_->next();
            else search_->previous();
            if (const TerminalSearch::Match* m = search_->current()) scrollToLine(m->start.line);
            findBar_->setCount(search_->currentNumber(), int(search_->matches().size()), search_->truncated());
            fullRepaint_ = true;
            scheduleFrame();
        };
        connect(findBar_, &TerminalFindBar::nextRequested, this, [step] { step(true); });
        connect(findBar_, &TerminalFindBar::previousRequested, this, [step] { step(false); });
        connect(findBar_, &TerminalFindBar::closeRequested, this, &TerminalWidget::hideFindBar);
    }
    // A selection on one line is what the user most likely wants to find.
    const QString selected = selectedText();
    // A one-line selection of up to 200 characters that is not all whitespace replaces the query.
    if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')) && selected.size() <= 200 && selected.trimmed().size() > 0)
        findBar_->field()->setText(selected);
    if (findBar_->isHidden()) {
        placeFindBar();
        findBar_->show();
        // Raised so that the bar stays above the terminal's own painting.
        findBar_->raise();
        search_->setQuery(findBar_->query());
        refreshSearch(true);
    }
    // The field is always focused with its text selected, even when the bar was already open.
    findBar_->focusField();
}

void TerminalWidget::hideFindBar() {
    if (!isFindBarShown()) return;
    searchTimer_.stop();
    findBar_->hide();
    fullRepaint_ = true;
    scheduleFrame();
    // Focus returns to the terminal so typing goes to the program again.
    setFocus(Qt::OtherFocusReason);
}

void TerminalWidget::placeFindBar() {
    if (!findBar_) return;
    // At the top right; in a narrow view the field gives up some of its width.
    const int room = std::max(0, terminalRect().width() - 2 * kFindBarInset);
    const QSize size(std::min(findBar_->sizeHint().width(), room), findBar_->sizeHint().height());
    // The bar is kept at least kFindBarInset from the left edge. For example, with a 300 px area
    // the room is 288, so a 420 px bar is cut to 288 and sits at x = 6.
    const int x = std::max(kFindBarInset, terminalRect().right() + 1 - kFindBarInset - size.width());
    findBar_->setGeometry(x, kFindBarInset, size.width(), size.height());
}

void TerminalWidget::refreshSearch(bool reveal) {
    if (!search_ || !findBar_) return;
    search_->update();
    // Only query and case changes jump to the current match. Timer refreshes during output leave
    // the view where it is.
    if (reveal) {
        if (const TerminalSearch::Match* m = search_->current()) scrollToLine(m->start.line);
    }
    findBar_->setCount(search_->currentNumber(), int(search_->matches().size()), search_->truncated());
    fullRepaint_ = true;
    scheduleFrame();
}

// ---- Links

namespace {

// Schemes a link may hand to the desktop: web pages and mail. Anything else (a custom handler
// that runs a program) is not followed from text a program printed.
bool isWebScheme(const QString& scheme) {
    // mailto and ftp count as web schemes here along with http and https, so they go to the
    // openUrl handler or the desktop.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
           scheme == QLatin1String("ftp");
}

bool isLocalHost(const QString& host) {
    // An empty host, "localhost" or this machine's host name (in any case) counts as local.
    return host.isEmpty() || host == QLatin1String("localhost") || host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<TerminalLinks::Link> TerminalWidget::openableLinkAt(const QPoint& pos) const {
    if (!surface_) return std::nullopt;
    const QRect area = terminalRect();
    // Only points over whole grid cells count, not the margins or the leftover strip.
    if (!area.contains(pos) || pos.y() >= area.top() + surface_->rows() * cellHeight_ ||
        pos.x() >= area.left() + surface_->columns() * cellWidth_)
        return std::nullopt;
    const QPoint cell = cellAt(pos);
    std::optional<TerminalLinks::Link> link = TerminalLinks::linkAt(*surface_, {lineAtViewRow(cell.y()), cell.x()});
    if (!link) return std::nullopt;
    if (link->kind == TerminalLinks::Link::Kind::FileLine) {
        // A file:line link counts only if it resolves against linkDirectory_. The resolved path
        // replaces the target.
        const std::optional<QString> path = TerminalLinks::resolveFile(link->target, linkDirectory_);
        if (!path) return std::nullopt;
        link->target = *path;
        return link;
    }
    const QUrl url(link->target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only well-formed URLs with a web scheme, or file URLs on this host, can be hovered or
    // opened.
    if (!url.isValid() || (!isWebScheme(scheme) && !(scheme == QLatin1String("file") && isLocalHost(url.host()))))
        return std::nullopt;
    return link;
}

bool TerminalWidget::openLink(const TerminalLinks::Link& link) {
    auto openFile = [this](const QString& path, int line, int column) {
        // The openFileAtLine callback, if set, gets the line and column. Otherwise the desktop
        // opens the file with no position.
        if (openFileAtLine) openFileAtLine(path, line, column);
        else DesktopServices::openFile(path);
    };
    if (link.kind == TerminalLinks::Link::Kind::FileLine) {
        const std::optional<QString> path = TerminalLinks::resolveFile(link.target, linkDirectory_);
        if (!path) return false;
        openFile(*path, link.line, link.column);
        return true;
    }
    const QUrl url(link.target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()) return false;
    if (isWebScheme(scheme)) {
        if (openUrl) openUrl(url);
        else QDesktopServices::openUrl(url);
        return true;
    }
    if (scheme != QLatin1String("file") || !isLocalHost(url.host())) {
        SystemLog::write(u"TerminalWidget", QStringLiteral("not opening a %1: link").arg(scheme));
        return false;
    }
    // A file of the project opens in the editor; elsewhere a folder or a document may open with
    // the desktop's handler, but never a program.
    const QString local = url.path();
    // A file inside the link directory opens like a file:line link, with line and column 0.
    if (const std::optional<QString> inside = TerminalLinks::resolveFile(local, linkDirectory_)) {
        openFile(*inside, 0, 0);
        return true;
    }
    const QFileInfo info(local);
    // Executables and desktop entry files are refused, and so are paths that do not exist. Folders
    // and documents go to the desktop handler.
    const bool program = info.isFile() && (info.isExecutable() || info.suffix() == QLatin1String("desktop"));
    if (!info.exists() || program) return false;
    DesktopServices::openFile(info.absoluteFilePath());
    return true;
}

void TerminalWidget::updateHover(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    // Without Ctrl, outside the widget or over the find bar, no link is hovered.
    if (!(modifiers & Qt::ControlModifier) || !rect().contains(pos) || (findBar_ && findBar_->isVisible() && findBar_->geometry().contains(pos))) {
        setHoveredLink(std::nullopt);
        return;
    }
    setHoveredLink(openableLinkAt(pos));
}

void TerminalWidget::setHoveredLink(std::optional<TerminalLinks::Link> link) {
    // Links are compared by span and target, so moving within the same link does not repaint or
    // flash the tooltip.
    const bool same = link.has_value() == hoveredLink_.has_value() &&
                      (!link || (link->start == hoveredLink_->start && link->end == hoveredLink_->end &&
                                 link->target == hoveredLink_->target));
    if (same) return;
    hoveredLink_ = std::move(link);
    setCursor(hoveredLink_ ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // A hyperlink's text need not be its address: say where it goes before it is followed.
    if (hoveredLink_ && hoveredLink_->kind == TerminalLinks::Link::Kind::Hyperlink)
        QToolTip::showText(mapToGlobal(pointerPos_ + QPoint(0, cellHeight_)), hoveredLink_->target, this);
    else
        QToolTip::hideText();
    fullRepaint_ = true;
    scheduleFrame();
}

// ---- Selection

int64_t TerminalWidget::lineAtViewRow(int row) const {
    // Absolute line of a view row: screen row 0 is line linesPushed, and scrolling back shifts it
    // by viewOffset_.
    return surface_->linesPushed() - viewOffset_ + row;
}

TerminalWidget::SelPos TerminalWidget::selPosAt(const QPoint& pos, bool nearestBoundary) const {
    const QRect area = terminalRect();
    const int rows = surface_->rows();
    int row = (pos.y() - area.top()) / std::max(1, cellHeight_);
    if (pos.y() < area.top()) row = 0;
    row = std::clamp(row, 0, rows - 1);
    const qreal fx = qreal(pos.x() - area.left()) / std::max(1, cellWidth_);
    // Boundary positions round to the nearest gap between cells, and cell positions truncate. For
    // example, fx 3.6 gives 4 as a boundary and cell 3 otherwise.
    int col = nearestBoundary ? int(std::lround(fx)) : int(std::floor(fx));
    // A boundary can be one past the last cell (columns), and a cell cannot.
    col = std::clamp(col, 0, surface_->columns() - (nearestBoundary ? 0 : 1));
    // Below the grid, the position is the end of the last row, so dragging down selects to the
    // end.
    if (pos.y() >= area.top() + rows * cellHeight_) col = surface_->columns();
    return {lineAtViewRow(row), col};
}

void TerminalWidget::updateSelection(const QPoint& pos) {
    // Nothing is repainted when extend reports no change.
    if (!selection_.extend(selPosAt(pos, selection_.mode() == TerminalSelection::Mode::Character))) return;
    fullRepaint_ = true;
    scheduleFrame();
}

QString TerminalWidget::selectedText() const {
    if (!surface_) return {};
    return selection_.text();
}

void TerminalWidget::selectAll() {
    if (!surface_) return;
    selection_.selectAll();
    selecting_ = false;
    publishSelection();
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::clearSelection() {
    if (!selection_.hasSelection()) return;
    selection_.clear();
    selecting_ = false;
    fullRepaint_ = true;
    scheduleFrame();
}

void TerminalWidget::publishSelection() {
    QClipboard* clipboard = QApplication::clipboard();
    // Platforms without a primary selection get nothing here. Copy puts text on the clipboard only
    // when asked.
    if (clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void TerminalWidget::copy() {
    if (!selection_.hasSelection()) return;
    QApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void TerminalWidget::pasteClipboard() {
    paste(QApplication::clipboard()->text(QClipboard::Clipboard));
}
