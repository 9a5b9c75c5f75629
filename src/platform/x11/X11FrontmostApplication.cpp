#include "platform/x11/X11FrontmostApplication.h"

#include "platform/x11/X11TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

std::optional<RunningApplication> X11FrontmostApplication::frontmost()
{
    if (!m_display)
        return std::nullopt;
    const auto active = m_display.cardinalProperty(DefaultRootWindow(m_display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || active.front() == None)
        return std::nullopt;
    return X11TopLevelWindows::applicationOf(m_display, active.front());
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
