#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <Qt>

// What the terminal sends to its child for a key press, a mouse report's modifiers and a paste.
// Pure functions: the surface carries them out (libvterm encodes keys in the program's modes).
namespace TerminalInput {

struct KeyAction {
    enum class Kind { None, Key, Bytes };
    Kind kind = Kind::None;
    int vtermKey = 0;   // Kind::Key: a VTermKey, encoded by libvterm in the current modes
    int modifiers = 0;  // Kind::Key: VTermModifier bits
    QByteArray bytes;   // Kind::Bytes: sent as they are
};

// A key press: Qt key code, modifiers and the text it produced.
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, QStringView text);

// VTermModifier bits.
int modifiers(Qt::KeyboardModifiers modifiers);
int modifiers(bool shift, bool alt, bool control);

// Pasted text as it is typed: line ends become CR and control characters are dropped (ESC above
// all could end a bracketed paste and run commands).
QString pasteText(QStringView text);

}  // namespace TerminalInput
