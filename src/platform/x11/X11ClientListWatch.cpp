#include "platform/x11/X11ClientListWatch.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

X11ClientListWatch::X11ClientListWatch(QObject *parent) : QObject(parent)
{
    Display *display = m_display.get();
    if (!display)
        return;
    m_clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XFlush(display);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11ClientListWatch::readEvents);
}

X11ClientListWatch::~X11ClientListWatch()
{
    // Before the connection it watches closes.
    delete m_notifier;
}

void X11ClientListWatch::readEvents()
{
    Display *display = m_display.get();
    bool listChanged = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The root's other properties (the active window, the stacking order) change far more often.
        if (event.type == PropertyNotify && event.xproperty.atom == m_clientList)
            listChanged = true;
    }
    if (listChanged)
        Q_EMIT changed();
}
