#include "platform/desktop/XcbSelectionReader.h"

#include "foundation/NextSignal.h"

#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <algorithm>
#include <chrono>
#include <memory>

namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&free)>;

template <typename Reply> ReplyPtr<Reply> owned(Reply *reply)
{
    return ReplyPtr<Reply>(reply, &free);
}

// Targets that name no contents of their own: the protocol's, and server resources that mean
// nothing once the owner is gone.
const QSet<QByteArray> protocolTargets{"TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                       "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "PIXMAP",
                                       "BITMAP",  "DRAWABLE",         "COLORMAP"};

// The names under which owners offer the text, best first ("text/plain" alone names no charset:
// taken as UTF-8 where nothing better is offered).
const QList<QByteArray> textTargets{"UTF8_STRING", "STRING", "TEXT", "text/plain"};

} // namespace

XcbSelectionReader::XcbSelectionReader(xcb_connection_t *connection) : m_connection(connection)
{
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_property = atom("_MURMELQUILL_SELECTION");
}

QCoro::Task<std::optional<QList<PasteboardItem>>> XcbSelectionReader::read(xcb_atom_t selection,
                                                                           QDeadlineTimer deadline)
{
    xcb_connection_t *connection = m_connection;
    const auto owner =
        owned(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        co_return QList<PasteboardItem>{};

    // A window of its own for each read: the answers of two reads never meet.
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    m_inboxes.insert(window, {});
    const auto done = qScopeGuard([this, window] {
        m_inboxes.remove(window);
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    });

    const Transfer targets = co_await convert(window, selection, atom("TARGETS"), deadline);
    if (!targets.answered)
        co_return std::nullopt;
    QList<xcb_atom_t> offered;
    if (targets.refused) {
        // An owner without a list of targets still has its text.
        for (const QByteArray &name : textTargets)
            offered.append(atom(name.constData()));
    } else {
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(targets.data.constData());
        offered = QList<xcb_atom_t>(atoms, atoms + targets.data.size() / qsizetype(sizeof(xcb_atom_t)));
    }
    QList<QByteArray> names;
    for (const xcb_atom_t target : std::as_const(offered))
        names.append(atomName(target));

    QList<PasteboardItem> items;
    const auto has = [&items](const QString &type) {
        return std::any_of(items.cbegin(), items.cend(),
                           [&type](const PasteboardItem &item) { return item.type == type; });
    };
    for (const QByteArray &name : std::as_const(names)) {
        const bool text = textTargets.contains(name);
        // Only MIME types, and the text once, in the best form offered.
        const QString type = text ? QStringLiteral("text/plain") : QString::fromLatin1(name);
        if (protocolTargets.contains(name) || (!text && !name.contains('/')) || has(type))
            continue;
        QByteArray target = name;
        if (text)
            target = *std::find_if(textTargets.cbegin(), textTargets.cend(),
                                   [&names](const QByteArray &best) { return names.contains(best); });
        const Transfer data = co_await convert(window, selection, atom(target.constData()), deadline);
        if (!data.answered)
            co_return std::nullopt;
        if (data.refused || data.data.isEmpty())
            continue;
        QByteArray bytes = data.data;
        if (text && data.type == XCB_ATOM_STRING)
            bytes = QString::fromLatin1(bytes).toUtf8();
        else if (text && data.type == atom("COMPOUND_TEXT"))
            continue; // an encoding of its own, for old programs that also offer the others
        items.append({type, bytes});
    }
    co_return items;
}

bool XcbSelectionReader::handle(const xcb_generic_event_t *event)
{
    Event taken;
    xcb_window_t window = XCB_NONE;
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        window = notify->requestor;
        taken = {true, notify->property, false};
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        window = notify->window;
        taken = {false, notify->atom, notify->state == XCB_PROPERTY_NEW_VALUE};
        break;
    }
    default:
        return false;
    }
    const auto inbox = m_inboxes.find(window);
    if (inbox == m_inboxes.end())
        return false;
    inbox->append(taken);
    Q_EMIT arrived();
    return true;
}

QCoro::Task<XcbSelectionReader::Transfer> XcbSelectionReader::convert(xcb_window_t window, xcb_atom_t selection,
                                                                      xcb_atom_t target, QDeadlineTimer deadline)
{
    xcb_convert_selection(m_connection, window, selection, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    // Predicates as named locals: g++ 12 mishandles temporaries inside an await's expression.
    const std::function<bool(const Event &)> answer = [](const Event &event) { return event.selectionNotify; };
    const std::optional<Event> notify = co_await next(window, answer, deadline);
    if (!notify)
        co_return Transfer{};
    if (notify->atom == XCB_NONE)
        co_return Transfer{.answered = true, .refused = true, .type = XCB_NONE, .data = {}};
    Property first = takeProperty(window, notify->atom);
    if (first.type != atom("INCR"))
        co_return Transfer{.answered = true, .refused = false, .type = first.type, .data = first.data};
    // Incremental: deleting the property asked for the first piece; each new value is the next
    // piece, an empty one the end.
    Transfer transfer{.answered = true, .refused = false, .type = XCB_NONE, .data = {}};
    const xcb_atom_t property = notify->atom;
    const std::function<bool(const Event &)> newPiece = [property](const Event &event) {
        return !event.selectionNotify && event.newValue && event.atom == property;
    };
    for (;;) {
        const std::optional<Event> piece = co_await next(window, newPiece, deadline);
        if (!piece)
            co_return Transfer{};
        Property value = takeProperty(window, property);
        if (value.data.isEmpty())
            co_return transfer;
        transfer.type = value.type;
        transfer.data += value.data;
    }
}

QCoro::Task<std::optional<XcbSelectionReader::Event>>
XcbSelectionReader::next(xcb_window_t window, std::function<bool(const Event &)> wanted, QDeadlineTimer deadline)
{
    for (;;) {
        // Looked up afresh after every wait: other reads change the table meanwhile.
        QList<Event> &inbox = m_inboxes[window];
        while (!inbox.isEmpty()) {
            const Event event = inbox.takeFirst();
            if (wanted(event))
                co_return event;
        }
        if (deadline.hasExpired())
            co_return std::nullopt;
        co_await NextSignal(this, &XcbSelectionReader::arrived,
                            std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
}

XcbSelectionReader::Property XcbSelectionReader::takeProperty(xcb_window_t window, xcb_atom_t property)
{
    // Deleted as it is read: that tells an incremental owner to send the next piece.
    const auto reply = owned(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    if (!reply)
        return {};
    const auto *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return {reply->type, QByteArray(value, xcb_get_property_value_length(reply.get()))};
}

xcb_atom_t XcbSelectionReader::atom(const char *name)
{
    const auto cached = m_atoms.constFind(QByteArray(name));
    if (cached != m_atoms.cend())
        return *cached;
    const auto reply = owned(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    if (atom != XCB_NONE)
        m_atoms.insert(QByteArray(name), atom);
    return atom;
}

QByteArray XcbSelectionReader::atomName(xcb_atom_t atom)
{
    const auto cached = m_names.constFind(atom);
    if (cached != m_names.cend())
        return *cached;
    const auto reply = owned(xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
    const QByteArray name =
        reply ? QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
              : QByteArray();
    m_names.insert(atom, name);
    return name;
}
