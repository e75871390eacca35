#pragma once

#include "git/DiffRecap.h"

#include <QColor>
#include <QFont>
#include <QStringView>

class QTextDocument;

// The review's two texts as documents: the diff coloured as review tools colour it, and the
// recap's styled runs.
namespace DiffDocument {

enum class LineKind { fileHeader, hunkHeader, added, removed, context, note, marker };

// Classifies the lines of a unified diff in order; `inHunk` carries the state between lines
// (a "---" inside a hunk is a removed line, not a file header).
LineKind classify(QStringView line, bool& inHunk);

QColor color(LineKind kind);
QColor color(DiffRecap::Role role);

// A plain-text document (for a QPlainTextEdit) of `diff` with one colour per line, in `font`.
// Touches no widget, so it can be built on a worker thread and moved to the main thread.
QTextDocument* buildDiff(const QString& diff, const QFont& font);

// Replaces `document`'s text by the runs in `font` (medium runs in its medium weight).
void renderRuns(QTextDocument* document, const QList<DiffRecap::StyledRun>& runs, const QFont& font);

}  // namespace DiffDocument
