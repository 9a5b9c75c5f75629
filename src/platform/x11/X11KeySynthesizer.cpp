#include "platform/x11/X11KeySynthesizer.h"

#include "platform/SyntheticKeyLedger.h"

// Qt before X11: X11 defines macros (CursorShape, None, ...) that break Qt headers.
#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Keys whose being held changes what a chord means to the application. Lock keys stay out:
// pressing one again would toggle it.
constexpr KeySym heldModifierKeysyms[] = {
    XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R,        XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,          XK_Super_R,
    XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift, XK_ISO_Level5_Shift, XK_Mode_switch};

struct Chord
{
    QList<KeySym> modifiers;
    KeySym key;
};

Chord chordFor(SyntheticKey key)
{
    switch (key) {
    case SyntheticKey::paste:
        return {{XK_Control_L}, XK_v};
    case SyntheticKey::terminalPaste:
        return {{XK_Shift_L}, XK_Insert};
    case SyntheticKey::copy:
        return {{XK_Control_L}, XK_c};
    case SyntheticKey::selectLeft:
        return {{XK_Shift_L}, XK_Left};
    case SyntheticKey::backspace:
        return {{}, XK_BackSpace};
    }
    return {{}, NoSymbol};
}

void fake(Display *display, KeyCode keycode, bool press)
{
    SyntheticKeyLedger::shared().noteSent(keycode, press);
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
}

QList<KeyCode> heldModifiers(Display *display)
{
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    QList<KeyCode> held;
    for (int code = 8; code < 256; ++code) {
        if (!(keymap[code / 8] & (1 << (code % 8))))
            continue;
        const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(code), 0, 0);
        for (const KeySym modifier : heldModifierKeysyms)
            if (sym == modifier)
                held.append(KeyCode(code));
    }
    return held;
}

} // namespace

X11KeySynthesizer::X11KeySynthesizer()
{
    if (!m_display)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display.get(), &eventBase, &errorBase, &major, &minor);
}

bool X11KeySynthesizer::send(SyntheticKey key, int times)
{
    if (times <= 0)
        return true;
    if (!m_display || !m_hasXTest)
        return false;
    Display *display = m_display.get();
    const Chord chord = chordFor(key);
    QList<KeyCode> modifiers;
    for (const KeySym sym : chord.modifiers)
        modifiers.append(XKeysymToKeycode(display, sym));
    const KeyCode main = XKeysymToKeycode(display, chord.key);
    if (main == 0 || modifiers.contains(KeyCode(0)))
        return false;

    // The user may still hold the dictation key (Ctrl, Alt, Super): the application must
    // see Ctrl+C, not Ctrl+Alt+C.
    const QList<KeyCode> held = heldModifiers(display);
    for (const KeyCode code : held)
        fake(display, code, false);
    for (int i = 0; i < times; ++i) {
        for (const KeyCode code : modifiers)
            fake(display, code, true);
        fake(display, main, true);
        fake(display, main, false);
        for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
            fake(display, *it, false);
    }
    for (const KeyCode code : held)
        fake(display, code, true);
    return !m_display.syncAndTakeError();
}
