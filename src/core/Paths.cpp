/*
 * Computes the user's home and the application's config, data, state, runtime and temporary
 * directories from environment variables, with fallbacks. The config, data and state directories
 * fall back to paths under home(). None of these functions creates a directory.
 */
#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace Paths {

QString home() {
    const QByteArray env = qgetenv("HOME");
    if (!env.isEmpty()) return QFile::decodeName(env);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return QFile::decodeName(pw->pw_dir);
    // With no HOME and no password entry, the root directory is the last resort.
    return QStringLiteral("/");
}

QString abbreviateHome(const QString& path) {
    const QString root = QDir::cleanPath(home());
    // The home is cleaned, so a trailing slash does not break the prefix test. The "/" appended
    // below keeps /home/a from matching /home/ab.
    if (root.isEmpty() || root == QLatin1String("/")) return path;
    if (path == root) return QStringLiteral("~");
    if (path.startsWith(root + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(root.size());
    return path;
}

QString configDir() { return home() + QStringLiteral("/.config/varnix"); }

QString configFile(const QString& name) { return configDir() + QLatin1Char('/') + name; }

namespace {
// The XDG rule: a base directory is used only when it is absolute.
QString xdgBase(const char* variable, const char* fallbackUnderHome) {
    const QString env = qEnvironmentVariable(variable);
    if (!env.isEmpty() && QDir::isAbsolutePath(env)) return QDir::cleanPath(env);
    return home() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}
}  // namespace

QString dataDir() { return xdgBase("XDG_DATA_HOME", ".local/share") + QStringLiteral("/varnix"); }

QString stateDir() { return xdgBase("XDG_STATE_HOME", ".local/state") + QStringLiteral("/varnix"); }

QString runtimeDir() {
    const QByteArray env = qgetenv("XDG_RUNTIME_DIR");
    if (!env.isEmpty()) {
        QFileInfo fi(QFile::decodeName(env));
        // The runtime directory must exist and be writable; otherwise the config directory is
        // used, which may not exist yet.
        if (fi.isDir() && fi.isWritable()) return fi.absoluteFilePath();
    }
    return configDir();
}

QString tempDir() {
    QString t = QDir::tempPath();
    while (t.size() > 1 && t.endsWith(QLatin1Char('/'))) t.chop(1);
    return t;
}

QString executablePath() {
    // canonicalFilePath returns an empty string when the link cannot be resolved.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe;
}

}  // namespace Paths
