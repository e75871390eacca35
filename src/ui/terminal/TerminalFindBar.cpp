/*
 * Provides the find bar that floats over a terminal: a query field, a match count, a case toggle
 * and older, newer and close buttons. The bar only emits signals (query and case changes, next,
 * previous, close), and the terminal view answers by searching, scrolling and calling setCount
 * back. Enter and Escape are caught by an event filter on the field, so they act on the bar before
 * the line edit sees them. paintEvent draws the rounded panel behind the child widgets.
 */
#include "ui/terminal/TerminalFindBar.h"

#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

TerminalFindBar::TerminalFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("terminalFindBar"));
    setCursor(Qt::ArrowCursor);
    // Unhandled mouse events stop at the bar instead of reaching the terminal beneath it, so a
    // click on the panel's padding does not start a selection there.
    setAttribute(Qt::WA_NoMousePropagation);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("terminalFindField"));
    field_->setPlaceholderText(QStringLiteral("Find"));
    field_->setFont(vrnxMonoFont(12));
    field_->setFixedHeight(22);
    field_->setMinimumWidth(60);
    // sizeHint is built on this width, so the field is 190 px wide when there is room, and
    // placeFindBar can squeeze it down to the 60 px minimum.
    field_->setMaximumWidth(kFieldWidth);
    field_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    field_->setClearButtonEnabled(false);
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, Theme::text1());
    pal.setColor(QPalette::PlaceholderText, Theme::text3());
    pal.setColor(QPalette::Highlight, Theme::accent());
    field_->setPalette(pal);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 3px; padding: 0 4px; }")
                              .arg(Theme::surface1().name()));
    // Enter, Shift+Enter and Escape in the field are handled by eventFilter below.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &TerminalFindBar::queryChanged);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("terminalFindCount"));
    count_->setFont(vrnxMonoFont(10));
    vrnxSetTextColor(count_, Theme::text3());
    // The label reserves room for "9999 of 9999", so the field and buttons do not shift as the
    // count grows, up to four digits on each side.
    count_->setMinimumWidth(QFontMetrics(count_->font()).horizontalAdvance(QStringLiteral("9999 of 9999")));

    case_ = new QToolButton(this);
    case_->setObjectName(QStringLiteral("terminalFindCase"));
    case_->setText(QStringLiteral("Aa"));
    case_->setCheckable(true);
    case_->setFont(vrnxMonoFont(10, QFont::Medium));
    case_->setFixedSize(24, 20);
    // Clicking the toggle leaves keyboard focus in the field, so the user can keep typing the
    // query.
    case_->setFocusPolicy(Qt::NoFocus);
    case_->setCursor(Qt::PointingHandCursor);
    case_->setToolTip(QStringLiteral("Match Case"));
    case_->setAccessibleName(QStringLiteral("Match Case"));
    case_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 3px; background: transparent; color: %1; }"
                                        "QToolButton:checked { background: %2; color: %3; }")
                             .arg(Theme::text3().name(QColor::HexArgb), Theme::surface3().name(),
                                  Theme::accent().name()));
    connect(case_, &QToolButton::toggled, this, &TerminalFindBar::caseSensitivityChanged);

    auto* older = vrnxIconButton(QStringLiteral("chevron.up"), QStringLiteral("Older match (Enter)"), this);
    older->setObjectName(QStringLiteral("terminalFindOlder"));
    auto* newer = vrnxIconButton(QStringLiteral("chevron.down"), QStringLiteral("Newer match (Shift+Enter)"), this);
    newer->setObjectName(QStringLiteral("terminalFindNewer"));
    auto* close = vrnxIconButton(QStringLiteral("xmark"), QStringLiteral("Close (Esc)"), this);
    close->setObjectName(QStringLiteral("terminalFindClose"));
    // Older is wired to nextRequested and newer to previousRequested, which matches Enter and
    // Shift+Enter in eventFilter.
    connect(older, &QToolButton::clicked, this, &TerminalFindBar::nextRequested);
    connect(newer, &QToolButton::clicked, this, &TerminalFindBar::previousRequested);
    connect(close, &QToolButton::clicked, this, &TerminalFindBar::closeRequested);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    row->addWidget(field_);
    row->addWidget(count_);
    row->addWidget(case_);
    row->addSpacing(2);
    row->addWidget(older);
    row->addWidget(newer);
    row->addWidget(close);
    // The bar is not in a layout of its parent, so it sizes itself once here; the terminal later
    // sets its geometry in placeFindBar.
    resize(sizeHint());
}

QString TerminalFindBar::query() const {
    return field_->text();
}

bool TerminalFindBar::caseSensitive() const {
    return case_->isChecked();
}

QSize TerminalFindBar::sizeHint() const {
    // Takes the layout's natural width, swaps the field's own width for kFieldWidth, and uses the
    // fixed kHeight. For example, a layout width of 350 with a field hint of 120 gives 350 - 120 +
    // 190 = 420 px.
    return {layout()->sizeHint().width() - field_->sizeHint().width() + kFieldWidth, kHeight};
}

void TerminalFindBar::setCount(int number, int total, bool moreThanTotal) {
    // An empty query clears the label even when counts are passed. Otherwise, for example (3, 12,
    // true) reads "3 of 12+".
    if (field_->text().isEmpty()) count_->clear();
    else if (total == 0) count_->setText(QStringLiteral("No results"));
    else count_->setText(QStringLiteral("%1 of %2%3").arg(number).arg(total).arg(moreThanTotal ? QStringLiteral("+") : QString()));
    // Red marks "No results" only. An empty query keeps the muted colour even though total is 0
    // then.
    vrnxSetTextColor(count_, total == 0 && !field_->text().isEmpty() ? Theme::red() : Theme::text3());
}

void TerminalFindBar::focusField() {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool TerminalFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Both Return and the keypad Enter step through matches. Returning true keeps the key
            // from the line edit.
            if (key->modifiers() & Qt::ShiftModifier) emit previousRequested();
            else emit nextRequested();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            emit closeRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalFindBar::paintEvent(QPaintEvent*) {
    // A floating panel: the surface with a hairline, rounded, over the terminal's text.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset puts the 1 px pen on pixel centres inside the widget, so the hairline
    // is not cut off at the edges.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(panel, Theme::surface2());
    p.setPen(QPen(Theme::surface3(), 1));
    p.drawPath(panel);
}
