#pragma once

#include "attention/StatusItem.h"

#include <QImage>
#include <QObject>

class QSystemTrayIcon;

// The status item as a system-tray icon. Tray icons have no title, so the count is drawn into
// the icon as a badge.
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void setImage(const QString& symbolName, int count, const QString& accessibilityDescription) override;
    void setToolTip(const QString& text) override;
    void setMenu(QMenu* menu) override;

    // The 22x22 icon: the light symbol, and the count in a badge at the lower right.
    static QImage iconImage(const QString& symbolName, int count, qreal dpr = 1.0);
    static constexpr int kIconSize = 22;

private:
    QSystemTrayIcon* tray_;
};
