#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "services/CrashSentinel.h"
#include "services/PreviousRun.h"

// Notices that the previous run ended abnormally and puts together what the crash prompt shows.
// The application arms it at launch, asks for the prompt a few seconds later and clears the
// sentinel when it quits normally. Main thread only.
class VRNXCrashReporter {
public:
    struct Prompt {
        QString message;  // the one-line title sent with the report
        QString context;  // the text shown, and sent as shown
    };

    VRNXCrashReporter(CrashSentinel sentinel, QString diagnosticReportsDirectory,
                      QDateTime launchDate = QDateTime::currentDateTimeUtc());

    // The process's reporter: the standard sentinel, $XDG_STATE_HOME/varnix/DiagnosticReports,
    // and the crash handler installed when armed.
    static VRNXCrashReporter& shared();
    static QString standardReportsDirectory();

    // Remembers how the previous run ended, then writes this run's marker.
    void armAtLaunch();
    // The prompt's texts, once per process, when the previous run crashed; none otherwise.
    std::optional<Prompt> takePrompt();

    const CrashSentinel& sentinel() const { return sentinel_; }
    const QString& diagnosticReportsDirectory() const { return diagnosticReportsDirectory_; }
    const PreviousRun& previous() const { return previous_; }
    bool hasPresented() const { return hasPresented_; }
    void setInstallsCrashHandler(bool installs) { installsCrashHandler_ = installs; }

    // How long after launch the application asks for the prompt.
    static constexpr int kPromptDelayMs = 3000;

private:
    CrashSentinel sentinel_;
    QString diagnosticReportsDirectory_;
    QDateTime launchDate_;
    PreviousRun previous_;
    bool hasPresented_ = false;
    bool installsCrashHandler_ = false;
};
