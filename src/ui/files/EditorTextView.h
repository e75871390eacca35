#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>
#include <functional>

class QTimer;

// The editor's plain-text view: what the gutter and the visible-line colouring need to know
// about its layout, and a caret drawn in the accent colour.
class VRNXEditorTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit VRNXEditorTextView(QWidget* parent = nullptr);

    QTextBlock firstVisible() const { return firstVisibleBlock(); }
    // The last block whose top lies inside the viewport.
    QTextBlock lastVisible() const;
    // A block's top in viewport coordinates.
    qreal blockTop(const QTextBlock& block) const;
    qreal blockHeight(const QTextBlock& block) const;

    // Ctrl+F and Ctrl+S reach the editor before any window shortcut.
    std::function<bool(QKeyEvent*)> keyHandler;
    // A font or style change re-lays the document out and drops the lines' colours.
    std::function<void()> onRelayout;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restartBlink();
    bool flashAllowed() const;

    QTimer* blink_;
    bool caretOn_ = true;
};
