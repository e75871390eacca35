/*
 * Helpers that give the service windows a shared look. prepareWindow fixes size, title, buttons
 * and theme background; styleTextView sets a text view's font, colours, margin and border;
 * statusLabel and pushButton build bottom-row widgets owned by the given parent; presentCentered
 * shows the finished window.
 */
#include "services/ServiceWindowStyle.h"

#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>

namespace ServiceWindowStyle {

void prepareWindow(QWidget* window, int width, int height, const QString& title) {
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    window->setFixedSize(width, height);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Theme::bg());
    window->setPalette(pal);
    // Without auto-fill the palette's Window colour would not be painted behind the children.
    window->setAutoFillBackground(true);
}

void styleTextView(QAbstractScrollArea* view, double points, const QColor& color, int inset, bool framed) {
    view->setFont(vrnxMonoFont(points));
    vrnxSetTextColor(view, color);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, framed ? Theme::surface1() : QColor(Qt::transparent));
    view->setPalette(pal);
    // QPlainTextEdit and QTextEdit are separate classes, so each is tried; other scroll areas get
    // no margin.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(view)) plain->document()->setDocumentMargin(inset);
    if (auto* rich = qobject_cast<QTextEdit*>(view)) rich->document()->setDocumentMargin(inset);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (framed) {
        // The selector is the view's own class name, e.g. "QTextEdit { ... }", so the rule targets
        // that type of widget.
        view->setStyleSheet(QStringLiteral("%1 { border: 1px solid %2; border-radius: 4px; background: %3; }")
                                .arg(QString::fromLatin1(view->metaObject()->className()),
                                     Theme::surface3().name(), Theme::surface1().name()));
    } else {
        // The viewport stops painting, so the window background shows through.
        view->viewport()->setAutoFillBackground(false);
        view->setStyleSheet(QStringLiteral("%1 { background: transparent; border: none; }")
                                .arg(QString::fromLatin1(view->metaObject()->className())));
    }
}

QLabel* statusLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("statusLabel"));
    label->setFont(vrnxMonoFont(11));
    label->setTextFormat(Qt::PlainText);
    vrnxSetTextColor(label, Theme::text3());
    return label;
}

QPushButton* pushButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // At least 80 pixels, else the text's width plus 12: a hint of 50 gives 80, one of 100 gives
    // 112.
    button->setMinimumWidth(std::max(80, button->sizeHint().width() + 12));
    button->setAutoDefault(false);
    return button;
}

void presentCentered(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Centre of the available area minus half the window size: an area centred at (960, 540)
        // and a 600 by 400 window give (660, 340).
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace ServiceWindowStyle
