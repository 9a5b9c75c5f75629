#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A local file or folder that could not be created, written or moved, with the file
/// system's reason.
class FileWriteError : public std::exception
{
public:
    enum class Operation { createFolder, save, move };

    FileWriteError(Operation operation, const QString &path, const QString &reason);

    Operation operation() const { return m_operation; }
    QString path() const { return m_path; }
    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Operation m_operation;
    QString m_path;
    QString m_description;
    QByteArray m_what;
};
