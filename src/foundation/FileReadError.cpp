#include "foundation/FileReadError.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

FileReadError::FileReadError(const QString &path, const QString &reason)
    : UserFacingError(u"The file \u201C"_s + QFileInfo(path).fileName() + u"\u201D couldn't be read: "_s + reason),
      m_path(path)
{
}
