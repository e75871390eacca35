/*
 * Builds a throwaway git repository for tests. Member initialisation creates TempHome and the
 * temporary directory before the constructor body runs. The constructor then overrides git's
 * environment so system and global configuration are ignored and identity, commit signing and path
 * quoting come from GIT_CONFIG_KEY/VALUE pairs. Next it creates root, initialises branch main and
 * commits README.md. The destructor puts every overridden variable back as it was. The helpers run
 * /usr/bin/git with -C pointing at root, or at a given directory, and report non-zero exits as
 * test failures.
 */
#pragma once

#include "git/ProcessRunner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A real git repository in a temporary directory, with a home of its own (no user git
// configuration) and the committer identity passed through the environment.
class GitTestRepo {
public:
    GitTestRepo() {
        // GIT_CONFIG_COUNT must equal the number of KEY_n/VALUE_n pairs, indices 0 to 3 here. A
        // mismatch makes git ignore or reject pairs.
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"GIT_CONFIG_COUNT", "4"},
                 {"GIT_CONFIG_KEY_0", "user.name"}, {"GIT_CONFIG_VALUE_0", "Test"},
                 {"GIT_CONFIG_KEY_1", "user.email"}, {"GIT_CONFIG_VALUE_1", "test@example.invalid"},
                 {"GIT_CONFIG_KEY_2", "commit.gpgsign"}, {"GIT_CONFIG_VALUE_2", "false"},
                 {"GIT_CONFIG_KEY_3", "core.quotePath"}, {"GIT_CONFIG_VALUE_3", "true"}}) {
            // The old state is captured before overwriting. `had` separates an unset variable from
            // one set to an empty value, so the destructor either restores or unsets it.
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, value);
        }
        // canonicalFilePath resolves links in the temporary path, so root is a link-free absolute
        // path.
        root = QFileInfo(tmp.path()).canonicalFilePath() + "/repo";
        QDir().mkpath(root);
        git({"init", "-q", "-b", "main"});
        write("README.md", "# project\n");
        commitAll("initial");
    }
    ~GitTestRepo() {
        for (const Saved& s : saved_) {
            if (s.had) qputenv(s.name, s.value);
            else qunsetenv(s.name);
        }
    }

    ProcessRunner::Result git(const QStringList& args, const QString& dir = QString(), bool mustSucceed = true) {
        // An empty dir means the repository root.
        const auto r = ProcessRunner::runAndWait("/usr/bin/git", QStringList{"-C", dir.isEmpty() ? root : dir} + args,
                                                 std::nullopt, std::nullopt, 60.0);
        if (mustSucceed) {
            // EXPECT rather than ASSERT: the failure is recorded but the result is still returned
            // to the caller.
            EXPECT_EQ(r.exitCode, 0) << "git " << args.join(' ').toStdString() << ": " << r.stdErr.toStdString();
        }
        return r;
    }
    QString out(const QStringList& args, const QString& dir = QString()) { return git(args, dir).stdOut.trimmed(); }
    void write(const QString& relative, const QByteArray& text, const QString& dir = QString()) {
        writeTextFile((dir.isEmpty() ? root : dir) + "/" + relative, text);
    }
    void commitAll(const QString& message, const QString& dir = QString()) {
        git({"add", "-A"}, dir);
        git({"commit", "-q", "-m", message}, dir);
    }
    // A temporary directory beside the repository, for remotes and stand-in programs.
    QString sibling(const QString& name) {
        const QString path = QFileInfo(tmp.path()).canonicalFilePath() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // Declared before tmp, so the home override is set up first and torn down last.
    TempHome home;
    QTemporaryDir tmp;
    QString root;

private:
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};
