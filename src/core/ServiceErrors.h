#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A transport failure of a service request (no connection, time-out, cancellation),
/// passed to the caller as it came from the network layer. `code` is the
/// QNetworkReply::NetworkError value; the text never holds a key or a header.
class NetworkError : public std::exception
{
public:
    NetworkError(int code, const QString &description);

    int code() const { return m_code; }
    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_description;
    QByteArray m_what;
};

/// A reply body that is not the JSON shape the caller expects (bad JSON, a missing key,
/// a value of the wrong type).
class DecodingError : public std::exception
{
public:
    explicit DecodingError(const QString &description);

    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};
