#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

// Colours a file's text by regular-expression rules chosen by the file name's extension. No
// parser and no state between calls: the same text and path give the same runs, so the editor
// can colour a slice of a file on its own. Runs name colour roles; the views map them to Theme
// colours (text is Theme::text1 where no run lies).
namespace VRNXSyntaxHighlighter {

enum class Color : std::uint8_t { text3 = 1, accent, green, yellow, cyan, white };

struct ColorRun {
    int start = 0;
    int length = 0;
    Color color = Color::accent;
    bool operator==(const ColorRun&) const = default;
};

// "swift", "python", ..., "plain" for any other extension or none (lower-cased first).
QString detectLanguage(const QString& path);

// Coloured stretches of `text` for the file at `path`, in order, adjacent runs of one colour
// merged. Later rules win where matches overlap.
QList<ColorRun> highlight(QStringView text, const QString& path);
QList<ColorRun> highlightLanguage(QStringView text, const QString& language);

// The keyword list of a language; empty for those without one.
QStringList keywordsFor(const QString& language);

// One rule as the highlighter runs it, for tests and the benchmark's plain scan of the same rules.
struct Rule {
    QString pattern;
    bool multiline = false;
    int group = 0;  // the capture group coloured (0: the whole match)
    Color color = Color::accent;
};
QList<Rule> rulesFor(const QString& language);

}  // namespace VRNXSyntaxHighlighter
