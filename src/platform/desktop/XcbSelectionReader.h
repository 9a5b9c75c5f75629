#pragma once

#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include <xcb/xcb.h>

/// Reads a selection that another program owns as a toolkit pastes it (its list of targets, then
/// each target's data, incremental transfers included), on a connection whose events another
/// reader takes from the server: that reader hands over the events of this reader's windows with
/// handle(). Every answer of the owner is awaited on the event loop, never blocked on, up to a
/// deadline: a busy or hung owner cannot stall the caller. Main thread.
class XcbSelectionReader : public QObject
{
    Q_OBJECT
public:
    explicit XcbSelectionReader(xcb_connection_t *connection);

    /// The selection's items as Pasteboard::read() gives them: the text once as "text/plain"
    /// (UTF-8), every other MIME type it offers by its name. None when the owner did not hand
    /// everything over before the deadline.
    QCoro::Task<std::optional<QList<PasteboardItem>>> read(xcb_atom_t selection, QDeadlineTimer deadline);

    /// Takes an event of one of the reader's windows (a SelectionNotify or PropertyNotify);
    /// false for any other event.
    bool handle(const xcb_generic_event_t *event);

Q_SIGNALS:
    /// An event for one of the windows arrived (the waiting reads look at their own).
    void arrived();

private:
    struct Event
    {
        bool selectionNotify = false; ///< else a PropertyNotify
        xcb_atom_t atom = XCB_NONE;   ///< the property: the converted one, or the one changed
        bool newValue = false;        ///< a PropertyNotify that says the property got a value
    };
    struct Transfer
    {
        bool answered = false; ///< false: no answer before the deadline
        bool refused = false;  ///< the owner could not convert to that target
        xcb_atom_t type = XCB_NONE;
        QByteArray data;
    };
    struct Property
    {
        xcb_atom_t type = XCB_NONE;
        QByteArray data;
    };

    QCoro::Task<Transfer> convert(xcb_window_t window, xcb_atom_t selection, xcb_atom_t target,
                                  QDeadlineTimer deadline);
    QCoro::Task<std::optional<Event>> next(xcb_window_t window, std::function<bool(const Event &)> wanted,
                                           QDeadlineTimer deadline);
    Property takeProperty(xcb_window_t window, xcb_atom_t property);
    xcb_atom_t atom(const char *name);
    QByteArray atomName(xcb_atom_t atom);

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    QHash<xcb_window_t, QList<Event>> m_inboxes;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_names;
};
