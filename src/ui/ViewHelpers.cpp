/*
 * Shared builders for the interface's small widgets: the monospaced font, flat symbol buttons,
 * text colouring, a one-pixel separator, icon-and-text rows, a top-aligned vertical stack, a
 * directory chooser and a thin scroll bar style. ClickableRow paints its own hover and pressed
 * highlight. On a left-button release inside the row, it runs its action and then emits clicked.
 * fillRow gives the clickable and the plain row the same layout, and FlippedStack keeps a stretch
 * as its last layout item so added views stay at the top.
 */
#include "ui/ViewHelpers.h"

#include <QScrollBar>

#include "core/Paths.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

QFont vrnxMonoFont(double points, QFont::Weight weight) {
    // The family is decided once, at the first call, so a font installed later is not picked up.
    // The lookup is case-sensitive.
    static const QString family = [] {
        const QString preferred = QStringLiteral("JetBrains Mono");
        if (QFontDatabase::families().contains(preferred)) return preferred;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    // Rounded to whole pixels with a minimum of one: 11.5 gives 12 and 0.3 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setWeight(weight);
    return font;
}

QToolButton* vrnxIconButton(const QString& symbol, const QString& tooltip, QWidget* parent) {
    // The tooltip doubles as the accessible name.
    return vrnxFlatSymbolButton(symbol, Theme::text2(), QSize(12, 12), QSize(16, 20), tooltip, tooltip, parent);
}

QToolButton* vrnxFlatSymbolButton(const QString& symbol, const QColor& tint, QSize iconSize, QSize buttonSize,
                                  const QString& accessibleName, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol, tint, iconSize));
    button->setIconSize(iconSize);
    button->setFixedSize(buttonSize);
    button->setToolTip(tooltip);
    button->setAccessibleName(accessibleName);
    // NoFocus keeps a click on the button from taking keyboard focus away from the widget that had
    // it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The style sheet removes frame and padding so the icon sits alone inside the fixed size.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

void vrnxSetTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    // All three groups get the colour so the text does not change when the window is inactive or
    // the widget is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, color);
        pal.setColor(group, QPalette::Text, color);
        pal.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(pal);
}

QWidget* vrnxSeparator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The line is drawn by the palette's Window colour filling the background, not by painting.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::surface3());
    line->setPalette(pal);
    return line;
}

// ---------------------------------------------------------------------------------------------

ClickableRow::ClickableRow(QWidget* parent) : QWidget(parent) {
    // The hover attribute and mouse tracking make enter and leave events arrive, so the highlight
    // follows the pointer.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void ClickableRow::setTarget(QObject* target) {
    target_ = target;
    // hasTarget_ records whether a target was given at all. On release, the action runs when no
    // target was given or when target_ is still non-null.
    hasTarget_ = target != nullptr;
}

QSize ClickableRow::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    return {std::max(hint.width(), 40), std::max(hint.height(), 24)};
}

void ClickableRow::setHighlight(Highlight h) {
    // Equal states return early, so repeated events inside the row cause no repaint.
    if (highlight_ == h) return;
    highlight_ = h;
    update();
}

void ClickableRow::paintEvent(QPaintEvent*) {
    // With no highlight nothing is painted, and the parent shows through.
    if (highlight_ == Highlight::None) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(path, highlight_ == Highlight::Pressed ? Theme::surface3() : Theme::surface2());
}

// Re-entering with the left button still held shows the pressed state again.
void ClickableRow::enterEvent(QEnterEvent*) { setHighlight(pressed_ ? Highlight::Pressed : Highlight::Hover); }

void ClickableRow::leaveEvent(QEvent*) { setHighlight(Highlight::None); }

void ClickableRow::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to QWidget's handler, which ignores the event so it can reach the parent.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    setHighlight(Highlight::Pressed);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no matching left press on this row is passed on in the same way.
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    setHighlight(Highlight::None);
    // Letting go outside the row cancels, as with any button.
    if (!rect().contains(event->position().toPoint())) return;
    // The action may delete the row. The guard keeps clicked from being emitted on a destroyed
    // object.
    QPointer<ClickableRow> self(this);
    if (action && (!hasTarget_ || target_)) action(this);
    if (self) emit clicked(this);
}

