/*
 * Maps highlighter colours to theme colours and lays colour runs onto a document's blocks as
 * layout formats, leaving the text itself unchanged. setRuns stores runs at absolute offsets,
 * together with the span they cover and the revision they were computed for. apply walks the
 * visible blocks and clips the stored runs to each block that the span covers wholly. It then
 * stamps each coloured block's user state with the current generation, so the block is not
 * coloured again. setDocument, setRuns and restamp all raise the generation, which makes every
 * existing stamp stale. adjustForEdit shifts an edited line's existing formats so its colours stay
 * in place until fresh runs arrive.
 */
#include "ui/files/EditorColoring.h"

#include "ui/Theme.h"

#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <vector>

using VRNXSyntaxHighlighter::Color;
using VRNXSyntaxHighlighter::ColorRun;

// Any enum value the switch does not return for falls through to the theme's primary text colour
// below.
QColor EditorColoring::color(Color color) {
    switch (color) {
    case Color::text3: return Theme::text3();
    case Color::accent: return Theme::accent();
    case Color::green: return Theme::green();
    case Color::yellow: return Theme::yellow();
    case Color::cyan: return Theme::cyan();
    case Color::white: return QColor(Qt::white);
    }
    return Theme::text1();
}

namespace {

QTextCharFormat formatFor(Color c) {
    QTextCharFormat format;
    format.setForeground(EditorColoring::color(c));
    return format;
}

}  // namespace

// With revision_ at -1, hasRuns is false for every revision the editor passes, and the raised
// generation makes stamps left on blocks from earlier runs count as stale.
void EditorColoring::setDocument(QTextDocument* document) {
    document_ = document;
    runs_.clear();
    from_ = to_ = 0;
    revision_ = -1;
    ++generation_;
}

void EditorColoring::setRuns(int from, int to, const QList<ColorRun>& runs, int revision) {
    // Runs starting at offset 0 are already absolute. Other runs are relative to `from` and are
    // shifted: a run at 4 in a slice starting at 120 is stored at 124.
    if (from == 0) {
        runs_ = runs;  // shared, not copied: a whole file's runs arrive this way
    } else {
        runs_.clear();
        runs_.reserve(runs.size());
        for (const ColorRun& run : runs) runs_ << ColorRun{run.start + from, run.length, run.color};
    }
    from_ = from;
    to_ = to;
    revision_ = revision;
    // Every block stamped before this call now differs from generation_, so apply colours visible
    // lines again from these runs.
    ++generation_;
}

bool EditorColoring::apply(const QTextBlock& first, const QTextBlock& last, int revision) {
    if (!document_ || !first.isValid()) return false;
    bool uncovered = false;
    int dirtyFrom = -1, dirtyTo = -1;
    // When the revision differs, every block in the range is reported as uncovered and none is
    // coloured, so stale runs never reach the screen.
    const bool current = revision_ == revision;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const int start = block.position();
        const int end = start + block.length() - 1;  // without the line break
        if (block.userState() != generation_ || !current) {
            // Only a block lying wholly inside [from_, to_] is coloured. A block partly outside
            // would get colours for only part of its text, so it counts as uncovered instead.
            if (current && start >= from_ && end <= to_) {
                // Runs overlapping this line, clipped to it.
                auto it = std::lower_bound(runs_.cbegin(), runs_.cend(), start,
                                           [](const ColorRun& r, int pos) { return r.start + r.length <= pos; });
                QList<QTextLayout::FormatRange> ranges;
                // The lower_bound above finds the first run ending past the line's start, which
                // needs runs_ ordered by offset. The loop stops at the first run starting at or
                // after the line's end.
                for (; it != runs_.cend() && it->start < end; ++it) {
                    // A run over 8..20 on a line spanning 10..15 becomes the range start 0, length
                    // 5, relative to the line.
                    const int s = std::max(it->start, start), e = std::min(it->start + it->length, end);
                    if (e > s) ranges << QTextLayout::FormatRange{s - start, e - s, formatFor(it->color)};
                }
                // setFormats replaces whatever the layout held, including formats that
                // adjustForEdit shifted.
                block.layout()->setFormats(ranges);
                block.setUserState(generation_);
                // The dirty span runs from the first recoloured line's start to one past the last
                // one's end, covering its break; already-stamped lines in between are included.
                if (dirtyFrom < 0) dirtyFrom = start;
                dirtyTo = end + 1;
            } else {
                uncovered = true;
            }
        }
        if (block == last) break;
    }
    // One call marks the whole recoloured span dirty, so the view redraws it with its new formats.
    if (dirtyFrom >= 0) document_->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
    return uncovered;
}

void EditorColoring::adjustForEdit(int position, int removed, int added) {
    if (!document_) return;
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) return;
    // The runs are for the text before the edit.
    revision_ = -1;
    QTextBlock endBlock = document_->findBlock(position + added);
    // The fast path needs the edit's start and the end of the inserted text to fall in one block
    // that has a layout.
    const bool oneLine = block == endBlock && block.layout();
    if (!oneLine) {
        // Lines split or joined: their colours are dropped until the next colouring.
        for (QTextBlock b = block; b.isValid(); b = b.next()) {
            b.layout()->clearFormats();
            // -1 differs from every generation_ value, which starts at 0 and only grows, so apply
            // treats the line as uncoloured.
            b.setUserState(-1);
            if (b == endBlock) break;
        }
        return;
    }
    const int offset = position - block.position();
    // This is the line's length before the edit, without its break. A line that is now 12 long
    // with its break, with 3 characters added and 1 removed, was 12-1-3+1 = 9.
    const int oldLength = block.length() - 1 - added + removed;
    // Each entry holds one character's index into kinds, or -1 for no colour.
    std::vector<int> colours(size_t(std::max(oldLength, 0)), -1);
    QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    std::vector<QTextCharFormat> kinds;
    for (const QTextLayout::FormatRange& range : formats) {
        kinds.push_back(range.format);
        for (int i = std::max(range.start, 0); i < std::min(range.start + range.length, oldLength); ++i) {
            colours[size_t(i)] = int(kinds.size()) - 1;
        }
    }
    if (offset > oldLength || offset + removed > oldLength) return;
    // Typed characters take the colour of the character before the edit, or none at the line's
    // start: an "x" typed after a green "a" is green.
    const int typed = offset > 0 ? colours[size_t(offset - 1)] : -1;
    colours.erase(colours.begin() + offset, colours.begin() + offset + removed);
    colours.insert(colours.begin() + offset, size_t(added), typed);
    QList<QTextLayout::FormatRange> shifted;
    // Equal neighbouring indices collapse back into ranges, and stretches of -1 get none. For
    // example, [0,0,-1,1] becomes {0,2,kind 0} and {3,1,kind 1}.
    for (int i = 0; i < int(colours.size());) {
        int j = i + 1;
        while (j < int(colours.size()) && colours[size_t(j)] == colours[size_t(i)]) ++j;
        if (colours[size_t(i)] >= 0) shifted << QTextLayout::FormatRange{i, j - i, kinds[size_t(colours[size_t(i)])]};
        i = j;
    }
    block.layout()->setFormats(shifted);
}
