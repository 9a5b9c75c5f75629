#include "foundation/DecodingError.h"

using namespace Qt::StringLiterals;

DecodingError::DecodingError(const QString &reason)
    : UserFacingError(u"The data couldn't be read because it isn't in the correct format: "_s + reason)
{
}
