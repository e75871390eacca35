/*
 * Tests TabBarLogic's pure helpers. These build the signature text that changes with every fact
 * the tab bar shows, group sessions by worktree into a display order with chips, and map a visible
 * position to a session index. They also lay out a strip that shrinks and then scrolls its items,
 * and choose the next file to select. The session helper builds a TabSession from a UUID string
 * and optional branch and worktree so that cases stay compact. Layout and file selection are
 * checked with case tables; the rest against literal expected values.
 */
#include "ui/TabBarLogic.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace TabBarLogic;

namespace {

// The parameter order differs from TabSession's field order: orchestrator comes last here but
// fourth in the struct.
TabSession session(const char* uuid, const QString& name, SessionState state = SessionState::idle,
                   std::optional<QString> branch = std::nullopt, std::optional<QString> worktree = std::nullopt,
                   bool orchestrator = false) {
    return TabSession{QUuid(QString::fromLatin1(uuid)), name, state, orchestrator, branch, worktree};
}

// Fixed UUIDs keep the signature text predictable; kA is reused within one grouping test, so
// grouping does not depend on unique ids.
const char* kA = "{0b6a7c1e-1d2f-4a3b-9c8d-7e6f5a4b3c2d}";
const char* kB = "{a1b2c3d4-e5f6-4789-abcd-ef0123456789}";
const char* kC = "{11111111-2222-4333-8444-555555555555}";
const char* kD = "{99999999-8888-4777-8666-555555555555}";

}  // namespace

TEST(TabsSignature, NamesEverythingTheBarShows) {
    const QList<TabSession> sessions{
        session(kA, "Yaga", SessionState::userInput),
        session(kB, "orchestrator", SessionState::needsAttention, QStringLiteral("varnix/fix-login"),
                QStringLiteral("/r/.varnix/worktrees/fix-login"), true),
    };
    // The signature reads "a" plus the index, "f" plus the optional path or ∅, then for each
    // session the uppercased UUID without braces, name, state name, orchestrator flag, branch and
    // worktree (∅ when absent), then each path|flag pair, all joined with ';'.
    EXPECT_EQ(tabsSignature(1, std::nullopt, sessions, {{"/r/a.txt", true}, {"/r/b.txt", false}}),
              QStringLiteral("a1;f∅;0B6A7C1E-1D2F-4A3B-9C8D-7E6F5A4B3C2D|Yaga|userInput|false|∅|∅;"
                             "A1B2C3D4-E5F6-4789-ABCD-EF0123456789|orchestrator|needsAttention|true|varnix/fix-login|"
                             "/r/.varnix/worktrees/fix-login;/r/a.txt|true;/r/b.txt|false"));
    // With no sessions or paths, nothing follows the path part.
    EXPECT_EQ(tabsSignature(-1, QStringLiteral("/r/a.txt"), {}, {}), QStringLiteral("a-1;f/r/a.txt"));

    // Every visible fact changes it; the empty branch differs from no branch.
    const QString base = tabsSignature(0, std::nullopt, sessions, {});
    QList<TabSession> changed = sessions;
    changed[0].state = SessionState::generating;
    EXPECT_NE(tabsSignature(0, std::nullopt, changed, {}), base);
    changed = sessions;
    changed[0].branch = QString();
    EXPECT_NE(tabsSignature(0, std::nullopt, changed, {}), base);
    changed = sessions;
    changed[1].name = "boss";
    EXPECT_NE(tabsSignature(0, std::nullopt, changed, {}), base);
    // Identical input gives an identical signature, so it can be compared to skip redundant
    // redraws.
    EXPECT_EQ(tabsSignature(0, std::nullopt, sessions, {}), base);
}

// A single group needs no chips and keeps the input order; empty input gives an empty order.
TEST(GroupedTabOrder, NoChipsWithOneGroup) {
    const GroupedOrder grouped = groupedTabOrder({session(kA, "a"), session(kB, "b", SessionState::idle, "main")});
    EXPECT_EQ(grouped.order, (QList<int>{0, 1}));
    EXPECT_TRUE(grouped.chips.isEmpty());
    EXPECT_TRUE(groupedTabOrder({}).order.isEmpty());
}

