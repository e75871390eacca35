#pragma once

#include <QPointer>
#include <QWidget>

class VRNXEditorTextView;

// The line numbers beside the editor: one per line of the text, beside its first visual row
// (a wrapped line is numbered once), none for the empty line after a final line break.
class LineNumberGutter : public QWidget {
    Q_OBJECT
public:
    explicit LineNumberGutter(QWidget* parent = nullptr);

    void setTextView(VRNXEditorTextView* view) { textView_ = view; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);

    // The numbers drawn in the last paint, top to bottom (for tests and screenshots).
    const QList<int>& paintedNumbers() const { return painted_; }

    // The narrowest the gutter gets (five digits fit at the default size).
    static constexpr int kMinWidth = 44;
    // Space right of the numbers, and the least left of them.
    static constexpr int kRightPadding = 6;
    static constexpr int kLeftPadding = 4;
    // The width the largest line number needs, at the font's digit advance.
    static int widthFor(int lineCount, double fontSize);
    // Sizes the gutter to the text's line count; true when its width changed (the owner lays
    // out again). Cheap unless the count crossed a power of ten or the font changed.
    bool fitWidth();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VRNXEditorTextView> textView_;
    double fontSize_ = 11;
    int digits_ = 0;  // of the line count the width was fitted to; 0: fit again
    QList<int> painted_;
};
