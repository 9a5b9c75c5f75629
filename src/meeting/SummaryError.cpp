#include "meeting/SummaryError.h"

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(SummaryError::Kind kind)
{
    switch (kind) {
    case SummaryError::Kind::emptyResponse:
        return u"LLM returned an empty response for meeting summary"_s;
    case SummaryError::Kind::parseError:
        return u"Failed to parse meeting summary from LLM response"_s;
    }
    return {};
}

} // namespace

SummaryError::SummaryError(Kind kind) : UserFacingError(descriptionOf(kind)), m_kind(kind) {}
