#include "platform/x11/X11KeySynthesizer.h"

#include "foundation/FileLogger.h"
#include "platform/SyntheticKeyLedger.h"

// Qt before X11: X11 defines macros (CursorShape, None, ...) that break Qt headers.
#include <QList>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace {

// Keys whose being held changes what a chord means to the application. Lock keys stay out:
// pressing one again would toggle it.
constexpr KeySym heldModifierKeysyms[] = {
    XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R,        XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,          XK_Super_R,
    XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift, XK_ISO_Level5_Shift, XK_Mode_switch};

// Far from the small numbers a window manager gives its own pings, which it tells apart by them.
constexpr long firstPing = 0x4d510000;
// A window that has not answered by then is not waited for: a program stopped for so long gets
// nothing for the lent characters.
constexpr auto answerLimit = std::chrono::minutes(1);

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

// Printable characters only: a control character (a line break, a tab) would act as a key.
bool typable(char32_t character)
{
    return character >= 0x20 && !(character >= 0x7f && character < 0xa0) &&
           !(character >= 0xd800 && character <= 0xdfff) && character <= 0x10ffff;
}

// Latin-1 characters are their own keysyms; every other one has its Unicode keysym.
KeySym keysymOf(char32_t character)
{
    return character <= 0xff ? KeySym(character) : KeySym(0x01000000 | character);
}

struct Stroke
{
    KeyCode code = 0;
    bool shifted = false;
};

struct KeyboardFree
{
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};

// The key that makes each keysym, without or with Shift, in the current group with the locked
// modifiers (Num Lock counts for the keypad) but Caps Lock, which is off while typing.
QHash<KeySym, Stroke> strokesOf(Display *display, const XkbStateRec &state, KeyCode shift)
{
    QHash<KeySym, Stroke> strokes;
    const std::unique_ptr<XkbDescRec, KeyboardFree> keyboard(
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!keyboard)
        return strokes;
    const unsigned locked = state.locked_mods & ~unsigned(LockMask);
    for (const bool shifted : {false, true}) {
        if (shifted && shift == 0)
            break;
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            unsigned consumed = 0;
            KeySym sym = NoSymbol;
            const unsigned mods = XkbBuildCoreState(locked | (shifted ? ShiftMask : 0), state.group);
            if (XkbTranslateKeyCode(keyboard.get(), KeyCode(code), mods, &consumed, &sym) && sym != NoSymbol &&
                !strokes.contains(sym))
                strokes.insert(sym, {KeyCode(code), shifted});
        }
    }
    return strokes;
}

// Keys without a single symbol: no layout uses them, so they can be lent.
QList<KeyCode> keysWithoutSymbols(Display *display)
{
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perKey = 0;
    KeySym *map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
    QList<KeyCode> spare;
    if (!map)
        return spare;
    for (int code = first; code <= last; ++code) {
        const KeySym *syms = map + qsizetype(code - first) * perKey;
        if (std::all_of(syms, syms + perKey, [](KeySym sym) { return sym == NoSymbol; }))
            spare.append(KeyCode(code));
    }
    XFree(map);
    return spare;
}

} // namespace

X11KeySynthesizer::X11KeySynthesizer()
{
    if (!m_display)
        return;
    Display *display = m_display.get();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_ping = XInternAtom(display, "_NET_WM_PING", False);
    m_userTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
    m_lastPing = firstPing;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    // Read as they come: the answers to pings, and the keymap changes every client is told.
    m_events = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(m_events.get(), &QSocketNotifier::activated, m_events.get(), [this] { readEvents(); });
    m_giveUp.setSingleShot(true);
    QObject::connect(&m_giveUp, &QTimer::timeout, &m_giveUp, [this] {
        Log::info(u"[X11KeySynthesizer] The window did not take the typed keys within a minute; the keys lent "
                  u"to characters of the text are given back"_s);
        giveBack(m_lent.keys());
    });
}

X11KeySynthesizer::~X11KeySynthesizer()
{
    giveBack(m_lent.keys());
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
    const bool failed = m_display.syncAndTakeError();
    // The round trip may have read an answer into Xlib's queue, where the notifier does not see it.
    if (!m_watches.isEmpty())
        readEvents();
    return !failed;
}

