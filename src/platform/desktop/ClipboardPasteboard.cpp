#include "platform/desktop/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QClipboard::Mode modeOf(PasteboardSelection selection)
{
    return selection == PasteboardSelection::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

xcb_connection_t *qtConnection()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

quint32 internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const quint32 atom = reply ? reply->atom : 0;
    free(reply);
    return atom;
}

} // namespace

ClipboardPasteboard::ClipboardPasteboard()
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return;
    m_clipboardAtom = internAtom(connection, "CLIPBOARD");
    m_targetsAtom = internAtom(connection, "TARGETS");
    m_timestampAtom = internAtom(connection, "TIMESTAMP");
    m_resourceIdMask = xcb_get_setup(connection)->resource_id_mask;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
}

ClipboardPasteboard::~ClipboardPasteboard()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

QList<PasteboardItem> ClipboardPasteboard::items(PasteboardSelection selection)
{
    QList<PasteboardItem> saved;
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(modeOf(selection)) : nullptr;
    if (!data)
        return saved;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            saved.append({format, bytes});
    }
    return saved;
}

std::optional<QString> ClipboardPasteboard::string(PasteboardSelection selection)
{
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(modeOf(selection)) : nullptr;
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void ClipboardPasteboard::clearContents(PasteboardSelection selection)
{
    if (QClipboard *board = clipboard())
        board->clear(modeOf(selection));
}

void ClipboardPasteboard::setItems(PasteboardSelection selection, const QList<PasteboardItem> &items)
{
    QClipboard *board = clipboard();
    if (!board)
        return;
    if (items.isEmpty()) {
        board->clear(modeOf(selection));
        return;
    }
    auto *data = new QMimeData;
    for (const PasteboardItem &item : items)
        data->setData(item.type, item.data);
    board->setMimeData(data, modeOf(selection));
}

bool ClipboardPasteboard::sameClient(quint64 window, quint64 otherWindow)
{
    // The server hands each client a range of ids: the bits outside the mask name the client.
    if (!m_filtering || window == 0 || otherWindow == 0)
        return false;
    return (window & ~quint64(m_resourceIdMask)) == (otherWindow & ~quint64(m_resourceIdMask));
}

bool ClipboardPasteboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    if (request->selection != XCB_ATOM_PRIMARY && request->selection != m_clipboardAtom)
        return false;
    // Asking what types there are is no paste yet.
    if (request->target == m_targetsAtom || request->target == m_timestampAtom)
        return false;
    const PasteboardSelection selection =
        request->selection == XCB_ATOM_PRIMARY ? PasteboardSelection::primary : PasteboardSelection::clipboard;
    const quint64 requestor = request->requestor;
    // Told once Qt has served the request: whoever listens may change the selection then.
    QMetaObject::invokeMethod(
        this, [this, selection, requestor] { Q_EMIT fetched(selection, requestor); }, Qt::QueuedConnection);
    return false;
}
