#pragma once

#include <QCheckBox>

// A check box drawn in the interface's colours: an outlined square when off, an accent square
// with a dark tick when on, the text in text2 to its right. The platform's box is nearly
// invisible on the dark backgrounds.
class VRNXCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit VRNXCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kBoxSize = 12;
    static constexpr int kGap = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
