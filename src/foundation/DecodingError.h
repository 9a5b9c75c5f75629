#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// A reply body that does not decode into the expected JSON record: not JSON, a missing
/// key, or a value of the wrong type.
class DecodingError : public UserFacingError
{
public:
    explicit DecodingError(const QString &reason);
};
