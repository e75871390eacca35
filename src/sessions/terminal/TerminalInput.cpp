/*
 * Turns a Qt key press into a KeyAction. Keypad, editing, navigation and function keys become
 * libvterm keys with VTermModifier bits, so the surface encodes them in the program's current
 * modes. Ctrl control codes, Alt as an ESC prefix and ordinary text become raw bytes. keyAction
 * tries these in order: keypad, named keys, function keys, Ctrl codes, then typed text. pasteText
 * separately reduces pasted text to tabs, printable characters and CR line ends.
 */
#include "sessions/terminal/TerminalInput.h"

#include <vterm.h>

namespace TerminalInput {

namespace {

// Builders for the two kinds that send something; a default KeyAction is Kind::None and sends
// nothing.
KeyAction key(VTermKey k, int mods) { return {KeyAction::Kind::Key, int(k), mods, {}}; }
KeyAction bytes(QByteArray b) { return {KeyAction::Kind::Bytes, 0, 0, std::move(b)}; }

VTermKey keypadKey(int key) {
    switch (key) {
    case Qt::Key_0: return VTERM_KEY_KP_0;
    case Qt::Key_1: return VTERM_KEY_KP_1;
    case Qt::Key_2: return VTERM_KEY_KP_2;
    case Qt::Key_3: return VTERM_KEY_KP_3;
    case Qt::Key_4: return VTERM_KEY_KP_4;
    case Qt::Key_5: return VTERM_KEY_KP_5;
    case Qt::Key_6: return VTERM_KEY_KP_6;
    case Qt::Key_7: return VTERM_KEY_KP_7;
    case Qt::Key_8: return VTERM_KEY_KP_8;
    case Qt::Key_9: return VTERM_KEY_KP_9;
    case Qt::Key_Asterisk: return VTERM_KEY_KP_MULT;
    case Qt::Key_Plus: return VTERM_KEY_KP_PLUS;
    case Qt::Key_Comma: return VTERM_KEY_KP_COMMA;
    case Qt::Key_Minus: return VTERM_KEY_KP_MINUS;
    case Qt::Key_Period: return VTERM_KEY_KP_PERIOD;
    case Qt::Key_Slash: return VTERM_KEY_KP_DIVIDE;
    case Qt::Key_Enter: return VTERM_KEY_KP_ENTER;
    case Qt::Key_Equal: return VTERM_KEY_KP_EQUAL;
    default: return VTERM_KEY_NONE;
    }
}

// The legacy control character of a Ctrl chord, as every terminal sends it; -1 for none.
int controlCode(int key) {
    // Ctrl+A gives 1 and Ctrl+Z gives 26. A digit gives the same code as the punctuation listed
    // with it; for example, Ctrl+3 gives 0x1B, like Ctrl+[.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2: return 0;
    case Qt::Key_BracketLeft:
    case Qt::Key_3: return 0x1B;
    case Qt::Key_Backslash:
    case Qt::Key_4: return 0x1C;
    case Qt::Key_BracketRight:
    case Qt::Key_5: return 0x1D;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6: return 0x1E;
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7: return 0x1F;
    case Qt::Key_Question:
    case Qt::Key_8: return 0x7F;
    default: return -1;
    }
}

}  // namespace

int modifiers(bool shift, bool alt, bool control) {
    int mod = VTERM_MOD_NONE;
    if (shift) mod |= VTERM_MOD_SHIFT;
    if (alt) mod |= VTERM_MOD_ALT;
    if (control) mod |= VTERM_MOD_CTRL;
    return mod;
}

// Only Shift, Alt and Ctrl are mapped; Meta and Keypad add no bits.
int modifiers(Qt::KeyboardModifiers m) {
    return modifiers(m & Qt::ShiftModifier, m & Qt::AltModifier, m & Qt::ControlModifier);
}

