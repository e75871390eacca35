#pragma once

#include <QString>
#include <QWidget>

// A file's tab in the terminal pane's tab bar: "📄 ", the file name (with " ●" while it has
// unsaved changes) and a close button that is always there.
class VRNXFileTab : public QWidget {
    Q_OBJECT
public:
    VRNXFileTab(const QString& path, bool selected, bool dirty, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    bool isSelected() const { return selected_; }
    bool isDirty() const { return dirty_; }
    // The name as drawn, with the unsaved mark.
    QString title() const;
    QColor titleColor() const;
    QRect closeRect() const { return closeRect_; }

    static constexpr int kHeight = 24;

signals:
    void selectRequested(const QString& path);
    void closeRequested(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString path_;
    bool selected_;
    bool dirty_;
    QRect closeRect_;
    int titleWidth_ = 0;
    bool closeHover_ = false;
    bool pressedClose_ = false;
    bool pressedTitle_ = false;
};
