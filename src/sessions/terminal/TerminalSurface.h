#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sessions/terminal/TerminalGrid.h"

class TerminalHyperlinks;

// The emulator of a terminal: libvterm's state layer driving our own screen grid and
// scroll-back. It only parses and keeps the screen: bytes come in through feed(), and what it
// sends toward the child (typed keys, replies to queries) goes out through the writer its host
// gives it. No process and no widget code; a TerminalHost owns it, views draw it.
class TerminalSurface : public QObject {
    Q_OBJECT
public:
    enum class MouseTracking { Off, X10, Normal, ButtonEvent, AnyEvent };
    enum class CursorShape { Block, Underline, Bar };

    static constexpr int kDefaultScrollback = 10000;

    explicit TerminalSurface(int columns = 80, int rows = 24, QObject* parent = nullptr);
    ~TerminalSurface() override;

    // Where bytes for the child go; none: they are dropped (after the sent() signal).
    using Writer = std::function<void(QByteArrayView)>;
    void setWriter(Writer writer) { writer_ = std::move(writer); }

    // ---- Input to the emulator and output to the child
    // Emulates `bytes` as if the child had written them (no tap).
    void feed(QByteArrayView bytes);
    void sendBytes(QByteArrayView bytes);
    void sendText(QStringView text);
    // Pasted text: line ends become CR, control characters are dropped, and it is bracketed
    // when the program asked for bracketed paste.
    void paste(QStringView text);
    // A key press (Qt key code, modifiers, the text it produced). False when nothing was sent.
    bool sendKey(int key, Qt::KeyboardModifiers modifiers, QStringView text = {});
    // One mouse button report at a cell (button 1-3, or 4/5 for the wheel), encoded in the
    // program's mouse protocol; nothing when the program does not track the mouse.
    void sendMouseReport(int button, bool release, bool shift, bool meta, bool control, int column, int row);
    // Pointer input as the view sees it; libvterm decides what the program is told.
    void mouseMove(int column, int row, Qt::KeyboardModifiers modifiers);
    void mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers);
    void setFocused(bool focused);

    // ---- Emulator state
    int columns() const { return cols_; }
    int rows() const { return rows_; }
    // Emits resized() (also when only the pixel size changed), so the host can tell the child.
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);
    int pixelWidth() const;
    int pixelHeight() const;
    bool isAlternateScreen() const { return screen_ == &alt_; }
    MouseTracking mouseTracking() const { return mouseTracking_; }
    bool applicationCursorKeys() const;
    bool bracketedPaste() const;
    // Text of visible row `row` (0 = top), trailing blanks removed; empty out of range.
    QString rowText(int row) const;
    QString screenText() const;
    QString title() const { return title_; }
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorCol_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool cursorBlinks() const { return cursorBlink_; }
    CursorShape cursorShape() const { return cursorShape_; }
    bool reverseVideo() const { return reverseVideo_; }
    // The program is between the begin and end of a synchronized update (mode 2026): the view
    // should not show a half-drawn frame.
    bool synchronizedUpdate() const { return synchronizedUpdate_; }

    // ---- Cells for the view
    const TermRow& screenRow(int row) const { return screen_->row(row); }
    const TermScrollback& scrollback() const { return scrollback_; }
    void setScrollbackLimit(int lines);
    // Rows ever pushed into the scroll-back minus rows taken back: with it a line keeps one
    // number while it scrolls (screen row r is line linesPushed() + r).
    int64_t linesPushed() const { return linesPushed_; }
    // OSC 8 links: their URIs, and the spans of the lines in the scroll-back (screen rows carry
    // theirs).
    const TerminalHyperlinks& hyperlinks() const;
    // A change of width rewraps the primary screen and the scroll-back: where the text of line
    // `line` (numbered as before the last resize) now starts. `line` itself when the last resize
    // kept the width.
    int64_t lineAfterReflow(int64_t line) const;

    // Damage since the last takeDamage(): per screen row, bit 1 = repaint, bit 2 = content
    // written (not just moved).
    enum : uint8_t { kRepaint = 1, kContentChanged = 2 };
    const std::vector<uint8_t>& damage() const { return damage_; }
    int scrolledSinceDamage() const { return scrolled_; }
    void takeDamage();

    // ---- Colours the program may ask about (and the view draws with), as 0xRRGGBB.
    void setDefaultColors(uint32_t foreground, uint32_t background, uint32_t cursor);
    void setPaletteColor(int index, uint32_t rgb);
    uint32_t paletteColor(int index) const { return palette_[size_t(index & 0xFF)]; }
    uint32_t defaultForeground() const { return defaultFg_; }
    uint32_t defaultBackground() const { return defaultBg_; }
    uint32_t cursorColor() const { return cursorColor_; }
    uint32_t resolve(uint32_t termColor, bool foreground) const;

    struct Impl;  // libvterm glue, defined in the .cpp

signals:
    // Something visible changed since the last takeDamage(); once per such period (and again
    // when a synchronized update ends with damage pending).
    void damaged();
    void titleChanged(const QString& title);
    void bell();
    void resized(int columns, int rows, int pixelWidth, int pixelHeight);
    // Every byte sequence on its way to the child, unaltered, before the writer gets it.
    void sent(QByteArrayView bytes);

private:
    friend struct Impl;
    void setSynchronizedUpdate(bool on);
    void fullReset();
    void write(const char* data, size_t size);
    void markDirty(int row, uint8_t bits) {
        damage_[size_t(row)] |= bits;
        if (!damagePending_) damageStarted();
    }
    void damageStarted();
    void markAllDirty(uint8_t bits);
    QByteArray capture(const std::function<void()>& fn) const;

    std::unique_ptr<Impl> d_;
    Writer writer_;
    int cols_;
    int rows_;
    TermScreenBuffer primary_;
    TermScreenBuffer alt_;
    TermScreenBuffer* screen_ = &primary_;
    TermScrollback scrollback_{kDefaultScrollback};
    int64_t linesPushed_ = 0;
    int64_t reflowBase_ = 0;
    std::vector<int> reflowMap_;

    std::vector<uint8_t> damage_;
    bool damagePending_ = false;
    bool allRepaint_ = false;  // every row has kRepaint since the last takeDamage()
    int scrolled_ = 0;

    int cursorRow_ = 0;
    int cursorCol_ = 0;
    bool cursorVisible_ = true;
    bool cursorBlink_ = true;
    CursorShape cursorShape_ = CursorShape::Block;
    bool reverseVideo_ = false;
    bool synchronizedUpdate_ = false;
    MouseTracking mouseTracking_ = MouseTracking::Off;
    QString title_;

    std::array<uint32_t, 256> palette_{};
    uint32_t defaultFg_ = 0xD0D0D0;
    uint32_t defaultBg_ = 0x000000;
    uint32_t cursorColor_ = 0xD0D0D0;
};
