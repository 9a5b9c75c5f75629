#include "platform/x11/X11KeySynthesizer.h"

#include "foundation/FileLogger.h"
#include "platform/SyntheticKeyLedger.h"

// Qt before X11: X11 defines macros (CursorShape, None, ...) that break Qt headers.
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QList>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// The lender's token, on its clock window.
constexpr const char *lenderProperty = "_MURMELQUILL_LENDER";

// Far from the small numbers a window manager gives its own pings, which it tells apart by them.
constexpr long firstPing = 0x4d510000;
// A window that has not answered by then is not waited for: a program stopped for so long gets
// nothing for the lent characters.
constexpr auto answerLimit = std::chrono::minutes(1);
// How long the next turn of lent keys waits for the window to take the keys of the one before.
constexpr auto turnLimit = std::chrono::seconds(10);
// Between two turns for a window that cannot be asked: time enough for a program at work.
constexpr auto unaskedTurnPause = std::chrono::seconds(1);
// How often a wait for an answer looks again (the event notifier reads most answers first).
constexpr auto answerPoll = std::chrono::milliseconds(10);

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
    int group = 0;
};

struct KeyboardFree
{
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};

// What the keyboard makes: the key of each keysym, without or with Shift, in the group that has
// it (the active one first, then the others in order), with the locked modifiers (Num Lock counts
// for the keypad) but Caps Lock, which is off while typing.
struct Layout
{
    QHash<KeySym, Stroke> strokes;
    int groups = 1;
};

Layout layoutOf(Display *display, const XkbStateRec &state, KeyCode shift)
{
    Layout layout;
    const std::unique_ptr<XkbDescRec, KeyboardFree> keyboard(
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!keyboard)
        return layout;
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code)
        layout.groups = std::max(layout.groups, int(XkbKeyNumGroups(keyboard.get(), code)));
    QList<int> groups{state.group};
    for (int group = 0; group < layout.groups; ++group)
        if (group != state.group)
            groups.append(group);
    const unsigned locked = state.locked_mods & ~unsigned(LockMask);
    for (const int group : std::as_const(groups)) {
        for (const bool shifted : {false, true}) {
            if (shifted && shift == 0)
                break;
            const unsigned mods = XkbBuildCoreState(locked | (shifted ? ShiftMask : 0), group);
            for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
                unsigned consumed = 0;
                KeySym sym = NoSymbol;
                if (XkbTranslateKeyCode(keyboard.get(), KeyCode(code), mods, &consumed, &sym) && sym != NoSymbol &&
                    !layout.strokes.contains(sym))
                    layout.strokes.insert(sym, {KeyCode(code), shifted, group});
            }
        }
    }
    return layout;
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

// Whether the key holds nothing but `sym`, as a lent key does.
bool holdsOnly(Display *display, KeyCode code, KeySym sym)
{
    int perKey = 0;
    KeySym *map = XGetKeyboardMapping(display, code, 1, &perKey);
    if (!map)
        return false;
    const bool only = perKey > 0 && map[0] == sym &&
                      std::all_of(map, map + perKey, [sym](KeySym held) { return held == sym || held == NoSymbol; });
    XFree(map);
    return only;
}

// The notes of lent keys on the root window.
QList<unsigned long> lentKeyNotes(XDisplayHandle &display)
{
    const std::vector<unsigned long> items = display.cardinalProperty(
        DefaultRootWindow(display.get()), X11KeySynthesizer::lentKeysProperty, XA_CARDINAL, 3 * 256 * 8);
    return {items.cbegin(), items.cend()};
}

void setPropertyItems(Display *display, Window window, Atom property, const QList<unsigned long> &items)
{
    if (items.isEmpty()) {
        XDeleteProperty(display, window, property);
        return;
    }
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(items.constData()), int(items.size()));
}

