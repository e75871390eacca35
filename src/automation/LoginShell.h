#pragma once

#include "git/ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// Toolkit commands and watchdog responses run as `<shell> -l -c <command>`: a login shell, so the
// user's profile sets up PATH the way their terminal has it.
namespace LoginShell {

// $SHELL, else the account's shell, else the platform's last resorts.
QString path();
QStringList arguments(const QString& command);

// The whole output (standard output, then standard error) and the exit status; on a failed start
// the system's error text and -1.
using Completion = std::function<void(const QString& output, qint32 exitCode, const ProcessRunner::Result& result)>;

// Starts the command and returns its handle (null when it could not start; the completion still
// runs once, in `context`'s thread). `shell` overrides path() (tests).
std::shared_ptr<ProcessRunner::ChildHandle> run(const QString& command, const std::optional<QString>& directory,
                                                std::optional<double> timeoutSeconds, QObject* context,
                                                Completion completion, ProcessRunner::OutputHandler onOutput = {},
                                                const std::optional<QString>& shell = std::nullopt);

}  // namespace LoginShell
