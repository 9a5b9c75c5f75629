#pragma once

#include <QString>
#include <QtGlobal>

/// Key chords sent to the focused application as if typed.
enum class SyntheticKey {
    paste,         ///< Ctrl+V
    terminalPaste, ///< Shift+Insert: every stock terminal pastes with it (the primary selection, or
                   ///< the clipboard); Ctrl+V is a control character to them
    copy,          ///< Ctrl+C: never sent to a terminal, where it interrupts the program
    selectLeft,    ///< Shift+Left
    backspace,     ///< BackSpace
};

/// What became of a text typed as key presses.
enum class Typing {
    typed,     ///< every character went out as a key press
    noKeys,    ///< keys cannot be sent here (no display, no XTest): nothing went out
    untypable, ///< a character no key can make here (a control character, which a key would act
               ///< on, or one without a key when no spare key is left to lend it): nothing went out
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

    /// Types `text` into the focused window, one key press per character (code point), with the
    /// modifier keys the user holds released and Caps Lock off around it. A character that no key
    /// of the current layout makes is lent a spare key of the keymap for the while; the keymap is
    /// put back once `window` (the application's top-level window; 0 when not known) has taken
    /// the keys, late as that may be (a minute at most). Every character is checked before the
    /// first key goes out.
    virtual Typing type(const QString &text, quint64 window) = 0;
};
