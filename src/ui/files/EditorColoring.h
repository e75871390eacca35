#pragma once

#include "ui/files/SyntaxHighlighter.h"

#include <QList>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>

// Puts the highlighter's colours on an editor's document as layout formats of its blocks, so
// neither the text, the undo stack nor the fonts are touched. Runs cover a range of the document
// (the whole text, or the lines that were on screen) and are laid onto blocks only when those
// come into view: a 10 MB file costs what its visible lines cost.
class EditorColoring {
public:
    explicit EditorColoring(QTextDocument* document) : document_(document) {}

    // The editor took another document over: no runs until it is coloured.
    void setDocument(QTextDocument* document);

    // Runs for document offsets [from, to), given relative to `from`, computed for `revision`.
    void setRuns(int from, int to, const QList<VRNXSyntaxHighlighter::ColorRun>& runs, int revision);
    bool hasRuns(int revision) const { return revision_ == revision && to_ > from_; }
    int coveredFrom() const { return from_; }
    int coveredTo() const { return to_; }

    // Colours the blocks first...last that the runs of `revision` cover and that do not have
    // them yet. Returns whether some block was left out because no current run covers it.
    bool apply(const QTextBlock& first, const QTextBlock& last, int revision);

    // Keeps the colours of an edited line in place until it is coloured again: characters after
    // the edit move with it, typed characters take the colour before them.
    void adjustForEdit(int position, int removed, int added);

    // Every line is coloured again when it next comes into view (its colours were dropped).
    void restamp() { ++generation_; }

    static QColor color(VRNXSyntaxHighlighter::Color color);

private:
    QPointer<QTextDocument> document_;
    QList<VRNXSyntaxHighlighter::ColorRun> runs_;  // absolute offsets
    int from_ = 0;
    int to_ = 0;
    int revision_ = -1;
    int generation_ = 0;  // stamped on coloured blocks (their user state)
};
