/*
 * Defines the interface's fixed colours, the branch and state colour lookups, the font choices and
 * the dark application palette. Colours are built fresh on each call, except the branch palette,
 * which is a static array. terminalFont chooses the terminal font from a preference, a candidate
 * list and a FontCatalog. The installed catalog answers from QFontDatabase, and the three-argument
 * overload accepts any catalog. darkPalette flattens the translucent text colours onto the
 * background so every role it sets is opaque.
 */
#include "ui/Theme.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace Theme {

namespace {
// White at the given opacity; the three text levels differ only in alpha.
QColor white(double alpha) {
    QColor c(255, 255, 255);
    c.setAlphaF(float(alpha));
    return c;
}
}  // namespace

QColor bg() { return QColor(13, 13, 13); }
QColor surface1() { return QColor(26, 26, 26); }
QColor surface2() { return QColor(38, 38, 38); }
QColor surface3() { return QColor(51, 51, 51); }
QColor text1() { return white(0.85); }
QColor text2() { return white(0.70); }
QColor text3() { return white(0.35); }
QColor accent() { return QColor(0xFF, 0x95, 0x00); }
QColor green() { return QColor(0x34, 0xC7, 0x59); }
QColor yellow() { return QColor(0xFF, 0xCC, 0x00); }
QColor red() { return QColor(0xFF, 0x3B, 0x30); }
QColor cyan() { return QColor(0x32, 0xD4, 0xDE); }

const std::array<QColor, 8>& branchPalette() {
    static const std::array<QColor, 8> palette = {
        QColor(0xFF9500), QColor(0x34C759), QColor(0x32D4DE), QColor(0x0A84FF),
        QColor(0xBF5AF2), QColor(0xFF6B9D), QColor(0xFFCC00), QColor(0xFF6F3B)};
    return palette;
}

QColor branchColor(const QString& branchName) {
    // FNV-1a 64-bit offset basis and prime. The hash runs over the UTF-8 bytes, so a name gives
    // the same colour in every run, and the modulo picks one of the eight palette entries.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (char byte : branchName.toUtf8()) {
        // Each byte goes through quint8 first so that a byte of a multi-byte character does not
        // sign-extend into the high bits.
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return branchPalette()[hash % branchPalette().size()];
}

QColor agentColor(QStringView agentID) {
    if (agentID == u"claude") return accent();
    if (agentID == u"codex") return green();
    if (agentID == u"shell") return cyan();
    return text3();
}

QColor stateColor(SessionState state) {
    switch (state) {
    case SessionState::generating: return green();
    case SessionState::thinking: return yellow();
    case SessionState::userInput: return accent();
    case SessionState::idle: return cyan();
    case SessionState::needsAttention: return red();
    case SessionState::exited: return text3();
    }
    // Reached only for a value outside the enumerators, such as one cast from a stored integer.
    return text3();
}

QColor stateColor(QStringView stateText) {
    const auto state = sessionStateFromText(stateText);
    return state ? stateColor(*state) : text3();
}

namespace {

// Rounds to the nearest whole pixel and keeps the result in 1...1000. For example, 12.5 gives 13
// and 0.2 gives 1; NaN or infinity gives 13.
int pixelSize(double points) {
    if (!std::isfinite(points)) return 13;
    return int(std::clamp(std::lround(points), 1L, 1000L));
}

class InstalledFonts : public FontCatalog {
public:
    // Finds a face by its full name in either spelling. The family loop only narrows the search to
    // families the name begins with, spaced or compact. The exact match is then tried against each
    // of that family's styles, and the first family in QFontDatabase's order that matches wins.
    // For example, "JetBrainsMono-Medium" passes the compact prefix test for "JetBrains Mono" and
    // equals "JetBrainsMono" + "-" + "Medium".
    std::optional<QFont> faceNamed(const QString& name) const override {
        if (name.isEmpty()) return std::nullopt;
        QString compactName = name;
        compactName.remove(QLatin1Char(' '));
        for (const QString& family : QFontDatabase::families()) {
            QString compactFamily = family;
            compactFamily.remove(QLatin1Char(' '));
            if (!name.startsWith(family) && !compactName.startsWith(compactFamily)) continue;
            for (const QString& style : QFontDatabase::styles(family)) {
                QString compactStyle = style;
                compactStyle.remove(QLatin1Char(' '));
                // "Family Style" as fontconfig names faces, "FamilyStyle-like" as PostScript does.
                if (name == family + QLatin1Char(' ') + style ||
                    name == compactFamily + QLatin1Char('-') + compactStyle) {
                    QFont font(family);
                    // Weight and italic come from the database entry for that style, so the face
                    // keeps its own weight rather than a default.
                    font.setWeight(QFont::Weight(QFontDatabase::weight(family, style)));
                    font.setItalic(QFontDatabase::italic(family, style));
                    return font;
                }
            }
        }
        return std::nullopt;
    }

