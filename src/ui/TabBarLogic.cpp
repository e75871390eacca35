/*
 * Pure tab-bar calculations that use no widgets. These are a change-detection signature, grouping
 * of sessions by worktree with branch chips, mapping a bar position back to a session, strip
 * layout with tab shrinking and scroll offset, and choosing the next file after a close. Only
 * Theme colours are read; every result depends on the arguments alone.
 */
#include "ui/TabBarLogic.h"

#include "ui/Theme.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace TabBarLogic {

namespace {
// Stands for an absent optional in the signature, so a missing value differs from an empty string.
const QString kNone = QStringLiteral("∅");

// "feature/login" gives "login"; text without a slash is returned whole.
QString lastComponent(const QString& text) {
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}
}  // namespace

// Any change to a drawn fact changes the string, so callers compare it with the last one to decide
// on a rebuild. Ids are uppercase without braces.
QString tabsSignature(int activeIndex, const std::optional<QString>& selectedFile, const QList<TabSession>& sessions,
                      const QList<TabFile>& files) {
    QStringList parts;
    parts.reserve(2 + sessions.size() + files.size());
    parts << QStringLiteral("a") + QString::number(activeIndex);
    parts << QStringLiteral("f") + selectedFile.value_or(kNone);
    for (const TabSession& s : sessions) {
        parts << s.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + s.name + QLatin1Char('|') +
                     sessionStateText(s.state) + QLatin1Char('|') +
                     (s.isOrchestrator ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') +
                     s.branch.value_or(kNone) + QLatin1Char('|') + s.worktreePath.value_or(kNone);
    }
    for (const TabFile& f : files) {
        parts << f.path + QLatin1Char('|') + (f.hasUnsavedChanges ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return parts.join(QLatin1Char(';'));
}

GroupedOrder groupedTabOrder(const QList<TabSession>& sessions, const std::optional<QString>& projectDir) {
    // Cleaning lets "/p/" and "/p" count as the same project directory.
    const QString project = projectDir && !projectDir->isEmpty() ? QDir::cleanPath(*projectDir) : QString();
    // The checkout's own key cannot be taken by a path: paths start with "/".
    const QString mainKey = QStringLiteral("main");
    QStringList keys;
    QMap<QString, QList<int>> members;
    for (int i = 0; i < sessions.size(); ++i) {
        const std::optional<QString>& worktree = sessions[i].worktreePath;
        // Restored sessions carry the project directory as their worktree path.
        const bool inCheckout = !worktree || (!project.isEmpty() && QDir::cleanPath(*worktree) == project);
        const QString key = inCheckout ? mainKey : QStringLiteral("/") + *worktree;
        // Groups keep first-appearance order, and members keep their original order. Worktrees
        // [none, A, none] give the order [0, 2, 1].
        if (!members.contains(key)) keys << key;
        members[key] << i;
    }
    GroupedOrder result;
    for (const QString& key : keys) result.order << members[key];
    // With a single group the bar shows no chips.
    if (keys.size() < 2) return result;
    for (const QString& key : keys) {
        const int first = members[key].first();
        const std::optional<QString>& branch = sessions[first].branch;
        GroupChip chip;
        // A missing branch shows "main" in the muted colour. An empty branch shows "main" in the
        // branch colour for an empty name. Otherwise the label is the branch's last path
        // component.
        if (!branch) {
            chip = {QStringLiteral("main"), Theme::text3()};
        } else if (branch->isEmpty()) {
            chip = {QStringLiteral("main"), Theme::branchColor(QString())};
        } else {
            chip = {lastComponent(*branch), Theme::branchColor(*branch)};
        }
        result.chips.insert(first, chip);
    }
    return result;
}

int sessionAtPosition(const QList<TabSession>& sessions, const std::optional<QString>& projectDir, int position) {
    // The grouping is recomputed on each call, so the position always matches the current display
    // order.
    const QList<int> order = groupedTabOrder(sessions, projectDir).order;
    return position >= 0 && position < order.size() ? order[position] : -1;
}

int clampStripOffset(int offset, int contentWidth, int available) {
    // The offset ranges from 0 to contentWidth − available, never below 0: content 500 in 300
    // allows 0..200.
    return std::clamp(offset, 0, std::max(0, contentWidth - std::max(0, available)));
}

StripGeometry layoutStrip(const QList<StripItem>& items, int available, int keepFrom, int keepTo, int offset) {
    StripGeometry g;
    available = std::max(0, available);
    int natural = 0;
    for (const StripItem& item : items) natural += item.natural;

    // The widest tabs give way first: every tab is capped at one width, the largest that fits.
    int cap = std::numeric_limits<int>::max();
    // Example: available 300, one chip of 60, tabs of 50, 120 and 150, so room is 240. First,
    // 240/3 = 80 ≥ 50, so the 50 stays. Then (240−50)/2 = 95 < 120, so the cap is 95. Widths are
    // 50, 95, 95 plus 60, which totals 300. Negative room gives a negative cap, so every tab drops
    // to its minimum.
    if (natural > available) {
        int fixed = 0;
        QList<int> shrinkable;
        for (const StripItem& item : items) {
            if (item.minimum < item.natural) shrinkable << item.natural;
            else fixed += item.natural;
        }
        std::sort(shrinkable.begin(), shrinkable.end());
        // With k tabs wider than the cap: the narrower ones keep their width, the k share the rest.
        int room = available - fixed;
        int narrower = 0;
        cap = 0;
        for (int i = 0; i < shrinkable.size(); ++i) {
            const int remaining = int(shrinkable.size()) - i;
            const int share = (room - narrower) / remaining;
            if (share < shrinkable[i]) {
                cap = share;
                break;
            }
            narrower += shrinkable[i];
        }
    }
    int x = 0;
    for (const StripItem& item : items) {
        // Items whose minimum is not below their natural width are chips and keep their width;
        // tabs never go below their minimum.
        const int width = item.minimum < item.natural ? std::clamp(cap, item.minimum, item.natural) : item.natural;
        g.x << x;
        g.widths << width;
        x += width;
    }
    g.contentWidth = x;
    // Still overflowing after shrinking means the minimums alone do not fit, so the strip scrolls.
    g.overflows = g.contentWidth > available;
    int shown = offset;
    if (keepTo >= 0 && keepTo < items.size()) {
        const int right = g.x[keepTo] + g.widths[keepTo];
        const int from = keepFrom >= 0 && keepFrom <= keepTo ? keepFrom : keepTo;
        // The whole range when it fits, else the item itself.
        const int left = right - g.x[from] <= available ? g.x[from] : g.x[keepTo];
        // When the kept item's right edge is hidden, the view scrolls just far enough to show it.
        if (right - shown > available) {
            shown = right - available;
            // Start at an item's edge rather than in the middle of one, where that still shows
            // the range and leaves no empty room at the end.
            for (int x : g.x) {
                if (x < shown) continue;
                if (x <= left && x <= g.contentWidth - available) shown = x;
                break;
            }
        }
        // Showing the left end has priority over the right, so the range's start stays visible.
        if (left < shown) shown = left;
    }
    g.offset = clampStripOffset(shown, g.contentWidth, available);
    return g;
}

std::optional<QString> nextFileSelection(std::optional<int> closedPosition, const QStringList& openFiles,
                                         const QStringList& mru) {
    // The most recently used file that is still open wins. Otherwise the file now at the closed
    // position is taken, or the last one when the closed file was at the end: closed at 3 with 3
    // files left gives index 2.
    for (const QString& path : mru) {
        if (openFiles.contains(path)) return path;
    }
    if (closedPosition && *closedPosition >= 0 && !openFiles.isEmpty()) {
        return openFiles[std::min<qsizetype>(*closedPosition, openFiles.size() - 1)];
    }
    return std::nullopt;
}




}  // namespace TabBarLogic
