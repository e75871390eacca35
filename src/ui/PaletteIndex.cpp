/*
 * Ranks commands against a query. The constructor lower-cases each command once and numbers
 * sections by first appearance. filter scores every entry, orders sections by their best score and
 * entries by score, and adds header rows when several sections match. Each score band sits above
 * the next, so fuzzy matches always rank below substring matches.
 */
#include "ui/PaletteIndex.h"

#include <algorithm>

namespace {

// In "new-task", both 0 and 4 are word starts.
bool isWordStart(QStringView text, qsizetype pos) {
    return pos == 0 || !text[pos - 1].isLetterOrNumber();
}

// Characters of `query` in order inside `text`: points for each, more when it follows the
// previous match or starts a word, less for each skipped stretch. Two alignments are tried, the
// leftmost one and one that prefers word starts, and the better counts. None when the characters
// do not all occur.
std::optional<int> fuzzyAligned(QStringView query, QStringView text, bool preferWordStarts) {
    int points = 0;
    qsizetype from = 0;
    // Starting at -2 means the first character is never adjacent (previous + 1 is -1) and gets no
    // gap penalty.
    qsizetype previous = -2;
    for (const QChar c : query) {
        qsizetype pos = text.indexOf(c, from);
        if (pos < 0) return std::nullopt;
        // Only a non-adjacent match looks right for a word-start occurrence, keeping the leftmost
        // one when none exists.
        if (preferWordStarts && pos != previous + 1) {
            for (qsizetype at = pos; at >= 0; at = text.indexOf(c, at + 1)) {
                if (isWordStart(text, at)) {
                    pos = at;
                    break;
                }
            }
        }
        points += 1;
        if (pos == previous + 1) points += 5;
        else if (previous >= 0) points -= int(std::min<qsizetype>(pos - previous - 1, 3));
        if (isWordStart(text, pos)) points += 8;
        previous = pos;
        from = pos + 1;
    }
    return points;
}

std::optional<int> fuzzy(QStringView query, QStringView text) {
    const std::optional<int> leftmost = fuzzyAligned(query, text, false);
    if (!leftmost) return std::nullopt;
    // A later word start can leave no room for the remaining characters; a failed second try falls
    // back to the leftmost score.
    const std::optional<int> onWords = fuzzyAligned(query, text, true);
    return onWords ? std::max(*leftmost, *onWords) : leftmost;
}

}  // namespace

PaletteIndex::PaletteIndex(const QList<PaletteCommand>& commands) {
    entries_.reserve(commands.size());
    for (const PaletteCommand& c : commands) {
        Entry e;
        e.title = c.title.toLower();
        e.text = e.title + QLatin1Char(' ') + c.subtitle.toLower() + QLatin1Char(' ') + c.category.toLower();
        e.section = int(sections_.indexOf(c.section));
        if (e.section < 0) {
            e.section = int(sections_.size());
            sections_ << c.section;
        }
        entries_ << std::move(e);
    }
}

QString PaletteIndex::normalised(const QString& query) {
    QString q = query.toLower();
    qsizetype start = 0;
    qsizetype end = q.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(q[start])) ++start;
    while (end > start && blank(q[end - 1])) --end;
    return q.mid(start, end - start);
}

std::optional<int> PaletteIndex::score(QStringView query, QStringView title, QStringView text) {
    // Shorter titles win among prefixes: "new" gives "new session" 9989 and "new orchestrator"
    // 9984.
    if (title.startsWith(query)) return 10000 - int(std::min<qsizetype>(title.size(), 999));
    // The query at a word start of the title beats one inside a word.
    qsizetype pos = title.indexOf(query);
    qsizetype first = pos;
    while (pos >= 0 && !isWordStart(title, pos)) pos = title.indexOf(query, pos + 1);
    if (pos >= 0) return 9000 - int(std::min<qsizetype>(pos, 999));
    if (first >= 0) return 8000 - int(std::min<qsizetype>(first, 999));
    pos = text.indexOf(query);
    if (pos >= 0) return 7000 - int(std::min<qsizetype>(pos, 999));
    // Scaled and clamped into its band, so 15 points on the title gives 5150.
    if (const std::optional<int> f = fuzzy(query, title)) return std::clamp(5000 + *f * 10, 3000, 6999);
    if (const std::optional<int> f = fuzzy(query, text)) return std::clamp(2000 + *f * 10, 1000, 2999);
    return std::nullopt;
}

PaletteIndex::Result PaletteIndex::filter(const QString& query) const {
    const QString q = normalised(query);
    struct Scored {
        int index;
        int score;
    };
    QList<Scored> scored;
    scored.reserve(entries_.size());
    for (int i = 0; i < entries_.size(); ++i) {
        // A blank query keeps every entry at 0, leaving section order and the given order.
        if (q.isEmpty()) {
            scored << Scored{i, 0};
        } else if (const std::optional<int> s = score(q, entries_[i].title, entries_[i].text)) {
            scored << Scored{i, *s};
        }
    }
    // Sections by their best match (then by first appearance), members by score, ties in order.
    QList<int> best(sections_.size(), -1);
    for (const Scored& s : scored) best[entries_[s.index].section] = std::max(best[entries_[s.index].section], s.score);
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        const int sa = entries_[a.index].section;
        const int sb = entries_[b.index].section;
        // Ties in best score fall back to the section index, which is its order of first
        // appearance; stable_sort keeps equal members in their given order.
        if (sa != sb) return best[sa] != best[sb] ? best[sa] > best[sb] : sa < sb;
        return a.score > b.score;
    });

    Result result;
    result.matches.reserve(scored.size());
    int sectionsShown = 0;
    for (int b : best) sectionsShown += b >= 0 ? 1 : 0;
    int current = -1;
    for (const Scored& s : scored) {
        const int section = entries_[s.index].section;
        // With headers, rows is longer than matches; Row::command indexes the full command list.
        if (sectionsShown > 1 && section != current) result.rows << Row{-1, sections_[section]};
        current = section;
        result.matches << s.index;
        result.rows << Row{s.index, {}};
    }
    return result;
}