// One run of characters typed with the keys the keymap has now: each character's group locked
// for the while, Shift where it needs it, Caps Lock off and the person's held modifiers let go;
// everything as it was afterwards.
void typeRun(Display *display, const QList<uint> &characters, const Layout &layout, const XkbStateRec &state,
             KeyCode shift)
{
    const QList<KeyCode> held = heldModifiers(display);
    for (const KeyCode code : held)
        fake(display, code, false);
    const bool capsLocked = state.locked_mods & LockMask;
    if (capsLocked)
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
    // The effective group is the locked one with the base and latched ones added.
    const int groups = std::max(1, layout.groups);
    const auto lockFor = [&](int group) {
        return unsigned(((group - state.base_group - state.latched_group) % groups + groups) % groups);
    };
    int group = state.group;
    for (const uint character : characters) {
        const Stroke stroke = layout.strokes.value(keysymOf(character));
        if (stroke.group != group) {
            XkbLockGroup(display, XkbUseCoreKbd, lockFor(stroke.group));
            group = stroke.group;
        }
        if (stroke.shifted)
            fake(display, shift, true);
        fake(display, stroke.code, true);
        fake(display, stroke.code, false);
        if (stroke.shifted)
            fake(display, shift, false);
    }
    if (group != state.group)
        XkbLockGroup(display, XkbUseCoreKbd, unsigned(state.locked_group));
    if (capsLocked)
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
    for (const KeyCode code : held)
        fake(display, code, true);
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
    m_lentKeysAtom = XInternAtom(display, lentKeysProperty, False);
    m_lastPing = firstPing;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    // The server hands a closed connection's ids to the next one: a token of this run on the clock
    // window tells it from a window of the same id made by a later connection.
    m_token = QRandomGenerator::global()->generate() | 1u;
    const unsigned long token = m_token;
    const Atom lender = XInternAtom(display, lenderProperty, False);
    XChangeProperty(display, Window(m_clock), lender, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&token), 1);
    giveBackLeftovers();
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

void X11KeySynthesizer::giveBackLentKeys()
{
    if (m_lent.isEmpty())
        return;
    Log::info(u"[X11KeySynthesizer] "_s + QString::number(m_lent.size()) +
              u" keys lent to typed characters are given back at quit"_s);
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
    if (!m_watches.isEmpty() || !m_asked.isEmpty())
        readEvents();
    return !failed;
}

QCoro::Task<Typing> X11KeySynthesizer::type(QString text, quint64 window)
{
    if (!m_display || !m_hasXTest)
        co_return Typing::noKeys;
    const QList<uint> characters = text.toUcs4();
    if (!std::all_of(characters.cbegin(), characters.cend(), [](uint character) { return typable(character); }))
        co_return Typing::controlCharacter;
    Display *display = m_display.get();
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        co_return Typing::noKeys;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    Layout layout = layoutOf(display, state, shift);

    // The characters no group has, lent spare keys in turns of as many as there are spare keys.
    const qsizetype spare = keysWithoutSymbols(display).size();
    QList<qsizetype> turnStarts{0};
    QList<KeySym> turn;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const KeySym sym = keysymOf(characters.at(i));
        if (layout.strokes.contains(sym) || turn.contains(sym))
            continue;
        if (spare == 0)
            co_return Typing::noKey;
        if (turn.size() == spare) {
            turnStarts.append(i);
            turn.clear();
        }
        turn.append(sym);
    }
    if (turnStarts.size() > 1)
        Log::info(u"[X11KeySynthesizer] The text needs more lent keys than the keymap has spare ones; they are "
                  u"lent in "_s +
                  QString::number(turnStarts.size()) + u" turns"_s);

    if (!window) {
        Window focus = 0;
        int revertTo = 0;
        XGetInputFocus(display, &focus, &revertTo);
        window = focus == PointerRoot ? 0 : focus;
    }
    QList<KeySym> lentBefore;
    for (qsizetype t = 0; t < turnStarts.size(); ++t) {
        const QList<uint> run =
            characters.mid(turnStarts.at(t),
                           (t + 1 < turnStarts.size() ? turnStarts.at(t + 1) : characters.size()) - turnStarts.at(t));
        if (t > 0) {
            // The keys of the turn before must have been read before their keys are lent again.
            giveBack(lentBefore);
            if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
                co_return Typing::interrupted;
            layout = layoutOf(display, state, shift);
        }
        // Every character of the run the layout lacks now gets a key of its own before anything is typed.
        QList<KeySym> missing;
        for (const uint character : run) {
            const KeySym sym = keysymOf(character);
            if (!layout.strokes.contains(sym) && !missing.contains(sym))
                missing.append(sym);
        }
        if (!missing.isEmpty()) {
            if (!lend(missing))
                co_return t == 0 ? Typing::noKey : Typing::interrupted;
            layout = layoutOf(display, state, shift);
            if (!std::all_of(missing.cbegin(), missing.cend(),
                             [&layout](KeySym sym) { return layout.strokes.contains(sym); })) {
                giveBack(missing);
                co_return t == 0 ? Typing::noKey : Typing::interrupted;
            }
        }
        lentBefore = missing;

        // The server's time before the keys: the window has read one of them once it tells a later time.
        const bool lentKeysNeeded = std::any_of(
            run.cbegin(), run.cend(), [this](uint character) { return m_lent.contains(keysymOf(character)); });
        const unsigned long before = lentKeysNeeded ? serverTime() : 0;
        typeRun(display, run, layout, state, shift);
        if (m_display.syncAndTakeError())
            co_return t == 0 ? Typing::noKeys : Typing::interrupted;
        if (!lentKeysNeeded) {
            if (!m_watches.isEmpty() || !m_asked.isEmpty())
                readEvents();
            continue;
        }
        const long ping = watch(window, before);
        if (t + 1 == turnStarts.size())
            break;
        // The next turn lends the same keys to other characters: it waits for this one to be read.
        if (ping == 0 || !takesPing(window)) {
            co_await QCoro::sleepFor(unaskedTurnPause);
            continue;
        }
        const QDeadlineTimer deadline(turnLimit);
        while (watching(ping) && !deadline.hasExpired()) {
            co_await QCoro::sleepFor(answerPoll);
            readEvents();
        }
        if (watching(ping)) {
            Log::error(u"[X11KeySynthesizer] The window did not take the keys of a turn of lent keys; the rest of "
                       u"the text is not typed"_s);
            co_return Typing::interrupted;
        }
    }
    co_return Typing::typed;
}

