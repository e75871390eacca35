/*
 * Tests crash detection across launches. A reporter is built from a sentinel (marker directory
 * plus marker name), a reports directory and a launch time. armAtLaunch reads the marker left by
 * the previous run and decides whether that run crashed. It looks for a report written after that
 * run started, then writes its own marker. takePrompt hands out the resulting message and context
 * once. A normal quit is modelled by clearing the sentinel. The last tests start a helper process
 * that dies by signal or SIGKILL, then check what the next launch sees.
 */
#include "ServicesTestSupport.h"

#include "core/AppBundle.h"
#include "core/Json.h"
#include "services/CrashReportContent.h"
#include "services/CrashReportScanner.h"
#include "services/CrashReporter.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Converts epoch seconds, fractions allowed, to a UTC QDateTime at millisecond precision; for
// example 1'700'000'000.25 becomes 1700000000250 ms.
QDateTime at(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC); }

// One place for a run's marker and reports, shared by the "runs" of a test.
struct RunPlace {
    // Deleted with its contents when the RunPlace goes away, so each test starts with no marker
    // and no reports.
    QTemporaryDir dir;
    // Marker and reports sit in data/ and state/ subfolders of the same temporary directory, so
    // every run built from one RunPlace shares them, as successive launches of the program would.
    CrashSentinel sentinel() const { return {dir.filePath("data/varnix"), CrashSentinel::markerNameFor("com.example.App")}; }
    QString reports() const { return dir.filePath("state/varnix/DiagnosticReports"); }
    // Each call builds a fresh reporter, as a new process would, with the launch time supplied
    // rather than read from the clock.
    VRNXCrashReporter run(double launchedAt) const { return VRNXCrashReporter(sentinel(), reports(), at(launchedAt)); }
};

TEST(CrashSentinel, MarkerArmedAtLaunchAndClearedAtQuitAcrossRuns) {
    RunPlace place;
    const double t0 = 1'700'000'000.25;

    VRNXCrashReporter first = place.run(t0);
    // With no marker on disk yet, the previous run counts as clean and there is nothing to prompt.
    first.armAtLaunch();
    EXPECT_EQ(first.previous(), PreviousRun::clean());
    EXPECT_FALSE(first.takePrompt());
    // The marker stores version, build and start time in seconds; startedAt keeps the .25
    // fraction, which the exact double comparison checks.
    const auto written = Json::readObject(place.sentinel().markerPath());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value("version").toString(), AppBundle::shortVersion());
    EXPECT_EQ(written->value("build").toString(), AppBundle::buildVersion());
    EXPECT_DOUBLE_EQ(written->value("startedAt").toDouble(), t0);
    // Clearing the marker is what a normal quit does; without it the next arm would report this
    // run as crashed.
    first.sentinel().clear();  // a normal quit

    VRNXCrashReporter second = place.run(t0 + 100);
    second.armAtLaunch();
    EXPECT_FALSE(second.previous().crashed) << "a normal quit followed by a launch is clean";
    EXPECT_FALSE(second.takePrompt());
    // No quit: killed, crashed or powered off.

    VRNXCrashReporter third = place.run(t0 + 200);
    // The second run's marker was never cleared, so the third run sees a crash whose marker
    // carries t0 + 100.
    third.armAtLaunch();
    ASSERT_TRUE(third.previous().crashed);
    ASSERT_TRUE(third.previous().marker);
    EXPECT_EQ(*third.previous().marker,
              (CrashMarker{AppBundle::shortVersion(), AppBundle::buildVersion(), t0 + 100}));
    EXPECT_TRUE(third.previous().markerDate);

    const auto prompt = third.takePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message, "[crash] Varnix " + AppBundle::shortVersion() + " (build " + AppBundle::buildVersion() +
                                   ") exited abnormally on the previous run");
    // "Started" prints the marker's start at whole-second precision in UTC, dropping the .25.
    // Uptime is unknown because no report exists whose date it could be measured to.
    EXPECT_EQ(prompt->context, "Previous run: Varnix " + AppBundle::shortVersion() + " (build " +
                                   AppBundle::buildVersion() + ")\nStarted: 2023-11-14T22:15:00Z\n\n"
                                   "Uptime before crash: unknown\n\n"
                                   "No .ips crash report found (typical for SIGKILL/SIGPIPE terminations).");
    // takePrompt consumes the prompt, so a second call yields nothing.
    EXPECT_FALSE(third.takePrompt()) << "at most once per process";

    // The third run read the second's marker before writing its own: only the run before counts.
    third.sentinel().clear();
    // The third run cleared its own marker, so the fourth sees a clean previous run; the second
    // run's crash is not reported twice.
    VRNXCrashReporter fourth = place.run(t0 + 300);
    fourth.armAtLaunch();
    EXPECT_FALSE(fourth.previous().crashed);
}

