#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A local file that could not be read, with the file system's reason.
class FileReadError : public std::exception
{
public:
    FileReadError(const QString &path, const QString &reason);

    QString path() const { return m_path; }
    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_path;
    QString m_description;
    QByteArray m_what;
};
