#pragma once

#include <QFont>
#include <QList>

class AgentTerminalView;
class TerminalWidget;
struct TerminalTheme;

// Theme and font of a window's terminals, as the settings and the window's zoom ask.
namespace TerminalAppearance {

// Colours and font of one terminal.
void apply(TerminalWidget* terminal, const TerminalTheme& theme, const QFont& font);
// The current theme and the terminal font of AppSettings::terminalFontSize(fontDelta) on each of
// a window's views.
void apply(const QList<AgentTerminalView*>& views, double fontDelta);

}  // namespace TerminalAppearance
