#include "foundation/EncodingError.h"

using namespace Qt::StringLiterals;

EncodingError::EncodingError(const QString &reason)
    : UserFacingError(u"The data couldn't be written because it isn't in the correct format: "_s + reason)
{
}
