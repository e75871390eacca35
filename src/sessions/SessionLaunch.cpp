/*
 * Computes everything needed to start a tab's child process, and small index rules for the tab
 * list, without any side effects beyond reading the password database, the process environment and
 * file metadata. The session manager calls these in order. It resolves a shell with
 * resolveShellPath and builds the child's environment with childEnvironment and
 * addSessionVariables. It then picks the session directory, and for plain tabs a free tmux name.
 * commandText turns the spec into one script that shellArguments wraps as "-l -c <text>".
 * Functions here share no state, so each result depends only on its arguments and the system it
 * reads.
 */
#include "sessions/SessionLaunch.h"

#include "core/Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SessionLaunch {

// Reads the entry for the real user id. When no entry exists (getpwuid_r returns 0 with a null
// result) or the lookup fails, all three fields stay empty and callers fall back to their own
// defaults.
UserAccount UserAccount::current() {
    UserAccount account;
    // sysconf may return -1 when the system gives no bound, so a fixed 16384-byte buffer is used
    // instead.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (found->pw_dir) account.home = QFile::decodeName(found->pw_dir);
        if (found->pw_name) account.loginName = QFile::decodeName(found->pw_name);
        if (found->pw_shell) account.shell = QFile::decodeName(found->pw_shell);
    }
    return account;
}

// stat follows symlinks, so a link to an executable counts. S_ISREG rules out directories, which
// also carry the execute bit. access checks against the real user id.
bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

// Copies every variable into a QMap, so later iteration (and the "NAME=value" list) comes out
// sorted by name.
Environment currentEnvironment() {
    Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) env.insert(key, system.value(key));
    return env;
}

namespace {

// Strips trailing slashes but never the lone "/" of the root. "/a/b//" gives "b", "/" gives "",
// and a path without "/" is returned whole, because lastIndexOf yields -1 and mid(0) keeps
// everything.
QString lastComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// An empty value counts as unset.
QString nonEmpty(const Environment& env, const QString& key) { return env.value(key); }

}  // namespace

