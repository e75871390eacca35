#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

struct TermRow;
struct TermLinkSpan;

// Hyperlinks programs print with OSC 8 ("ESC ] 8 ; params ; URI ST" opens one, an empty URI ends
// it). Cells written while a link is open carry its id in their row's link spans; a row that
// scrolls into the scroll-back leaves its spans here, under its line number. Ids name a link's
// URI and its "id=" parameter, so the pieces of one link printed on several lines are one link.
class TerminalHyperlinks {
public:
    // Longer URIs are not taken as links (a program gone wrong, not a link anyone follows).
    static constexpr int kMaxUriBytes = 4096;
    // Distinct links remembered; the oldest are forgotten first (their cells stop being links).
    static constexpr int kMaxLinks = 4096;

    // The payload of an OSC 8 after "8;": "params;URI".
    void osc(QByteArrayView payload);
    // The link being printed, 0 when none.
    uint32_t active() const { return active_; }
    void reset() { active_ = 0; }
    // The URI of a link id; empty when unknown or forgotten.
    QString uri(uint32_t id) const;

    // ---- Spans of a row
    // A glyph now covers [col, col + width): it belongs to link `id` (0: to none).
    static void put(TermRow& row, int col, int width, uint32_t id);
    // No link over [from, to) any more.
    static void clip(TermRow& row, int from, int to);
    // Cells [srcCol, srcCol + width) of `from` were copied to `dstCol` of `to` (which may be the
    // same row).
    static void move(const TermRow& from, int srcCol, TermRow& to, int dstCol, int width);
    // The link at a cell; 0 when none.
    static uint32_t idAt(const TermRow& row, int col);

    // ---- Rows in the scroll-back
    // Line `line` goes into a scroll-back that keeps `limit` lines: its spans stay here.
    void retire(int64_t line, TermRow& row, int limit);
    // Line `line` comes back from the scroll-back onto the screen.
    void restore(int64_t line, TermRow& row);
    // The link at a cell of a scroll-back line; 0 when none.
    uint32_t idAt(int64_t line, int col) const;
    // The scroll-back's spans, by line, handed over whole (a rewrap renumbers the lines).
    std::map<int64_t, std::vector<TermLinkSpan>> takeHistory() { return std::exchange(history_, {}); }
    // Line `line` of a scroll-back that ends before `end` and keeps `limit` lines has `spans`.
    void keep(int64_t line, std::vector<TermLinkSpan>&& spans, int64_t end, int limit);

private:
    uint32_t active_ = 0;
    std::deque<QString> keys_;  // "id-param\nURI" of each link, oldest first
    uint32_t firstId_ = 1;      // id of keys_[0]
    QHash<QString, uint32_t> ids_;
    std::map<int64_t, std::vector<TermLinkSpan>> history_;
};
