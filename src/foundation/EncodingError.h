#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A value that cannot be written as JSON, such as a number that is not finite.
class EncodingError : public std::exception
{
public:
    explicit EncodingError(const QString &reason);

    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};
