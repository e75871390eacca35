#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <utility>

class TerminalSurface;
struct TermRow;

// A selection over a surface's lines, by characters, words or whole lines, and its text. Lines
// carry their stable number (see TerminalSurface::linesPushed()), so a selection stays on its
// text while output scrolls. No widget: the view maps the pointer to positions.
class TerminalSelection {
public:
    struct Pos {
        int64_t line = 0;
        int col = 0;  // a boundary between cells: 0 ... columns
        auto operator<=>(const Pos&) const = default;
    };
    enum class Mode { Character, Word, Line };

    explicit TerminalSelection(const TerminalSurface& surface) : s_(surface) {}

    // ---- The surface's lines: scroll-back first, then the screen.
    int64_t firstLine() const;
    int64_t lastLine() const;  // exclusive
    // The row of a line; `scratch` holds it when it comes from the scroll-back. Null out of range.
    const TermRow* lineRow(int64_t line, TermRow& scratch) const;
    // The line goes on in the next one (it was wrapped, not ended).
    bool lineWrapped(int64_t line) const;

    // ---- Word and line rules. A word is a run of letters, digits and the characters of paths
    // and URLs ("_-./~:@%+#?&=", anything beyond ASCII); any other cell is a word of its own.
    Pos wordStart(Pos p) const;
    Pos wordEnd(Pos p) const;
    // The logical line around `line`: its wrapped neighbours joined, from column 0 to the end.
    std::pair<Pos, Pos> lineRange(int64_t line) const;

    // ---- The selection
    // Starts one at `at`: empty by characters, the word or the line under it otherwise.
    void begin(Pos at, Mode mode);
    // Moves the loose end to `to`, widened to the mode's unit. False when nothing changed.
    bool extend(Pos to);
    void selectAll();
    void clear() { active_ = false; }

    bool hasSelection() const;
    Mode mode() const { return mode_; }
    // Start and end, in order.
    std::pair<Pos, Pos> range() const;
    // The selected text: rows joined with "\n" except where a line wraps, trailing blanks of each
    // line dropped, blank cells inside kept as spaces.
    QString text() const;

private:
    const TerminalSurface& s_;
    bool active_ = false;
    Mode mode_ = Mode::Character;
    // The anchor is a range (the word or line selection started on); the head is the loose end.
    Pos anchor_;
    Pos anchorEnd_;
    Pos head_;
};
