// The quick workspace's frame arithmetic, its stored placement and its shell script.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "ui/QuickWorkspaceGeometry.h"
#include "ui/ShellTabLaunch.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace G = QuickWorkspaceGeometry;

namespace {
// Writes a frame as (x, y, width x height).
std::ostream& operator<<(std::ostream& os, const G::Frame& f) {
    return os << "(" << f.x << ", " << f.y << ", " << f.width << " x " << f.height << ")";
}
}  // namespace

TEST(QuickWorkspaceGeometry, ClampKeepsTheMinimumSizeAndTheMarginsForEveryWindowSize) {
    // S is the status bar height. Frame y is counted upward from the content's bottom, so y 28
    // rests on the status bar.
    const double S = 28;
    struct Case { const char* what; QSizeF content; G::Frame in; G::Frame out; };
    // The cases show the rules: x stays within [8, width - w - 8] and y within [S, height - h -
    // 36]. The size is at least 420 by 280 and at most the room left inside the margins. When the
    // window is smaller than the minimum, the minimum size wins and the frame is pinned to the low
    // margins.
    const Case cases[] = {
        {"default place fits", {1400, 860}, {456, 44, 920, 560}, {456, 44, 920, 560}},
        {"off the left edge", {1400, 860}, {-300, 44, 920, 560}, {8, 44, 920, 560}},
        {"off the right edge", {1400, 860}, {900, 44, 920, 560}, {1400 - 920 - 8, 44, 920, 560}},
        {"below the status bar", {1400, 860}, {100, -50, 920, 560}, {100, 28, 920, 560}},
        {"above the top margin", {1400, 860}, {100, 500, 920, 560}, {100, 860 - 560 - 36, 920, 560}},
        {"too small a frame", {1400, 860}, {100, 100, 100, 50}, {100, 100, 420, 280}},
        {"wider than the window", {800, 400}, {0, 0, 2000, 2000}, {8, 28, 800 - 16, 400 - 28 - 36}},
        {"window below the minimum", {300, 200}, {50, 50, 920, 560}, {8, 28, 420, 280}},
        {"exactly the minimum room", {436, 344}, {0, 0, 420, 280}, {8, 28, 420, 280}},
    };
    // Each case's label is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(G::clamp(c.in, c.content, S), c.out) << c.what;
}

TEST(QuickWorkspaceGeometry, PlacedMaximizedAndBackToAPlacement) {
    const QSizeF content(1400, 860);
    // Nothing stored: 920 by 560, 24 from the right and 16 above the status bar.
    const G::Frame f = G::placed(G::Placement{}, content, 28);
    // x = 1400 - 24 - 920 = 456, and y = 28 + 16 = 44 above the content's bottom.
    EXPECT_EQ(f, (G::Frame{1400 - 24 - 920, 28 + 16, 920, 560}));
    // Converting the default frame back gives the same value-initialised placement that placed()
    // was handed.
    EXPECT_EQ(G::placementFor(f, content, 28), G::Placement{});
    // widgetRect flips to top-down coordinates: top = 860 - 44 - 560 = 256.
    EXPECT_EQ(G::widgetRect(f, 860.0), QRect(456, 860 - 28 - 16 - 560, 920, 560));

    // A maximised frame keeps 12 on each side, 40 at the bottom and 36 at the top. When that
    // leaves less than 420 by 280, the minimum size is kept at the same corner.
    EXPECT_EQ(G::maximized(content, 28), (G::Frame{12, 40, 1376, 860 - 40 - 36}));
    EXPECT_EQ(G::maximized(QSizeF(300, 200), 28), (G::Frame{12, 40, 420, 280}));
}

