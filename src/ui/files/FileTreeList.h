#pragma once

#include "ui/files/FileTreeRow.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>

// The file tree's rows, drawn rather than built: only the rows inside the viewport are painted,
// so a folder of any size opens as fast as a small one. Each row looks and behaves like a
// ClickableRow: 24 points high, 1 point apart, highlighted under the pointer, pressed while
// held, clicked on release inside it.
class VRNXFileTreeList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit VRNXFileTreeList(QWidget* parent = nullptr);

    void setRows(QList<FileTreeRow> rows, QSet<QString> expanded);
    const QList<FileTreeRow>& rows() const { return rows_; }
    bool isExpanded(const FileTreeRow& row) const { return row.isDir && expanded_.contains(row.fullPath); }

    // Shown instead of rows when there are none ("No project open", "Empty").
    void setPlaceholder(const QString& text);
    QString placeholder() const { return placeholder_; }

    // The row under a viewport point, or -1.
    int rowAt(QPoint viewportPoint) const;
    // The row's rectangle in viewport coordinates.
    QRect rowRect(int index) const;
    int hoveredRow() const { return hovered_; }

    static constexpr int kRowHeight = 24;
    static constexpr int kRowSpacing = 1;

signals:
    void rowClicked(int index);
    // `index` is -1 for the empty space below the rows.
    void contextMenuRequested(int index, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    void setHovered(int index);
    const QPixmap& symbol(const QString& name, int size, const QColor& tint);

    QList<FileTreeRow> rows_;
    QSet<QString> expanded_;
    QString placeholder_;
    int hovered_ = -1;
    int pressed_ = -1;
    QHash<QString, QPixmap> pixmaps_;
};
