#pragma once

#include "ui/PaletteCommand.h"

#include <QList>
#include <QString>
#include <optional>

// The palette's matching and ranking over a fixed list of commands. The lower-cased texts are
// computed once, so each keystroke only scans them.
//
// A query matches a command when it is a substring of the title, subtitle and category, or when
// its characters appear in that order (a fuzzy match). Better matches come first: a title that
// starts with the query, then the query at a word start of the title, anywhere in the title,
// anywhere in the text, then fuzzy matches (tighter and on word starts first). Equal scores keep
// the given order. Matches are grouped by section, the section with the best match first.
class PaletteIndex {
public:
    explicit PaletteIndex(const QList<PaletteCommand>& commands = {});

    struct Row {
        int command = -1;  // index into the commands; -1 for a section header
        QString header;    // the section's title on a header row
    };
    struct Result {
        QList<int> matches;  // command indexes, in display order
        QList<Row> rows;     // matches with a header before each section (only with several sections)
    };
    Result filter(const QString& query) const;

    // Lower-cased, spaces and tabs trimmed from both ends.
    static QString normalised(const QString& query);
    // The score of a match of the normalised, non-empty `query`; none when it does not match.
    static std::optional<int> score(QStringView query, QStringView title, QStringView text);

private:
    struct Entry {
        QString title;  // lower-cased
        QString text;   // title + " " + subtitle + " " + category, lower-cased
        int section = 0;
    };
    QList<Entry> entries_;
    QStringList sections_;  // in order of first appearance
};
