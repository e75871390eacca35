#pragma once

#include <QAbstractButton>
#include <QColor>

// A dashboard card's action button: borderless, corner radius 4, its title in its colour over
// that colour at 15 % opacity. flash() shows it at 50 % for a moment.
class DashboardCardButton : public QAbstractButton {
    Q_OBJECT
public:
    DashboardCardButton(const QString& title, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    // The background shown now: the colour at 15 %, or at 50 % while flashing.
    QColor backgroundColor() const;
    bool isFlashing() const { return flashing_; }
    void flash(int millis);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool flashing_ = false;
    int flashGeneration_ = 0;
};
