#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// A compact summary of a worktree's committed changes against its base, built from three git
// outputs (name-status, numstat, one-line log): files by kind, line counts, the directory map and
// the commits. Pure text processing; it runs no git.
struct DiffRecap {
    struct FileChange {
        QChar status;                   // git's status letter (A, M, D, R, C, T ...)
        QString path;                   // the new path of a rename or copy
        std::optional<QString> oldPath;  // the source of a rename or copy
        std::optional<int> insertions;  // none for binary files or files numstat did not list
        std::optional<int> deletions;
        bool operator==(const FileChange&) const = default;
    };

    enum class Category { source, tests, docs, config, resources, other };

    struct CategoryStat {
        Category category = Category::other;
        int fileCount = 0;
        int insertions = 0;
        int deletions = 0;
        bool operator==(const CategoryStat&) const = default;
    };

    struct DirectoryGroup {
        QString directory;
        QList<FileChange> files;
        bool operator==(const DirectoryGroup&) const = default;
    };

    QList<FileChange> files;
    QStringList commits;  // newest first

    bool operator==(const DiffRecap&) const = default;

    static DiffRecap build(const QString& nameStatus, const QString& numstat, const QString& log);
    static Category category(const QString& path);
    static QString rawValue(Category category);
    static const QList<Category>& allCategories();

    QList<CategoryStat> breakdown() const;
    bool hasSourceWithoutTests() const;
    QList<DirectoryGroup> fileMap() const;
    // "3 files · +10 −2 · 1 commit"
    QString headline() const;

    // Git's C-style quoted path ("\303\251t\303\251.txt") decoded; anything else unchanged.
    static QString unquotePath(const QString& text);
    // A numstat rename ("src/{old => new}/x.go", "a => b") as (old, new).
    static std::pair<QString, QString> expandRename(const QString& text);

    // ---- Presentation as styled runs, for whatever view draws them.

    enum class Role { text1, text2, text3, green, red, yellow, cyan };
    struct StyledRun {
        QString text;
        Role role = Role::text1;
        bool medium = false;  // medium weight; regular otherwise
        bool operator==(const StyledRun&) const = default;
    };

    static QList<StyledRun> render(const DiffRecap& recap);
    // "▾ Recap — <headline>" / "▸ Recap — loading…" in one secondary, medium run.
    static QList<StyledRun> title(const DiffRecap* recap, bool expanded);
    static QString plainText(const QList<StyledRun>& runs);

    // The recap area's height for a laid-out text height and its vertical inset.
    static double detailHeight(double textHeight, double verticalInset);
    static constexpr double kMinDetailHeight = 40;
    static constexpr double kMaxDetailHeight = 200;
};
