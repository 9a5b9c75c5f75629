#include "platform/x11/XInput2HotkeySource.h"

#include "foundation/FileLogger.h"
#include "platform/SyntheticKeyLedger.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<WatchedKey> watchedKey(KeySym keysym)
{
    switch (keysym) {
    case XK_Control_L:
        return WatchedKey::controlLeft;
    case XK_Control_R:
        return WatchedKey::controlRight;
    case XK_Alt_L:
        return WatchedKey::altLeft;
    case XK_Alt_R:
        return WatchedKey::altRight;
    case XK_Super_L:
        return WatchedKey::superLeft;
    case XK_Super_R:
        return WatchedKey::superRight;
    case XK_Escape:
        return WatchedKey::escape;
    default:
        return std::nullopt;
    }
}

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

} // namespace

struct XInput2HotkeySource::Connection
{
    std::unique_ptr<Display, DisplayCloser> display;
    int xiOpcode = 0;
    QList<int> xtestDevices;
};

XInput2HotkeySource::XInput2HotkeySource(QObject *parent) : HotkeySource(parent) {}

XInput2HotkeySource::~XInput2HotkeySource()
{
    close();
}

HotkeySource::OpenResult XInput2HotkeySource::open()
{
    auto connection = std::make_unique<Connection>();
    connection->display.reset(XOpenDisplay(nullptr));
    if (!connection->display)
        return OpenResult::noDisplay;
    Display *display = connection->display.get();

    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &connection->xiOpcode, &event, &error)) {
        Log::debug(u"[XInput2] The display has no XInput extension"_s);
        return OpenResult::noListener;
    }
    // Raw events carry the source device from 2.1 on; 2.2 is what servers ship.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        Log::debug(u"[XInput2] The display's XInput is older than 2.1"_s);
        return OpenResult::noListener;
    }

    int deviceCount = 0;
    if (XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &deviceCount)) {
        for (int i = 0; i < deviceCount; ++i) {
            const QString name = QString::fromUtf8(devices[i].name);
            if (devices[i].use == XISlaveKeyboard && name.endsWith(u"XTEST keyboard"_s))
                connection->xtestDevices.append(devices[i].deviceid);
        }
        XIFreeDeviceInfo(devices);
    }

    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawKeyPress);
    XISetMask(maskBits, XI_RawKeyRelease);
    // Clicks and wheel steps while the hotkey is held make it a shortcut (Ctrl+click, Ctrl+scroll).
    XISetMask(maskBits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(maskBits);
    mask.mask = maskBits;
    if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success)
        return OpenResult::noListener;
    XSync(display, False);

    m_connection = std::move(connection);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInput2HotkeySource::readEvents);
    // XSync may already have pulled events into Xlib's queue, where the socket no longer shows them.
    QMetaObject::invokeMethod(this, &XInput2HotkeySource::readEvents, Qt::QueuedConnection);
    return OpenResult::opened;
}

void XInput2HotkeySource::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
}

void XInput2HotkeySource::readEvents()
{
    // Emitting may close this source (a listener stops); re-check the connection every turn.
    while (m_connection && XPending(m_connection->display.get()) > 0) {
        Display *display = m_connection->display.get();
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_connection->xiOpcode ||
            !XGetEventData(display, cookie))
            continue;
        std::optional<RawKeyEvent> raw;
        std::optional<RawOtherPress> other;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *data = static_cast<const XIRawEvent *>(cookie->data);
            const bool press = cookie->evtype == XI_RawKeyPress;
            const unsigned keycode = unsigned(data->detail);
            // Every XTEST event is checked against the ledger, so our own non-watched keys
            // (the V of a paste) are consumed too and cannot match a later foreign key.
            bool ours = false;
            if (m_connection->xtestDevices.contains(data->sourceid))
                ours = SyntheticKeyLedger::shared().consume(keycode, press);
            const KeySym keysym = XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0);
            if (const auto key = watchedKey(keysym))
                raw = RawKeyEvent{*key, press, ours};
            else if (press && !IsModifierKey(keysym))
                other = RawOtherPress{RawOtherPress::Kind::key, ours};
        } else if (cookie->evtype == XI_RawButtonPress) {
            other = RawOtherPress{RawOtherPress::Kind::button, false};
        }
        XFreeEventData(display, cookie);
        if (raw)
            Q_EMIT keyEvent(*raw);
        else if (other)
            Q_EMIT otherPress(*other);
    }
}
