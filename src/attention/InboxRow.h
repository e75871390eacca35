#pragma once

#include "ui/ViewHelpers.h"

#include <QColor>
#include <QString>

// One inbox entry: a state dot, the session's title line and a detail line, both cut at the tail.
class VRNXInboxRow : public ClickableRow {
    Q_OBJECT
public:
    struct Look {
        QColor dotColor;
        QString title;
        QString detail;
        QColor detailColor;
    };
    explicit VRNXInboxRow(const Look& look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};
