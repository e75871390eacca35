/*
 * Finds openable links in terminal text and locates the one under a given cell. detect runs two
 * regular expressions over a string, URLs first and then path:line references that do not overlap
 * any URL, and returns them sorted by start. linkAt first looks for an OSC 8 hyperlink id on the
 * cell and grows it across soft-wrapped rows. Failing that, it rebuilds the logical line's text
 * through per-row TerminalRowText maps, runs detect, and maps the matching candidate's UTF-16
 * units back to cells. resolveFile turns a written path into a canonical file path inside a
 * directory.
 */
#include "sessions/terminal/TerminalLinks.h"

#include "core/Paths.h"
#include "sessions/terminal/TerminalHyperlinks.h"
#include "sessions/terminal/TerminalRowText.h"
#include "sessions/terminal/TerminalSurface.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace TerminalLinks {

namespace {

// A link wrapped over more rows than this is not followed further.
constexpr int kMaxRows = 32;

int trimmedUrlLength(QStringView url) {
    int n = int(url.size());
    for (;;) {
        if (n == 0) return 0;
        const QChar last = url[n - 1];
        if (QStringView(u".,;:!?*").contains(last)) {
            --n;
            continue;
        }
        // A closing bracket without its opening one belongs to the text around the URL.
        const QChar open = last == u')' ? u'(' : last == u']' ? u'[' : last == u'}' ? u'{' : QChar();
        // Counts only within the current prefix, so each removal re-evaluates the balance for the
        // new last character.
        if (!open.isNull() && url.first(n).count(open) < url.first(n).count(last)) {
            --n;
            continue;
        }
        return n;
    }
}

}  // namespace