bool X11KeySynthesizer::lend(const QList<unsigned long> &keysyms)
{
    Display *display = m_display.get();
    const QList<KeyCode> spare = keysWithoutSymbols(display);
    if (spare.size() < keysyms.size())
        return false;
    QList<std::pair<unsigned char, unsigned long>> lent;
    for (qsizetype i = 0; i < keysyms.size(); ++i) {
        // The symbol on both levels: one alone would gain its other case on the second.
        KeySym both[2] = {keysyms.at(i), keysyms.at(i)};
        XChangeKeyboardMapping(display, spare.at(i), 2, both, 1);
        m_lent.insert(keysyms.at(i), spare.at(i));
        lent.append({spare.at(i), keysyms.at(i)});
    }
    note(lent);
    if (m_display.syncAndTakeError()) {
        giveBack(keysyms);
        return false;
    }
    return true;
}

QCoro::Task<WindowAnswer> X11KeySynthesizer::ask(quint64 window, std::chrono::milliseconds timeout)
{
    if (!m_display || window == 0 || !takesPing(window))
        co_return WindowAnswer::cannotAsk;
    const long ping = ++m_lastPing;
    m_asked.insert(ping, false);
    selectRootEvents();
    if (!sendPing(window, ping)) {
        m_asked.remove(ping);
        selectRootEvents();
        co_return WindowAnswer::cannotAsk;
    }
    readEvents();
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    while (!m_asked.value(ping) && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(answerPoll);
        readEvents();
    }
    const bool answered = m_asked.take(ping);
    selectRootEvents();
    co_return answered ? WindowAnswer::answered : WindowAnswer::silent;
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

bool X11KeySynthesizer::takesPing(unsigned long window)
{
    Atom *protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(m_display.get(), Window(window), &protocols, &count)) {
        m_display.syncAndTakeError();
        return false;
    }
    const bool takes = std::find(protocols, protocols + count, Atom(m_ping)) != protocols + count;
    XFree(protocols);
    return takes;
}

bool X11KeySynthesizer::sendPing(unsigned long window, long ping)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = Atom(m_wmProtocols);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(m_ping);
    event.xclient.data.l[1] = ping;
    event.xclient.data.l[2] = long(window);
    XSendEvent(m_display.get(), Window(window), False, NoEventMask, &event);
    return !m_display.syncAndTakeError(); // an error: the window is gone
}

void X11KeySynthesizer::selectRootEvents()
{
    const bool wanted = !m_watches.isEmpty() || !m_asked.isEmpty();
    if (wanted == m_rootSelected)
        return;
    Display *display = m_display.get();
    // Answers come back to the root window with the structure masks: GTK's with the substructure
    // one, as window managers expect them, Qt's with the root's own.
    XSelectInput(display, DefaultRootWindow(display),
                 wanted ? SubstructureNotifyMask | StructureNotifyMask : NoEventMask);
    m_rootSelected = wanted;
}

bool X11KeySynthesizer::watching(long ping) const
{
    return std::any_of(m_watches.cbegin(), m_watches.cend(), [ping](const Watch &watch) { return watch.ping == ping; });
}