// A marker that is not JSON still exists, so the previous run counts as crashed with no marker
// contents. The marker file's own date (5000) serves as the start, and the report dated 5010 is
// later than it.
TEST(CrashSentinel, UnreadableMarkerStillCountsAsACrash) {
    RunPlace place;
    ASSERT_TRUE(writeDated(place.sentinel().markerPath(), "{not json", at(5000)));
    // A report after the marker's date is found through that date.
    ASSERT_TRUE(writeDated(place.reports() + "/Varnix-2024-01-01-000000.ips", "Signal: SIGSEGV\n", at(5010)));
    VRNXCrashReporter run = place.run(9000);
    run.armAtLaunch();
    // No marker contents, but the date taken from the marker file itself.
    EXPECT_EQ(run.previous(), PreviousRun::crashedRun(std::nullopt, at(5000)));
    const auto prompt = run.takePrompt();
    ASSERT_TRUE(prompt);
    // Without readable version data, the message leaves out version and build.
    EXPECT_EQ(prompt->message, "[crash] Varnix exited abnormally on the previous run");
    // The uptime stays unknown even though a report was found, so uptime needs the marker's
    // startedAt, not the marker file's date.
    EXPECT_EQ(prompt->context, "Previous run: version unknown (marker file was unreadable)\n\n"
                               "Uptime before crash: unknown\n\n"
                               "Crash report Varnix-2024-01-01-000000.ips (first 200 lines):\nSignal: SIGSEGV\n");
}

// markerNameFor builds "last-run-<id>.marker", or "last-run.marker" for an empty id. The unnamed
// file is removed as legacy only by a build that has an id, so a build without one never deletes
// its own marker.
TEST(CrashSentinel, LegacyMarkerRemovedOnlyByANamedBuild) {
    QTemporaryDir dir;
    const CrashSentinel named{dir.path(), CrashSentinel::markerNameFor("com.varnix.Varnix")};
    const CrashSentinel unnamed{dir.path(), CrashSentinel::markerNameFor("")};
    EXPECT_EQ(named.markerName, "last-run-com.varnix.Varnix.marker");
    EXPECT_EQ(unnamed.markerName, "last-run.marker");

    ASSERT_TRUE(writeTextFile(dir.filePath("last-run.marker"), "{}"));
    unnamed.removeLegacyMarker();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("last-run.marker"))) << "its own marker is not legacy";
    named.removeLegacyMarker();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("last-run.marker")));
}

// Only names with the capitalised prefix and an exact .ips ending qualify, and only if dated
// strictly after the start. Here a (+10) and b (+20) qualify. Other-c, d.txt, the lower-case g and
// h.ips.gz fail on the name, and e (-5) and f (0) fail on the date. The newest, b, wins.
TEST(CrashReportScanner, NewestOfThisProgramsReportsAfterTheStart) {
    QTemporaryDir dir;
    const double start = 1'000'000;
    struct File {
        const char* name;
        double offset;
    };
    const File files[] = {
        {"Varnix-a.ips", 10},   {"Varnix-b.ips", 20},  {"Other-c.ips", 30},
        {"Varnix-d.txt", 40},   {"Varnix-e.ips", -5},  {"Varnix-f.ips", 0},
        {"varnix-g.ips", 50},   {"Varnix-h.ips.gz", 60},
    };
    for (const File& f : files) ASSERT_TRUE(writeDated(dir.filePath(f.name), "x", at(start + f.offset)));
    EXPECT_EQ(CrashReportScanner::newestReport(dir.path(), at(start)), dir.filePath("Varnix-b.ips"));
    // With the start at +20, b's date is equal rather than later, so no file qualifies.
    EXPECT_EQ(CrashReportScanner::newestReport(dir.path(), at(start + 20)), std::nullopt) << "strictly later";
    // A missing directory yields nullopt rather than an error.
    EXPECT_EQ(CrashReportScanner::newestReport(dir.filePath("missing"), at(0)), std::nullopt);

    // Equal dates: the first in the folder's listing order.
    ASSERT_TRUE(writeDated(dir.filePath("Varnix-tie.ips"), "x", at(start + 20)));
    // The expected winner of the tie is taken from the same unsorted listing, because that order
    // depends on the filesystem.
    const QStringList listing = QDir(dir.path()).entryList(QDir::Files, QDir::Unsorted);
    const QString first = listing.indexOf("Varnix-tie.ips") < listing.indexOf("Varnix-b.ips") ? "Varnix-tie.ips"
                                                                                              : "Varnix-b.ips";
    EXPECT_EQ(CrashReportScanner::newestReport(dir.path(), at(start)), dir.filePath(first));
}

