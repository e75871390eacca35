#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sessions/terminal/TerminalGrid.h"
#include "sessions/terminal/TerminalUtf8.h"

// Most of what programs print, written into the screen without going through libvterm's parser:
// text whose width is known, CR, LF, BS, SGR colours and styles, cursor addressing (CUP) and
// erase in line (EL). Anything else is handed to libvterm, after telling it where the cursor
// and the pen went. The lane writes exactly what libvterm would have written: it leaves to
// libvterm every glyph that reaches the last column (the pending wrap is libvterm's), and all
// text while a mode that changes where or how text lands is on (insert, origin, margins,
// character sets, protection, double-width lines), watching the sequences it hands over for
// those modes.
class TerminalFastLane {
public:
    // What the lane drives: the screen (through the same effects libvterm's callbacks have) and
    // libvterm itself.
    class Target {
    public:
        virtual int laneRows() const = 0;
        virtual int laneColumns() const = 0;
        virtual void vtermCursor(int& row, int& col) = 0;
        // Bytes for libvterm to parse as if they came from the child.
        virtual void handOff(const char* data, size_t size) = 0;
        // `count` narrow ASCII glyphs from (row, col), none reaching the last column.
        virtual void putAscii(int row, int col, const char* text, int count) = 0;
        // `count` glyphs that stand alone (no marks), of the given widths, from (row, col), none
        // reaching the last column.
        virtual void putRun(int row, int col, const uint32_t* chars, const uint8_t* widths, int count) = 0;
        // One glyph: a base character and its combining marks, NUL-terminated.
        virtual void putGlyph(const uint32_t* chars, int width, int row, int col, bool protectedCell = false) = 0;
        virtual void cursorMoved(int row, int col, int oldRow, int oldCol) = 0;
        // Rows [top, bottom) move up by one; the bottom one comes in blank.
        virtual void scrollUp(int top, int bottom) = 0;
        virtual void eraseInRow(int row, int from, int to) = 0;
        // Cells from `col` on move right by one (insert mode), the first comes in blank.
        virtual void insertBlank(int row, int col) = 0;
        virtual TermPen& lanePen() = 0;
        // What libvterm lacks: mode 2026 set or reset, asked about; a full reset done.
        virtual void synchronizedUpdate(bool on) = 0;
        virtual void synchronizedUpdateQueried() = 0;
        virtual void fullReset() = 0;

    protected:
        ~Target() = default;
    };

    explicit TerminalFastLane(Target& target) : target_(target) {}

    // Whole sequences in stream order (the pre-scanner holds back cut ones).
    void write(const char* data, size_t size);
    // Tells libvterm where the cursor and the pen went, before anything but write() uses it.
    void sync();
    // libvterm put a glyph: a combining mark that follows joins the last glyph put.
    void noteGlyph(const uint32_t* chars, int width, int row, int col);
    // The screen changed size (a scroll region may have been clipped).
    void resized();

    // Off: everything goes through libvterm (to compare against, in tests and benchmarks).
    static void setEnabled(bool on);
    static bool enabled();


    // libvterm's parser, as far as where a sequence ends.
    enum class Parse : uint8_t { Normal, Esc, CsiLeader, CsiArgs, CsiIntermed, String, EscInString };

private:
    static constexpr int kMaxChars = 6;  // what a cell keeps of a glyph

    enum class G0 : uint8_t { Utf8, Table };
    enum class Call : uint8_t { None, G0Utf8, G0Table, Utf8 };

    const char* word(const char* p, const char* end);
    void putAscii(const char* p, int count);
    const char* text(const char* p, const char* end);
    void glyph(const uint32_t* chars, int count);
    const char* joinMarks(const char* p, const char* end);
    void handOffGlyph(const uint32_t* chars, int count);
    const char* escape(const char* p, const char* end);
    const char* control(const char* p, const char* end);
    bool csi(char final, const char* params, size_t length);
    bool sgr(const char* params, size_t length);

    // Bytes for libvterm collect in a range given to it just before the lane acts again.
    void handOver(const char* from, const char* to);
    void handOverText(const char* from, const char* to);
    void handOverCsi(const char* from, const char* to);
    void flush();
    void acquire();
    void syncVterm();
    void reportCursor();
    void moveTo(int row, int col);
    void track(const char* from, const char* to);
    void trackEscape(const char* p, const char* end);
    void assumeWorst();
    void passShift();
    void reset();
    bool takesText(const char* p, const char* end, bool high) const;
    bool laneDecodes(const char* p, const char* end) const;
    bool active() const { return !origin_ && !lrMargin_ && !doubleWidth_; }

    Target& target_;

    const char* rangeFrom_ = nullptr;
    const char* rangeTo_ = nullptr;
    Parse pending_ = Parse::Normal;  // a handed-over sequence runs on into the next write
    static constexpr size_t kMaxPendingSequence = 256;
    std::string pendingSeq_;  // its bytes so far
    bool pendingTooLong_ = false;

    // libvterm's cursor as the lane moved it; `sure_`: libvterm has no wrap pending there.
    int row_ = 0;
    int col_ = 0;
    bool sure_ = false;
    bool moved_ = false;       // libvterm has not been told
    bool reportPending_ = false;
    int reportRow_ = 0;
    int reportCol_ = 0;
    bool penChanged_ = false;  // libvterm has not been told
    bool penReset_ = false;    // ... and it included a full reset

    // The last glyph put, which a combining mark joins.
    uint32_t last_[kMaxChars + 1] = {};
    int lastWidth_ = 0;
    int lastRow_ = 0;
    int lastCol_ = 0;
    bool lastIsLanes_ = false;  // put by the lane: libvterm's own idea of the last glyph is stale

    // Modes seen in what went to libvterm.
    bool insert_ = false;
    bool newline_ = false;
    bool origin_ = false;
    bool lrMargin_ = false;
    bool doubleWidth_ = false;
    bool protected_ = false;
    bool protectedUnknown_ = false;  // protected_ is a guess
    bool g0Plain_ = true;  // G0 prints ASCII as itself
    std::array<G0, 4> sets_{G0::Utf8, G0::Utf8, G0::Utf8, G0::Utf8};  // G0-G3
    uint8_t gl_ = 0;
    bool singleShift_ = false;
    char shift_ = 0;  // 'N' or 'O': a single shift libvterm has not been given yet
    int shiftSet_ = 2;
    bool regionKnown_ = true;
    int regionTop_ = 0;
    int regionBottom_ = -1;  // -1: the screen's bottom
    // libvterm's decoders: G0's when it is UTF-8, and the one for text starting past ASCII; which
    // one the current text call (text between controls) uses.
    TerminalUtf8::Decoder g0Dec_;
    TerminalUtf8::Decoder u8Dec_;
    TerminalUtf8::Decoder shiftDec_[2];  // G2's and G3's, for single shifts
    Call call_ = Call::None;
};
