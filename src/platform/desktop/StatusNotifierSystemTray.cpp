#include "platform/desktop/StatusNotifierSystemTray.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString watcherService = u"org.kde.StatusNotifierWatcher"_s;
const QString watcherPath = u"/StatusNotifierWatcher"_s;
constexpr int callTimeoutMs = 1500;

QDBusMessage hostRegisteredQuestion()
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(watcherService, watcherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    message << watcherService << u"IsStatusNotifierHostRegistered"_s;
    return message;
}

bool answersYes(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

} // namespace

StatusNotifierSystemTray::StatusNotifierSystemTray(bool available, QDBusConnection bus, QObject *parent)
    : SystemTray(parent), m_bus(std::move(bus)), m_available(available)
{
    if (!m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierSystemTray::recheck);
    for (const QString &signal : {u"StatusNotifierHostRegistered"_s, u"StatusNotifierHostUnregistered"_s})
        m_bus.connect(watcherService, watcherPath, watcherService, signal, this, SLOT(recheck()));
}

StatusNotifierSystemTray::~StatusNotifierSystemTray() = default;

bool StatusNotifierSystemTray::isHostRegistered(QDBusConnection bus)
{
    return bus.isConnected() && answersYes(bus.call(hostRegisteredQuestion(), QDBus::Block, callTimeoutMs));
}

void StatusNotifierSystemTray::recheck()
{
    const quint64 question = ++m_asked;
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(hostRegisteredQuestion(), callTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, question] {
        call->deleteLater();
        if (question == m_asked)
            setAvailable(answersYes(call->reply()));
    });
}

void StatusNotifierSystemTray::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    Q_EMIT availabilityChanged(available);
}
