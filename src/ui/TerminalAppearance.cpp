/*
 * Pushes colours and a font onto terminals. The list overload resolves the current terminal theme
 * and one font sized for the window's zoom delta, then hands both to the single-terminal overload
 * for each view, which skips null.
 */
#include "ui/TerminalAppearance.h"

#include "core/AppSettings.h"
#include "ui/terminal/AgentTerminalView.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace TerminalAppearance {

void apply(TerminalWidget* terminal, const TerminalTheme& theme, const QFont& font) {
    if (!terminal) return;
    theme.apply(terminal);
    terminal->setTerminalFont(font);
}

void apply(const QList<AgentTerminalView*>& views, double fontDelta) {
    const TerminalTheme& theme = TerminalThemes::current();
    const QFont font = Theme::terminalFont(AppSettings::terminalFontSize(fontDelta));
    for (AgentTerminalView* view : views) apply(view, theme, font);
}

}  // namespace TerminalAppearance
