#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

#include "sessions/terminal/TerminalSelection.h"

class TerminalSurface;

// What in a terminal can be opened: OSC 8 hyperlinks, plain http(s) URLs and `path:line`
// references (a compiler's "src/main.cpp:42:7"). The view asks for the link under the pointer
// while Ctrl is held; nothing here opens anything.
namespace TerminalLinks {

// A URL or a path:line found in a line of text.
struct Candidate {
    enum class Kind { Url, FileLine };
    Kind kind = Kind::Url;
    int start = 0;   // UTF-16 units into the text
    int length = 0;
    QString target;  // the URL, or the path as written
    int line = 0;    // FileLine: 1-based line, and column (0 when not given)
    int column = 0;
    bool operator==(const Candidate&) const = default;
};

// Every URL and path:line in `text`, left to right, none overlapping (a URL wins). A URL ends at
// a blank, a quote or an angle bracket; trailing punctuation and closing brackets without their
// opening one are not part of it.
QList<Candidate> detect(QStringView text);

struct Link {
    enum class Kind { Hyperlink, Url, FileLine };
    Kind kind = Kind::Url;
    QString target;  // the URI, or the path as written
    int line = 0;
    int column = 0;
    // The cells it covers: from `start` to the boundary `end` (a later line when it wraps).
    TerminalSelection::Pos start;
    TerminalSelection::Pos end;
};

// The link at a cell: an OSC 8 hyperlink there, else a URL or path:line in the logical line
// around it (its soft-wrapped rows joined).
std::optional<Link> linkAt(const TerminalSurface& surface, TerminalSelection::Pos at);

// The file a path:line names: `path` ("~/" is the home) taken relative to `directory`, when it
// is an existing regular file inside that directory. Canonical and absolute.
std::optional<QString> resolveFile(const QString& path, const QString& directory);

}  // namespace TerminalLinks
