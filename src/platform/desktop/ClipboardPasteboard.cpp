#include "platform/desktop/ClipboardPasteboard.h"

#include "platform/desktop/XcbSelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/res.h>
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

// Client ids (with the process) came with version 1.2 of the extension.
bool serverTellsClientIds(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present)
        return false;
    xcb_res_query_version_reply_t *version =
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr);
    const bool tells =
        version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    free(version);
    return tells;
}

// Every type of what this process offers, with its data.
QList<PasteboardItem> itemsOf(const QMimeData *data)
{
    QList<PasteboardItem> items;
    if (!data)
        return items;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            items.append({format, bytes});
    }
    return items;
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
    for (const char *name :
         {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT", "COMPOUND_TEXT"})
        m_textTargets.insert(internAtom(connection, name), QString::fromLatin1(name));
    m_utf8Atom = m_textTargets.key(QStringLiteral("UTF8_STRING"));
    m_textAtom = m_textTargets.key(QStringLiteral("TEXT"));
    m_compoundTextAtom = m_textTargets.key(QStringLiteral("COMPOUND_TEXT"));
    m_resourceIdMask = xcb_get_setup(connection)->resource_id_mask;
    m_clientIds = serverTellsClientIds(connection);
    m_reader = std::make_unique<XcbSelectionReader>(connection);
    if (QClipboard *board = clipboard())
        connect(board, &QClipboard::changed, this, [this, board](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && !board->ownsClipboard())
                Q_EMIT takenOver(PasteboardSelection::clipboard);
            else if (mode == QClipboard::Selection && !board->ownsSelection())
                Q_EMIT takenOver(PasteboardSelection::primary);
        });
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
}

ClipboardPasteboard::~ClipboardPasteboard()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

QCoro::Task<std::optional<QList<PasteboardItem>>> ClipboardPasteboard::read(PasteboardSelection selection,
                                                                            std::chrono::milliseconds timeout)
{
    QClipboard *board = clipboard();
    if (!board)
        co_return QList<PasteboardItem>{};
    const QClipboard::Mode mode = modeOf(selection);
    // Ours, or a platform whose clipboard lives in this process: at hand.
    const bool ours = mode == QClipboard::Selection ? board->ownsSelection() : board->ownsClipboard();
    if (ours || !m_reader)
        co_return itemsOf(board->mimeData(mode));
    const xcb_atom_t atom = selection == PasteboardSelection::primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : m_clipboardAtom;
    const std::optional<QList<PasteboardItem>> items =
        co_await m_reader->read(atom, QDeadlineTimer(timeout, Qt::PreciseTimer));
    co_return items;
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

bool ClipboardPasteboard::sameProcess(quint64 window, quint64 otherWindow)
{
    if (!m_filtering || window == 0 || otherWindow == 0)
        return false;
    // The server hands each client a range of ids: the bits outside the mask name the client.
    if ((window & ~quint64(m_resourceIdMask)) == (otherWindow & ~quint64(m_resourceIdMask)))
        return true;
    const qint64 process = processOf(window);
    return process > 0 && process == processOf(otherWindow);
}

qint64 ClipboardPasteboard::processOf(quint64 window)
{
    xcb_connection_t *connection = qtConnection();
    if (!m_clientIds || !connection)
        return 0;
    // Asks the server only (never the client): it answers for any client still connected.
    xcb_res_client_id_spec_t spec{uint32_t(window), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t *reply =
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr);
    if (!reply)
        return 0;
    qint64 process = 0;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(ids.data) == 1)
            process = *xcb_res_client_id_value_value(ids.data);
    }
    free(reply);
    return process;
}

bool ClipboardPasteboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The answers to our own reads go to their windows, which Qt does not know.
    if (m_reader && m_reader->handle(event))
        return true;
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
    // Told once the request is served: whoever listens may change the selection then.
    QMetaObject::invokeMethod(
        this, [this, selection, requestor] { Q_EMIT fetched(selection, requestor); }, Qt::QueuedConnection);
    const auto target = m_textTargets.constFind(request->target);
    if (target == m_textTargets.cend())
        return false;
    const std::optional<QString> text = served(selection, requestor, target.value());
    return text && answer(request, *text);
}

bool ClipboardPasteboard::answer(const void *message, const QString &text)
{
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return false;
    // As Qt answers: Latin-1 for the old types, UTF-8 for the others.
    QByteArray data;
    xcb_atom_t type = request->target;
    if (request->target == XCB_ATOM_STRING || request->target == m_compoundTextAtom) {
        data = text.toLatin1();
        type = XCB_ATOM_STRING;
    } else {
        data = text.toUtf8();
        if (request->target == m_textAtom)
            type = m_utf8Atom;
    }
    if (data.size() > qsizetype(xcb_get_maximum_request_length(connection)) * 4 - 1024)
        return false;
    // An old client names no property: the target stands for it.
    const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8, uint32_t(data.size()),
                        data.constData());
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
    return true;
}
