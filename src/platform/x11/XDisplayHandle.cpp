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

std::vector<unsigned long> XDisplayHandle::cardinalProperty(unsigned long window, const char *name, unsigned long type,
                                                            long most)
{
    std::vector<unsigned long> values;
    if (!m_display)
        return values;
    Display *display = m_display.get();
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, Window(window), property, 0, most, False, Atom(type), &actualType,
                                          &actualFormat, &items, &remaining, &data);
    if (status == Success && data && actualType == Atom(type) && actualFormat == 32)
        values.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + items);
    if (data)
        XFree(data);
    return values;
}