// A window has read the keys, and the keymap changes before them, once it answers a ping sent
// after them (the window manager's ping, which GTK answers in the order of its events) or tells a
// user time (_NET_WM_USER_TIME, which toolkits set at each key press they handle) from the keys.
long X11KeySynthesizer::watch(unsigned long window, unsigned long since)
{
    m_giveUp.start(answerLimit);
    if (window == 0) {
        m_unasked = true; // only the limit ends the loan
        return 0;
    }
    Display *display = m_display.get();
    const std::vector<unsigned long> userTimeWindows =
        m_display.cardinalProperty(window, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW);
    Watch watch{window, userTimeWindows.empty() ? window : userTimeWindows.front(), ++m_lastPing, since};
    XSelectInput(display, Window(watch.window), PropertyChangeMask);
    if (watch.userTimeWindow != watch.window)
        XSelectInput(display, Window(watch.userTimeWindow), PropertyChangeMask);
    m_watches.append(watch);
    selectRootEvents();
    if (!sendPing(window, watch.ping)) { // the window is gone: nothing will read the keys
        m_watches.removeLast();
        selectRootEvents();
        return 0;
    }
    readEvents();
    return watch.ping;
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
            if (const auto asked = m_asked.find(ping); asked != m_asked.end())
                *asked = true;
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
    selectRootEvents();
}

void X11KeySynthesizer::giveBack(const QList<unsigned long> &keysyms)
{
    if (!m_display || keysyms.isEmpty())
        return;
    Display *display = m_display.get();
    QList<unsigned char> codes;
    for (const unsigned long sym : keysyms) {
        const auto lent = m_lent.constFind(sym);
        if (lent == m_lent.cend())
            continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, lent.value(), 2, none, 1);
        codes.append(lent.value());
        m_lent.erase(lent);
    }
    unnote(codes);
    if (m_lent.isEmpty()) {
        for (const Watch &watch : std::as_const(m_watches)) {
            XSelectInput(display, Window(watch.window), NoEventMask);
            XSelectInput(display, Window(watch.userTimeWindow), NoEventMask);
        }
        m_watches.clear();
        m_unasked = false;
        m_giveUp.stop();
        selectRootEvents();
    }
    m_display.syncAndTakeError();
}

void X11KeySynthesizer::note(const QList<std::pair<unsigned char, unsigned long>> &lent)
{
    if (lent.isEmpty())
        return;
    QList<unsigned long> items;
    for (const auto &[code, sym] : lent)
        items << m_clock << m_token << code << sym;
    // Appending is one request: notes of other processes are never overwritten.
    Display *display = m_display.get();
    XChangeProperty(display, DefaultRootWindow(display), Atom(m_lentKeysAtom), XA_CARDINAL, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char *>(items.constData()), int(items.size()));
}

void X11KeySynthesizer::unnote(const QList<unsigned char> &codes)
{
    if (codes.isEmpty())
        return;
    Display *display = m_display.get();
    const Window root = DefaultRootWindow(display);
    // Read and written with nobody else in between.
    XGrabServer(display);
    const QList<unsigned long> items = lentKeyNotes(m_display);
    QList<unsigned long> kept;
    for (qsizetype i = 0; i + 3 < items.size(); i += 4)
        if (items.at(i) != m_clock || items.at(i + 1) != m_token ||
            !codes.contains(static_cast<unsigned char>(items.at(i + 2))))
            kept << items.mid(i, 4);
    setPropertyItems(display, root, Atom(m_lentKeysAtom), kept);
    // Sent with the rest of giveBack(), which waits for the server.
    XUngrabServer(display);
}

void X11KeySynthesizer::giveBackLeftovers()
{
    Display *display = m_display.get();
    const Window root = DefaultRootWindow(display);
    XGrabServer(display);
    const QList<unsigned long> items = lentKeyNotes(m_display);
    QList<unsigned long> kept;
    int given = 0;
    for (qsizetype i = 0; i + 3 < items.size(); i += 4) {
        const unsigned long owner = items.at(i);
        const unsigned long token = items.at(i + 1);
        const auto code = KeyCode(items.at(i + 2));
        const KeySym sym = items.at(i + 3);
        // The lender's window lives as long as its connection, with its token.
        const std::vector<unsigned long> held = m_display.cardinalProperty(owner, lenderProperty, XA_CARDINAL);
        if (!held.empty() && held.front() == token) {
            kept << items.mid(i, 4);
            continue;
        }
        // Only a key that still holds what was lent to it: another program may have taken it since.
        if (!holdsOnly(display, code, sym))
            continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, code, 2, none, 1);
        ++given;
    }
    if (kept.size() != items.size())
        setPropertyItems(display, root, Atom(m_lentKeysAtom), kept);
    XUngrabServer(display);
    m_display.syncAndTakeError();
    if (given > 0)
        Log::info(u"[X11KeySynthesizer] Gave back "_s + QString::number(given) +
                  u" keys that an earlier run left lent to typed characters"_s);
}
