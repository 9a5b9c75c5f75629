#pragma once

/// Key chords sent to the focused application as if typed.
enum class SyntheticKey {
    paste,         ///< Ctrl+V
    terminalPaste, ///< Shift+Insert: every stock terminal pastes with it (the primary selection, or
                   ///< the clipboard); Ctrl+V is a control character to them
    copy,          ///< Ctrl+C: never sent to a terminal, where it interrupts the program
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
