#include "ui/terminal/TerminalWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kScrollBarWidth = 10;
constexpr int kBlinkMillis = 530;
constexpr int kSyncHoldMillis = 150;

QColor toColor(uint32_t rgb) {
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

uint32_t toRgb(const QColor& c) {
    return uint32_t(c.rgb()) & 0xFFFFFF;
}

}  // namespace


TerminalWidget::TerminalWidget(TerminalSurface* surface, QWidget* parent)
    : QWidget(parent), surface_(surface), selection_(*surface) {
    Q_ASSERT(surface);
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
        const int offset = scrollBar_->maximum() - value;
        if (offset != viewOffset_) {
            viewOffset_ = offset;
            fullRepaint_ = true;
            scheduleFrame();
        }
    });

    connect(surface, &TerminalSurface::damaged, this, &TerminalWidget::scheduleFrame);
    connect(surface, &QObject::destroyed, this, &TerminalWidget::surfaceDestroyed);

    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TerminalWidget::frame);
    sinceFrame_.start();

    blinkTimer_.setInterval(kBlinkMillis);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        if (!surface_->cursorBlinks()) {
            if (!blinkOn_) blinkOn_ = true;
            else return;
        } else {
            blinkOn_ = !blinkOn_;
        }
        const int row = surface_->cursorRow() + viewOffset_;
        if (row < surface_->rows()) {
            const QRect area = terminalRect();
            requestRepaint(QRect(area.left(), area.top() + row * cellHeight_, area.width(), cellHeight_));
        }
    });

    QFont initial = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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
    deleteLater();
}

void TerminalWidget::paste(const QString& text) {
    if (!surface_) return;
    if (text.isEmpty()) return;
    scrollToBottom();
    surface_->paste(text);
}

// ---- Font and colours

void TerminalWidget::setTerminalFont(const QFont& font) {
    font_ = font;
    font_.setStyleHint(QFont::TypeWriter);
    font_.setKerning(false);
    font_.setFixedPitch(true);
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
    r.setRight(width() - kScrollBarWidth - 1);
    return r;
}

QPoint TerminalWidget::cellAt(const QPoint& pos) const {
    const QRect area = terminalRect();
    const int col = std::clamp((pos.x() - area.left()) / std::max(cellWidth_, 1), 0, surface_->columns() - 1);
    const int row = std::clamp((pos.y() - area.top()) / std::max(cellHeight_, 1), 0, surface_->rows() - 1);
    return {pos.x() < area.left() ? 0 : col, pos.y() < area.top() ? 0 : row};
}

QSize TerminalWidget::sizeForCells(int columns, int rows) const {
    const QMargins m = contentsMargins();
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
    scrollBar_->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    updateGeometryFromSize();
}

void TerminalWidget::updateGeometryFromSize() {
    if (!surface_) return;
    const QRect area = terminalRect();
    const int cols = std::max(1, area.width() / cellWidth_);
    const int rows = std::max(1, area.height() / cellHeight_);
    if (cols != surface_->columns() || rows != surface_->rows()) clearSelection();
    // A scrolled-back view stays on the line at its top, wherever rewrapping moved it.
    const int64_t topLine = surface_->linesPushed() - viewOffset_;
    surface_->resize(cols, rows, cols * cellWidth_, rows * cellHeight_);
    if (viewOffset_ > 0) viewOffset_ = int(std::max<int64_t>(0, surface_->linesPushed() - surface_->lineAfterReflow(topLine)));
    viewOffset_ = std::min(viewOffset_, surface_->scrollback().size());
    lastPushed_ = surface_->linesPushed();
    fullRepaint_ = true;
    updateScrollBar();
    scheduleFrame();
}

// ---- Frames

void TerminalWidget::scheduleFrame() {
    if (frameTimer_.isActive()) return;
    const qint64 since = sinceFrame_.elapsed();
    frameTimer_.start(int(std::max<qint64>(0, (flooding_ ? 2 * frameInterval_ : frameInterval_) - since)));
}

void TerminalWidget::requestRepaint(const QRegion& region) {
    pendingRegion_ += region;
    scheduleFrame();
}

