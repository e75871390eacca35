#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "sessions/terminal/TerminalRowText.h"
#include "sessions/terminal/TerminalSelection.h"

class TerminalSurface;

// Finds a text in a surface's scroll-back and screen: matches run on across soft-wrapped rows
// (and so across the boundary between the two), wide characters and combining marks count as
// the cells they cover. The text of the scroll-back is kept between searches and only the lines
// that arrived since are read, so a keystroke costs one pass over the text.
class TerminalSearch {
public:
    using Pos = TerminalSelection::Pos;
    // Lines carry their stable number (see TerminalSurface::linesPushed()); `end` is the
    // boundary after the last cell, on the last line the match touches.
    struct Match {
        Pos start;
        Pos end;
        bool operator==(const Match&) const = default;
    };
    // Beyond this only the newest matches are kept (and counted).
    static constexpr int kMaxMatches = 10000;

    explicit TerminalSearch(const TerminalSurface& surface);

    // Takes effect at the next update().
    void setQuery(const QString& query) { query_ = query; }
    const QString& query() const { return query_; }
    void setCaseSensitive(bool on) { caseSensitive_ = on; }
    bool caseSensitive() const { return caseSensitive_; }

    // Searches the surface as it is now. The current match stays on its text while that text is
    // still found; otherwise it moves to the nearest match above it, or to the newest one.
    void update();
    // No query, no matches.
    void clear();

    // Oldest first.
    const std::vector<Match>& matches() const { return matches_; }
    // More matches than kMaxMatches were found; the oldest are not kept.
    bool truncated() const { return truncated_; }
    int currentIndex() const { return current_; }
    const Match* current() const { return current_ >= 0 ? &matches_[size_t(current_)] : nullptr; }
    // The current match counted from the newest (1) upward; 0 without one.
    int currentNumber() const { return current_ >= 0 ? int(matches_.size()) - current_ : 0; }
    // One match older (up), wrapping to the newest; next() from none picks the newest.
    void next();
    // One match newer (down), wrapping to the oldest.
    void previous();
    // Matches that touch `line`: indexes [first, last) into matches().
    std::pair<int, int> matchesOn(int64_t line) const;

private:
    struct Row {
        qsizetype offset;  // where its text starts, counted over everything ever indexed
        TerminalRowText map;
    };
    void syncHistory();
    void resetHistory();
    Pos position(qsizetype offset, bool end) const;

    const TerminalSurface& s_;
    QString query_;
    bool caseSensitive_ = false;
    std::vector<Match> matches_;
    int current_ = -1;
    bool truncated_ = false;

    // The scroll-back's text: rows joined, a line feed after each row that is not soft-wrapped.
    std::deque<Row> history_;
    int64_t historyFirst_ = 0;  // line of history_[0]
    QString historyText_;
    qsizetype historyBase_ = 0;   // offset of historyText_[0]
    qsizetype completeEnd_ = 0;   // offset after the last line feed of the history
    int columns_ = -1;
    int rows_ = -1;

    // The screen, read again at each search, after the history's unfinished last line.
    std::vector<Row> screen_;
    QString screenText_;
};
