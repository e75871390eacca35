#pragma once

#include "sessions/SessionState.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// What the tab bar shows, computed without any view: the signature that decides whether the bar
// needs rebuilding, the worktree grouping, the next file after a close and the zoom arithmetic.
namespace TabBarLogic {

// The facts of one session that the tab bar draws.
struct TabSession {
    QUuid id;
    QString name;
    SessionState state = SessionState::idle;
    bool isOrchestrator = false;
    std::optional<QString> branch;
    std::optional<QString> worktreePath;
};

struct TabFile {
    QString path;
    bool hasUnsavedChanges = false;
};

// "a<active>;f<file or ∅>;<id>|<name>|<state>|<orchestrator>|<branch or ∅>|<worktree or ∅>;...;<path>|<dirty>".
QString tabsSignature(int activeIndex, const std::optional<QString>& selectedFile, const QList<TabSession>& sessions,
                      const QList<TabFile>& files);

struct GroupChip {
    QString label;
    QColor color;
    bool operator==(const GroupChip&) const = default;
};

struct GroupedOrder {
    QList<int> order;           // session indexes in display order
    QMap<int, GroupChip> chips;  // keyed by the first session index of each group
};

// Sessions grouped by worktree path ("main" for the checkout itself, which a worktree path equal
// to the project directory names too), groups in order of first appearance; chips only when
// there are at least two groups.
GroupedOrder groupedTabOrder(const QList<TabSession>& sessions, const std::optional<QString>& projectDir = {});

// The session index shown at `position` (0-based) of the bar; -1 past the end.
int sessionAtPosition(const QList<TabSession>& sessions, const std::optional<QString>& projectDir, int position);

// One item of the tab strip: a chip keeps its width, a tab shrinks down to `minimum`.
struct StripItem {
    int natural = 0;
    int minimum = 0;
};

struct StripGeometry {
    QList<int> x;       // left edges in strip content coordinates
    QList<int> widths;  //
    int contentWidth = 0;
    int offset = 0;  // how far the content is scrolled left
    bool overflows = false;
};

// Lays the items out in `available` points: at their natural widths when they fit, else the
// widest tabs shrink first down to their minimum, and beyond that the content scrolls. The
// offset starts from `offset` and moves as little as needed to show items `keepFrom` through
// `keepTo` whole (-1: none; the last one wins when they do not fit together); it never leaves
// empty room at the end.
StripGeometry layoutStrip(const QList<StripItem>& items, int available, int keepFrom, int keepTo, int offset);
// The offset clamped to the scrollable range of a strip.
int clampStripOffset(int offset, int contentWidth, int available);

// The file to select after closing one. `closedPosition` is where the closed file stood in
// `openFiles` (none when it was not there); both lists no longer hold the closed path.
std::optional<QString> nextFileSelection(std::optional<int> closedPosition, const QStringList& openFiles,
                                         const QStringList& mru);

}  // namespace TabBarLogic
