#pragma once

#include "automation/ConfigDocument.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One named shell command of the toolkit.
struct ToolkitCommand {
    QString name;     // menu title, and the key a project entry overrides by
    QString command;  // run with the user's login shell
    QString icon = QStringLiteral("terminal");

    bool operator==(const ToolkitCommand&) const = default;
};

// The toolkit.json format: an object whose "commands" holds the entries, or a bare array of
// them. Every value of every entry must be a string; one that is not rejects the whole file.
namespace ToolkitConfig {

struct File {
    ConfigDocument::Status status = ConfigDocument::Status::Missing;
    QList<ToolkitCommand> commands;  // for Ok; entries without "name" or "command" skipped
    QString error;                   // for Invalid, e.g. "line 4: missing comma"
};

File read(const QString& path);
File parse(const ConfigDocument& document);

// Each project command replaces the first command of the same name in place, or is appended.
QList<ToolkitCommand> merge(QList<ToolkitCommand> base, const QList<ToolkitCommand>& overrides);

// "Run Tests", "Build", "Lint": the default file's content and the fallback list.
const QList<ToolkitCommand>& defaultCommands();
QJsonObject defaultDocument();
// Writes the default document (pretty, keys sorted), creating the directories.
bool writeDefault(const QString& path);

}  // namespace ToolkitConfig
