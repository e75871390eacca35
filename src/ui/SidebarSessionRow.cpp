/*
 * Paints one session line under a worktree: a crown for orchestrators, a state-coloured dot, the
 * name elided at the left, and the state word and model text aligned to the right edge. apply
 * stores a SidebarModel::SessionRow and repaints only when it differs from the one held. nameRect
 * and paintEvent lay out the right-hand texts the same way, from the right edge inward, so the
 * name never overlaps them.
 */
#include "ui/SidebarSessionRow.h"

#include "attention/MenuBarStatusModel.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Each font is built once, on first use.
const QFont& nameFont() {
    static const QFont f = vrnxMonoFont(11);
    return f;
}
const QFont& smallFont() {
    static const QFont f = vrnxMonoFont(9);
    return f;
}
const QFont& crownFont() {
    static const QFont f = vrnxMonoFont(10);
    return f;
}
}  // namespace

VRNXSidebarSessionRow::VRNXSidebarSessionRow(QWidget* parent) : ClickableRow(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void VRNXSidebarSessionRow::apply(const SidebarModel::SessionRow& model) {
    // The first apply always goes through, even when the model equals the default one; an
    // identical later model skips the repaint.
    if (applied_ && model == model_) return;
    applied_ = true;
    model_ = model;
    sessionIndex = model.index;
    setToolTip(model.name);
    update();
}

QString VRNXSidebarSessionRow::stateWord() const { return MenuBarStatusModel::stateWord(model_.state); }

QString VRNXSidebarSessionRow::modelText() const {
    return model_.model.isEmpty() ? QStringLiteral("\u2014") : model_.model;
}

QRect VRNXSidebarSessionRow::nameRect() const {
    const QFontMetrics small(smallFont());
    // Mirrors paintEvent's layout. Example: width 200, model text 30 px, state word 20 px gives
    // right = 200 − 6 − 30 − 6 − 20 − 6 = 132.
    const int right = width() - 6 - small.horizontalAdvance(modelText()) - 6 - small.horizontalAdvance(stateWord()) - 6;
    const int left = kDotLeft + kDotSize + 6;
    // The width is clamped at zero on very narrow rows.
    return QRect(left, 0, std::max(0, right - left), height());
}

void VRNXSidebarSessionRow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The active background is drawn only without hover or press, so the base class's highlight
    // replaces it.
    if (model_.isActive && highlight() == Highlight::None) {
        // The active session keeps its background; hover and press paint over it as usual.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, Theme::surface2());
    }
    // This painter is ended before the base class paints, because only one painter may be active
    // on a widget at a time, and reopened afterwards.
    p.end();
    ClickableRow::paintEvent(event);
    p.begin(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = height();

    if (model_.isOrchestrator) {
        p.setFont(crownFont());
        p.setPen(Theme::text1());
        p.drawText(QRect(1, 0, 15, h), Qt::AlignCenter, QStringLiteral("\U0001F451"));
    }

    const QColor stateColor = Theme::stateColor(model_.state);
    p.setPen(Qt::NoPen);
    p.setBrush(stateColor);
    p.drawEllipse(QRectF(kDotLeft, (h - kDotSize) / 2.0, kDotSize, kDotSize));

    const QFontMetrics small(smallFont());
    p.setFont(smallFont());
    const QString modelLabel = modelText();
    const int modelWidth = small.horizontalAdvance(modelLabel);
    int right = width() - 6;
    p.setPen(Theme::text3());
    p.drawText(QRect(right - modelWidth, 0, modelWidth, h), Qt::AlignRight | Qt::AlignVCenter, modelLabel);
    right -= modelWidth + 6;
    const QString word = stateWord();
    const int wordWidth = small.horizontalAdvance(word);
    p.setPen(stateColor);
    p.drawText(QRect(right - wordWidth, 0, wordWidth, h), Qt::AlignRight | Qt::AlignVCenter, word);

    const QRect nameArea = nameRect();
    p.setFont(nameFont());
    p.setPen(model_.isActive ? Theme::text1() : Theme::text2());
    p.drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont()).elidedText(model_.name, Qt::ElideRight, nameArea.width()));
}
