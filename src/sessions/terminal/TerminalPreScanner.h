#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

// Looks at the escape sequences of a child's output on their way to libvterm, for what
// libvterm 0.1.4 lacks or gets wrong: faint text (SGR 2), synchronized updates (mode 2026), the
// modes a full reset clears, sequences or UTF-8 characters cut by the end of a read (it loses
// the first part of a split OSC or DCS string), and parameters past the 16 it has room for. Everything else passes untouched and
// without copying.
class TerminalPreScanner {
public:
    // Receives the stream in order: the bytes for the emulator and, between them, what the
    // scanner found at that point.
    class Sink {
    public:
        virtual void pass(const char* data, size_t size) = 0;
        // An SGR that leaves faint on has just passed.
        virtual void faint() = 0;
        // A DECSET or DECRST naming mode 2026 has just passed.
        virtual void synchronizedUpdate(bool on) = 0;
        // The program asked whether mode 2026 is known (DECRQM); the query is not passed on.
        virtual void synchronizedUpdateQueried() = 0;
        // A full reset (RIS) has just passed.
        virtual void fullReset() = 0;

    protected:
        ~Sink() = default;
    };

    // A sequence longer than this is not held back any more but passed on and skipped to its end.
    static constexpr size_t kMaxHeldSequence = 64 * 1024;
    static constexpr int kSynchronizedUpdate = 2026;
    static constexpr int kMaxParameters = 16;

    void scan(QByteArrayView bytes, Sink& sink);
    // Light: the sink acts on the sequences itself (faint, mode 2026 and the query for it, a full
    // reset, parameters past 16); only what the end of a read cuts is held back.
    void setLight(bool on) { light_ = on; }
    // Whether an SGR's parameters leave faint on (SGR 2 not undone by a later 0 or 22).
    static bool faintAfterSgr(const char* params, size_t size);
    static bool modeListHas(const char* params, size_t size, int mode);
    // Bytes held back, waiting for the rest of their sequence.
    qsizetype heldBytes() const { return held_.size(); }
    void reset();

private:
    void scanChunk(const char* data, size_t size, Sink& sink);

    QByteArray held_;
    bool inOverlongString_ = false;
    bool inOverlongCsi_ = false;
    bool light_ = false;
};
