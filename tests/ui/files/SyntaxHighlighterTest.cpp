/*
 * Checks the three parts of VRNXSyntaxHighlighter. detectLanguage maps a path to a language name,
 * rulesFor and keywordsFor give each language's regex rules and keyword list, and highlight
 * returns the coloured runs for a text. colorName and render turn runs into readable strings, so
 * each expected value is a sequence of colour[text] pieces, and an empty string means no runs at
 * all. The cases pin down that rules apply in order, with later matches recolouring earlier ones.
 * A last test checks that the fixed-length look-behind used for type names picks out exactly the
 * words a hand-written version of the same rule does.
 */
#include "ui/files/SyntaxHighlighter.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

namespace H = VRNXSyntaxHighlighter;

// Gives each colour a short name for the expected strings; a value outside the listed enumerators
// falls through to "?".
QString colorName(H::Color c) {
    switch (c) {
    case H::Color::text3: return "text3";
    case H::Color::accent: return "accent";
    case H::Color::green: return "green";
    case H::Color::yellow: return "yellow";
    case H::Color::cyan: return "cyan";
    case H::Color::white: return "white";
    }
    return "?";
}

// "accent[return] text3[ x]": each coloured stretch with its text.
QString render(const QString& text, const QList<H::ColorRun>& runs) {
    QStringList parts;
    // Each run's start and length index into the same text that was highlighted, so mid cuts out
    // exactly the coloured stretch.
    for (const H::ColorRun& run : runs) parts << colorName(run.color) + "[" + text.mid(run.start, run.length) + "]";
    return parts.join(' ');
}

TEST(SyntaxHighlighter, LanguagesByExtension) {
    const struct {
        const char* path;
        const char* language;
    } cases[] = {
        {"a.swift", "swift"}, {"notes.MD", "markdown"}, {"x.tsx", "typescript"}, {"app.jsx", "plain"},
        {"Makefile", "plain"}, {"/p/.bashrc", "plain"}, {"run.zsh", "shell"}, {"k.yml", "yaml"},
        {"v.hpp", "cpp"},      {"m.h", "c"},            {"i.HTM", "html"},      {"/dir.d/file", "plain"},
    };
    // Extensions match regardless of case (notes.MD, i.HTM). jsx, Makefile and dotfiles such as
    // .bashrc fall back to plain, and the dot in a folder name such as dir.d is not taken as an
    // extension.
    for (const auto& c : cases) EXPECT_EQ(H::detectLanguage(c.path), c.language) << c.path;
}

TEST(SyntaxHighlighter, RulesColourInOrderAndLaterRulesWin) {
    // In the Python case x = "a#b" + y, the comment rule first colours from # to the line's end.
    // The string rule then recolours "a#b" green, so only ' + y' keeps the comment colour. The
    // Swift comment case splits the same way around return.
    const struct {
        const char* path;
        QString text;
        QString expected;
    } cases[] = {
        // Plain files keep the base colour.
        {"app.jsx", "const x = 1 // no", ""},
        {"LICENSE", "if true then 42", ""},
        {"empty.swift", "", ""},
        // Keywords come after comments, so they show inside them.
        {"a.swift", "// return x", "text3[// ] accent[return] text3[ x]"},
        // The comment runs to the line's end first; the string then takes its own colour back.
        {"a.py", "x = \"a#b\" + y", "green[\"a#b\"] text3[ + y]"},
        {"a.py", "def f(): return 'x'", "accent[def] accent[return] green['x']"},
        {"a.sh", "echo \"$HOME\" # hi", "accent[echo] green[\"$HOME\"] text3[# hi]"},
        {"d.json", "{\"a\": 1.5, \"b\": true, \"c\": null}",
         "green[\"a\"] yellow[1.5] green[\"b\"] accent[true] green[\"c\"] accent[null]"},
        {"s.c", "char *s = \"a\\\"b\"; /* x\n y */ int", "green[\"a\\\"b\"] text3[/* x\n y */]"},
        {"t.swift", "let v: Foo = x as Bar; var w:Baz", "accent[let] cyan[Foo] accent[as] cyan[Bar] accent[var] cyan[Baz]"},
        {"t.swift", "class Widget: View {}", "accent[class] cyan[Widget] cyan[View]"},
        {"t.rs", "let n = 1e10 + 0x2;", "accent[let] yellow[1e10]"},
        // Markdown: only a link's target, fences with their content, emphasis in white.
        {"notes.MD", "# Title", "accent[# Title]"},
        {"r.md", "See [guide](docs/guide.md) now", "cyan[docs/guide.md]"},
        {"r.md", "a **b** and *c* and _d_ `e`", "white[**b**] white[*c*] white[_d_] green[`e`]"},
        {"r.md", "- item\n> quote\n1. one", "accent[-] text3[>] accent[1.]"},
        {"r.md", "```swift\nlet x = 1\n```\nafter https://x.org/y", "green[```swift\nlet x = 1\n```] cyan[https://x.org/y]"},
        {"p.html", "<a href=\"x\">t</a><!-- c -->", "accent[<a href=] green[\"x\"] accent[>] accent[</a>] text3[<!-- c -->]"},
    };
    for (const auto& c : cases) {
        // Several cases share a path, so a failure prints the text as well.
        EXPECT_EQ(render(c.text, H::highlight(c.text, c.path)), c.expected) << c.path << ": " << c.text.toStdString();
    }
}

