#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// A value that cannot be written as JSON, such as a number that is not finite.
class EncodingError : public UserFacingError
{
public:
    explicit EncodingError(const QString &reason);
};