    bool hasFamily(const QString& family) const override {
        // QFont would substitute silently; only a listed family counts.
        return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    }

    QFont systemFixedFont() const override { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }
};

// A family chosen by name alone is pinned to regular upright so the terminal does not inherit a
// bold or italic default.
QFont familyFont(const QString& family) {
    QFont font(family);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

}  // namespace

const FontCatalog& FontCatalog::installed() {
    static const InstalledFonts catalog;
    return catalog;
}

const QStringList& terminalFontCandidates() {
    static const QStringList candidates = {
        QStringLiteral("Hack Nerd Font Mono"), QStringLiteral("JetBrainsMono Nerd Font Mono"),
        QStringLiteral("MesloLGS NF"),         QStringLiteral("FiraCode Nerd Font Mono"),
        QStringLiteral("Hack Nerd Font"),      QStringLiteral("JetBrains Mono"),
        QStringLiteral("DejaVu Sans Mono"),
    };
    return candidates;
}

QFont terminalFont(double size) {
    return terminalFont(size, Preferences::shared().stringValue(PrefKey::TerminalFontName), FontCatalog::installed());
}

QFont terminalFont(double size, const std::optional<QString>& configuredName, const FontCatalog& catalog) {
    // Every path ends in this lambda. It sets the pixel size from pixelSize and a typewriter style
    // hint, so any substitute Qt picks is fixed-pitch.
    auto sized = [&](QFont font) {
        font.setPixelSize(pixelSize(size));
        font.setStyleHint(QFont::TypeWriter);
        return font;
    };
    // The configured name is tried first as an exact face, then as a family. An absent or empty
    // name goes straight to the candidates, and the system font is the last resort.
    if (configuredName && !configuredName->isEmpty()) {
        if (auto face = catalog.faceNamed(*configuredName)) return sized(*face);
        if (catalog.hasFamily(*configuredName)) return sized(familyFont(*configuredName));
    }
    for (const QString& family : terminalFontCandidates()) {
        if (catalog.hasFamily(family)) return sized(familyFont(family));
    }
    // The system fixed font may carry its own weight or slant, so it is reset to regular upright
    // like the family fonts.
    QFont fixed = catalog.systemFixedFont();
    fixed.setWeight(QFont::Normal);
    fixed.setItalic(false);
    return sized(fixed);
}

// Uses the same rounding and 1...1000 range as the terminal font, but always starts from the
// system's fixed font.
QFont monospacedFont(double points, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize(points));
    f.setWeight(weight);
    f.setItalic(false);
    return f;
}

QFont uiFont(double points, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    // Unlike pixelSize, this applies only the lower bound of one pixel.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

QPalette darkPalette() {
    // Opaque equivalents of the translucent text levels over the window background.
    auto over = [](const QColor& c, const QColor& base) {
        // Blends each channel as c * a + base * (1 - a). For example, text1 (alpha 0.85) over the
        // 13/255 background gives 0.85 + 0.051 * 0.15 ≈ 0.858, about 219 of 255, with full
        // opacity.
        const float a = c.alphaF();
        return QColor::fromRgbF(c.redF() * a + base.redF() * (1 - a), c.greenF() * a + base.greenF() * (1 - a),
                                c.blueF() * a + base.blueF() * (1 - a));
    };
    QPalette p;
    const QColor text = over(text1(), bg());
    const QColor dimText = over(text3(), bg());
    p.setColor(QPalette::Window, bg());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, surface1());
    p.setColor(QPalette::AlternateBase, surface2());
    p.setColor(QPalette::ToolTipBase, surface2());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, surface2());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, red());
    p.setColor(QPalette::Light, surface3());
    p.setColor(QPalette::Midlight, surface3());
    p.setColor(QPalette::Mid, surface2());
    p.setColor(QPalette::Dark, QColor(8, 8, 8));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::LinkVisited, accent().darker(120));
    // Disabled text in all three roles shares the dimmed level, and disabled buttons drop to the
    // bar surface.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, dimText);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, surface1());
    return p;
}

}  // namespace Theme
