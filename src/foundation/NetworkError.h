#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <exception>

/// A request that failed below HTTP: no connection, connection lost, time-out, cancellation.
/// Service replies with an error status are not network errors.
class NetworkError : public std::exception
{
public:
    /// `detail` is Qt's own text for the failure, used when the code has no text of ours.
    NetworkError(QNetworkReply::NetworkError code, const QString &detail);
    static NetworkError timedOut() { return NetworkError(QNetworkReply::TimeoutError, {}); }
    /// A 307/308 redirect that would have needed the request's body sent again.
    static NetworkError redirected();

    QNetworkReply::NetworkError code() const { return m_code; }
    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_what;
};
