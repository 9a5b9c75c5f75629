#include "platform/x11/XDisplayHandle.h"

#include <X11/Xlib.h>

#include <atomic>

namespace {

std::atomic<int> g_errors{0};

int countError(Display *, XErrorEvent *)
{
    ++g_errors;
    return 0;
}

} // namespace

XDisplayHandle::XDisplayHandle() : m_display(XOpenDisplay(nullptr))
{
    // Xlib's default handler exits the process on any error, for example a window that
    // closed between two requests.
    if (m_display)
        XSetErrorHandler(countError);
}

XDisplayHandle::~XDisplayHandle() = default;

void XDisplayHandle::Closer::operator()(_XDisplay *display) const
{
    XCloseDisplay(display);
}

bool XDisplayHandle::syncAndTakeError()
{
    if (!m_display)
        return true;
    XSync(m_display.get(), False);
    return g_errors.exchange(0) != 0;
}
