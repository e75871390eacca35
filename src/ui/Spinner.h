#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: an arc turning while started, hidden when stopped.
class VRNXSpinner : public QWidget {
    Q_OBJECT
public:
    explicit VRNXSpinner(int diameter = 16, QWidget* parent = nullptr);

    void start();
    void stop();
    bool isSpinning() const { return timer_.isActive(); }

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int diameter_;
    int angle_ = 0;
};
