#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The editor's find: every case-insensitive occurrence, without overlaps.
namespace TextSearch {

struct Range {
    int start = 0;
    int length = 0;
    bool operator==(const Range&) const = default;
};

// Each search continues at the end of the previous match. An empty query finds nothing.
QList<Range> findAll(QStringView text, QStringView query);

// "No results" without matches, else "<current + 1>/<count>"; empty for an empty query.
QString countLabel(QStringView query, int currentMatch, int count);

}  // namespace TextSearch