// Sessions without a worktree form the checkout group whatever their branch. The groups are {0,
// 2}, {1, 3} and {4}, and chips are keyed by the session index of each group's first member, here
// 0, 1 and 4.
TEST(GroupedTabOrder, GroupsByWorktreeInOrderOfFirstAppearance) {
    const QString wt1 = "/r/.varnix/worktrees/one";
    const QString wt2 = "/r/.varnix/worktrees/two";
    const GroupedOrder grouped = groupedTabOrder({
        session(kA, "main-1"),
        session(kB, "one-1", SessionState::idle, QStringLiteral("varnix/one"), wt1),
        session(kC, "main-2", SessionState::idle, QStringLiteral("main")),
        session(kD, "one-2", SessionState::idle, QStringLiteral("varnix/one"), wt1),
        session(kA, "two-1", SessionState::idle, QString(), wt2),
    });
    // The worktree's sessions sit together; groups keep the order of their first session.
    EXPECT_EQ(grouped.order, (QList<int>{0, 2, 1, 3, 4}));
    // The checkout chip follows session 0, which has no branch, even though session 2 in the same
    // group is on "main".
    ASSERT_EQ(grouped.chips.size(), 3);
    // The first main-checkout session has no branch yet: "main" in the dim text colour.
    EXPECT_EQ(grouped.chips.value(0), (GroupChip{"main", Theme::text3()}));
    // A branch shows its last path component in its own colour.
    EXPECT_EQ(grouped.chips.value(1), (GroupChip{"one", Theme::branchColor("varnix/one")}));
    // An empty branch (detached head) is "main" in the colour of the empty text.
    EXPECT_EQ(grouped.chips.value(4), (GroupChip{"main", Theme::branchColor(QString())}));
}

TEST(GroupedTabOrder, AWorktreePathThatIsTheProjectItselfIsTheCheckoutsGroup) {
    // Restored sessions carry the project directory as their worktree path.
    const QString project = "/home/u/app";
    const QList<TabSession> sessions{
        session(kA, "restored", SessionState::idle, QStringLiteral("main"), project),
        session(kB, "wt", SessionState::idle, QStringLiteral("varnix/one"), QStringLiteral("/home/u/app/.varnix/worktrees/one")),
        session(kC, "new", SessionState::idle, QStringLiteral("main")),
        session(kD, "restored-slash", SessionState::idle, QStringLiteral("main"), project + "/"),
    };
    // Both the exact project path and the path with a trailing slash join the branch-less session
    // 2, giving the checkout group {0, 2, 3} before worktree {1}.
    const GroupedOrder grouped = groupedTabOrder(sessions, project);
    EXPECT_EQ(grouped.order, (QList<int>{0, 2, 3, 1}));
    EXPECT_EQ(grouped.chips.keys(), (QList<int>{0, 1}));
    // Without the project directory the restored tabs would form a group of their own.
    EXPECT_EQ(groupedTabOrder(sessions).chips.size(), 4);
    // A worktree literally named "main" is not the checkout.
    EXPECT_EQ(groupedTabOrder({session(kA, "a"), session(kB, "b", SessionState::idle, std::nullopt, QStringLiteral("main"))},
                              project).chips.size(), 2);
}

// Positions count through the grouped order with "/r" as the project, so position 1 is session 2;
// a position past the end or a negative one gives -1.
TEST(SessionAtPosition, FollowsTheOrderTheBarShows) {
    const QString wt = "/r/.varnix/worktrees/one";
    const QList<TabSession> sessions{
        session(kA, "main-1"), session(kB, "wt-1", SessionState::idle, std::nullopt, wt),
        session(kC, "main-2"), session(kD, "wt-2", SessionState::idle, std::nullopt, wt)};
    // Alt+1..4 as the user sees the tabs: main-1, main-2, wt-1, wt-2.
    const int expected[] = {0, 2, 1, 3, -1};
    for (int position = 0; position < 5; ++position)
        EXPECT_EQ(sessionAtPosition(sessions, QString("/r"), position), expected[position]) << position;
    EXPECT_EQ(sessionAtPosition(sessions, QString("/r"), -1), -1);
}