// Example: SHELL="zsh" is not absolute, so the name "zsh" is tried in each of the table's
// directories. An absolute SHELL that is not executable still lends its last component as the name
// to search for.
QString resolveShellPath(const Environment& parentEnv, const PlatformPaths& paths, const UserAccount& account) {
    const QString shell = nonEmpty(parentEnv, QStringLiteral("SHELL"));
    if (shell.startsWith(QLatin1Char('/')) && isExecutableFile(shell)) return shell;

    QString name = lastComponent(shell);
    if (name.isEmpty() && paths.useAccountShell) name = lastComponent(account.shell);
    if (name.isEmpty()) name = paths.defaultShellName;
    // The directory and the name are joined with no separator added, so each directory entry must
    // carry its own trailing "/".
    for (const QString& dir : paths.shellDirectories) {
        if (isExecutableFile(dir + name)) return dir + name;
    }

    QStringList candidates;
    if (paths.useAccountShell && account.shell.startsWith(QLatin1Char('/'))) candidates << account.shell;
    candidates << paths.lastResortShells;
    for (const QString& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    // When no candidate is executable, the last fallback is returned unchecked, so the result is
    // never empty.
    return paths.lastResortShells.isEmpty() ? QStringLiteral("/bin/sh") : paths.lastResortShells.last();
}

Environment childEnvironment(const Environment& parentEnv, const QString& shell, const PlatformPaths& paths,
                             const UserAccount& account) {
    Environment env;
    QString home = nonEmpty(parentEnv, QStringLiteral("HOME"));
    if (home.isEmpty()) home = account.home;

    // Empty PATH entries such as "a::b" are dropped before the prefixes are merged in.
    QStringList entries = parentEnv.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList front;
    for (QString prefix : paths.pathPrefixes) {
        // "~/x" becomes home + "/x": mid(1) keeps the slash. Example: parent PATH "/usr/bin:/bin",
        // prefixes ["~/.local/bin", "/usr/bin"], home "/h" gives "/h/.local/bin:/usr/bin:/bin".
        // "/usr/bin" is already present, so it stays where it was.
        if (prefix.startsWith(QStringLiteral("~/"))) prefix = home + prefix.mid(1);
        if (!entries.contains(prefix) && !front.contains(prefix)) front << prefix;
    }
    env.insert(QStringLiteral("PATH"), (front + entries).join(QLatin1Char(':')));
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    const QString lang = nonEmpty(parentEnv, QStringLiteral("LANG"));
    env.insert(QStringLiteral("LANG"), lang.isEmpty() ? paths.defaultLang : lang);
    env.insert(QStringLiteral("SHELL"), shell);
    env.insert(QStringLiteral("HOME"), home);
    for (const QString& key : {QStringLiteral("USER"), QStringLiteral("LOGNAME")}) {
        const QString value = nonEmpty(parentEnv, key);
        env.insert(key, value.isEmpty() ? account.loginName : value);
    }
    // Copied last, so a copied variable that is present in the parent overrides any value set
    // above, and it passes even when its value is empty.
    for (const QString& key : paths.copiedVariables) {
        if (parentEnv.contains(key)) env.insert(key, parentEnv.value(key));
    }
    return env;
}

void addSessionVariables(Environment& env, const SessionIdentity& identity) {
    env.insert(QStringLiteral("VRNX_SESSION_ID"), uuidText(identity.id));
    env.insert(QStringLiteral("VRNX_AGENT_NAME"), identity.name);
    env.insert(QStringLiteral("VRNX_AGENT"), identity.agentID);
    // VRNX_WORKTREE and VRNX_ORCHESTRATOR are absent, not empty, when the identity has no worktree
    // or is not an orchestrator.
    if (identity.worktreePath) env.insert(QStringLiteral("VRNX_WORKTREE"), *identity.worktreePath);
    if (identity.orchestrator) env.insert(QStringLiteral("VRNX_ORCHESTRATOR"), QStringLiteral("1"));
}

QStringList environmentList(const Environment& env) {
    QStringList list;
    list.reserve(env.size());
    for (auto it = env.cbegin(); it != env.cend(); ++it) list << it.key() + QLatin1Char('=') + it.value();
    return list;
}

std::optional<QString> sessionDirectory(const std::optional<QString>& worktreePath,
                                        const std::optional<QString>& projectDir) {
    // The non-empty optional itself is returned, so an empty worktree falls through to the project
    // directory, and two empty ones give none.
    if (worktreePath && !worktreePath->isEmpty()) return worktreePath;
    if (projectDir && !projectDir->isEmpty()) return projectDir;
    return std::nullopt;
}

QString tmuxSessionName(const QString& directory, int ordinal) {
    // cleanPath runs before both the name and the hash are taken. "/a/b/" and "/a/b" therefore
    // share a session, while an empty directory stays empty and ends up as "project".
    const QString path = directory.isEmpty() ? directory : QDir::cleanPath(directory);
    QString name = lastComponent(path);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_';
        if (!keep) c = QLatin1Char('_');
    }
    qsizetype begin = 0, end = name.size();
    while (begin < end && name[begin] == QLatin1Char('_')) ++begin;
    while (end > begin && name[end - 1] == QLatin1Char('_')) --end;
    name = name.mid(begin, end - begin);
    if (name.isEmpty()) name = QStringLiteral("project");
    // The hash covers the whole cleaned path, not just the kept name: "/x/my app" and "/y/my app"
    // both give "my_app" but differ in the six hex digits that follow.
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(6);
    name += QLatin1Char('-') + QString::fromLatin1(hash);
    if (ordinal > 1) name += QLatin1Char('-') + QString::number(ordinal);
    return name;
}

// Each ordinal yields a distinct name (ordinal 1 has no suffix, later ones end in "-N"), so the
// loop ends within inUse.size() + 1 tries.
QString freeTmuxSessionName(const QString& directory, const QSet<QString>& inUse) {
    for (int ordinal = 1;; ++ordinal) {
        const QString name = tmuxSessionName(directory, ordinal);
        if (!inUse.contains(name)) return name;
    }
}

