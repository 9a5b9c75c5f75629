#include "foundation/FileWriteError.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(FileWriteError::Operation operation, const QString &path, const QString &reason)
{
    const QString name = u"\u201C"_s + QFileInfo(path).fileName() + u"\u201D"_s;
    switch (operation) {
    case FileWriteError::Operation::createFolder:
        return u"The folder "_s + name + u" couldn't be created: "_s + reason;
    case FileWriteError::Operation::save:
        return u"The file "_s + name + u" couldn't be saved: "_s + reason;
    case FileWriteError::Operation::move:
        return name + u" couldn't be moved: "_s + reason;
    }
    return reason;
}

} // namespace

FileWriteError::FileWriteError(Operation operation, const QString &path, const QString &reason)
    : UserFacingError(descriptionOf(operation, path, reason)), m_operation(operation), m_path(path)
{
}