void TerminalWidget::frame() {
    if (!surface_) return;
    // Inside a synchronized update the frame waits for its end, but never long.
    if (surface_->synchronizedUpdate()) {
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
        frameInterval_ = hz >= 30 ? std::max(4, int(1000.0 / hz)) : 16;
    }
    TerminalSurface& s = *surface_;
    const std::vector<uint8_t>& damage = s.damage();
    const int rows = s.rows();

    followOutput();
    const int64_t pushed = s.linesPushed();
    // A selection whose text was overwritten no longer means anything.
    if (selection_.hasSelection() && !selecting_) {
        const auto [a, b] = selection_.range();
        for (int r = 0; r < rows; ++r) {
            if (!(damage[size_t(r)] & TerminalSurface::kContentChanged)) continue;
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
    flooding_ = rows > 1 && (rewritten == rows || s.scrolledSinceDamage() >= rows);

    const QRect area = terminalRect();
    QRegion region = pendingRegion_;
    pendingRegion_ = QRegion();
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
    s.takeDamage();
    updateScrollBar();
    // Pointer motion without a button reaches the view only when the program asked for it.
    const bool anyMotion = s.mouseTracking() == TerminalSurface::MouseTracking::AnyEvent;
    if (hasMouseTracking() != anyMotion) setMouseTracking(anyMotion);
    if (!region.isEmpty()) update(region);
}

void TerminalWidget::updateScrollBar() {
    if (!surface_) return;
    const int size = surface_->scrollback().size();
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
    for (const QRect& r : QRegion(event->rect()).subtracted(grid)) p.fillRect(r, defaultBg);

    const QRect dirty = event->rect();
    const int first = std::max(0, (dirty.top() - area.top()) / cellHeight_);
    const int last = std::min(rows - 1, (dirty.bottom() - area.top()) / cellHeight_);
    const int sbSize = s.scrollback().size();
    for (int r = first; r <= last; ++r) {
        const int top = area.top() + r * cellHeight_;
        if (!event->region().intersects(QRect(area.left(), top, area.width(), cellHeight_))) continue;
        const int index = sbSize - viewOffset_ + r;  // in scroll-back, then screen
        const TermRow* row;
        if (index < sbSize) {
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
            r.selectedTo = line == b.line ? b.col : s.columns();
        }
    }
    r.cursorHere = viewOffset_ + s.cursorRow() == viewRow && s.cursorVisible();
    r.focused = focused_;
    r.blinkOn = blinkOn_;
    r.preedit = preedit_;
    r.selectionColor = selectionColor_;
    painter_.paintRow(p, s, row, r);
}

// ---- Keyboard and input method

bool TerminalWidget::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Tab and Shift+Tab belong to the terminal, not to focus chains or shortcuts.
        auto* key = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && mods == Qt::NoModifier) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

bool TerminalWidget::focusNextPrevChild(bool) {
    return false;
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
    if (!surface_) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::KeyboardModifiers chord = mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (chord == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copy();
        return;
    }
    if (chord == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) {
        pasteClipboard();
        return;
    }
    if (chord == Qt::ShiftModifier && !surface_->isAlternateScreen()) {
        const int page = std::max(1, surface_->rows() - 1);
        switch (key) {
        case Qt::Key_PageUp: scrollLines(page); return;
        case Qt::Key_PageDown: scrollLines(-page); return;
        case Qt::Key_Home: scrollLines(surface_->scrollback().size()); return;
        case Qt::Key_End: scrollToBottom(); return;
        default: break;
        }
    }
    if (surface_->sendKey(key, mods, event->text())) {
        scrollToBottom();
        resetBlink();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent* event) {
    if (!surface_) return;
    if (!event->commitString().isEmpty()) {
        surface_->sendText(event->commitString());
        scrollToBottom();
    }
    if (preedit_ != event->preeditString()) {
        preedit_ = event->preeditString();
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
    default: return 0;
    }
}

void TerminalWidget::mousePressEvent(QMouseEvent* event) {
    if (!surface_) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (mouseReportingActive(event->modifiers())) {
        const int button = reportButton(event->button());
        if (button) {
            const QPoint cell = cellAt(pos);
            surface_->mouseMove(cell.x(), cell.y(), event->modifiers());
            surface_->mouseButton(button, true, event->modifiers());
            heldButton_ = button;
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        paste(QApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton) return;

    const bool triple = lastDoubleClick_.isValid() && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                        (pos - lastDoubleClickPos_).manhattanLength() < 6;
    if (triple) {
        lastDoubleClick_.invalidate();
        selection_.begin(selPosAt(pos, false), TerminalSelection::Mode::Line);
        selecting_ = true;
        fullRepaint_ = true;
        scheduleFrame();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier && selection_.hasSelection()) {
        selecting_ = true;
        updateSelection(pos);
        return;
    }
    const bool had = selection_.hasSelection();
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
    if (mouseReportingActive(event->modifiers())) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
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
    if (mouseReportingActive(event->modifiers()) && !selecting_) {
        const QPoint cell = cellAt(pos);
        if (cell.x() != lastReportedCol_ || cell.y() != lastReportedRow_) {
            lastReportedCol_ = cell.x();
            lastReportedRow_ = cell.y();
            surface_->mouseMove(cell.x(), cell.y(), event->modifiers());
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const QRect area = terminalRect();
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
        if (selection_.hasSelection()) publishSelection();
    }
}

bool TerminalWidget::isPointerTarget(const QWidget* hit) const {
    return hit && hit->window() == window() && (hit == this || isAncestorOf(hit));
}

bool TerminalWidget::mouseReportingOn() const {
    // libvterm has no X10 mode; a program asking for it reads as Off.
    using Tracking = TerminalSurface::MouseTracking;
    const Tracking tracking = surface_->mouseTracking();
    return mouseReportingAllowed_ &&
           (tracking == Tracking::Normal || tracking == Tracking::ButtonEvent || tracking == Tracking::AnyEvent);
}

bool TerminalWidget::wheelGoesToProgram() const {
    return surface_ && (mouseReportingOn() || surface_->isAlternateScreen());
}

bool TerminalWidget::forwardWheel(QWheelEvent* event, QPointF pos) {
    if (!wheelGoesToProgram()) return false;
    TerminalSurface* s = surface_.data();

    // Qt on X11 turns Alt+wheel into a horizontal wheel; here Alt is a modifier of the report.
    const Qt::KeyboardModifiers mods = event->modifiers();
    auto vertical = [&](QPoint delta) { return delta.y() == 0 && (mods & Qt::AltModifier) ? delta.x() : delta.y(); };
    const int pixels = vertical(event->pixelDelta());
    const int angle = vertical(event->angleDelta());
    constexpr int kStep = QWheelEvent::DefaultDeltasPerStep;
    int lines;
    if (!event->pixelDelta().isNull()) {
        lines = wheelAccumulator_.add(pixels, double(height()) / std::max(s->rows(), 1));
    } else if (angle % kStep == 0) {
        lines = TerminalWheelScroll::lines(double(angle) / kStep);
    } else {
        // A high-resolution wheel sends a step in fractions; each whole step is one line, as a
        // classic wheel's step is.
        lines = wheelStepAccumulator_.add(angle, kStep);
    }
    if (lines == 0) return true;

    if (mouseReportingOn()) {
        const QPoint cell = TerminalWheelScroll::cellAt(pos.x(), height() - pos.y(), width(), height(), s->columns(),
                                                        s->rows());
        const int button = lines > 0 ? 4 : 5;
        for (int i = 0; i < std::abs(lines); ++i) {
            s->sendMouseReport(button, false, mods & Qt::ShiftModifier, mods & Qt::AltModifier,
                               mods & Qt::ControlModifier, cell.x(), cell.y());
        }
        return true;
    }
    const bool application = s->applicationCursorKeys();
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
    // The scroll-back.
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0) {
        event->ignore();
        return;
    }
    int lines;
    if (!event->pixelDelta().isNull()) {
        wheelPixels_ += event->pixelDelta().y();
        lines = int(wheelPixels_ / cellHeight_);
        wheelPixels_ -= lines * cellHeight_;
    } else {
        lines = (delta.y() / 120 != 0 ? delta.y() / 120 : (delta.y() > 0 ? 1 : -1)) * QApplication::wheelScrollLines();
    }
    scrollLines(lines);
    event->accept();
}

void TerminalWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (!surface_) return;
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
    menu.exec(event->globalPos());
}

// ---- Scrolling

void TerminalWidget::followOutput() {
    if (!surface_) return;
    // Keep a scrolled-back view on the same lines while output pushes more into the scroll-back.
    const int64_t pushed = surface_->linesPushed();
    if (pushed == lastPushed_) return;
    if (viewOffset_ > 0) {
        viewOffset_ = int(std::clamp<int64_t>(viewOffset_ + (pushed - lastPushed_), 0, surface_->scrollback().size()));
        fullRepaint_ = true;
    }
    lastPushed_ = pushed;
}

void TerminalWidget::scrollLines(int lines) {
    if (!surface_) return;
    followOutput();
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

// ---- Selection

int64_t TerminalWidget::lineAtViewRow(int row) const {
    return surface_->linesPushed() - viewOffset_ + row;
}

TerminalWidget::SelPos TerminalWidget::selPosAt(const QPoint& pos, bool nearestBoundary) const {
    const QRect area = terminalRect();
    const int rows = surface_->rows();
    int row = (pos.y() - area.top()) / std::max(1, cellHeight_);
    if (pos.y() < area.top()) row = 0;
    row = std::clamp(row, 0, rows - 1);
    const qreal fx = qreal(pos.x() - area.left()) / std::max(1, cellWidth_);
    int col = nearestBoundary ? int(std::lround(fx)) : int(std::floor(fx));
    col = std::clamp(col, 0, surface_->columns() - (nearestBoundary ? 0 : 1));
    if (pos.y() >= area.top() + rows * cellHeight_) col = surface_->columns();
    return {lineAtViewRow(row), col};
}

void TerminalWidget::updateSelection(const QPoint& pos) {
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
    if (clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void TerminalWidget::copy() {
    if (!selection_.hasSelection()) return;
    QApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void TerminalWidget::pasteClipboard() {
    paste(QApplication::clipboard()->text(QClipboard::Clipboard));
}
