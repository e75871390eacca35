/*
 * Turns three texts of git output (name-status lines, numstat lines and log lines) into a recap of
 * changed files and commits. build joins each file's status with its line counts by new path.
 * category sorts paths into source, tests, docs, config, resources or other, and breakdown and
 * hasSourceWithoutTests build on it, while fileMap groups the files by directory. render and title
 * turn all of this into styled text runs, and plainText joins runs back into one string.
 */
#include "git/DiffRecap.h"

#include "core/Text.h"

#include <QMap>
#include <QSet>
#include <algorithm>

namespace {

const QSet<QString>& sourceExtensions() {
    static const QSet<QString> set = {"swift", "m", "mm", "h", "c", "cc", "cpp", "hpp", "js", "jsx", "ts", "tsx",
                                      "py", "rb", "go", "rs", "java", "kt", "kts", "sh", "zsh", "bash", "metal", "pl"};
    return set;
}
const QSet<QString>& docExtensions() {
    static const QSet<QString> set = {"md", "markdown", "rst", "adoc", "txt"};
    return set;
}
const QSet<QString>& configExtensions() {
    static const QSet<QString> set = {"json", "yaml", "yml", "toml", "plist", "xcconfig", "entitlements", "ini",
                                      "cfg", "conf", "pbxproj", "xcscheme", "resolved", "lock", "xml"};
    return set;
}
const QSet<QString>& configFilenames() {
    static const QSet<QString> set = {".gitignore", ".gitattributes", "makefile", "dockerfile", "package.swift"};
    return set;
}
const QSet<QString>& resourceExtensions() {
    static const QSet<QString> set = {"png", "jpg", "jpeg", "gif", "svg", "icns", "ico", "pdf", "ttf", "otf",
                                      "woff", "woff2", "mp3", "wav", "mp4", "mov", "car", "strings", "xib",
                                      "storyboard"};
    return set;
}

// Lines split at line feeds, empty ones dropped.
QStringList nonEmptyLines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// A count that is not a decimal number, such as git's "-" for a binary file, becomes none; render
// shows such a file as "bin".
std::optional<int> countField(const QString& field) {
    bool ok = false;
    const int value = field.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString lastComponent(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Example: plural(1, "file") gives "1 file", and plural(3, "file") gives "3 files".
QString plural(qsizetype count, const char* noun) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

}  // namespace

DiffRecap DiffRecap::build(const QString& nameStatus, const QString& numstat, const QString& log) {
    struct Counts {
        std::optional<int> insertions, deletions;
    };
    QMap<QString, Counts> counts;
    // Each numstat line holds insertions, deletions and a path, separated by tabs. The path part
    // is rejoined so a path holding tabs stays whole. A rename is keyed by its new path, so
    // "src/{a => b}/x.c" counts under "src/b/x.c".
    for (const QString& line : nonEmptyLines(numstat)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3) continue;
        const QString path = expandRename(unquotePath(fields.mid(2).join(QLatin1Char('\t')))).second;
        counts.insert(path, {countField(fields[0]), countField(fields[1])});
    }

    DiffRecap recap;
    for (const QString& line : nonEmptyLines(nameStatus)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Only the status letter is kept, so "R100" counts as 'R'. A rename or copy carries the
        // old and the new path, and the new one is what the numstat counts are keyed by.
        if (fields.size() < 2 || fields[0].isEmpty()) continue;
        FileChange change;
        change.status = fields[0].at(0);
        if ((change.status == QLatin1Char('R') || change.status == QLatin1Char('C')) && fields.size() >= 3) {
            change.path = unquotePath(fields[2]);
            change.oldPath = unquotePath(fields[1]);
        } else {
            change.path = unquotePath(fields[1]);
        }
        // A file with no numstat line keeps both counts empty.
        if (auto it = counts.constFind(change.path); it != counts.constEnd()) {
            change.insertions = it->insertions;
            change.deletions = it->deletions;
        }
        recap.files << change;
    }
    // Each non-empty log line is one commit, kept as written.
    recap.commits = nonEmptyLines(log);
    return recap;
}

// Undoes git's C-style path quoting; text not wrapped in double quotes is returned as is. Escapes
// are decoded on UTF-8 bytes, so octal sequences rebuild multibyte characters: "caf\303\251"
// becomes "café". \n, \r and \t become control characters, any other escaped character stands for
// itself, and a lone trailing backslash is kept.
QString DiffRecap::unquotePath(const QString& text) {
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"'))) return text;
    const QByteArray inner = text.mid(1, text.size() - 2).toUtf8();
    QByteArray bytes;
    bytes.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c != '\\' || i + 1 >= inner.size()) {
            bytes.append(c);
            continue;
        }
        const char next = inner[++i];
        if (next == 'n') bytes.append('\n');
        else if (next == 'r') bytes.append('\r');
        else if (next == 't') bytes.append('\t');
        else if (next >= '0' && next <= '7') {
            // At most three octal digits are read, and a value above 255 is cut to its low byte.
            int value = next - '0';
            for (int digits = 1; digits < 3 && i + 1 < inner.size() && inner[i + 1] >= '0' && inner[i + 1] <= '7';
                 ++digits) {
                value = value * 8 + (inner[++i] - '0');
            }
            bytes.append(char(value & 0xFF));
        } else {
            bytes.append(next);
        }
    }
    return QString::fromUtf8(bytes);
}

