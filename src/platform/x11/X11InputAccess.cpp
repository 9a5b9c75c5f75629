#include "platform/x11/X11InputAccess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

} // namespace

bool X11InputAccess::isAvailable()
{
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error))
        return false;
    int major = 2, minor = 0;
    if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2)
        return false;
    int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
    return XTestQueryExtension(display.get(), &xtestEvent, &xtestError, &xtestMajor, &xtestMinor);
}
