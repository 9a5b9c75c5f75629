#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// A local file that could not be read, with the file system's reason.
class FileReadError : public UserFacingError
{
public:
    FileReadError(const QString &path, const QString &reason);

    QString path() const { return m_path; }

private:
    QString m_path;
};