// Returns the old and the new path of a numstat rename. In brace form, "src/{ => sub}/f.c" gives
// "src//f.c", tidied to "src/f.c", and "src/sub/f.c"; "{lib => }/f.c" gives "lib/f.c" and "f.c".
// The plain "old => new" form splits at the arrow, and text with no arrow gives the same path
// twice.
std::pair<QString, QString> DiffRecap::expandRename(const QString& text) {
    const QString arrow = QStringLiteral(" => ");
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype mid = open < 0 ? -1 : text.indexOf(arrow, open + 1);
    const qsizetype close = mid < 0 ? -1 : text.indexOf(QLatin1Char('}'), mid + arrow.size());
    if (open >= 0 && mid >= 0 && close >= 0) {
        const QString prefix = text.left(open);
        const QString suffix = text.mid(close + 1);
        auto tidy = [](QString path) {
            path.replace(QStringLiteral("//"), QStringLiteral("/"));
            if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
            return path;
        };
        return {tidy(prefix + text.mid(open + 1, mid - open - 1) + suffix),
                tidy(prefix + text.mid(mid + arrow.size(), close - mid - arrow.size()) + suffix)};
    }
    if (const qsizetype at = text.indexOf(arrow); at >= 0) return {text.left(at), text.mid(at + arrow.size())};
    return {text, text};
}

// Checks run in priority order: a test directory above the file, a test-style source file name, an
// asset catalogue or resource extension, documentation, configuration, and finally source or
// other. "Sources/App/FooTests.swift" is tests, and so is "web/user.spec.js", because its stem
// "user.spec" reads as "user_spec".
DiffRecap::Category DiffRecap::category(const QString& path) {
    const QString lower = path.toLower();
    const QStringList pieces = lower.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? QString() : pieces.last();
    const QString ext = pathExtension(name);
    const QString stem = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);

    // The last piece is the file name, so only directories are tested here; "tests" matches as a
    // prefix, as in "testsuite".
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& dir = pieces[i];
        if (dir == QLatin1String("test") || dir == QLatin1String("__tests__") || dir.startsWith(QLatin1String("tests")))
            return Category::tests;
    }
    const bool source = sourceExtensions().contains(ext);
    // Test-runner file names: foo_test.go, FooTests.swift, test_foo.py, foo.test.js, and the
    // behaviour-style user_spec.rb (or with a dot before the suffix, as JavaScript runners write it).
    QString separated = stem;
    separated.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (source && (stem.endsWith(QLatin1String("tests")) || stem.endsWith(QLatin1String("test")) ||
                   separated.endsWith(QLatin1String("_spec")) || stem.startsWith(QLatin1String("test_")) ||
                   stem.contains(QLatin1String(".test")) || stem.contains(QLatin1String("_test")))) {
        return Category::tests;
    }
    // Anything inside an asset catalogue is a resource, whatever its extension.
    if (lower.contains(QLatin1String(".xcassets/"))) return Category::resources;
    if (resourceExtensions().contains(ext)) return Category::resources;
    if (docExtensions().contains(ext) || stem == QLatin1String("readme") || stem == QLatin1String("changelog") ||
        stem == QLatin1String("license")) {
        return Category::docs;
    }
    if (configExtensions().contains(ext) || configFilenames().contains(name)) return Category::config;
    return source ? Category::source : Category::other;
}