namespace {
QString directoryPrefix(const std::optional<QString>& directory) {
    return directory ? QStringLiteral("cd ") + shellQuote(*directory) + QStringLiteral(" && ") : QString();
}
QString execShell(const QString& shell) { return QStringLiteral("exec ") + shellQuote(shell) + QStringLiteral(" -il"); }
}  // namespace

// The QString converts to an engaged optional, so a plain tab always starts with "cd". The
// trailing exec runs whether or not tmux was found or attached, so the tab drops to a login shell
// once tmux ends.
QString plainTabScript(const QString& directory, const QString& shell, const QString& tmuxName) {
    // "=" asks tmux for this exact name: a bare target also matches by prefix, so "x" would
    // find "x-2".
    const QString target = shellQuote(QLatin1Char('=') + tmuxName);
    return directoryPrefix(directory) + QStringLiteral("if command -v tmux >/dev/null 2>&1; then") +
           QStringLiteral(" if tmux has-session -t ") + target + QStringLiteral(" 2>/dev/null;") +
           QStringLiteral(" then tmux attach -t ") + target + QStringLiteral("; else tmux new -s ") +
           shellQuote(tmuxName) +
           // The wheel then scrolls tmux's history instead of stepping through the shell's; the
           // option is the new session's own, the user's global configuration stays as it is.
           QStringLiteral(" \\; set-option -q mouse on; fi; fi; ") + execShell(shell);
}

// Precedence: an explicit command wins, then a shell agent with a directory gets the tmux script.
// After that, an agent with a resolved program runs it and then execs the shell. A bare shell with
// a directory just changes into it. The result is none only when no directory and no program are
// given.
std::optional<QString> commandText(const CommandSpec& cmd) {
    if (cmd.command) return *cmd.command;
    if (cmd.agentID == QLatin1String("shell") && cmd.directory)
        return plainTabScript(*cmd.directory, cmd.shell,
                              cmd.tmuxSession.isEmpty() ? tmuxSessionName(*cmd.directory) : cmd.tmuxSession);
    const QString prefix = directoryPrefix(cmd.directory);
    if (!cmd.launchCommand.isEmpty()) {
        QString text = prefix;
        if (cmd.launchBanner) text += QStringLiteral("echo ") + shellQuote(*cmd.launchBanner) + QStringLiteral("; ");
        // Resolved paths can hold blanks (a HOME with a space, an override): quoted like any value.
        text += shellQuote(cmd.launchCommand);
        // Each argument is quoted on its own by shellQuote, so values with spaces or shell
        // characters reach the program as single arguments.
        for (const QString& arg : cmd.launchArgs) text += QLatin1Char(' ') + shellQuote(arg);
        if (cmd.initialPrompt && !cmd.initialPrompt->isEmpty()) {
            // After a variadic option (--allowedTools a b ...) the agent would take the prompt for
            // one more value; a prompt beginning with "-" would read as an option.
            if (!cmd.launchArgs.isEmpty()) text += QStringLiteral(" --");
            text += QLatin1Char(' ') + shellQuote(*cmd.initialPrompt);
        }
        return text + QStringLiteral("; ") + execShell(cmd.shell);
    }
    if (cmd.directory) return prefix + execShell(cmd.shell);
    return std::nullopt;
}

// With no text, the list is empty and the shell starts with no arguments at all.
QStringList shellArguments(const std::optional<QString>& commandText) {
    if (!commandText) return {};
    return {QStringLiteral("-l"), QStringLiteral("-c"), *commandText};
}

}  // namespace SessionLaunch

namespace SessionIndexes {

// Example: active 3, closed 1, 4 left gives 2. Active 3, closed 3, 3 left gives min(3, 2) = 2. A
// negative active index is kept as it is while any tab remains.
int activeIndexAfterClose(int activeIndex, int closed, int remaining) {
    if (remaining <= 0) return -1;
    if (activeIndex < 0) return activeIndex;
    if (closed < activeIndex) --activeIndex;
    return std::min(activeIndex, remaining - 1);
}

// Example: nothing active (-1), activate false, count 1 gives 0. Every new first tab becomes
// active.
int activeIndexAfterCreate(bool activate, int activeIndex, int count) {
    return (activate || activeIndex < 0) ? count - 1 : activeIndex;
}

}  // namespace SessionIndexes
