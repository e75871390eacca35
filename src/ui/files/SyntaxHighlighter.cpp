/*
 * Colours text by regular expressions chosen per language. `detectLanguage` maps a path's
 * extension to a language name, and `rulesFor` builds that language's rule list: markdown, markup,
 * or code rules assembled from the comment, string and keyword sets. `compiledRules` compiles each
 * list once per thread and caches it. `highlightLanguage` paints one colour byte per character,
 * rule by rule, so a later rule overwrites an earlier one where their matches overlap. It then
 * cuts the bytes into runs, so the order of rules inside each list decides which colour shows.
 */
#include "ui/files/SyntaxHighlighter.h"

#include <QHash>
#include <QRegularExpression>

#include <cstring>
#include <vector>

namespace VRNXSyntaxHighlighter {

namespace {

// Membership in these lists picks the comment and quote syntaxes. A language in none of them, such
// as json, gets only double-quoted strings, numbers and its keywords.
const QStringList kCFamily{"swift", "c", "cpp", "java", "javascript", "typescript", "rust", "go", "css"};
const QStringList kHashComment{"python", "ruby", "shell", "yaml"};
const QStringList kSingleQuoteStrings{"python", "javascript", "typescript", "ruby", "shell", "yaml"};

// The fenced-block rule comes last, so it recolours everything inside a fence green, emphasis and
// links included. Rules flagged true compile with MultilineOption, so ^ and $ match at each line
// of the text. The link rule colours only capture group 1, the target inside the parentheses.
QList<Rule> markdownRules() {
    return {
        {R"(\*\*[^*\n]+?\*\*|__[^_\n]+?__)", false, 0, Color::white},
        {R"((?<![*\w])\*(?=\S)[^*\n]+?(?<=\S)\*(?!\*))", false, 0, Color::white},
        {R"((?<![\w_])_(?=\S)[^_\n]+?(?<=\S)_(?!_))", false, 0, Color::white},
        {R"(^\s*(?:[-*+]|\d+\.)(?=\s))", true, 0, Color::accent},
        {R"(^\s*>+)", true, 0, Color::text3},
        {R"(^#{1,6} .*$)", true, 0, Color::accent},
        {R"(\[[^\]\n]*\]\(([^)\n]+)\))", false, 1, Color::cyan},
        {R"(https?://\S+)", false, 0, Color::cyan},
        {R"(`[^`\n]+`)", false, 0, Color::green},
        {R"(^(?:```|~~~)[^\n]*\n[\s\S]*?^(?:```|~~~)[^\n]*)", true, 0, Color::green},
    };
}

// Group 1 of the attribute rule colours only the quoted value after "=". The comment rule comes
// last, so tags and values inside a comment end up text3.
QList<Rule> markupRules() {
    return {
        {R"(</?[A-Za-z][^<>\n]*>)", false, 0, Color::accent},
        {R"(=\s*("[^"\n]*"|'[^'\n]*'))", false, 1, Color::green},
        {R"(<!--[\s\S]*?-->)", false, 0, Color::text3},
    };
}

QList<Rule> codeRules(const QString& language) {
    QList<Rule> rules;
    if (kCFamily.contains(language)) {
        // Comment rules come first, so every string, number, keyword and type rule added below
        // overwrites them. For example, a quoted word inside a // comment shows green.
        rules << Rule{R"(/\*[\s\S]*?\*/)", false, 0, Color::text3} << Rule{R"(//[^\n]*)", false, 0, Color::text3};
    }
    if (kHashComment.contains(language)) rules << Rule{R"(#[^\n]*)", false, 0, Color::text3};
    // A backslash escapes any character except a line break, and the string cannot cross a line
    // end. An unclosed quote therefore colours nothing.
    rules << Rule{R"("(?:[^"\\\n\r]|\\[^\n\r])*")", false, 0, Color::green};
    if (kSingleQuoteStrings.contains(language)) rules << Rule{R"('(?:[^'\\\n\r]|\\[^\n\r])*')", false, 0, Color::green};
    // Matches forms such as 42, 3. and 3.14e-2; the word boundaries keep digits inside identifiers
    // like x2 uncoloured.
    rules << Rule{R"(\b\d+\.?\d*(?:[eE][+-]?\d+)?\b)", false, 0, Color::yellow};
    // The keywords become one alternation between word boundaries, for example
    // \b(fn|struct|...)\b. Languages without a list get no keyword rule.
    if (const QStringList words = keywordsFor(language); !words.isEmpty()) {
        rules << Rule{QStringLiteral("\\b(") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b"), false, 0,
                      Color::accent};
    }
    // Capitalised type names after ":", "as", "class", "struct", "enum" or "protocol". The first
    // look-behind is ":" with an optional blank, written as two fixed-length alternatives
    // because PCRE2 rejects look-behinds of variable length.
    for (const char* prefix : {R"((?<=:|:\s))", R"((?<=\bas\s))", R"((?<=class\s))", R"((?<=struct\s))",
                               R"((?<=enum\s))", R"((?<=protocol\s))"}) {
        rules << Rule{QString::fromLatin1(prefix) + QStringLiteral(R"(\b[A-Z][A-Za-z0-9_]*\b)"), false, 0, Color::cyan};
    }
    return rules;
}

struct Compiled {
    QRegularExpression regex;
    int group = 0;
    Color color = Color::accent;
};

// Compiled once per thread and language (the editor colours off the main thread too).
const std::vector<Compiled>& compiledRules(const QString& language) {
    // The cache is keyed by language name, so each thread compiles a language's rules once.
    // "plain" caches an empty vector.
    thread_local QHash<QString, std::vector<Compiled>> cache;
    auto it = cache.find(language);
    if (it != cache.end()) return *it;
    std::vector<Compiled> compiled;
    for (const Rule& rule : rulesFor(language)) {
        // UseUnicodePropertiesOption makes \w, \d, \s and \b follow Unicode classes rather than
        // ASCII only.
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (rule.multiline) options |= QRegularExpression::MultilineOption;
        QRegularExpression regex(rule.pattern, options);
        // A pattern that does not compile is skipped.
        if (!regex.isValid()) continue;
        regex.optimize();
        compiled.push_back({std::move(regex), rule.group, rule.color});
    }
    return *cache.insert(language, std::move(compiled));
}

}  // namespace

QString detectLanguage(const QString& path) {
    static const QHash<QString, QString> byExtension{
        {"swift", "swift"}, {"py", "python"},    {"js", "javascript"}, {"ts", "typescript"}, {"tsx", "typescript"},
        {"rs", "rust"},     {"go", "go"},        {"rb", "ruby"},       {"json", "json"},     {"yaml", "yaml"},
        {"yml", "yaml"},    {"md", "markdown"},  {"sh", "shell"},      {"bash", "shell"},    {"zsh", "shell"},
        {"c", "c"},         {"h", "c"},          {"cpp", "cpp"},       {"cc", "cpp"},        {"cxx", "cpp"},
        {"hpp", "cpp"},     {"java", "java"},    {"css", "css"},       {"html", "html"},     {"htm", "html"},
        {"xml", "xml"}};
    // Only the part after the last '/' is examined. dot <= 0 covers names with no dot and names
    // whose only dot leads, such as ".bashrc"; a trailing dot also gives "plain". Example:
    // "src/Main.CPP" yields "CPP", which lowers to "cpp".
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return QStringLiteral("plain");
    return byExtension.value(name.mid(dot + 1).toLower(), QStringLiteral("plain"));
}

QList<Rule> rulesFor(const QString& language) {
    // Unknown names fall through to codeRules. They still get double-quoted strings, numbers and
    // capitalised type names, but no comments or keywords.
    if (language == QLatin1String("plain")) return {};
    if (language == QLatin1String("markdown")) return markdownRules();
    if (language == QLatin1String("html") || language == QLatin1String("xml")) return markupRules();
    return codeRules(language);
}

QList<ColorRun> highlight(QStringView text, const QString& path) { return highlightLanguage(text, detectLanguage(path)); }

QList<ColorRun> highlightLanguage(QStringView text, const QString& language) {
    QList<ColorRun> runs;
    // Empty text or a language with no usable rules gives no runs.
    if (text.isEmpty()) return runs;
    const std::vector<Compiled>& rules = compiledRules(language);
    if (rules.empty()) return runs;
    // One colour per character, later rules overwriting earlier ones, then cut into runs.
    std::vector<std::uint8_t> colours(size_t(text.size()), 0);
    for (const Compiled& rule : rules) {
        QRegularExpressionMatchIterator it = rule.regex.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype start = match.capturedStart(rule.group);
            const qsizetype length = match.capturedLength(rule.group);
            // A capture group that did not take part reports start -1, and an empty match has
            // length 0; both are skipped so memset never gets a negative offset or empty span.
            if (start < 0 || length <= 0) continue;
            std::memset(colours.data() + start, int(rule.color), size_t(length));
        }
    }
    // Adjacent equal bytes merge into one run. For example, bytes [0,3,3,0] produce a single run
    // {1, 2, green}, and uncoloured stretches produce no run.
    for (qsizetype i = 0; i < text.size();) {
        const std::uint8_t c = colours[size_t(i)];
        qsizetype j = i + 1;
        while (j < text.size() && colours[size_t(j)] == c) ++j;
        if (c) runs << ColorRun{int(i), int(j - i), Color(c)};
        i = j;
    }
    return runs;
}

QStringList keywordsFor(const QString& language) {
    static const QHash<QString, QStringList> lists{
        {"swift", QStringLiteral("func class struct enum let var if else for while return import guard switch case "
                                 "break continue protocol extension override private public internal fileprivate "
                                 "open static self nil true false init deinit throws throw try catch defer where in "
                                 "is as typealias associatedtype weak unowned lazy mutating final required "
                                 "convenience dynamic optional some any async await")
                      .split(QLatin1Char(' '))},
        {"python", QStringLiteral("def class if elif else for while return import from as with try except finally "
                                  "raise pass break continue and or not in is None True False lambda yield global "
                                  "nonlocal assert del async await")
                       .split(QLatin1Char(' '))},
        {"javascript", QStringLiteral("function class const let var if else for while return import export from "
                                      "switch case break continue new this null undefined true false try catch "
                                      "finally throw async await yield typeof instanceof delete void default extends "
                                      "implements interface type enum static private public protected readonly "
                                      "abstract")
                           .split(QLatin1Char(' '))},
        {"rust", QStringLiteral("fn struct enum let mut if else for while loop return use mod pub crate self super "
                                "match impl trait type const static ref move async await unsafe where true false as "
                                "in break continue extern dyn")
                     .split(QLatin1Char(' '))},
        {"go", QStringLiteral("func type struct interface var const if else for range return import package switch "
                              "case break continue defer go select chan map nil true false default fallthrough")
                   .split(QLatin1Char(' '))},
        {"ruby", QStringLiteral("def class module if elsif else unless for while until return require include extend "
                                "do end begin rescue ensure raise yield self nil true false and or not in then case "
                                "when break next")
                     .split(QLatin1Char(' '))},
        {"json", QStringLiteral("true false null").split(QLatin1Char(' '))},
        {"shell", QStringLiteral("if then else elif fi for while do done case esac function return exit echo export "
                                 "local readonly shift set unset source in true false")
                      .split(QLatin1Char(' '))},
    };
    // typescript reuses the javascript list. Languages missing from the table, such as c, cpp,
    // java and css, get an empty list.
    if (language == QLatin1String("typescript")) return lists.value(QStringLiteral("javascript"));
    return lists.value(language);
}

}  // namespace VRNXSyntaxHighlighter
