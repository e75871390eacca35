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

    static constexpr int kWidth = 44;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VRNXEditorTextView> textView_;
    double fontSize_ = 11;
    QList<int> painted_;
};
