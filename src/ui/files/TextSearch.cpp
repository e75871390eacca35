/*
 * Finds case-insensitive matches without overlaps by resuming each search after the previous
 * match, and formats the one-based match counter.
 */
#include "ui/files/TextSearch.h"

namespace TextSearch {

QList<Range> findAll(QStringView text, QStringView query) {
    QList<Range> matches;
    if (query.isEmpty()) return matches;
    qsizetype from = 0;
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0) break;
        matches << Range{int(at), int(query.size())};
        // Skipping past the whole match keeps matches apart: "aaa" in "aaaaa" gives only the range
        // at 0, because the search resumes at 3.
        from = at + std::max<qsizetype>(query.size(), 1);
    }
    return matches;
}

QString countLabel(QStringView query, int currentMatch, int count) {
    if (query.isEmpty()) return QString();
    if (count == 0) return QStringLiteral("No results");
    return QString::number(currentMatch + 1) + QLatin1Char('/') + QString::number(count);
}

}  // namespace TextSearch
