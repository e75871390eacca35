#pragma once

#include <QWidget>

// A small up/down stepper: a value between a minimum and a maximum that the upper half raises
// and the lower half lowers by one increment, without wrapping. Holding a half repeats; the
// arrow keys step while it has the focus. valueChanged is emitted for every step that changed
// the value, and never for setValue.
class VRNXStepper : public QWidget {
    Q_OBJECT
public:
    explicit VRNXStepper(QWidget* parent = nullptr);

    int value() const { return value_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // Clamped to the range; emits nothing.
    void setValue(int value);
    void setRange(int minimum, int maximum);
    void setIncrement(int increment) { increment_ = std::max(1, increment); }

    // One step up or down, as a click on a half does.
    void stepUp();
    void stepDown();

    QSize sizeHint() const override;

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void step(int direction);

    int value_ = 0;
    int minimum_ = 0;
    int maximum_ = 99;
    int increment_ = 1;
    int pressed_ = 0;  // +1 upper half held, -1 lower half, 0 none
    int repeatTimer_ = 0;
};
