/*
 * The palette panel. present loads the commands into a PaletteIndex, clears the field and shows
 * the panel. Each text change runs applyFilter, which filters again, clamps selected_ and hands
 * the rows to VRNXPaletteList. Keys reach the palette through an event filter on the field, and
 * clicks through the list's onClicked. selected_ indexes result_.matches, whose entries index
 * all_, so the two lists must describe the same commands.
 */
#include "ui/CommandPalette.h"

#include "ui/PaletteList.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

VRNXCommandPalette& VRNXCommandPalette::shared() {
    static VRNXCommandPalette* const instance = new VRNXCommandPalette;  // lives for the process
    return *instance;
}

VRNXCommandPalette::VRNXCommandPalette(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("commandPalette"));
    setWindowTitle(QStringLiteral("Command Palette"));
    // Keeps the corners outside paintEvent's rounded rectangle transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);

    auto* glass = new QLabel(this);
    glass->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), QSize(16, 16), Theme::text3(),
                                         devicePixelRatioF()));
    glass->setGeometry(18, 18, 16, 16);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("paletteField"));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setFont(vrnxMonoFont(15));
    field_->setPlaceholderText(QStringLiteral("Type a command, search anything…"));
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::text1());
    pal.setColor(QPalette::PlaceholderText, Theme::text3());
    field_->setPalette(pal);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    const int fieldHeight = field_->sizeHint().height();
    // 18 for the glass's left edge, 16 for its width and 10 of gap give 44. The field then runs to
    // 16 from the right edge: 540 − 16 − 44 = 480 wide.
    const int fieldLeft = 18 + 16 + 10;
    // Centred on y = 26, the glass's centre (18 + 8).
    field_->setGeometry(fieldLeft, 26 - fieldHeight / 2, kWidth - 16 - fieldLeft, fieldHeight);
    // The filter sees the arrow, Return and Escape keys before the line edit does.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &VRNXCommandPalette::applyFilter);

    QWidget* separator = vrnxSeparator(this);
    const int separatorTop = field_->geometry().bottom() + 1 + 14;
    separator->setGeometry(0, separatorTop, kWidth, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    QPalette clear = scroll_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll_->setPalette(clear);
    scroll_->viewport()->setPalette(clear);
    vrnxStyleThinScrollBar(scroll_->verticalScrollBar());
    // Runs from just under the separator to 6 above the panel's bottom.
    scroll_->setGeometry(0, separatorTop + 1, kWidth, kHeight - separatorTop - 1 - 6);
    // Created without a parent; setWidget puts it inside the scroll area.
    list_ = new VRNXPaletteList;
    list_->setAutoFillBackground(false);
    scroll_->setWidget(list_);
    list_->onClicked = [this](int match) {
        select(match);
        runSelected();
    };
    // Focusing the panel focuses the field.
    setFocusProxy(field_);
}

VRNXCommandPalette::~VRNXCommandPalette() = default;

void VRNXCommandPalette::present(const QList<PaletteCommand>& commands) {
    all_ = commands;
    // Built over the stored copy, since matches are indexes into all_.
    index_ = PaletteIndex(all_);
    selected_ = 0;
    {
        // Blocked so clearing does not filter with the old selection; applyFilter then runs once
        // with selected_ at 0.
        const QSignalBlocker block(field_);
        field_->clear();
    }
    applyFilter(QString());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centred horizontally on the primary screen, kTopOffset below its top; without a screen
        // the position is left as it was.
        move(area.center().x() - kWidth / 2, area.top() + kTopOffset);
    }
    show();
    raise();
    activateWindow();
    field_->setFocus(Qt::OtherFocusReason);
}

void VRNXCommandPalette::applyFilter(const QString& query) {
    result_ = index_.filter(query);
    // Typing keeps the selection's place, clamped to the new list.
    selected_ = std::min(selected_, std::max(int(result_.matches.size()) - 1, 0));
    showResult();
    // Scrolls back to the top, then just far enough to keep the selected row visible.
    scroll_->verticalScrollBar()->setValue(0);
    scroll_->ensureVisible(0, list_->matchRect(selected_).center().y(), 0, kRowHeight / 2);
}

// −1 tells the list to highlight nothing when there are no matches.
void VRNXCommandPalette::showResult() { list_->setRows(&all_, result_.rows, result_.matches.isEmpty() ? -1 : selected_); }

void VRNXCommandPalette::select(int index) {
    // Rejects out-of-range indexes, including any index when the list is empty.
    if (index < 0 || index >= result_.matches.size()) return;
    selected_ = index;
    showResult();
    const QRect r = list_->matchRect(selected_);
    scroll_->ensureVisible(0, r.center().y(), 0, r.height() / 2);
}

void VRNXCommandPalette::moveSelection(int step) {
    const int count = int(result_.matches.size());
    if (count == 0) return;
    // The double modulo keeps the result non-negative: selected 0, step −1, count 4 gives (−1 + 4)
    // % 4 = 3, the last row.
    select(((selected_ + step) % count + count) % count);
}

void VRNXCommandPalette::runSelected() {
    if (selected_ < 0 || selected_ >= result_.matches.size()) return;
    // The action is copied, and the panel hidden, before it runs. The command may call present
    // again, which replaces all_ and would destroy the function while it runs.
    const std::function<void()> action = all_[result_.matches[selected_]].action;
    hide();
    if (action) action();
}

bool VRNXCommandPalette::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the field are handled; everything else goes to the base class.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down: moveSelection(1); return true;
        case Qt::Key_Up: moveSelection(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: runSelected(); return true;
        // Escape hides the panel without running anything.
        case Qt::Key_Escape: hide(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VRNXCommandPalette::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, Theme::surface1());
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawPath(path);
}

void VRNXCommandPalette::mousePressEvent(QMouseEvent* event) {
    // Dragged by its background.
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}