// The marker starts at 2000000 and the report is dated 3725 s later, giving 1h 2m: once hours
// appear, seconds are dropped. Of the report's 500 lines only the first 200 are quoted, joined
// without a trailing newline.
TEST(CrashReportContent, ReportHeadUptimeAndUnreadableReports) {
    RunPlace place;
    const double start = 2'000'000;
    const QByteArray marker = R"({"version":"1.4.2","build":"57","startedAt":2000000})";
    ASSERT_TRUE(writeTextFile(place.sentinel().markerPath(), marker));
    QByteArray big;
    for (int i = 1; i <= 500; ++i) big += "line " + QByteArray::number(i) + "\n";
    ASSERT_TRUE(writeDated(place.reports() + "/Varnix-big.ips", big, at(start + 3725)));

    VRNXCrashReporter run = place.run(start + 5000);
    run.armAtLaunch();
    auto prompt = run.takePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message, "[crash] Varnix 1.4.2 (build 57) exited abnormally on the previous run");
    QStringList head;
    for (int i = 1; i <= 200; ++i) head << "line " + QString::number(i);
    EXPECT_EQ(prompt->context, "Previous run: Varnix 1.4.2 (build 57)\nStarted: 1970-01-24T03:33:20Z\n\n"
                               "Uptime before crash: 1h 2m\n\n"
                               "Crash report Varnix-big.ips (first 200 lines):\n" + head.join('\n'));

    // Not UTF-8: no report text, while its date still gives the uptime.
    EXPECT_EQ(CrashReportContent::readHead(place.reports() + "/Varnix-big.ips")->count('\n'), 199);
    // Bytes 0xff 0xfe are not valid UTF-8, so readHead rejects the whole file rather than
    // returning the readable first line.
    ASSERT_TRUE(writeDated(place.reports() + "/Varnix-bad.ips", "ok\n\xff\xfe broken\n", at(start + 100)));
    EXPECT_EQ(CrashReportContent::readHead(place.reports() + "/Varnix-bad.ips"), std::nullopt);
    // With the big report gone, the unreadable one (+100) is the only and newest report.
    ASSERT_TRUE(QFile::remove(place.reports() + "/Varnix-big.ips"));
    VRNXCrashReporter again = place.run(start + 6000);
    // Re-arm from the original marker, not the one `run` wrote.
    ASSERT_TRUE(writeTextFile(place.sentinel().markerPath(), marker));
    // The marker is read when armAtLaunch runs, not when the reporter is built, so the rewrite
    // above takes effect.
    again.armAtLaunch();
    prompt = again.takePrompt();
    ASSERT_TRUE(prompt);
    // Report date minus marker start is 100 s, so 1m 40s, while the unreadable text is treated as
    // no report found.
    EXPECT_TRUE(prompt->context.contains("Uptime before crash: 1m 40s\n\nNo .ips crash report found"))
        << prompt->context.toStdString();
}

