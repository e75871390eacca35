#pragma once

#include <QString>
#include <QStringList>

// The system's package manager, as /etc/os-release names the distribution, and the command line
// that installs packages with it.
class PackageManager {
public:
    enum class Kind { aptGet, dnf, pacman, unknown };

    // By ID, then each word of ID_LIKE: Debian and its family use apt-get, the Fedora and Red Hat
    // family dnf, Arch and its family pacman.
    static Kind fromOsRelease(const QString& osReleaseText);
    // /etc/os-release, else /usr/lib/os-release; unknown when neither reads.
    static Kind detect(const QString& etcPath = QStringLiteral("/etc/os-release"),
                       const QString& libPath = QStringLiteral("/usr/lib/os-release"));

    // "sudo apt-get install -y git", "sudo dnf install -y git", "sudo pacman -S --needed --noconfirm git";
    // without "sudo " when the application already runs as root. For an unknown system, a line
    // that says what to install by hand and fails, so the shell shows it.
    static QString installCommand(Kind kind, const QStringList& packages, bool asRoot);

    // "apt-get", "dnf", "pacman"; empty for unknown.
    static QString name(Kind kind);
};
