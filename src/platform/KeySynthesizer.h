#pragma once

#include <QCoroTask>
#include <QString>
#include <QtGlobal>
#include <chrono>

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
    typed,            ///< every character went out as a key press
    noKeys,           ///< keys cannot be sent here (no display, no XTest): nothing went out
    controlCharacter, ///< it holds a control character (a line break, a tab), which a key would act
                      ///< on: nothing went out
    noKey,            ///< it holds a character that no group of the layout has, and the keymap has no
                      ///< spare key to lend it: nothing went out
    interrupted,      ///< it needed more lent keys than there are spare ones, and the window stopped
                      ///< taking keys between two turns: only the characters before went out
};

/// Whether a window answered when asked.
enum class WindowAnswer {
    answered,  ///< it handles its events now: everything sent to it before has been read
    silent,    ///< it did not answer in time: it is busy or stopped
    cannotAsk, ///< it cannot be asked (unknown, or it does not take the question)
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
    /// modifier keys the user holds released and Caps Lock off around it. A character of another
    /// group of the layout is typed with that group locked for the while; the person's group comes
    /// back after. A character that no group has is lent a spare key of the keymap; the keymap is
    /// put back once `window` (the application's top-level window; 0 when not known) has taken
    /// the keys, late as that may be (a minute at most), or at giveBackLentKeys(). With more such
    /// characters than spare keys, they are lent in turns, each once the window took the keys of
    /// the turn before. Every character is checked before the first key goes out.
    virtual QCoro::Task<Typing> type(QString text, quint64 window) = 0;

    /// Asks `window` (an application's top-level window) whether it handles its events now,
    /// waiting at most `timeout` for its answer.
    virtual QCoro::Task<WindowAnswer> ask(quint64 window, std::chrono::milliseconds timeout) = 0;

    /// Gives back at once every key lent to characters, whether or not the window took them: at
    /// quit, so that no key outlives the app.
    virtual void giveBackLentKeys() {}
};
