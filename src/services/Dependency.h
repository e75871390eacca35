#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command-line tools the application relies on but does not ship.
enum class DependencyLevel { required, recommended, optional, meta };

// The text shown after a dependency's name: "required", "recommended", "optional"; empty for meta.
QString dependencyLevelText(DependencyLevel level);

struct Dependency {
    QString id;
    QString displayName;
    DependencyLevel level = DependencyLevel::optional;
    QString detail;
    QString binaryName;
    QString installCommand;
    // Meta rows only: the ids whose installation needs this one first.
    QStringList neededFor;

    bool operator==(const Dependency&) const = default;
};

struct DependencyStatus {
    Dependency dependency;
    bool installed = false;
    std::optional<QString> resolvedPath;

    bool operator==(const DependencyStatus&) const = default;
};
