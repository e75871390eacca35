/*
 * Turns the review's texts into styled QTextDocuments. classify walks unified-diff lines while a
 * hunk flag is carried between calls. color maps line kinds and recap roles to theme colours.
 * buildDiff creates a new document with one block per diff line and one shared format per kind.
 * renderRuns clears an existing document and refills it from styled runs.
 */
#include "ui/review/DiffDocument.h"

#include "git/WorktreeManager.h"
#include "ui/Theme.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace DiffDocument {

// Order matters: the "diff " and "@@" checks run before the +/- checks. Outside a hunk, a "---
// a/x" line therefore reads as a header, and a leading '-' means removed only after an "@@". A
// marker line ends the hunk the same way a file header does.
LineKind classify(QStringView line, bool& inHunk) {
    if (line.startsWith(u"diff ")) {
        inHunk = false;
        return LineKind::fileHeader;
    }
    if (line.startsWith(u"@@")) {
        inHunk = true;
        return LineKind::hunkHeader;
    }
    if (line.startsWith(u"# ── ")) {
        inHunk = false;
        return LineKind::marker;
    }
    // Outside a hunk, non-empty lines such as "index …" or "+++ b/x" take the header colour; an
    // empty line there is context.
    if (!inHunk) return line.isEmpty() ? LineKind::context : LineKind::fileHeader;
    if (line.startsWith(u'+')) return LineKind::added;
    if (line.startsWith(u'-')) return LineKind::removed;
    if (line.startsWith(u'\\')) return LineKind::note;
    return LineKind::context;
}

QColor color(LineKind kind) {
    switch (kind) {
    case LineKind::fileHeader: return Theme::text1();
    case LineKind::hunkHeader: return Theme::cyan();
    case LineKind::added: return Theme::green();
    case LineKind::removed: return Theme::red();
    case LineKind::context: return Theme::text2();
    case LineKind::note: return Theme::text3();
    case LineKind::marker: return Theme::yellow();
    }
    // Reached only for a value outside the listed kinds, such as an integer cast to LineKind.
    return Theme::text2();
}

QColor color(DiffRecap::Role role) {
    switch (role) {
    case DiffRecap::Role::text1: return Theme::text1();
    case DiffRecap::Role::text2: return Theme::text2();
    case DiffRecap::Role::text3: return Theme::text3();
    case DiffRecap::Role::green: return Theme::green();
    case DiffRecap::Role::red: return Theme::red();
    case DiffRecap::Role::yellow: return Theme::yellow();
    case DiffRecap::Role::cyan: return Theme::cyan();
    }
    return Theme::text1();
}

QTextDocument* buildDiff(const QString& diff, const QFont& font) {
    auto* document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    document->setUndoRedoEnabled(false);

    // One format per kind, shared by every line of that kind.
    QTextCharFormat formats[7];
    // This loop assumes LineKind has exactly seven values in declaration order, so that
    // formats[int(kind)] picks that kind's format.
    for (int k = 0; k < 7; ++k) {
        formats[k].setForeground(color(LineKind(k)));
        if (LineKind(k) == LineKind::fileHeader || LineKind(k) == LineKind::marker) {
            formats[k].setFontWeight(QFont::Medium);
        }
    }
    // Each file starts on a band, so files stand apart in a long diff.
    QTextBlockFormat plainBlock, fileBlock;
    fileBlock.setBackground(Theme::surface2());
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    bool inHunk = false;
    QStringView text(diff);
    // Dropping one trailing newline avoids an empty last block. Because the loop uses <=, an empty
    // diff still yields one empty line.
    if (text.endsWith(u'\n')) text.chop(1);
    qsizetype start = 0;
    bool first = true;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        const QStringView line = text.mid(start, end - start);
        const LineKind kind = classify(line, inHunk);
        // Only the "diff " line gets the band background; the other header lines share its colour
        // but not the band.
        const QTextBlockFormat& block = line.startsWith(u"diff ") ? fileBlock : plainBlock;
        // A new document already holds one empty block, so the first line reformats that block
        // instead of inserting another one, which would leave a blank first line.
        if (first) cursor.setBlockFormat(block);
        else cursor.insertBlock(block);
        first = false;
        cursor.insertText(line.toString(), formats[int(kind)]);
        start = end + 1;
    }
    cursor.endEditBlock();
    return document;
}

// Clearing first makes repeated calls replace the text instead of appending to it. Each run's
// format carries the whole font, so runs appear in `font` whatever the document used before.
void renderRuns(QTextDocument* document, const QList<DiffRecap::StyledRun>& runs, const QFont& font) {
    document->clear();
    document->setDefaultFont(font);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const DiffRecap::StyledRun& run : runs) {
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(color(run.role));
        format.setFontWeight(run.medium ? QFont::Medium : QFont::Normal);
        cursor.insertText(run.text, format);
    }
    cursor.endEditBlock();
}

}  // namespace DiffDocument
