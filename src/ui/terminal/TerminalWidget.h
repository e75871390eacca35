#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include "sessions/terminal/TerminalSelection.h"
#include "sessions/terminal/TerminalSurface.h"
#include "sessions/terminal/TerminalWheelScroll.h"
#include "ui/terminal/TerminalPainter.h"

class QScrollBar;
class QMenu;

// The terminal emulator view: draws a TerminalSurface it is given (and does not own) with
// QPainter and feeds it keyboard, mouse, IME and clipboard input. Repaints are driven by the
// surface's damage and coalesced to at most one per display frame, however fast the child
// writes. The view's size sets the surface's; when the surface goes away, so does the view.
class TerminalWidget : public QWidget {
    Q_OBJECT
public:
    explicit TerminalWidget(TerminalSurface* surface, QWidget* parent = nullptr);
    ~TerminalWidget() override;

    TerminalSurface* surface() const { return surface_.data(); }

    void sendText(const QString& text) { surface_->sendText(text); }
    void sendBytes(QByteArrayView bytes) { surface_->sendBytes(bytes); }
    void paste(const QString& text);

    // ---- Font and colours
    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return font_; }
    void setBackgroundColor(const QColor& color);
    void setForegroundColor(const QColor& color);
    void setCursorColor(const QColor& color);
    void setSelectionColor(const QColor& color);
    void setAnsiColor(int index, const QColor& color);
    void setAnsiColors(const std::array<QColor, 16>& colors);
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    QColor cursorColor() const;
    QColor selectionColor() const { return selectionColor_; }
    QColor ansiColor(int index) const;

    // ---- Mouse reporting: whether the program may have the mouse when it asks for it.
    void setMouseReportingAllowed(bool allowed) { mouseReportingAllowed_ = allowed; }
    bool mouseReportingAllowed() const { return mouseReportingAllowed_; }

    // ---- Wheel forwarding
    // Whether a wheel event over the view goes to the program (mouse reporting or the
    // alternate screen) rather than to the scroll-back.
    bool wheelGoesToProgram() const;
    const TerminalWheelScroll::DeltaAccumulator& wheelAccumulator() const { return wheelAccumulator_; }
    // The pointer is over this view or something inside it.
    bool isPointerTarget(const QWidget* hit) const;

    // ---- Geometry
    QSize cellSize() const { return {cellWidth_, cellHeight_}; }
    // The rectangle the cells are drawn in.
    QRect terminalRect() const;
    // The cell (column, row) under a point of the widget, clamped to the screen.
    QPoint cellAt(const QPoint& pos) const;
    QSize sizeForCells(int columns, int rows) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // ---- Selection and scroll-back
    bool hasSelection() const { return selection_.hasSelection(); }
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copy();
    void pasteClipboard();
    // Lines scrolled back from the live screen (0 = following the output).
    int scrollbackOffset() const { return viewOffset_; }
    void scrollLines(int lines);  // positive: towards older lines
    void scrollToBottom();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    using SelPos = TerminalSelection::Pos;

    void scheduleFrame();
    void frame();
    void requestRepaint(const QRegion& region);
    void updateMetrics();
    void updateGeometryFromSize();
    void updateScrollBar();
    void styleScrollBar();
    void followOutput();
    void resetBlink();

    bool mouseReportingActive(Qt::KeyboardModifiers modifiers) const;
    // The program tracks the mouse (normal, button-event or any-event) and the view lets it.
    bool mouseReportingOn() const;
    // Sends the wheel event to the program when forwarding applies; false leaves it to the
    // scroll-back. `pos` is in view coordinates.
    bool forwardWheel(QWheelEvent* event, QPointF pos);
    int reportButton(Qt::MouseButton button) const;

    // Lines by their stable number (see TerminalSurface::linesPushed()).
    int64_t lineAtViewRow(int row) const;
    SelPos selPosAt(const QPoint& pos, bool nearestBoundary) const;
    void updateSelection(const QPoint& pos);
    void publishSelection();

    void paintRow(QPainter& painter, const TermRow& row, int viewRow, int64_t line, int top);

    void surfaceDestroyed();

    QPointer<TerminalSurface> surface_;
    QScrollBar* scrollBar_ = nullptr;

    QFont font_;
    TerminalPainter painter_;
    int cellWidth_ = 8;  // the painter's, kept at hand
    int cellHeight_ = 16;

    QColor selectionColor_{0x26, 0x4F, 0x78};
    bool mouseReportingAllowed_ = true;

    // Frames: damage is collected and painted at most once per display frame.
    QTimer frameTimer_;
    QElapsedTimer sinceFrame_;
    QElapsedTimer syncHeld_;
    int frameInterval_ = 16;
    bool flooding_ = false;
    QRegion pendingRegion_;
    bool fullRepaint_ = true;

    QTimer blinkTimer_;
    bool blinkOn_ = true;
    bool focused_ = false;

    int viewOffset_ = 0;
    int64_t lastPushed_ = 0;
    double wheelPixels_ = 0;
    TerminalWheelScroll::DeltaAccumulator wheelAccumulator_;
    TerminalWheelScroll::DeltaAccumulator wheelStepAccumulator_;  // fractions of wheel steps

    TerminalSelection selection_;
    bool selecting_ = false;  // a drag is extending the selection
    QElapsedTimer lastDoubleClick_;
    QPoint lastDoubleClickPos_;
    int heldButton_ = 0;
    int lastReportedCol_ = -1;
    int lastReportedRow_ = -1;

    QString preedit_;
    mutable TermRow scratch_;
};