// Seconds are rounded to whole numbers first: 59.6 becomes 60, "1m 0s", and 0.5 becomes 1, "1s".
// Negative input clamps to "0s". From an hour up, seconds drop: 3599.5 rounds to 3600, "1h 0m".
// Hours do not roll into days: 90061 gives "25h 1m".
TEST(CrashReportContent, FormatUptime) {
    const std::pair<double, const char*> cases[] = {
        {45, "45s"}, {59.6, "1m 0s"}, {61, "1m 1s"}, {3599.5, "1h 0m"}, {3725, "1h 2m"},
        {90061, "25h 1m"}, {-3, "0s"}, {0, "0s"}, {0.5, "1s"}, {60, "1m 0s"}, {3600, "1h 0m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(CrashReportContent::formatUptime(seconds), text) << seconds;
}

// ---- The crash handler, in a process of its own

struct HelperRun {
    QTemporaryDir dir;
    // Points HOME and both XDG folders into the temp dir so the helper's marker and reports land
    // there. Also adds a variable whose value a report must not contain.
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", dir.path());
        e.insert("XDG_DATA_HOME", dir.filePath("data"));
        e.insert("XDG_STATE_HOME", dir.filePath("state"));
        e.insert("VRNX_TEST_SECRET_TOKEN", "sk-secret-4711");
        return e;
    }
    QString reports() const { return dir.filePath("state/varnix/DiagnosticReports"); }
    QStringList reportNames() const { return QDir(reports()).entryList({"*"}, QDir::Files); }
    // Uses AppBundle::identifier() for the marker name, the name under which the helper's marker
    // is then found. No launch time is passed here.
    VRNXCrashReporter nextLaunch() const {
        return VRNXCrashReporter({dir.filePath("data/varnix"), CrashSentinel::markerNameFor(AppBundle::identifier())},
                                 reports());
    }
};

// For SIGSEGV and SIGABRT the handler writes exactly one report. The process still ends through
// the signal's default action, which QProcess reports as CrashExit.
TEST(CrashHandler, AFatalSignalLeavesExactlyOneReportAndTheDefaultEnding) {
    const std::pair<const char*, int> cases[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}};
    for (const auto& [mode, signal] : cases) {
        SCOPED_TRACE(mode);
        HelperRun helper;
        QProcess process;
        process.setProcessEnvironment(helper.env());
        process.setWorkingDirectory(helper.dir.path());
        process.start(CRASH_HELPER, {mode});
        ASSERT_TRUE(process.waitForStarted(15000));
        // The pid is read while the process runs, so the abort report can be checked for naming
        // the process itself as the sender.
        const qint64 pid = process.processId();
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "the default action still ends the process";

        const QStringList reports = helper.reportNames();
        ASSERT_EQ(reports.size(), 1) << reports.join(' ').toStdString();
        // Report names have the form prefix, date, six-digit time, .ips.
        EXPECT_TRUE(QRegularExpression("^Varnix-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.ips$").match(reports[0]).hasMatch())
            << reports[0].toStdString();
        QFile file(helper.reports() + "/" + reports[0]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Neither group nor others may read the report.
        EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << "private to the user";
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Version:        ") + AppBundle::shortVersion()));
        EXPECT_TRUE(text.contains(QStringLiteral("(%1)").arg(signal))) << text.toStdString();
        EXPECT_TRUE(text.contains("Backtrace:\n"));
        EXPECT_TRUE(text.contains("crash_helper")) << "frames name their module";
        EXPECT_TRUE(text.contains("Memory map (first lines of /proc/self/maps):\n"));
        EXPECT_FALSE(text.contains("sk-secret-4711")) << "no environment in a report";
        if (signal == SIGSEGV) {
            // The segv mode faults at address 0 with code 1, and the report prints the address
            // zero-padded to 16 hex digits.
            EXPECT_TRUE(text.contains("Signal:         SIGSEGV (11), code 1\nFault address:  0x0000000000000000\n"))
                << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains("Sent by:        pid " + QString::number(pid) + "\n"))
                << "abort() raises it in the process itself";
        }

        // The next launch finds the marker and this report, and puts its head into the prompt.
        VRNXCrashReporter next = helper.nextLaunch();
        // The helper's marker was never cleared, so this launch sees a crash and the report
        // written after that run started.
        next.armAtLaunch();
        ASSERT_TRUE(next.previous().crashed);
        const auto prompt = next.takePrompt();
        ASSERT_TRUE(prompt);
        // The report is quoted from its first line, which begins with "Process:".
        EXPECT_TRUE(prompt->context.contains("Crash report " + reports[0] + " (first 200 lines):\nProcess:"));
        // With both the marker's start and the report's date known, the uptime is computed.
        EXPECT_FALSE(prompt->context.contains("Uptime before crash: unknown"));
    }
}

// SIGKILL cannot be caught, so no report is written, but the marker stays and marks a crash. A run
// that exits normally clears its marker, so the launch after it sees nothing.
TEST(CrashHandler, KillNineLeavesTheMarkerAndNoReport_CleanExitLeavesNothing) {
    HelperRun helper;
    QProcess process;
    process.setProcessEnvironment(helper.env());
    process.start(CRASH_HELPER, {"wait"});
    // Waiting for "armed" ensures the marker exists before the kill; killing earlier could leave
    // no marker at all.
    ASSERT_TRUE(process.waitForReadyRead(15000));
    EXPECT_EQ(process.readLine().trimmed(), "armed");
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_TRUE(helper.reportNames().isEmpty());

    VRNXCrashReporter next = helper.nextLaunch();
    next.armAtLaunch();
    ASSERT_TRUE(next.previous().crashed);
    ASSERT_TRUE(next.previous().marker);
    const auto prompt = next.takePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->context.endsWith("Uptime before crash: unknown\n\n"
                                         "No .ips crash report found (typical for SIGKILL/SIGPIPE terminations)."));

    // Same environment and folders, so this run overwrites and then clears the marker the killed
    // run left.
    QProcess clean;
    clean.setProcessEnvironment(helper.env());
    clean.start(CRASH_HELPER, {"clean"});
    ASSERT_TRUE(clean.waitForFinished(15000));
    EXPECT_EQ(clean.exitCode(), 0);
    VRNXCrashReporter afterClean = helper.nextLaunch();
    afterClean.armAtLaunch();
    EXPECT_FALSE(afterClean.previous().crashed);
}

}  // namespace
