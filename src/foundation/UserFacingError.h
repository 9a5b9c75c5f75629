#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// An error whose description a person may read in a panel or a window. Every error the app
/// shows derives from it, so the place that shows one needs no list of error types.
class UserFacingError : public std::exception
{
public:
    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    /// The description of a user-facing error; for any other exception the text of what().
    static QString describe(const std::exception &error);
    /// The same for a caught exception of any kind ("Unknown error" for one that is no
    /// std::exception).
    static QString describe(const std::exception_ptr &error);

protected:
    explicit UserFacingError(const QString &description);

private:
    QString m_description;
    QByteArray m_what;
};
