#pragma once

#include <QColor>
#include <QWidget>

// A round letter badge: the colour at 22 % behind the letter in the full colour.
class AgentBadge : public QWidget {
    Q_OBJECT
public:
    AgentBadge(const QString& letter, const QColor& color, int diameter, QWidget* parent = nullptr);

    const QString& letter() const { return letter_; }
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString letter_;
    QColor color_;
};
