#pragma once

#include <QStringList>

// The application's own git runs. A confined agent can write to a repository's git database,
// so git outside the sandbox does not run commands that repository configuration names and the
// application has no use for. The user's ordinary hooks still run for the user's own commands.
namespace GitCommand {

// `args` preceded by the configuration overrides every run of the application carries.
QStringList arguments(const QStringList& args);

}  // namespace GitCommand
