#pragma once

#include "ui/PaletteIndex.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>
#include <functional>

// The palette's rows, painted (only the visible ones), so that thousands of matches cost no more
// than a screenful: a header per section, then a row per command.
class VRNXPaletteList : public QWidget {
    Q_OBJECT
public:
    explicit VRNXPaletteList(QWidget* parent = nullptr);

    void setRows(const QList<PaletteCommand>* commands, const QList<PaletteIndex::Row>& rows, int selectedMatch);
    // The rectangle of the n-th match (headers skipped).
    QRect matchRect(int match) const;
    // The match under a point, or -1.
    int matchAt(const QPoint& pos) const;
    int rowCount() const { return int(rows_.size()); }

    std::function<void(int match)> onClicked;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap icon(const QString& symbol, bool highlighted);

    const QList<PaletteCommand>* commands_ = nullptr;
    QList<PaletteIndex::Row> rows_;
    QList<int> tops_;        // y of each row, plus the total height at the end
    QList<int> matchRows_;   // row of each match
    int selectedMatch_ = 0;
    QHash<QString, QPixmap> icons_;
};