QString DiffRecap::rawValue(Category category) {
    switch (category) {
    case Category::source: return QStringLiteral("source");
    case Category::tests: return QStringLiteral("tests");
    case Category::docs: return QStringLiteral("docs");
    case Category::config: return QStringLiteral("config");
    case Category::resources: return QStringLiteral("resources");
    case Category::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

const QList<DiffRecap::Category>& DiffRecap::allCategories() {
    static const QList<Category> all = {Category::source, Category::tests,     Category::docs,
                                        Category::config, Category::resources, Category::other};
    return all;
}

QList<DiffRecap::CategoryStat> DiffRecap::breakdown() const {
    // Keyed by the enum's integer so totals can gather in any order. The result follows
    // allCategories and leaves out categories with no files.
    QMap<int, CategoryStat> totals;
    for (const FileChange& f : files) {
        const Category c = category(f.path);
        CategoryStat& stat = totals[int(c)];
        stat.category = c;
        stat.fileCount += 1;
        stat.insertions += f.insertions.value_or(0);
        stat.deletions += f.deletions.value_or(0);
    }
    QList<CategoryStat> result;
    for (Category c : allCategories()) {
        if (auto it = totals.constFind(int(c)); it != totals.constEnd()) result << *it;
    }
    return result;
}

// Stops at the first test file: one test change clears the warning for the whole recap, whatever
// the source files are.
bool DiffRecap::hasSourceWithoutTests() const {
    bool source = false;
    for (const FileChange& f : files) {
        const Category c = category(f.path);
        if (c == Category::tests) return false;
        source = source || c == Category::source;
    }
    return source;
}

// Top-level files go under "." as their directory. QMap orders the directories by name, and each
// group's files are sorted by full path.
QList<DiffRecap::DirectoryGroup> DiffRecap::fileMap() const {
    QMap<QString, QList<FileChange>> byDirectory;
    for (const FileChange& f : files) {
        const int slash = f.path.lastIndexOf(QLatin1Char('/'));
        byDirectory[slash < 0 ? QStringLiteral(".") : f.path.left(slash)] << f;
    }
    QList<DirectoryGroup> groups;
    for (auto it = byDirectory.cbegin(); it != byDirectory.cend(); ++it) {
        QList<FileChange> sorted = it.value();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
        groups << DirectoryGroup{it.key(), sorted};
    }
    return groups;
}

// Missing counts add nothing. Example: three files and one commit read "3 files · +12 −4 · 1
// commit".
QString DiffRecap::headline() const {
    int insertions = 0, deletions = 0;
    for (const FileChange& f : files) {
        insertions += f.insertions.value_or(0);
        deletions += f.deletions.value_or(0);
    }
    return plural(files.size(), "file") + QStringLiteral(" · +") + QString::number(insertions) +
           QStringLiteral(" −") + QString::number(deletions) + QStringLiteral(" · ") + plural(commits.size(), "commit");
}

// Builds the text as runs in display order: the per-category line, the optional warning, each
// directory with its files, then the commits. Runs begin new lines with a leading "\n" rather than
// ending with one.
QList<DiffRecap::StyledRun> DiffRecap::render(const DiffRecap& recap) {
    QList<StyledRun> runs;
    if (recap.files.isEmpty() && recap.commits.isEmpty()) {
        runs << StyledRun{QStringLiteral("(no committed changes vs base)"), Role::text3};
        return runs;
    }
    const QList<CategoryStat> stats = recap.breakdown();
    for (qsizetype i = 0; i < stats.size(); ++i) {
        const CategoryStat& s = stats[i];
        if (i > 0) runs << StyledRun{QStringLiteral("   "), Role::text3};
        runs << StyledRun{rawValue(s.category), Role::text1, true};
        runs << StyledRun{QStringLiteral(" ") + QString::number(s.fileCount), Role::text2};
        runs << StyledRun{QStringLiteral("  +") + QString::number(s.insertions), Role::green};
        runs << StyledRun{QStringLiteral(" −") + QString::number(s.deletions), Role::red};
    }
    if (recap.hasSourceWithoutTests()) {
        runs << StyledRun{QStringLiteral("\n⚠ source changes without test changes"), Role::yellow};
    }
    for (const DirectoryGroup& group : recap.fileMap()) {
        runs << StyledRun{QStringLiteral("\n\n") + group.directory, Role::text3};
        for (const FileChange& f : group.files) {
            const QChar s = f.status;
            // Added files are green, deleted ones red, renamed or copied ones cyan, and every
            // other status yellow.
            const Role statusRole = s == QLatin1Char('A')   ? Role::green
                                    : s == QLatin1Char('D') ? Role::red
                                    : (s == QLatin1Char('R') || s == QLatin1Char('C')) ? Role::cyan
                                                                                       : Role::yellow;
            runs << StyledRun{QStringLiteral("\n  ") + QString(s) + QStringLiteral("  "), statusRole};
            const bool renamed = (s == QLatin1Char('R') || s == QLatin1Char('C')) && f.oldPath;
            runs << StyledRun{renamed ? lastComponent(*f.oldPath) + QStringLiteral(" → ") + lastComponent(f.path)
                                      : lastComponent(f.path),
                              Role::text1};
            // When both counts are missing, as for a binary file or a file with no numstat line,
            // the file shows "bin".
            if (!f.insertions && !f.deletions) {
                runs << StyledRun{QStringLiteral("  bin"), Role::text3};
            } else {
                runs << StyledRun{QStringLiteral("  +") + QString::number(f.insertions.value_or(0)), Role::green};
                runs << StyledRun{QStringLiteral(" −") + QString::number(f.deletions.value_or(0)), Role::red};
            }
        }
    }
    runs << StyledRun{QStringLiteral("\n\nCommits (") + QString::number(recap.commits.size()) + QLatin1Char(')'),
                      Role::text3};
    for (const QString& commit : recap.commits) {
        // The text before the first space is coloured cyan apart from the rest, which keeps its
        // leading space. A line without a space is cyan throughout.
        const qsizetype space = commit.indexOf(QLatin1Char(' '));
        runs << StyledRun{QStringLiteral("\n  ") + (space < 0 ? commit : commit.left(space)), Role::cyan};
        if (space >= 0) runs << StyledRun{commit.mid(space), Role::text1};
    }
    return runs;
}

// A null recap stands for one still loading; the arrow shows whether the detail is expanded.
QList<DiffRecap::StyledRun> DiffRecap::title(const DiffRecap* recap, bool expanded) {
    const QString text = QString(expanded ? QStringLiteral("▾") : QStringLiteral("▸")) + QStringLiteral(" Recap — ") +
                         (recap ? recap->headline() : QStringLiteral("loading…"));
    return {StyledRun{text, Role::text2, true}};
}

QString DiffRecap::plainText(const QList<StyledRun>& runs) {
    QString text;
    for (const StyledRun& r : runs) text += r.text;
    return text;
}

// The text height plus an inset above and below, held between kMinDetailHeight and
// kMaxDetailHeight.
double DiffRecap::detailHeight(double textHeight, double verticalInset) {
    return std::clamp(textHeight + 2 * verticalInset, kMinDetailHeight, kMaxDetailHeight);
}
