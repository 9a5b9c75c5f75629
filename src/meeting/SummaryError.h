#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// A failure of the meeting minutes themselves (not of the chat service), with the description
/// the user sees.
class SummaryError : public UserFacingError
{
public:
    enum class Kind { emptyResponse, parseError };

    static SummaryError emptyResponse() { return SummaryError(Kind::emptyResponse); }
    static SummaryError parseError() { return SummaryError(Kind::parseError); }

    Kind kind() const { return m_kind; }

private:
    explicit SummaryError(Kind kind);

    Kind m_kind;
};
