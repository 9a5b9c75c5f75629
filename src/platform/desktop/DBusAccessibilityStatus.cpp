#include "platform/desktop/DBusAccessibilityStatus.h"

#include "foundation/NextSignal.h"
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

/// The reply to `message`, or nothing when the bus is not there or did not answer in time.
QCoro::Task<std::optional<QDBusMessage>> call(QDBusMessage message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, callTimeoutMs));
    if (!watcher.isFinished())
        co_await NextSignal(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

QCoro::Task<bool> ask(std::shared_ptr<DBusAccessibilityStatus::State> state)
{
    state->asking = true;
    const std::optional<QDBusMessage> reply = co_await call(propertiesCall(u"Get"_s));
    state->asking = false;
    if (!reply || reply->type() == QDBusMessage::ErrorMessage) {
        // No bus, or no AT-SPI on it: switched off. No answer in time: nothing learnt.
        if (!reply || reply->errorName() != u"org.freedesktop.DBus.Error.NoReply"_s)
            state->enabled = false;
        co_return state->enabled;
    }
    if (reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty()) {
        state->enabled = false;
        co_return false;
    }
    const QVariant value = reply->arguments().constFirst().value<QDBusVariant>().variant();
    state->enabled = value.metaType().id() == QMetaType::Bool && value.toBool();
    co_return state->enabled;
}

} // namespace

DBusAccessibilityStatus::DBusAccessibilityStatus() : m_state(std::make_shared<State>()) {}

bool DBusAccessibilityStatus::isEnabled()
{
    if (!m_state->asking)
        ask(m_state);
    return m_state->enabled;
}

QCoro::Task<bool> DBusAccessibilityStatus::refresh()
{
    return ask(m_state);
}

QCoro::Task<bool> DBusAccessibilityStatus::enable()
{
    QDBusMessage message = propertiesCall(u"Set"_s);
    message << QVariant::fromValue(QDBusVariant(true));
    const std::shared_ptr<State> state = m_state;
    const std::optional<QDBusMessage> reply = co_await call(message);
    const bool accepted = reply && reply->type() == QDBusMessage::ReplyMessage;
    if (accepted)
        state->enabled = true;
    co_return accepted;
}
