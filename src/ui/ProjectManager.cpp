/*
 * Keeps the recent-projects list in the public projects member. It reads the list from its JSON
 * file once at construction and writes the whole list back on every change. shared() creates one
 * process-wide instance lazily. A load that lost anything sets damaged_, so the next save first
 * sets the old file aside before replacing it.
 */
#include "ui/ProjectManager.h"

#include "core/Json.h"
#include "core/Paths.h"

#include <QFileInfo>

namespace {
// The instance lives in a function-local static unique_ptr, so resetShared can drop it and the
// next shared() builds a fresh one.
std::unique_ptr<ProjectManager>& sharedSlot() {
    static std::unique_ptr<ProjectManager> instance;
    return instance;
}
}  // namespace

ProjectManager& ProjectManager::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<ProjectManager>(defaultFilePath());
    return *slot;
}

void ProjectManager::resetShared() { sharedSlot().reset(); }

ProjectManager::ProjectManager(QString filePath) : filePath_(std::move(filePath)) {
    projects = load(filePath_, &damaged_);
}

QString ProjectManager::defaultFilePath() { return Paths::configFile(QStringLiteral("projects.json")); }

QList<Project> ProjectManager::load(const QString& filePath, bool* damaged) {
    if (damaged) *damaged = false;
    const std::optional<QJsonArray> array = Json::readArray(filePath);
    if (!array) {
        // A missing file only means no projects; damaged is set only when a file exists but cannot
        // be read as an array.
        if (damaged) *damaged = QFileInfo::exists(filePath);
        return {};
    }
    QList<Project> decoded;
    for (const QJsonValue& value : *array) {
        const QJsonObject object = value.toObject();
        const auto path = Json::optString(object, QStringLiteral("path"));
        const auto expanded = Json::optBool(object, QStringLiteral("isExpanded"));
        // One broken entry (a hand edit, another version) costs only itself.
        if (!value.isObject() || !path.ok() || !expanded.ok()) {
            if (damaged) *damaged = true;
            continue;
        }
        decoded << Project{path.value, expanded.value};
    }
    QList<Project> existing;
    // Entries whose path no longer exists are dropped without marking the load damaged, so they
    // vanish quietly at the next save.
    for (const Project& project : decoded) {
        if (!project.path.isEmpty() && QFileInfo::exists(project.path)) existing << project;
    }
    return existing;
}

bool ProjectManager::save() const {
    QJsonArray array;
    for (const Project& project : projects) {
        array.append(QJsonObject{{QStringLiteral("path"), project.path},
                                 {QStringLiteral("isExpanded"), project.isExpanded}});
    }
    if (damaged_) {
        // If setting the file aside fails, nothing is written and damaged_ stays set, so a later
        // save tries again.
        if (!Json::setAside(filePath_, u"ProjectManager")) return false;
        damaged_ = false;
    }
    return Json::writeCompact(filePath_, array, Json::Mode::InPlace);
}

// Any earlier entry is removed before the prepend, so opening b in [a, b, c] gives [b, a, c].
void ProjectManager::recordOpened(const QString& path) {
    projects.removeIf([&path](const Project& p) { return p.path == path; });
    projects.prepend(Project{path, true});
    save();
}

void ProjectManager::remove(const QString& path) {
    projects.removeIf([&path](const Project& p) { return p.path == path; });
    save();
}
