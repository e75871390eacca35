/*
 * Checks ToolkitConfig's parsing of a ConfigDocument, the merging of global and project command
 * lists, and the writing of the default file. Parsing accepts a bare array or an object with a
 * "commands" list. A wrongly typed entry rejects the whole file with an error naming its 1-based
 * entry, and a JSON syntax error names its line.
 */
#include "automation/ToolkitConfig.h"

#include "core/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Status = ConfigDocument::Status;

TEST(ToolkitConfig, AcceptsBothFormsAndRejectsWrongTypesWhole) {
    struct Case {
        const char* what;
        QByteArray json;
        Status status;
        QList<ToolkitCommand> commands;
        QString error;  // start of the error for Invalid
    };
    // The icon given to an entry that sets none.
    const QString terminal = QStringLiteral("terminal");
    // An entry missing its name or command is silently dropped, while a field of the wrong type
    // makes the file Invalid and returns no commands at all.
    const QList<Case> cases = {
        {"bare array, icon defaults", R"([{"name":"A","command":"make"}])", Status::Ok, {{"A", "make", terminal}}, {}},
        {"object form with icon", R"({"commands":[{"name":"T","command":"npm test","icon":"hammer"}]})", Status::Ok,
         {{"T", "npm test", "hammer"}}, {}},
        {"entries without name or command skipped, other keys ignored",
         R"([{"name":"A"},{"command":"x"},{"name":"B","command":"b","note":"hi"}])", Status::Ok, {{"B", "b", terminal}}, {}},
        {"numeric icon rejects the file", R"([{"name":"A","command":"a"},{"name":"B","command":"b","icon":3}])",
         Status::Invalid, {}, "entry 2: \"icon\" must be a string"},
        {"a string in the list", R"(["make"])", Status::Invalid, {}, "entry 1: must be an object"},
        {"object without commands", R"({"cmds":[]})", Status::Invalid, {}, "no \"commands\" list"},
        {"syntax error names its line", "[\n  {\"name\": \"A\",\n   \"command\": \"a\"\n  \"icon\": \"x\"}\n]",
         Status::Invalid, {}, "line 4: "},
        {"a plain number", "3", Status::Invalid, {}, "line 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolkitConfig::File f = ToolkitConfig::parse(ConfigDocument::parse(c.json));
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.commands, c.commands);
        // The error is matched by prefix, so the empty expected error of an Ok case matches
        // anything.
        EXPECT_TRUE(f.error.startsWith(c.error)) << f.error.toStdString();
    }
}

TEST(ToolkitConfig, MergeReplacesInPlaceAndAppends) {
    const QList<ToolkitCommand> global = {{"Run Tests", "npm test"}, {"Build", "make"}, {"Lint", "lint"}};
    const QList<ToolkitCommand> project = {{"Build", "make release"}, {"Deploy", "./deploy"}, {"Deploy", "./deploy2"}};
    // The project's Build replaces the global one in place, at index 1. New names are appended
    // after, and of the two project Deploy entries only the last, "./deploy2", survives.
    const QList<ToolkitCommand> merged = ToolkitConfig::merge(global, project);
    const QList<ToolkitCommand> expected = {
        {"Run Tests", "npm test"}, {"Build", "make release"}, {"Lint", "lint"}, {"Deploy", "./deploy2"}};
    EXPECT_EQ(merged, expected);
}

TEST(ToolkitConfig, DefaultFileIsSortedPrettyJsonOfTheThreeCommands) {
    TempHome home;
    const QString path = home.file(QStringLiteral("x/toolkit.json"));
    ASSERT_TRUE(ToolkitConfig::writeDefault(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Keys sorted within each entry, indented.
    EXPECT_TRUE(text.contains("\"command\": \"npm test\",\n            \"icon\": \"checkmark.circle\",\n"
                              "            \"name\": \"Run Tests\""))
        << text.toStdString();
    // Reading the written file back yields exactly the three default commands.
    const ToolkitConfig::File read = ToolkitConfig::read(path);
    EXPECT_EQ(read.status, Status::Ok);
    EXPECT_EQ(read.commands, ToolkitConfig::defaultCommands());
    EXPECT_EQ(ToolkitConfig::defaultCommands().size(), 3);
    // A file that does not exist reads as Missing, which is distinct from Invalid.
    EXPECT_EQ(ToolkitConfig::read(home.file(QStringLiteral("none.json"))).status, Status::Missing);
}
