/*
 * Turns a parsed toolkit.json into ToolkitCommand lists, merges project commands over global ones,
 * and provides the built-in defaults. parse passes a Missing or Invalid status and its error
 * through unchanged. It then accepts either {"commands": [...]} or a bare array, and commandsFrom
 * checks every entry. read is parse applied to ConfigDocument::read.
 */
#include "automation/ToolkitConfig.h"

#include "core/Json.h"

#include <QJsonArray>

namespace ToolkitConfig {

namespace {

File invalid(const QString& error) {
    File file;
    file.status = ConfigDocument::Status::Invalid;
    file.error = error;
    return file;
}

// The entries as string maps, or the reason they are not.
File commandsFrom(const QJsonArray& entries) {
    File file;
    // Entries are checked in order, and the first bad one rejects the whole file. Entries are
    // numbered from 1: a number in the third entry's "icon" gives "entry 3: "icon" must be a
    // string".
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = QStringLiteral("entry %1").arg(i + 1);
        if (!entries.at(i).isObject()) return invalid(where + QStringLiteral(": must be an object"));
        const QJsonObject entry = entries.at(i).toObject();
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (!it.value().isString())
                return invalid(where + QStringLiteral(": \"%1\" must be a string").arg(it.key()));
        }
        // A well-typed entry without "name" or "command" is skipped, not reported. "icon" is
        // optional and otherwise keeps the struct default. Other keys are type-checked but
        // ignored.
        if (!entry.contains(QStringLiteral("name")) || !entry.contains(QStringLiteral("command"))) continue;
        ToolkitCommand c;
        c.name = entry.value(QStringLiteral("name")).toString();
        c.command = entry.value(QStringLiteral("command")).toString();
        if (entry.contains(QStringLiteral("icon"))) c.icon = entry.value(QStringLiteral("icon")).toString();
        file.commands << c;
    }
    // An empty array still yields Ok, with no commands.
    file.status = ConfigDocument::Status::Ok;
    return file;
}

}  // namespace

File parse(const ConfigDocument& document) {
    File file;
    file.status = document.status;
    file.error = document.error;
    if (document.status != ConfigDocument::Status::Ok) return file;

    const QJsonDocument& doc = document.document;
    if (doc.isObject()) {
        const QJsonValue commands = doc.object().value(QStringLiteral("commands"));
        if (commands.isArray()) return commandsFrom(commands.toArray());
        // A missing "commands" and a "commands" that is not an array get different messages.
        return invalid(commands.isUndefined() ? QStringLiteral("no \"commands\" list")
                                              : QStringLiteral("\"commands\" must be a list"));
    }
    if (doc.isArray()) return commandsFrom(doc.array());
    return invalid(QStringLiteral("expected a list of commands"));
}

File read(const QString& path) { return parse(ConfigDocument::read(path)); }

QList<ToolkitCommand> merge(QList<ToolkitCommand> base, const QList<ToolkitCommand>& overrides) {
    for (const ToolkitCommand& c : overrides) {
        // Matching is by name only. With duplicate names in base, only the first is replaced; an
        // appended override can itself be replaced by a later override of the same name.
        const auto it = std::find_if(base.begin(), base.end(), [&](const ToolkitCommand& b) { return b.name == c.name; });
        if (it != base.end()) *it = c;
        else base << c;
    }
    return base;
}

const QList<ToolkitCommand>& defaultCommands() {
    static const QList<ToolkitCommand> commands = {
        {QStringLiteral("Run Tests"), QStringLiteral("npm test"), QStringLiteral("checkmark.circle")},
        {QStringLiteral("Build"), QStringLiteral("npm run build"), QStringLiteral("hammer")},
        {QStringLiteral("Lint"), QStringLiteral("npm run lint"), QStringLiteral("wand.and.stars")},
    };
    return commands;
}

QJsonObject defaultDocument() {
    QJsonArray entries;
    for (const ToolkitCommand& c : defaultCommands()) {
        // Every default is written with all three keys, so parsing the written file gives the same
        // list.
        entries.append(QJsonObject{{QStringLiteral("name"), c.name},
                                   {QStringLiteral("command"), c.command},
                                   {QStringLiteral("icon"), c.icon}});
    }
    return QJsonObject{{QStringLiteral("commands"), entries}};
}

bool writeDefault(const QString& path) { return Json::writePretty(path, defaultDocument()); }

}  // namespace ToolkitConfig