namespace {

// Icon, text and optional detail laid out in `row`.
void fillRow(QWidget* row, const QString& icon, const QString& text, const QString& detail, const QColor& iconTint) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);

    auto* image = new QLabel(row);
    // The object names let callers find each part with findChild.
    image->setObjectName(QStringLiteral("rowIcon"));
    image->setFixedSize(14, 14);
    // An invalid tint falls back to text2. The pixmap is rendered at the row's device pixel ratio
    // so it stays sharp on high-density screens.
    image->setPixmap(SymbolIcons::pixmap(icon, QSize(14, 14), iconTint.isValid() ? iconTint : Theme::text2(),
                                         row->devicePixelRatioF()));
    layout->addWidget(image, 0, Qt::AlignVCenter);

    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("rowText"));
    label->setFont(vrnxMonoFont(12));
    vrnxSetTextColor(label, Theme::text1());
    // Stretch 1 lets the text take the spare width, which pushes the detail to the right edge.
    layout->addWidget(label, 1, Qt::AlignVCenter);

    if (!detail.isEmpty()) {
        auto* detailLabel = new QLabel(detail, row);
        detailLabel->setObjectName(QStringLiteral("rowDetail"));
        detailLabel->setFont(vrnxMonoFont(10));
        detailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        vrnxSetTextColor(detailLabel, Theme::text3());
        layout->addWidget(detailLabel, 0, Qt::AlignVCenter);
    }
    // The labels ignore the mouse so presses and hover reach the row itself. For a ClickableRow,
    // this makes the whole area clickable.
    for (QLabel* child : row->findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

ClickableRow* vrnxClickableRow(const QString& icon, const QString& text, const QString& detail, QObject* target,
                               ClickableRow::Action action, const QColor& iconTint, QWidget* parent) {
    auto* row = new ClickableRow(parent);
    row->setTarget(target);
    row->action = std::move(action);
    fillRow(row, icon, text, detail, iconTint);
    return row;
}

QWidget* vrnxRow(const QString& icon, const QString& text, const QString& detail, const QColor& iconTint,
                 QWidget* parent) {
    // A plain widget with the same layout, but no highlight and no click handling.
    auto* row = new QWidget(parent);
    fillRow(row, icon, text, detail, iconTint);
    return row;
}

QToolButton* vrnxSymbolButton(const QString& symbol, const QString& accessibleName, const QString& tooltip,
                              QSize size, QWidget* parent) {
    // Icon and button share one size, tinted with the dimmest text level.
    return vrnxFlatSymbolButton(symbol, Theme::text3(), size, size, accessibleName, tooltip, parent);
}

// ---------------------------------------------------------------------------------------------

FlippedStack::FlippedStack(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // At first the stretch is the layout's only item, and every view goes in before it.
    layout_->addStretch(1);
}

void FlippedStack::addArrangedSubview(QWidget* view, Qt::Alignment alignment) {
    // The trailing stretch stays last so that the views keep to the top.
    layout_->insertWidget(layout_->count() - 1, view, 0, alignment);
}

void FlippedStack::removeAllArrangedSubviews() {
    for (QWidget* view : arrangedSubviews()) {
        layout_->removeWidget(view);
        // The view is hidden at once and deleted later from the event loop, so a view whose own
        // signal led here is not destroyed while its handler still runs.
        view->hide();
        view->deleteLater();
    }
}

QList<QWidget*> FlippedStack::arrangedSubviews() const {
    QList<QWidget*> views;
    for (int i = 0; i < layout_->count(); ++i) {
        // The stretch item has no widget and is skipped.
        if (QWidget* w = layout_->itemAt(i)->widget()) views << w;
    }
    return views;
}

void FlippedStack::setSpacing(int spacing) { layout_->setSpacing(spacing); }

int FlippedStack::spacing() const { return layout_->spacing(); }

// ---------------------------------------------------------------------------------------------

QFileDialog* vrnxDirectoryChooser(QWidget* parent, const QString& title, const QString& message) {
    auto* dialog = new QFileDialog(parent, title);
    // The dialog deletes itself when closed, so the caller must not keep or delete the pointer
    // after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The widget-based dialog follows the application's dark palette and can carry the message.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Open"));
    // Window-modal: it blocks only its parent window.
    dialog->setWindowModality(Qt::WindowModal);
    // Projects live under the home directory far more often than under the working directory.
    dialog->setDirectory(Paths::home());

    // Only the widget-based dialog has a layout to rearrange. When that layout is not a
    // QGridLayout, or the message is empty, the dialog is returned unchanged.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()); grid && !message.isEmpty()) {
        // Move every cell one row down and put the message on the freed first row.
        struct Cell {
            QLayoutItem* item;
            int row, column, rowSpan, columnSpan;
        };
        QList<Cell> cells;
        // Read before any item is taken out, and at least one so that the message spans a valid
        // column range.
        int columns = std::max(1, grid->columnCount());
        // Walking from the last index down keeps the remaining indexes valid, since takeAt shifts
        // every later item. The position must be read before takeAt removes the item.
        for (int i = grid->count() - 1; i >= 0; --i) {
            Cell c{nullptr, 0, 0, 0, 0};
            grid->getItemPosition(i, &c.row, &c.column, &c.rowSpan, &c.columnSpan);
            c.item = grid->takeAt(i);
            cells << c;
        }
        // Columns and spans are reused as read, so the dialog's arrangement is unchanged below the
        // message.
        for (const Cell& c : cells) grid->addItem(c.item, c.row + 1, c.column, c.rowSpan, c.columnSpan);
        auto* label = new QLabel(message, dialog);
        label->setObjectName(QStringLiteral("chooserMessage"));
        label->setWordWrap(true);
        // The message spans every column of the first row.
        grid->addWidget(label, 0, 0, 1, columns);
    }
    return dialog;
}

void vrnxStyleThinScrollBar(QScrollBar* bar) {
    // Styles only vertical bars: 8 pixels wide, no arrow buttons (zero-height lines), a
    // transparent track and a rounded handle in surface3. name() gives the colour as #rrggbb text.
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; margin: 0 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                           .arg(Theme::surface3().name()));
}