// tabs makes count items whose natural widths cycle through natural, +20 and +40, all sharing one
// minimum.
TEST(LayoutStrip, ShrinksTheWidestFirstThenScrollsKeepingAnItemInView) {
    auto tabs = [](int count, int natural, int minimum) {
        QList<StripItem> items;
        for (int i = 0; i < count; ++i) items << StripItem{natural + (i % 3) * 20, minimum};
        return items;
    };
    auto sum = [](const QList<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); };
    struct Case {
        const char* what;
        QList<StripItem> items;
        int available;
        bool overflows;
    };
    QList<StripItem> withChip = tabs(10, 100, 84);
    withChip.insert(0, StripItem{40, 40});
    withChip.insert(6, StripItem{55, 55});
    // Ten tabs of 100/120/140 need 1180 but fit 900 at their 840 minimum, so they shrink without
    // overflow. The chip case needs 935 at minimum against 1000. At 500, or with 30 tabs needing
    // 2520, the minimums no longer fit.
    const Case cases[] = {
        {"3 tabs fit", tabs(3, 100, 84), 900, false},
        {"10 tabs shrink", tabs(10, 100, 84), 900, false},
        {"10 tabs and chips shrink", withChip, 1000, false},
        {"10 tabs in a narrow window", tabs(10, 100, 84), 500, true},
        {"30 tabs", tabs(30, 100, 84), 900, true},
    };
    for (const Case& c : cases) {
        // keep is tried as none, first, middle and last item, passed as both ends of the range,
        // with a previous offset of 0.
        for (int keep : {-1, 0, int(c.items.size()) / 2, int(c.items.size()) - 1}) {
            const StripGeometry g = layoutStrip(c.items, c.available, keep, keep, 0);
            SCOPED_TRACE(std::string(c.what) + " keep " + std::to_string(keep));
            ASSERT_EQ(g.widths.size(), c.items.size());
            EXPECT_EQ(g.overflows, c.overflows);
            EXPECT_EQ(g.contentWidth, sum(g.widths));
            int x = 0;
            for (int i = 0; i < c.items.size(); ++i) {
                // Side by side, never over each other; never below the minimum nor above natural.
                EXPECT_EQ(g.x[i], x);
                x += g.widths[i];
                EXPECT_GE(g.widths[i], c.items[i].minimum);
                EXPECT_LE(g.widths[i], c.items[i].natural);
            }
            if (!c.overflows) {
                EXPECT_LE(g.contentWidth, c.available);
                EXPECT_EQ(g.offset, 0);
            }
            if (keep >= 0) {
                EXPECT_GE(g.x[keep] - g.offset, 0);
                EXPECT_LE(g.x[keep] + g.widths[keep] - g.offset, c.available);
            }
            EXPECT_LE(g.offset, std::max(0, g.contentWidth - c.available));
        }
    }
    // When shrinking, the widest give way first and fill the room; narrower tabs keep their size.
    const StripGeometry g = layoutStrip({{100, 84}, {200, 84}, {300, 84}}, 500, -1, -1, 0);
    EXPECT_EQ(g.widths, (QList<int>{100, 200, 200}));
    // Scrolling moves no further than needed to show the item, and never past the end.
    const StripGeometry far = layoutStrip(tabs(30, 84, 84), 840, 29, 29, 0);
    EXPECT_EQ(far.offset, 30 * 84 - 840);
    // Item 20 starts at 1680 and is already in view at that offset, so the offset does not move.
    const StripGeometry back = layoutStrip(tabs(30, 84, 84), 840, 20, 20, far.offset);
    EXPECT_EQ(back.offset, far.offset);
    // Item 2 at x 168 lies left of the view, so the strip scrolls back just to its left edge.
    EXPECT_EQ(layoutStrip(tabs(30, 84, 84), 840, 2, 2, far.offset).offset, 2 * 84);
    // Content of 252 px fits, so a stale offset of 500 is clamped to 0.
    EXPECT_EQ(layoutStrip(tabs(3, 84, 84), 840, -1, -1, 500).offset, 0);
    // A range (a chip and its first tab) shows whole; when it cannot, the last item wins.
    EXPECT_EQ(layoutStrip(tabs(30, 84, 84), 840, 1, 2, far.offset).offset, 84);
    // A 100 px view cannot hold the 168 px range, so item 2 alone is shown, starting at offset
    // 168.
    EXPECT_EQ(layoutStrip(tabs(30, 84, 84), 100, 1, 2, far.offset).offset, 2 * 84);
}

// The first open file in MRU order wins. Failing that, the open file at the position is chosen,
// clamped to the last one. With no position, or nothing open, the result is nothing.
TEST(NextFileSelection, PrefersTheMostRecentThenThePositionThenNothing) {
    struct Case {
        const char* what;
        std::optional<int> position;
        QStringList open;
        QStringList mru;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"most recently selected open file", 0, {"/b", "/c"}, {"/c", "/b"}, QString("/c")},
        {"MRU entries no longer open are skipped", 1, {"/a", "/c"}, {"/x", "/a"}, QString("/a")},
        {"same position without MRU", 1, {"/a", "/c", "/d"}, {}, QString("/c")},
        {"last one when past the end", 2, {"/a", "/b"}, {}, QString("/b")},
        {"unknown position, no MRU", std::nullopt, {"/a"}, {}, std::nullopt},
        {"nothing left open", 0, {}, {"/gone"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nextFileSelection(c.position, c.open, c.mru), c.expected) << c.what;
}
