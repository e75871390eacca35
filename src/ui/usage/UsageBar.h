#pragma once

#include <QColor>
#include <QWidget>

// A thin rounded bar of the allowance left: the track in surface3, the fill from the left.
class VRNXUsageBar : public QWidget {
    Q_OBJECT
public:
    explicit VRNXUsageBar(QWidget* parent = nullptr);

    // `leftPercent` clamped to 0...100; the fill colour follows VRNXUsageFormat::barColor.
    void set(double leftPercent, bool stale);

    double fraction() const { return fraction_; }
    QColor fillColor() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    QColor fill_;
};