KeyAction keyAction(int k, Qt::KeyboardModifiers mods, QStringView text) {
    const int mod = modifiers(mods);
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // The keys handled this way below keep Alt but lose Shift and Ctrl.
    const int altOnly = alt ? VTERM_MOD_ALT : VTERM_MOD_NONE;

    if (mods & Qt::KeypadModifier) {
        // Keypad keys with no entry in keypadKey fall through to the ordinary mapping.
        if (const VTermKey kp = keypadKey(k); kp != VTERM_KEY_NONE) return key(kp, mod);
    }

    switch (k) {
    // Enter, Backspace, Tab and Escape as xterm sends them: libvterm would turn Shift and Ctrl
    // on them into CSI u sequences that shells print as garbage.
    case Qt::Key_Return:
    case Qt::Key_Enter: return key(VTERM_KEY_ENTER, altOnly);
    case Qt::Key_Backspace:
        // Ctrl+Backspace sends BS (0x08) as a raw byte, with ESC before it when Alt is held too.
        if (ctrl) return bytes(alt ? QByteArray("\x1b\x08", 2) : QByteArray("\x08", 1));
        return key(VTERM_KEY_BACKSPACE, altOnly);
    case Qt::Key_Tab:
        // Shift+Tab is reported with Shift alone, so Ctrl and Alt are dropped.
        if (mods & Qt::ShiftModifier) return key(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
        return key(VTERM_KEY_TAB, altOnly);
    case Qt::Key_Backtab: return key(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
    case Qt::Key_Escape: return key(VTERM_KEY_ESCAPE, altOnly);
    case Qt::Key_Up: return key(VTERM_KEY_UP, mod);
    case Qt::Key_Down: return key(VTERM_KEY_DOWN, mod);
    case Qt::Key_Left: return key(VTERM_KEY_LEFT, mod);
    case Qt::Key_Right: return key(VTERM_KEY_RIGHT, mod);
    case Qt::Key_Insert: return key(VTERM_KEY_INS, mod);
    case Qt::Key_Delete: return key(VTERM_KEY_DEL, mod);
    case Qt::Key_Home: return key(VTERM_KEY_HOME, mod);
    case Qt::Key_End: return key(VTERM_KEY_END, mod);
    case Qt::Key_PageUp: return key(VTERM_KEY_PAGEUP, mod);
    case Qt::Key_PageDown: return key(VTERM_KEY_PAGEDOWN, mod);
    default: break;
    }
    // F1 maps to function key 1, F12 to 12, and so on up to F35, with the full modifier bits.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35) return key(VTermKey(VTERM_KEY_FUNCTION(k - Qt::Key_F1 + 1)), mod);

    if (ctrl) {
        // Example: Ctrl+C gives 3 and sends the single byte 0x03; Ctrl+Alt+C sends ESC followed by
        // 0x03.
        if (const int code = controlCode(k); code >= 0) {
            const char out[2] = {'\x1b', char(code)};
            return bytes(alt ? QByteArray(out, 2) : QByteArray(out + 1, 1));
        }
    }

    QString typed = text.toString();
    // Text that is itself a control character (Ctrl chords Qt translated) was handled above.
    if (!typed.isEmpty() && typed.at(0).unicode() < 0x20) typed.clear();
    // When Alt left no text, the letter is rebuilt from the key code: Alt+B gives "b" and
    // Alt+Shift+B gives "B", sent as ESC followed by the letter.
    if (typed.isEmpty() && alt && k >= Qt::Key_A && k <= Qt::Key_Z)
        typed = QChar(char16_t((mods & Qt::ShiftModifier ? 'A' : 'a') + (k - Qt::Key_A)));
    // Other printable ASCII keys fall back to their Qt key code, which matches the character in
    // that range.
    if (typed.isEmpty() && alt && k >= 0x20 && k < 0x7F) typed = QChar(char16_t(k));
    // Anything else, such as a lone modifier key, sends nothing.
    if (typed.isEmpty()) return {};
    // Alt is Meta: ESC before the character.
    return bytes(alt ? "\x1b" + typed.toUtf8() : typed.toUtf8());
}

QString pasteText(QStringView text) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t u = ch.unicode();
        // CR LF counts as one line end. A lone CR, a lone LF or the pair each become one CR, so
        // "a", CR, LF, "b", LF, "c" becomes "a", CR, "b", CR, "c".
        if (u == '\r') {
            clean += QLatin1Char('\r');
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        } else if (u == '\n') {
            clean += QLatin1Char('\r');
        } else if (u == '\t' || (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0))) {
            clean += ch;
        }
    }
    return clean;
}

}  // namespace TerminalInput