QList<Candidate> detect(QStringView text) {
    static const QRegularExpression url(QStringLiteral(R"(\bhttps?://[^\s<>"'`{}|\\^\x{0}-\x{1f}\x{7f}]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // A path (optionally ~/, ./, ../ or / in front) right before ":line" or ":line:column". It
    // starts at a word boundary, so a URL's "host:port" or the tail of a longer token is none.
    static const QRegularExpression fileLine(
        QStringLiteral(R"((?<![\w/.~@+-])((?:~/|\.{1,2}/|/)?(?:[\w.@+-]+/)*[\w.@+-]*\w):(\d{1,9})(?::(\d{1,9}))?(?![\w]))"));

    QList<Candidate> urls;
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int length = trimmedUrlLength(m.capturedView());
        // The scheme and "://" alone are no link.
        if (length <= int(m.capturedView().indexOf(u"://")) + 3) continue;
        urls.append({Candidate::Kind::Url, int(m.capturedStart()), length,
                     m.capturedView().first(length).toString(), 0, 0});
    }
    QList<Candidate> out = urls;
    for (auto it = fileLine.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int start = int(m.capturedStart()), end = int(m.capturedEnd());
        // Half-open range overlap: a path:line touching any URL's units is dropped, so the URL
        // wins.
        const bool insideUrl = std::any_of(urls.begin(), urls.end(), [&](const Candidate& u) {
            return start < u.start + u.length && end > u.start;
        });
        if (insideUrl) continue;
        Candidate c{Candidate::Kind::FileLine, start, end - start, m.captured(1), m.capturedView(2).toInt(), 0};
        if (m.hasCaptured(3)) c.column = m.capturedView(3).toInt();
        // A line number of 0 (as in "a.c:0") is no reference; a column of 0 means none was given.
        if (c.line < 1) continue;
        out.append(c);
    }
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    return out;
}

std::optional<Link> linkAt(const TerminalSurface& s, TerminalSelection::Pos at) {
    using Pos = TerminalSelection::Pos;
    const TerminalSelection lines(s);
    const int cols = s.columns();
    // lastLine() is exclusive; a cell outside the surface's lines or columns has no link.
    if (at.line < lines.firstLine() || at.line >= lines.lastLine() || at.col < 0 || at.col >= cols) return std::nullopt;

    // An OSC 8 link: every cell with its id next to this one, across soft wraps.
    auto idOf = [&](Pos p) -> uint32_t {
        // Lines at or past linesPushed() are on screen and are read from the screen row; older
        // lines come from the hyperlinks record.
        if (p.line >= s.linesPushed()) return TerminalHyperlinks::idAt(s.screenRow(int(p.line - s.linesPushed())), p.col);
        return s.hyperlinks().idAt(p.line, p.col);
    };
    if (const uint32_t id = idOf(at)) {
        const QString uri = s.hyperlinks().uri(id);
        if (!uri.isEmpty()) {
            Pos start = at, end = at;
            // Each walk is capped at kMaxRows rows of cells, and it crosses to the previous row
            // only when that row is soft-wrapped into this one.
            for (int steps = 0; steps < kMaxRows * cols; ++steps) {
                Pos prev = start.col > 0 ? Pos{start.line, start.col - 1} : Pos{start.line - 1, cols - 1};
                if (start.col == 0 && (prev.line < lines.firstLine() || !lines.lineWrapped(prev.line))) break;
                if (idOf(prev) != id) break;
                start = prev;
            }
            for (int steps = 0; steps < kMaxRows * cols; ++steps) {
                Pos next = end.col + 1 < cols ? Pos{end.line, end.col + 1} : Pos{end.line + 1, 0};
                if (next.col == 0 && (next.line >= lines.lastLine() || !lines.lineWrapped(end.line))) break;
                if (idOf(next) != id) break;
                end = next;
            }
            // The end is exclusive, one column past the last cell, so it can equal cols.
            return Link{Link::Kind::Hyperlink, uri, 0, 0, start, {end.line, end.col + 1}};
        }
    }

    // The logical line around the cell, as text.
    int64_t first = at.line, last = at.line;
    while (first > lines.firstLine() && at.line - first < kMaxRows && lines.lineWrapped(first - 1)) --first;
    while (last + 1 < lines.lastLine() && last - at.line < kMaxRows && lines.lineWrapped(last)) ++last;
    QString text;
    std::vector<int> offsets;
    std::vector<TerminalRowText> maps(size_t(last - first + 1));
    TermRow scratch;
    for (int64_t line = first; line <= last; ++line) {
        // Offsets are pushed even for a null row, so offsets and maps stay indexed by row; such a
        // row adds no text.
        const TermRow* row = lines.lineRow(line, scratch);
        offsets.push_back(int(text.size()));
        if (row) maps[size_t(line - first)].append(*row, cols, !lines.lineWrapped(line), text);
    }
    const size_t atRow = size_t(at.line - first);
    const TerminalRowText& atMap = maps[atRow];
    const int unitInRow = atMap.unitAt(at.col);
    // The cell maps to no text unit (past the row's text, or inside a unit that starts in another
    // column), so there is nothing to follow.
    if (unitInRow >= atMap.length() || atMap.startColumn(unitInRow) > at.col) return std::nullopt;
    const int unit = offsets[atRow] + unitInRow;

    auto position = [&](int u, bool end) -> Pos {
        // upper_bound finds the last row whose offset is at most u. With offsets {0, 80, 160} and
        // u = 85, that is row 1 at unit 5.
        const size_t i = size_t(std::upper_bound(offsets.begin(), offsets.end(), u) - offsets.begin()) - 1;
        const int inRow = u - offsets[i];
        return {first + int64_t(i), end ? maps[i].endColumn(inRow) : maps[i].startColumn(inRow)};
    };
    for (const Candidate& c : detect(text)) {
        if (unit < c.start || unit >= c.start + c.length) continue;
        const Link::Kind kind = c.kind == Candidate::Kind::Url ? Link::Kind::Url : Link::Kind::FileLine;
        // The end position comes from the candidate's last unit, taken at its end column.
        return Link{kind, c.target, c.line, c.column, position(c.start, false), position(c.start + c.length - 1, true)};
    }
    return std::nullopt;
}

std::optional<QString> resolveFile(const QString& path, const QString& directory) {
    if (path.isEmpty() || directory.isEmpty()) return std::nullopt;
    QString full = path;
    // "~/src/a.c" becomes the home directory followed by "/src/a.c"; other relative paths are
    // taken from the directory.
    if (full.startsWith(QLatin1String("~/"))) full = Paths::home() + full.mid(1);
    else if (QDir::isRelativePath(full)) full = QDir(directory).filePath(full);
    const QFileInfo file(full);
    if (!file.isFile()) return std::nullopt;
    const QString canonical = file.canonicalFilePath();
    const QString root = QFileInfo(directory).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; it also resolves symbolic
    // links, so a link leading outside the directory is refused.
    if (canonical.isEmpty() || root.isEmpty()) return std::nullopt;
    // The trailing slash keeps a root of "/home/ab" from accepting "/home/abc/x".
    if (!canonical.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'))) return std::nullopt;
    return canonical;
}

}  // namespace TerminalLinks