Typing X11KeySynthesizer::type(const QString &text, quint64 window)
{
    if (!m_display || !m_hasXTest)
        return Typing::noKeys;
    const QList<uint> characters = text.toUcs4();
    if (!std::all_of(characters.cbegin(), characters.cend(), [](uint character) { return typable(character); }))
        return Typing::untypable;
    Display *display = m_display.get();
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return Typing::noKeys;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    QHash<KeySym, Stroke> strokes = strokesOf(display, state, shift);

    // Every character the layout lacks gets a key of its own before anything is typed.
    QList<KeySym> missing;
    for (const uint character : characters) {
        const KeySym sym = keysymOf(character);
        if (!strokes.contains(sym) && !missing.contains(sym))
            missing.append(sym);
    }
    if (!missing.isEmpty()) {
        const QList<KeyCode> spare = keysWithoutSymbols(display);
        if (spare.size() < missing.size())
            return Typing::untypable;
        for (qsizetype i = 0; i < missing.size(); ++i) {
            // The symbol on both levels: one alone would gain its other case on the second.
            KeySym both[2] = {missing.at(i), missing.at(i)};
            XChangeKeyboardMapping(display, spare.at(i), 2, both, 1);
            m_lent.insert(missing.at(i), spare.at(i));
        }
        const bool failed = m_display.syncAndTakeError();
        strokes = strokesOf(display, state, shift);
        const bool made =
            std::all_of(missing.cbegin(), missing.cend(), [&strokes](KeySym sym) { return strokes.contains(sym); });
        if (failed || !made) {
            giveBack(missing);
            return failed ? Typing::noKeys : Typing::untypable;
        }
    }

    // The server's time before the keys: the window has read one of them once it tells a later time.
    const bool lentKeysNeeded = std::any_of(characters.cbegin(), characters.cend(),
                                            [this](uint character) { return m_lent.contains(keysymOf(character)); });
    const unsigned long before = lentKeysNeeded ? serverTime() : 0;

    // Held modifiers and Caps Lock would change the characters; the events carry the state.
    const QList<KeyCode> held = heldModifiers(display);
    for (const KeyCode code : held)
        fake(display, code, false);
    const bool capsLocked = state.locked_mods & LockMask;
    if (capsLocked)
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
    for (const uint character : characters) {
        const Stroke stroke = strokes.value(keysymOf(character));
        if (stroke.shifted)
            fake(display, shift, true);
        fake(display, stroke.code, true);
        fake(display, stroke.code, false);
        if (stroke.shifted)
            fake(display, shift, false);
    }
    if (capsLocked)
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
    for (const KeyCode code : held)
        fake(display, code, true);
    const bool failed = m_display.syncAndTakeError();
    if (lentKeysNeeded) {
        Window focus = 0;
        int revertTo = 0;
        if (window == 0)
            XGetInputFocus(display, &focus, &revertTo);
        watch(window != 0 ? window : (focus == PointerRoot ? 0 : focus), before);
    } else if (!m_watches.isEmpty()) {
        readEvents();
    }
    return failed ? Typing::noKeys : Typing::typed;
}

unsigned long X11KeySynthesizer::serverTime()
{
    // A change to a property of our own window comes back stamped with the time.
    Display *display = m_display.get();
    XChangeProperty(display, Window(m_clock), Atom(m_userTime), XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, Window(m_clock), PropertyChangeMask, &event);
    return event.xproperty.time;
}

// A window has read the keys, and the keymap changes before them, once it answers a ping sent
// after them (the window manager's ping, which GTK answers in the order of its events) or tells a
// user time (_NET_WM_USER_TIME, which toolkits set at each key press they handle) from the keys.
void X11KeySynthesizer::watch(unsigned long window, unsigned long since)
{
    m_giveUp.start(answerLimit);
    if (window == 0) {
        m_unasked = true; // only the limit ends the loan
        return;
    }
    Display *display = m_display.get();
    const std::vector<unsigned long> userTimeWindows =
        m_display.cardinalProperty(window, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW);
    Watch watch{window, userTimeWindows.empty() ? window : userTimeWindows.front(), ++m_lastPing, since};
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSelectInput(display, Window(watch.window), PropertyChangeMask);
    if (watch.userTimeWindow != watch.window)
        XSelectInput(display, Window(watch.userTimeWindow), PropertyChangeMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = Atom(m_wmProtocols);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(m_ping);
    event.xclient.data.l[1] = watch.ping;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, Window(window), False, NoEventMask, &event);
    if (m_display.syncAndTakeError()) // the window is gone: nothing will read the keys
        return;
    m_watches.append(watch);
    readEvents();
}

void X11KeySynthesizer::readEvents()
{
    Display *display = m_display.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        } else if (event.type == ClientMessage && event.xclient.message_type == Atom(m_wmProtocols) &&
                   Atom(event.xclient.data.l[0]) == Atom(m_ping)) {
            const long ping = event.xclient.data.l[1];
            m_watches.removeIf([ping](const Watch &watch) { return watch.ping == ping; });
        } else if (event.type == PropertyNotify && event.xproperty.atom == Atom(m_userTime) &&
                   event.xproperty.state == PropertyNewValue) {
            const Window changed = event.xproperty.window;
            const std::vector<unsigned long> time =
                m_display.cardinalProperty(changed, "_NET_WM_USER_TIME", XA_CARDINAL);
            // Times are 32-bit milliseconds that wrap around.
            m_watches.removeIf([changed, &time](const Watch &watch) {
                return watch.userTimeWindow == changed && !time.empty() &&
                       qint32(quint32(time.front()) - quint32(watch.since)) >= 0;
            });
        }
    }
    if (m_watches.isEmpty() && !m_unasked && !m_lent.isEmpty() && m_giveUp.isActive())
        giveBack(m_lent.keys());
}

void X11KeySynthesizer::giveBack(const QList<unsigned long> &keysyms)
{
    if (!m_display || keysyms.isEmpty())
        return;
    Display *display = m_display.get();
    for (const unsigned long sym : keysyms) {
        const auto lent = m_lent.constFind(sym);
        if (lent == m_lent.cend())
            continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, lent.value(), 2, none, 1);
        m_lent.erase(lent);
    }
    if (m_lent.isEmpty()) {
        for (const Watch &watch : std::as_const(m_watches)) {
            XSelectInput(display, Window(watch.window), NoEventMask);
            XSelectInput(display, Window(watch.userTimeWindow), NoEventMask);
        }
        m_watches.clear();
        m_unasked = false;
        m_giveUp.stop();
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    }
    m_display.syncAndTakeError();
}
