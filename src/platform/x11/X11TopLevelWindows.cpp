#include "platform/x11/X11TopLevelWindows.h"

#include "platform/desktop/DesktopEntries.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::vector<unsigned long> topLevelWindows(XDisplayHandle &handle)
{
    Display *display = handle.get();
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned long> windows = handle.cardinalProperty(root, "_NET_CLIENT_LIST", XA_WINDOW, 4096);
    if (!windows.empty())
        return windows;
    // Without a window manager: the mapped children of the root that name a class.
    Window rootReturn = None, parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect)
            windows.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return windows;
}

} // namespace

QList<RunningApplication> X11TopLevelWindows::applications()
{
    QList<RunningApplication> applications;
    if (!m_display)
        return applications;
    for (const unsigned long window : topLevelWindows(m_display)) {
        if (auto application = applicationOf(m_display, window); application && application->bundleIdentifier)
            applications.append(*application);
    }
    return applications;
}

std::optional<RunningApplication> X11TopLevelWindows::applicationOf(XDisplayHandle &handle, quint64 window)
{
    Display *display = handle.get();
    if (!display || window == None)
        return std::nullopt;
    RunningApplication app;
    app.window = window;
    if (const auto pid = handle.cardinalProperty(window, "_NET_WM_PID", XA_CARDINAL); !pid.empty())
        app.processIdentifier = qint64(pid.front());
    XClassHint hint{nullptr, nullptr};
    QString instance, windowClass;
    if (XGetClassHint(display, Window(window), &hint)) {
        instance = QString::fromLocal8Bit(hint.res_name);
        windowClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (handle.syncAndTakeError())
        return std::nullopt; // the window closed while we asked
    if (const auto identity = DesktopEntries::shared().identify(instance, windowClass)) {
        app.bundleIdentifier = identity->id;
        app.localizedName = identity->name;
    }
    return app;
}
