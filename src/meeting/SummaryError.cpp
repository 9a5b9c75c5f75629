#include "meeting/SummaryError.h"

using namespace Qt::StringLiterals;

SummaryError::SummaryError(Kind kind) : m_kind(kind), m_what(errorDescription().toUtf8()) {}

QString SummaryError::errorDescription() const
{
    switch (m_kind) {
    case Kind::emptyResponse:
        return u"LLM returned an empty response for meeting summary"_s;
    case Kind::parseError:
        return u"Failed to parse meeting summary from LLM response"_s;
    }
    return {};
}
