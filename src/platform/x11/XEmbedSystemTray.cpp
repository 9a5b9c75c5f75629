#include "platform/x11/XEmbedSystemTray.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <X11/Xlib.h>

XEmbedSystemTray::XEmbedSystemTray(QObject *parent) : SystemTray(parent)
{
    Display *display = m_display.get();
    if (!display)
        return;
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    m_selection = XInternAtom(display, selection.constData(), False);
    m_manager = XInternAtom(display, "MANAGER", False);
    // Listening before asking: a host that starts in between is announced, not missed.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    findOwner();
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XEmbedSystemTray::readEvents);
    // The round trips above may have queued events in Xlib, where the socket no longer shows them.
    QMetaObject::invokeMethod(this, &XEmbedSystemTray::readEvents, Qt::QueuedConnection);
}

XEmbedSystemTray::~XEmbedSystemTray()
{
    // Before the connection it watches closes.
    delete m_notifier;
}

void XEmbedSystemTray::findOwner()
{
    Display *display = m_display.get();
    const bool wasAvailable = isAvailable();
    Window owner = None;
    // A host that quits between the question and the watch leaves a window that is gone: ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_display.syncAndTakeError();
        owner = XGetSelectionOwner(display, Atom(m_selection));
        if (owner == None)
            break;
        XSelectInput(display, owner, StructureNotifyMask);
        if (!m_display.syncAndTakeError())
            break;
        owner = None;
    }
    m_owner = owner;
    if (isAvailable() != wasAvailable)
        Q_EMIT availabilityChanged(isAvailable());
}

void XEmbedSystemTray::readEvents()
{
    Display *display = m_display.get();
    if (!display)
        return;
    // Asking for the owner reads from the server too; what that queued is handled in the next turn.
    for (;;) {
        bool changed = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == Atom(m_manager) &&
                Atom(event.xclient.data.l[1]) == Atom(m_selection))
                changed = true;
            else if (event.type == DestroyNotify && event.xdestroywindow.window == Window(m_owner))
                changed = true;
        }
        if (!changed)
            return;
        findOwner();
    }
}
