#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A reply body that does not decode into the expected JSON record: not JSON, a missing
/// key, or a value of the wrong type.
class DecodingError : public std::exception
{
public:
    explicit DecodingError(const QString &reason);

    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};
