#include "platform/desktop/DBusAccessibilityStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

constexpr int callTimeoutMs = 1500;

QDBusMessage propertiesCall(const QString &method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                          u"org.freedesktop.DBus.Properties"_s, method);
    message << u"org.a11y.Status"_s << u"IsEnabled"_s;
    return message;
}

} // namespace

bool DBusAccessibilityStatus::isEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage reply = bus.call(propertiesCall(u"Get"_s), QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

bool DBusAccessibilityStatus::enable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage message = propertiesCall(u"Set"_s);
    message << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}
