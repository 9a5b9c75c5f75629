#include "foundation/DecodingError.h"

using namespace Qt::StringLiterals;

DecodingError::DecodingError(const QString &reason)
    : m_description(u"The data couldn't be read because it isn't in the correct format: "_s + reason),
      m_what(m_description.toUtf8())
{
}
