#include "core/ServiceErrors.h"

NetworkError::NetworkError(int code, const QString &description)
    : m_code(code), m_description(description), m_what(description.toUtf8())
{
}

DecodingError::DecodingError(const QString &description) : m_description(description), m_what(description.toUtf8()) {}
