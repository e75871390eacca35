#pragma once

#include <QString>

// Everything that reads the user's home goes through here, so tests can point $HOME at a
// temporary directory.
namespace Paths {

// $HOME when set and non-empty, else the password database's home directory.
QString home();
// `path` with the home directory written "~" when it is the home or lies under it (a whole
// component only); unchanged otherwise, and when the home is "/" or unknown.
QString abbreviateHome(const QString& path);
// ~/.config/varnix
QString configDir();
// ~/.config/varnix/<name>
QString configFile(const QString& name);
// $XDG_DATA_HOME/varnix, else ~/.local/share/varnix (a relative $XDG_DATA_HOME is ignored).
QString dataDir();
// $XDG_STATE_HOME/varnix, else ~/.local/state/varnix.
QString stateDir();
// $XDG_RUNTIME_DIR when it is a usable directory, else the config directory. For secrets and
// sockets: never a shared /tmp.
QString runtimeDir();
// The system temporary directory (TMPDIR or /tmp), without a trailing slash.
QString tempDir();
// The running executable: /proc/self/exe resolved.
QString executablePath();

}  // namespace Paths