TEST(QuickWorkspaceGeometry, EachEdgeResizesWithinItsLimits) {
    const QSizeF content(1400, 860);
    const double S = 28;
    // Frame y is measured from the bottom, so this frame's top edge is at 100 + 400 = 500.
    const G::Frame start{400, 100, 600, 400};  // right 1000, top 500
    struct Case { const char* what; G::Edges edges; double dx, dy; G::Frame out; };
    // A positive dy moves an edge up. Dragging the top up 900 caps height at 860 - 36 - 100.
    // Dragging the bottom down 300 stops y at 28, and height 472 keeps the top at 500. A corner
    // applies dx to the left edge and dy to the top edge independently.
    const Case cases[] = {
        {"right grows", G::right, 50, 0, {400, 100, 650, 400}},
        {"right stops 8 from the edge", G::right, 900, 0, {400, 100, 1400 - 8 - 400, 400}},
        {"right stops at 420 wide", G::right, -500, 0, {400, 100, 420, 400}},
        {"left stops at 420 wide", G::left, 500, 0, {1000 - 420, 100, 420, 400}},
        {"left stops 8 from the edge", G::left, -900, 0, {8, 100, 992, 400}},
        {"top stops 36 below the top", G::top, 0, 900, {400, 100, 600, 860 - 36 - 100}},
        {"top stops at 280 high", G::top, 0, -300, {400, 100, 600, 280}},
        {"bottom stops at the status bar", G::bottom, 0, -300, {400, 28, 600, 472}},
        {"bottom stops at 280 high", G::bottom, 0, 300, {400, 500 - 280, 600, 280}},
        {"corner moves two edges", G::top | G::left, -100, 40, {300, 100, 700, 440}},
        {"no movement changes nothing", G::bottom | G::right, 0, 0, start},
    };
    for (const Case& c : cases) EXPECT_EQ(G::resized(start, c.edges, c.dx, c.dy, content, S), c.out) << c.what;
}

TEST(QuickWorkspacePlacementStore, RoundTripsAndRejectsWhatDoesNotDecode) {
    MemoryPreferences prefs;
    EXPECT_FALSE(QuickWorkspacePlacementStore::load(prefs));
    // The four values are offsetRight, offsetBottom, width and height, the JSON keys the store
    // reads.
    const G::Placement p{30.5, 12, 700, 400};
    QuickWorkspacePlacementStore::save(p, prefs);
    ASSERT_TRUE(prefs.dataValue(PrefKey::QuickWorkspacePlacement));
    EXPECT_EQ(QuickWorkspacePlacementStore::load(prefs), p);

    // The rejected inputs are: not JSON, an array instead of an object, a missing height, a string
    // where a number belongs, and 1e999, which overflows to a non-finite double.
    const QByteArray bad[] = {
        "not json",
        "[1,2,3,4]",
        R"({"offsetRight":1,"offsetBottom":2,"width":3})",
        R"({"offsetRight":"1","offsetBottom":2,"width":3,"height":4})",
        R"({"offsetRight":1e999,"offsetBottom":2,"width":3,"height":4})",
    };
    for (const QByteArray& data : bad) {
        prefs.setValue(PrefKey::QuickWorkspacePlacement, data);
        EXPECT_FALSE(QuickWorkspacePlacementStore::load(prefs)) << data.constData();
    }
    // Nothing that is not finite is written.
    prefs.remove(PrefKey::QuickWorkspacePlacement);
    QuickWorkspacePlacementStore::save({std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}, prefs);
    EXPECT_FALSE(prefs.contains(PrefKey::QuickWorkspacePlacement));
}

TEST(ShellTabLaunch, ScriptRunsTheCommandInTheDirectoryThenStaysAnInteractiveShell) {
    // With neither a directory nor a command, the script only execs the shell as an interactive
    // login shell.
    EXPECT_EQ(ShellTabLaunch::script(std::nullopt, std::nullopt, "/bin/bash"), "exec '/bin/bash' -il");
    // An empty directory string adds no cd. The command is wrapped in braces, so its own
    // semicolons stay grouped before the exec.
    EXPECT_EQ(ShellTabLaunch::script(QString(""), QString("ls"), "/bin/bash"), "{ ls; }; exec '/bin/bash' -il");
    // Each single quote in the directory is written as '\'' so the path survives single-quoting.
    EXPECT_EQ(ShellTabLaunch::script(QString("/tmp/it's here"), QString("make"), "/bin/zsh"),
              "cd '/tmp/it'\\''s here' && { make; }; exec '/bin/zsh' -il");

    // Through a real shell: the directory with a quote is where the command runs.
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("it's here");
    ASSERT_TRUE(QDir().mkpath(dir));
    QProcess sh;
    // The exit inside the braces ends the shell before the exec, so the process finishes after
    // printing pwd.
    const QString script = ShellTabLaunch::script(dir, QString("pwd; exit 0"), "/bin/sh");
    sh.start("/bin/sh", {"-c", script});
    ASSERT_TRUE(sh.waitForFinished(10000));
    // trimmed() drops the newline that pwd prints.
    EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()).trimmed(), dir);
}
