#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// A local file or folder that could not be created, written or moved, with the file
/// system's reason.
class FileWriteError : public UserFacingError
{
public:
    enum class Operation { createFolder, save, move };

    FileWriteError(Operation operation, const QString &path, const QString &reason);

    Operation operation() const { return m_operation; }
    QString path() const { return m_path; }

private:
    Operation m_operation;
    QString m_path;
};
