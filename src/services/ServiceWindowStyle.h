#pragma once

#include <QColor>
#include <QString>

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// What the crash prompt, the feedback window and the what's-new window share: a fixed-size
// titled window on the theme's background, bordered monospaced text views, and the bottom row
// of a status text and buttons.
namespace ServiceWindowStyle {

void prepareWindow(QWidget* window, int width, int height, const QString& title);
// A text view with a thin frame (or none), monospaced text of `points` in `color`, inset.
void styleTextView(QAbstractScrollArea* view, double points, const QColor& color, int inset, bool framed);
// The status text of a bottom row: monospaced 11, Theme::text3, empty.
QLabel* statusLabel(QWidget* parent);
// A bottom-row button, as wide as the alerts' buttons at least.
QPushButton* pushButton(const QString& title, QWidget* parent);
// Centred on the screen, shown, raised and activated.
void presentCentered(QWidget* window);

}  // namespace ServiceWindowStyle
