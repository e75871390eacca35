/*
 * Ties the sentinel, the crash handler and the report scanner together for one process.
 * armAtLaunch must run before takePrompt: it reads the previous marker before overwriting it with
 * this run's marker, then installs the signal handler that writes the reports the scanner later
 * finds. takePrompt picks a cutoff time, finds the newest report after it and builds the texts
 * through CrashReportContent.
 */
#include "services/CrashReporter.h"

#include "core/Paths.h"
#include "services/CrashHandler.h"
#include "services/CrashReportContent.h"
#include "services/CrashReportScanner.h"

#include <QDir>

#include <algorithm>
#include <QFileInfo>

VRNXCrashReporter::VRNXCrashReporter(CrashSentinel sentinel, QString diagnosticReportsDirectory, QDateTime launchDate)
    : sentinel_(std::move(sentinel)),
      diagnosticReportsDirectory_(std::move(diagnosticReportsDirectory)),
      launchDate_(std::move(launchDate)) {}

VRNXCrashReporter& VRNXCrashReporter::shared() {
    // Allocated once and never deleted; the lambda runs only on the first call.
    static VRNXCrashReporter* instance = [] {
        auto* reporter = new VRNXCrashReporter(CrashSentinel::standard(), standardReportsDirectory());
        reporter->setInstallsCrashHandler(true);
        return reporter;
    }();
    return *instance;
}

QString VRNXCrashReporter::standardReportsDirectory() { return Paths::stateDir() + QStringLiteral("/DiagnosticReports"); }

void VRNXCrashReporter::armAtLaunch() {
    sentinel_.removeLegacyMarker();
    // Must come before write, which replaces the very file this reads.
    previous_ = sentinel_.previousRun();
    sentinel_.write(CrashMarker::forThisRun(double(launchDate_.toMSecsSinceEpoch()) / 1000.0));
    if (installsCrashHandler_) CrashHandler::install(diagnosticReportsDirectory_);
}

namespace {
constexpr qint64 kFileClockSlackMs = 50;
}

std::optional<VRNXCrashReporter::Prompt> VRNXCrashReporter::takePrompt() {
    if (hasPresented_ || !previous_.crashed) return std::nullopt;
    // Set before any other work, so a second call returns none even when this call finds no
    // report.
    hasPresented_ = true;

    const std::optional<CrashMarker>& marker = previous_.marker;
    QDateTime since = launchDate_;
    // The cutoff prefers the marker's start time, then the marker file's date when its JSON was
    // unreadable, then this run's launch. For example, startedAt 100.25 gives 100250 ms, and
    // 100200 ms after the slack.
    if (marker) since = QDateTime::fromMSecsSinceEpoch(qint64(marker->startedAt * 1000.0), Qt::UTC);
    else if (previous_.markerDate) since = *previous_.markerDate;
    // File times come from the kernel's coarse clock, which can lag the clock the marker read by a
    // tick: a crash within milliseconds of the launch would otherwise look older than the launch.
    since = since.addMSecs(-kFileClockSlackMs);

    std::optional<QString> reportName, reportHead;
    std::optional<double> uptime;
    if (const auto report = CrashReportScanner::newestReport(diagnosticReportsDirectory_, since)) {
        reportName = QFileInfo(*report).fileName();
        reportHead = CrashReportContent::readHead(*report);
        const auto date = CrashReportScanner::modificationDate(*report);
        // Uptime is the report's modification time minus the marker's start, floored at zero;
        // without a marker or a readable date it stays unknown.
        if (marker && date) uptime = std::max(0.0, double(date->toMSecsSinceEpoch()) / 1000.0 - marker->startedAt);
    }
    return Prompt{CrashReportContent::message(marker),
                  CrashReportContent::context(marker, uptime, reportName, reportHead)};
}
