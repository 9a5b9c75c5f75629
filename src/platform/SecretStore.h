#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <optional>

/// A failure of the secret store, with a text the user may read (never the secret).
class SecretStoreError : public std::exception
{
public:
    explicit SecretStoreError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// Where the API keys persist between runs: one secret per account name under the
/// service "Murmelquill". Main thread; the store outlives every task it returns.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    /// Whether a store can be reached at all without starting one (a store started on
    /// demand may come up locked and wait on a prompt nobody sees).
    virtual QCoro::Task<bool> isReachable() = 0;
    /// The stored secret, or nothing when no entry exists. Throws SecretStoreError.
    virtual QCoro::Task<std::optional<QString>> read(const QString &account) = 0;
    /// Stores or replaces the secret. Throws SecretStoreError.
    virtual QCoro::Task<void> write(const QString &account, const QString &secret) = 0;
};
