#include "foundation/EncodingError.h"

using namespace Qt::StringLiterals;

EncodingError::EncodingError(const QString &reason)
    : m_description(u"The data couldn't be written because it isn't in the correct format: "_s + reason),
      m_what(m_description.toUtf8())
{
}
