#include "platform/x11/X11FrontmostApplication.h"

#include "platform/desktop/DesktopEntries.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The first 32-bit item of a window property, none when absent or of another type.
std::optional<unsigned long> cardinalProperty(Display *display, Window window, const char *name, Atom type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &actualFormat,
                                          &items, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && actualType == type && actualFormat == 32 && items >= 1)
        value = reinterpret_cast<unsigned long *>(data)[0];
    if (data)
        XFree(data);
    return value;
}

} // namespace

std::optional<RunningApplication> X11FrontmostApplication::frontmost()
{
    if (!m_display)
        return std::nullopt;
    Display *display = m_display.get();
    const auto active = cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == None)
        return std::nullopt;
    const Window window = *active;
    RunningApplication app;
    app.window = window;
    if (const auto pid = cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL))
        app.processIdentifier = qint64(*pid);
    XClassHint hint{nullptr, nullptr};
    QString instance, windowClass;
    if (XGetClassHint(display, window, &hint)) {
        instance = QString::fromLocal8Bit(hint.res_name);
        windowClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (m_display.syncAndTakeError())
        return std::nullopt; // the window closed while we asked
    if (const auto identity = DesktopEntries::shared().identify(instance, windowClass)) {
        app.bundleIdentifier = identity->id;
        app.localizedName = identity->name;
    }
    return app;
}

void X11FrontmostApplication::activate(const RunningApplication &application)
{
    if (!m_display || application.window == 0)
        return;
    Display *display = m_display.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(application.window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: window managers honour it without focus-stealing checks
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    m_display.syncAndTakeError();
}
