#include "foundation/UserFacingError.h"

UserFacingError::UserFacingError(const QString &description) : m_description(description), m_what(description.toUtf8())
{
}

QString UserFacingError::describe(const std::exception &error)
{
    if (const auto *shown = dynamic_cast<const UserFacingError *>(&error))
        return shown->errorDescription();
    return QString::fromUtf8(error.what());
}
