#pragma once

#include <QString>
#include <functional>

// One entry of the command palette.
struct PaletteCommand {
    QString title;     // shown in bold
    QString subtitle;  // shown below the title
    QString category;  // shown upper-cased at the right
    QString icon;      // a symbol name
    std::function<void()> action;
    // The group it is listed under; groups show headers when more than one has matches.
    QString section = QStringLiteral("Commands");
};
