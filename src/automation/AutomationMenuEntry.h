#pragma once

#include <QString>
#include <QUuid>

// One line of the Toolkit or Watchdogs menu as the models describe it; views turn the list into
// menu items and call back into the model with `index` / `id`.
struct AutomationMenuEntry {
    enum class Kind {
        Item,         // a toolkit command (index) or a watchdog (index, id; checkable)
        Placeholder,  // "No toolkit commands" / "No watchdogs", disabled
        Separator,
        EditFile,     // "Edit toolkit.json…" / "Edit watchdogs.json…"
        Reload,       // "Reload Toolkit"
    };
    Kind kind = Kind::Item;
    QString title;
    QString toolTip;  // the command line, the watchdog's summary, or a file's error
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    int index = -1;
    QUuid id;
    // The file behind this entry could not be read; `toolTip` says why.
    bool hasError = false;
};
