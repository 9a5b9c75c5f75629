#pragma once

/// Key chords sent to the focused application as if typed.
enum class SyntheticKey {
    paste,         ///< Ctrl+V
    terminalPaste, ///< Ctrl+Shift+V: terminals read Ctrl+V as a control character
    copy,          ///< Ctrl+C
    terminalCopy,  ///< Ctrl+Shift+C: Ctrl+C would interrupt the program in the terminal
    selectLeft,    ///< Shift+Left
    backspace,     ///< BackSpace
};

/// Synthetic keyboard input. Main thread.
class KeySynthesizer
{
public:
    virtual ~KeySynthesizer() = default;

    /// Sends the chord `times` times in a row (press, then release), with modifier keys the
    /// user still holds released around them and pressed again after. False, with nothing
    /// sent, when the chord cannot be made (no display, a key missing from the keymap).
    virtual bool send(SyntheticKey key, int times = 1) = 0;
};
