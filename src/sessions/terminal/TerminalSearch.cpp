#include "sessions/terminal/TerminalSearch.h"

#include "sessions/terminal/TerminalSurface.h"

#include <algorithm>

TerminalSearch::TerminalSearch(const TerminalSurface& surface) : s_(surface) {}

void TerminalSearch::clear() {
    query_.clear();
    matches_.clear();
    current_ = -1;
    truncated_ = false;
}

void TerminalSearch::resetHistory() {
    history_.clear();
    columns_ = s_.columns();
    rows_ = s_.rows();
}

void TerminalSearch::syncHistory() {
    const TermScrollback& sb = s_.scrollback();
    const int64_t first = s_.linesPushed() - sb.size();
    const int64_t end = s_.linesPushed();
    // A resize may take lines back from the scroll-back or rewrap it: read it again.
    if (columns_ != s_.columns() || rows_ != s_.rows() || historyFirst_ + int64_t(history_.size()) > end)
        resetHistory();
    while (!history_.empty() && historyFirst_ < first) {
        history_.pop_front();
        ++historyFirst_;
    }
    if (history_.empty()) {
        // Nothing kept: not even the unfinished line of rows that are gone.
        historyBase_ += historyText_.size();
        historyText_.clear();
        completeEnd_ = historyBase_;
        historyFirst_ = first;
    }
    // Text of lines that left the scroll-back goes once it is half of what is kept.
    const qsizetype live = history_.empty() ? completeEnd_ : history_.front().offset;
    const qsizetype dead = std::min<qsizetype>(live - historyBase_, historyText_.size());
    if (dead > 0 && dead * 2 > historyText_.size()) {
        historyText_.remove(0, dead);
        historyBase_ += dead;
    }
    TermRow scratch;
    for (int64_t line = historyFirst_ + int64_t(history_.size()); line < end; ++line) {
        const int index = int(line - first);
        sb.decode(index, scratch, columns_);
        const bool wrapped = sb.isWrapped(index);
        Row row{historyBase_ + historyText_.size(), {}};
        row.map.append(scratch, columns_, !wrapped, historyText_);
        if (!wrapped) {
            historyText_.append(QLatin1Char('\n'));
            completeEnd_ = historyBase_ + historyText_.size();
        }
        history_.push_back(std::move(row));
    }
}

TerminalSearch::Pos TerminalSearch::position(qsizetype offset, bool end) const {
    auto byOffset = [](qsizetype value, const Row& row) { return value < row.offset; };
    int64_t line;
    const Row* row;
    if (!screen_.empty() && offset >= screen_.front().offset) {
        const auto it = std::upper_bound(screen_.begin(), screen_.end(), offset, byOffset) - 1;
        line = s_.linesPushed() + (it - screen_.begin());
        row = &*it;
    } else {
        auto it = std::upper_bound(history_.begin(), history_.end(), offset, byOffset);
        if (it != history_.begin()) --it;
        line = historyFirst_ + (it - history_.begin());
        row = &*it;
    }
    const int length = row->map.length();
    const int unit = int(offset - row->offset);
    // A line feed (only a query holding one finds it) sits after the row's last cell.
    if (unit >= length) return {line, length == 0 ? 0 : row->map.endColumn(length - 1)};
    return {line, end ? row->map.endColumn(unit) : row->map.startColumn(unit)};
}

void TerminalSearch::update() {
    const std::optional<Pos> anchor = current_ >= 0 ? std::optional(matches_[size_t(current_)].start) : std::nullopt;
    matches_.clear();
    current_ = -1;
    truncated_ = false;
    // Read what the scroll-back gained even without a query: the bar opens empty, and the
    // first keystroke then finds the text ready.
    syncHistory();
    if (query_.isEmpty()) return;

    // The screen, after the history's last line when that one runs on into it.
    screen_.clear();
    const qsizetype tail = std::clamp<qsizetype>(completeEnd_ - historyBase_, 0, historyText_.size());
    screenText_ = historyText_.mid(tail);
    const qsizetype screenBase = historyBase_ + tail;
    const int rows = s_.rows();
    screen_.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const TermRow& row = s_.screenRow(r);
        Row entry{screenBase + screenText_.size(), {}};
        entry.map.append(row, s_.columns(), !row.wrapped, screenText_);
        if (!row.wrapped) screenText_.append(QLatin1Char('\n'));
        screen_.push_back(std::move(entry));
    }

    // Newest first, from the bottom up, so that a flood of matches keeps the ones near the end.
    const Qt::CaseSensitivity cs = caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype n = query_.size();
    std::vector<std::pair<qsizetype, qsizetype>> found;  // offset, length
    auto scan = [&](QStringView text, qsizetype base) {
        qsizetype from = text.size() - n;
        while (from >= 0) {
            const qsizetype at = text.lastIndexOf(QStringView(query_), from, cs);
            if (at < 0) return true;
            if (int(found.size()) == kMaxMatches) {
                truncated_ = true;
                return false;
            }
            found.emplace_back(base + at, n);
            from = at - n;  // matches do not overlap
        }
        return true;
    };
    if (scan(screenText_, screenBase)) {
        const qsizetype live = history_.empty() ? completeEnd_ : history_.front().offset;
        const qsizetype from = std::clamp<qsizetype>(live - historyBase_, 0, tail);
        scan(QStringView(historyText_).mid(from, tail - from), historyBase_ + from);
    }

    matches_.reserve(found.size());
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        matches_.push_back({position(it->first, false), position(it->first + it->second - 1, true)});
    if (matches_.empty()) return;

    current_ = int(matches_.size()) - 1;
    if (anchor) {
        // The last match that starts at or above the anchor.
        const auto it = std::upper_bound(matches_.begin(), matches_.end(), *anchor,
                                         [](const Pos& p, const Match& m) { return p < m.start; });
        if (it != matches_.begin()) current_ = int(it - matches_.begin()) - 1;
    }
}

void TerminalSearch::next() {
    if (matches_.empty()) return;
    const int count = int(matches_.size());
    current_ = current_ < 0 ? count - 1 : (current_ + count - 1) % count;
}

void TerminalSearch::previous() {
    if (matches_.empty()) return;
    const int count = int(matches_.size());
    current_ = current_ < 0 ? 0 : (current_ + 1) % count;
}

std::pair<int, int> TerminalSearch::matchesOn(int64_t line) const {
    // Matches do not overlap, so their ends are in order as well.
    const Pos lineStart{line, 0};
    const auto first = std::upper_bound(matches_.begin(), matches_.end(), lineStart,
                                        [](const Pos& p, const Match& m) { return p < m.end; });
    auto last = first;
    while (last != matches_.end() && last->start.line <= line) ++last;
    return {int(first - matches_.begin()), int(last - matches_.begin())};
}
