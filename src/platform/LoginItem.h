#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <memory>

/// A failure to switch launching at login on or off, with a text for the log.
class LoginItemError : public std::exception
{
public:
    explicit LoginItemError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// Whether this application starts when the user logs in. The desktop holds that state, not
/// the settings. Main thread; calls return when the change is made.
class LoginItem
{
public:
    /// There is no "requires approval" state on this desktop.
    enum class Status { enabled, notRegistered };

    virtual ~LoginItem() = default;
    virtual Status status() = 0;
    /// Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};
