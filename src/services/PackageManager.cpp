/*
 * Maps a Linux system to one of three package managers and writes their install commands. detect
 * reads the first os-release file that opens. fromOsRelease tries the ID, then each ID_LIKE word,
 * against fixed distribution lists. installCommand builds a non-interactive install line, prefixed
 * with sudo unless running as root. An unknown system gets a command that prints a hint and exits
 * with failure.
 */
#include "services/PackageManager.h"

#include <QFile>

namespace {

// The value of KEY=value in os-release text, quotes removed.
QString osReleaseValue(const QString& text, const QString& key) {
    // The first line that starts with KEY= wins; the '=' keeps key ID from matching an ID_LIKE
    // line.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(key + QLatin1Char('='))) continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // Strips one pair of matching quotes, so "ubuntu" in double quotes gives ubuntu, while a
        // lone or mismatched quote stays in the value.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

PackageManager::Kind kindForID(const QString& id) {
    static const QStringList apt{QStringLiteral("debian"), QStringLiteral("ubuntu"), QStringLiteral("linuxmint"),
                                 QStringLiteral("pop"), QStringLiteral("raspbian"), QStringLiteral("elementary")};
    static const QStringList dnf{QStringLiteral("fedora"), QStringLiteral("rhel"), QStringLiteral("centos"),
                                 QStringLiteral("rocky"), QStringLiteral("almalinux"), QStringLiteral("ol")};
    static const QStringList pacman{QStringLiteral("arch"), QStringLiteral("manjaro"), QStringLiteral("endeavouros"),
                                    QStringLiteral("archarm")};
    // The lists are tried in the order apt, dnf, pacman, and an id found in none gives unknown.
    if (apt.contains(id)) return PackageManager::Kind::aptGet;
    if (dnf.contains(id)) return PackageManager::Kind::dnf;
    if (pacman.contains(id)) return PackageManager::Kind::pacman;
    return PackageManager::Kind::unknown;
}

}  // namespace

PackageManager::Kind PackageManager::fromOsRelease(const QString& osReleaseText) {
    // ID is tried first, so the distribution itself beats the families in ID_LIKE; ID=foo with
    // ID_LIKE="ubuntu debian" gives apt-get through ubuntu.
    QStringList ids{osReleaseValue(osReleaseText, QStringLiteral("ID")).toLower()};
    ids << osReleaseValue(osReleaseText, QStringLiteral("ID_LIKE")).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        if (const Kind kind = kindForID(id); kind != Kind::unknown) return kind;
    }
    return Kind::unknown;
}

PackageManager::Kind PackageManager::detect(const QString& etcPath, const QString& libPath) {
    // Only the first file that opens is read: one that opens but matches nothing gives unknown
    // without the second path being tried.
    for (const QString& path : {etcPath, libPath}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) return fromOsRelease(QString::fromUtf8(file.readAll()));
    }
    return Kind::unknown;
}

QString PackageManager::installCommand(Kind kind, const QStringList& packages, bool asRoot) {
    const QString list = packages.join(QLatin1Char(' '));
    // With packages {git} and no root, aptGet gives "sudo apt-get install -y git".
    const QString sudo = asRoot ? QString() : QStringLiteral("sudo ");
    switch (kind) {
    case Kind::aptGet: return sudo + QStringLiteral("apt-get install -y ") + list;
    case Kind::dnf: return sudo + QStringLiteral("dnf install -y ") + list;
    // --needed makes pacman skip packages that are already installed.
    case Kind::pacman: return sudo + QStringLiteral("pacman -S --needed --noconfirm ") + list;
    case Kind::unknown: break;
    }
    // The '\\'' sequence closes the single-quoted echo, adds an escaped quote and reopens it, so
    // the apostrophe prints; the trailing false makes the command fail.
    return QStringLiteral("echo 'No supported package manager (apt-get, dnf, pacman) found: install %1 with your "
                          "system'\\''s tools, then Re-check.'; false")
        .arg(list);
}

QString PackageManager::name(Kind kind) {
    switch (kind) {
    case Kind::aptGet: return QStringLiteral("apt-get");
    case Kind::dnf: return QStringLiteral("dnf");
    case Kind::pacman: return QStringLiteral("pacman");
    case Kind::unknown: break;
    }
    // unknown, or any value outside the enum, gives an empty name.
    return {};
}
