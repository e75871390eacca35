/*
 * Keeps OSC 8 link state in two layers. osc maps each distinct pair of id parameter and URI to a
 * numeric id, held in a bounded FIFO so that live ids run contiguously from firstId_, and it sets
 * the active link. The static span helpers keep each row's [from, to) spans in step as cells are
 * written, erased or copied. When a row scrolls off, retire files its spans in history_ under its
 * absolute line number; restore hands them back if the line returns, and keep re-files them after
 * a renumbering.
 */
#include "sessions/terminal/TerminalHyperlinks.h"

#include "sessions/terminal/TerminalGrid.h"

#include <algorithm>

void TerminalHyperlinks::osc(QByteArrayView payload) {
    // A payload with no semicolon, like an empty or oversized URI, closes any open link instead of
    // opening one.
    const qsizetype semicolon = payload.indexOf(';');
    if (semicolon < 0) {
        active_ = 0;
        return;
    }
    const QByteArrayView params = payload.first(semicolon);
    const QByteArrayView uri = payload.sliced(semicolon + 1);
    if (uri.isEmpty() || uri.size() > kMaxUriBytes) {
        active_ = 0;
        return;
    }
    QByteArrayView idParam;
    // Parameters are colon-separated, and the last id= wins. Without one, the key begins with the
    // newline, so all id-less links to one URI share an id.
    for (QByteArrayView param : QByteArray::fromRawData(params.data(), params.size()).split(':')) {
        if (param.startsWith("id=")) idParam = param.sliced(3);
    }
    const QString key = QString::fromUtf8(idParam) + QLatin1Char('\n') + QString::fromUtf8(uri);
    if (const auto it = ids_.constFind(key); it != ids_.constEnd()) {
        active_ = *it;
        return;
    }
    // At capacity the oldest key is forgotten and firstId_ advances, so ids are not reused.
    // Example: with firstId_ 1 and 4096 keys, the next new link drops id 1, firstId_ becomes 2,
    // and it gets 2 + 4096 - 1 = 4097.
    if (int(keys_.size()) == kMaxLinks) {
        ids_.remove(keys_.front());
        keys_.pop_front();
        ++firstId_;
    }
    keys_.push_back(key);
    active_ = firstId_ + uint32_t(keys_.size()) - 1;
    ids_.insert(key, active_);
}

QString TerminalHyperlinks::uri(uint32_t id) const {
    // The first test rules out id < firstId_, so the subtraction cannot wrap.
    if (id < firstId_ || id - firstId_ >= keys_.size()) return {};
    const QString& key = keys_[id - firstId_];
    return key.mid(key.indexOf(QLatin1Char('\n')) + 1);
}

void TerminalHyperlinks::clip(TermRow& row, int from, int to) {
    if (!row.links || from >= to) return;
    std::vector<TermLinkSpan>& spans = *row.links;
    // i advances only past a kept span, since an erase leaves i on the next one. A split, e.g.
    // [2,10) clipped by [4,6), keeps [2,4) and appends [6,10); the appended half lies right of the
    // range and is skipped later.
    for (size_t i = 0; i < spans.size();) {
        TermLinkSpan& s = spans[i];
        if (s.to <= from || s.from >= to) {
            ++i;
            continue;
        }
        if (s.from < from && s.to > to) {  // split in two
            const TermLinkSpan right{uint16_t(to), s.to, s.id};
            s.to = uint16_t(from);
            spans.push_back(right);
            ++i;
        } else if (s.from < from) {
            s.to = uint16_t(from);
            ++i;
        } else if (s.to > to) {
            s.from = uint16_t(to);
            ++i;
        } else {
            spans.erase(spans.begin() + qsizetype(i));
        }
    }
    // An empty list is released, so rows without links keep a null pointer, which every reader
    // tests first.
    if (spans.empty()) row.links.reset();
}

void TerminalHyperlinks::put(TermRow& row, int col, int width, uint32_t id) {
    // Clipping first removes whatever link the overwritten cells had; with id 0 that is all that
    // happens.
    clip(row, col, col + width);
    if (!id) return;
    if (!row.links) row.links = std::make_unique<std::vector<TermLinkSpan>>();
    std::vector<TermLinkSpan>& spans = *row.links;
    // Printing runs left to right: the link's last span usually just grows.
    if (!spans.empty() && spans.back().id == id && spans.back().to == col) {
        spans.back().to = uint16_t(col + width);
        return;
    }
    spans.push_back({uint16_t(col), uint16_t(col + width), id});
}

void TerminalHyperlinks::move(const TermRow& from, int srcCol, TermRow& to, int dstCol, int width) {
    // Spans are gathered before the destination is clipped because source and destination may be
    // the same row. Example: span [3,8) of link 4, moved from srcCol 5, width 10, to dstCol 0,
    // becomes [0,3).
    std::vector<TermLinkSpan> moved;
    if (from.links) {
        for (const TermLinkSpan& s : *from.links) {
            const int a = std::max<int>(s.from, srcCol), b = std::min<int>(s.to, srcCol + width);
            if (a < b) moved.push_back({uint16_t(a - srcCol + dstCol), uint16_t(b - srcCol + dstCol), s.id});
        }
    }
    clip(to, dstCol, dstCol + width);
    if (moved.empty()) return;
    if (!to.links) to.links = std::make_unique<std::vector<TermLinkSpan>>();
    to.links->insert(to.links->end(), moved.begin(), moved.end());
}

uint32_t TerminalHyperlinks::idAt(const TermRow& row, int col) {
    if (!row.links) return 0;
    for (const TermLinkSpan& s : *row.links)
        if (col >= s.from && col < s.to) return s.id;
    return 0;
}

void TerminalHyperlinks::retire(int64_t line, TermRow& row, int limit) {
    // With limit 0 nothing is kept, so the spans are dropped; the row loses its links either way.
    if (row.links && limit > 0) history_[line] = std::move(*row.links);
    row.links.reset();
    // Lines the scroll-back no longer keeps.
    const int64_t firstKept = line + 1 - limit;
    while (!history_.empty() && history_.begin()->first < firstKept) history_.erase(history_.begin());
}

void TerminalHyperlinks::restore(int64_t line, TermRow& row) {
    const auto it = history_.find(line);
    if (it == history_.end()) return;
    row.links = std::make_unique<std::vector<TermLinkSpan>>(std::move(it->second));
    // The entry is erased, so a restored line has its spans only on the row.
    history_.erase(it);
}

void TerminalHyperlinks::keep(int64_t line, std::vector<TermLinkSpan>&& spans, int64_t end, int limit) {
    if (spans.empty() || line < end - limit || line >= end) return;
    history_[line] = std::move(spans);
}

uint32_t TerminalHyperlinks::idAt(int64_t line, int col) const {
    const auto it = history_.find(line);
    if (it == history_.end()) return 0;
    for (const TermLinkSpan& s : it->second)
        if (col >= s.from && col < s.to) return s.id;
    return 0;
}
