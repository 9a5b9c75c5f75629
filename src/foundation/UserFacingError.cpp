#include "foundation/UserFacingError.h"

using namespace Qt::StringLiterals;

UserFacingError::UserFacingError(const QString &description) : m_description(description), m_what(description.toUtf8())
{
}

QString UserFacingError::describe(const std::exception &error)
{
    if (const auto *shown = dynamic_cast<const UserFacingError *>(&error))
        return shown->errorDescription();
    return QString::fromUtf8(error.what());
}

QString UserFacingError::describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describe(e);
    } catch (...) {
        return u"Unknown error"_s;
    }
}
