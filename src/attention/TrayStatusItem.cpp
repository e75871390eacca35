/*
 * Shows the status item as a QSystemTrayIcon and paints the icon itself in iconImage, so the count
 * appears as a badge. The constructor sets a plain pawprint icon and shows the tray at once.
 * setImage later replaces that icon with 1x and 2x renderings. Only a Trigger activation reaches
 * onActivated, together with the tray's screen geometry.
 */
#include "attention/TrayStatusItem.h"

#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

TrayStatusItem::TrayStatusItem() : tray_(new QSystemTrayIcon(this)) {
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || !onActivated) return;
        onActivated(tray_->geometry());
    });
    tray_->setIcon(QIcon(QPixmap::fromImage(iconImage(QStringLiteral("pawprint"), 0))));
    tray_->show();
}

TrayStatusItem::~TrayStatusItem() { tray_->hide(); }

QImage TrayStatusItem::iconImage(const QString& symbolName, int count, qreal dpr) {
    // The image holds kIconSize*dpr pixels but is painted in 22x22 logical units because of the
    // device pixel ratio; with dpr 2 it is 44x44 pixels.
    QImage image(QSize(kIconSize, kIconSize) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Tray backgrounds are dark on the common desktops: a light monochrome symbol.
    const QColor light(0xF2, 0xF2, 0xF2);
    // With no count, the 18x18 symbol is centred with a 2-unit margin; with a count, it shrinks to
    // 16x16 at the upper left to leave room for the badge.
    if (count < 1) {
        p.drawImage(QRectF(2, 2, 18, 18), SymbolIcons::image(symbolName, QSize(18, 18), light, dpr));
        return image;
    }
    p.drawImage(QRectF(0, 0, 16, 16), SymbolIcons::image(symbolName, QSize(16, 16), light, dpr));
    // Counts above 99 read "99+", and text longer than one character uses 8 points instead of 9.
    // The pill is 12 high and at least 12 wide, so a single digit gives a circle; an advance of 14
    // gives width 18, spanning x 4 to 22.
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont font = vrnxMonoFont(text.size() > 1 ? 8 : 9, QFont::Bold);
    const QFontMetrics metrics(font);
    const int h = 12;
    const int w = std::max(h, metrics.horizontalAdvance(text) + 4);
    const QRectF badge(kIconSize - w, kIconSize - h, w, h);
    QPainterPath pill;
    pill.addRoundedRect(badge, h / 2.0, h / 2.0);
    const QColor fill = symbolName == QStringLiteral("play.circle.fill") ? Theme::green() : Theme::accent();
    p.fillPath(pill, fill);
    p.setFont(font);
    p.setPen(Theme::bg());
    p.drawText(badge, Qt::AlignCenter, text);
    return image;
}

// The accessibility description is ignored here.
void TrayStatusItem::setImage(const QString& symbolName, int count, const QString&) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(iconImage(symbolName, count, dpr)));
    tray_->setIcon(icon);
}

void TrayStatusItem::setToolTip(const QString& text) { tray_->setToolTip(text); }

void TrayStatusItem::setMenu(QMenu* menu) { tray_->setContextMenu(menu); }