TEST(SyntaxHighlighter, EveryRuleCompilesInEveryLanguage) {
    for (const char* language : {"swift", "python", "javascript", "typescript", "rust", "go", "ruby", "json", "yaml",
                                 "markdown", "shell", "c", "cpp", "java", "css", "html", "xml"}) {
        // Each language needs at least one rule, and each pattern must compile under the
        // Unicode-properties option; errorString names the part that failed.
        const QList<H::Rule> rules = H::rulesFor(language);
        EXPECT_FALSE(rules.isEmpty()) << language;
        for (const H::Rule& rule : rules) {
            QRegularExpression regex(rule.pattern, QRegularExpression::UseUnicodePropertiesOption);
            EXPECT_TRUE(regex.isValid()) << language << ": " << rule.pattern.toStdString() << " "
                                         << regex.errorString().toStdString();
        }
    }
    // The keyword counts are pinned, so any keyword added or dropped shows up here. TypeScript
    // reuses JavaScript's list exactly, and css has no keywords.
    EXPECT_EQ(H::keywordsFor("swift").size(), 56);
    EXPECT_EQ(H::keywordsFor("python").size(), 35);
    EXPECT_EQ(H::keywordsFor("typescript"), H::keywordsFor("javascript"));
    EXPECT_EQ(H::keywordsFor("javascript").size(), 46);
    EXPECT_EQ(H::keywordsFor("rust").size(), 37);
    EXPECT_EQ(H::keywordsFor("go").size(), 27);
    EXPECT_EQ(H::keywordsFor("ruby").size(), 34);
    EXPECT_EQ(H::keywordsFor("shell").size(), 25);
    EXPECT_TRUE(H::keywordsFor("css").isEmpty());
}

// The type-name rule is written "(?<=:\s?)" where look-behinds may vary in length. PCRE2 refuses
// that, so it is two fixed-length alternatives; they must accept exactly the same names: a
// capitalised word right after ":" or after ":" and one blank.
TEST(SyntaxHighlighter, TheRewrittenLookBehindMatchesWhatTheOriginalMeant) {
    EXPECT_FALSE(QRegularExpression(R"((?<=:\s?)\b[A-Z][A-Za-z0-9_]*\b)").isValid());
    QRegularExpression rewritten(R"((?<=:|:\s)\b[A-Z][A-Za-z0-9_]*\b)", QRegularExpression::UseUnicodePropertiesOption);
    // word finds every capitalised identifier without context; the expected list is filtered by
    // hand from its matches.
    QRegularExpression word(R"(\b[A-Z][A-Za-z0-9_]*\b)", QRegularExpression::UseUnicodePropertiesOption);
    ASSERT_TRUE(rewritten.isValid());
    // These texts probe the edges. "a:  Foo" (two blanks) and "a : Foo" (blank before the colon)
    // must not colour Foo, while "x::Foo" must. A tab or newline counts as the one blank, because
    // both \s and isSpace accept them.
    const QStringList texts{
        "a: Foo", "a:Foo", "a:  Foo", "a:\tFoo", "a:\nFoo", "x::Foo", "a : Foo", "Foo: Bar:Baz : Qux",
        "a:é Foo", "dict[str: Int]", ":Start", "a: foo", "a: F_1x", "a:(Foo)", "a: Föo", "a: FOO_BAR9 end",
    };
    for (const QString& text : texts) {
        QList<std::pair<qsizetype, qsizetype>> expected, actual;
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const qsizetype p = m.capturedStart();
            // colon and colonBlank restate the rule in plain code. For "a:\tFoo", p is 3, text[1]
            // is ':' and text[2] is a tab, so colonBlank holds and Foo is expected.
            const bool colon = p >= 1 && text[p - 1] == ':';
            const bool colonBlank = p >= 2 && text[p - 2] == ':' && text[p - 1].isSpace();
            if (colon || colonBlank) expected << std::pair{p, m.capturedLength()};
        }
        for (auto it = rewritten.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            actual << std::pair{m.capturedStart(), m.capturedLength()};
        }
        // Positions and lengths are compared in order, so an extra, missing or differently sized
        // match fails for that text.
        EXPECT_EQ(actual, expected) << text.toStdString();
    }
}

}  // namespace
