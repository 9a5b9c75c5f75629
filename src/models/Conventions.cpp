#include "models/Conventions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

namespace Conventions {

QString uuidString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

QUuid parseUuid(const QString &text)
{
    if (text.size() != 36)
        return {};
    return QUuid::fromString(text);
}

std::optional<QUuid> readUuid(const QString &text)
{
    static const QRegularExpression pattern(
        u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

double toReferenceSeconds(const QDateTime &dateTime)
{
    return double(referenceDate.msecsTo(dateTime)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // A damaged list may hold any number: converting one beyond qint64 is undefined, so it
    // is held to the widest span first (Qt gives an invalid date for what it cannot hold).
    constexpr double limit = 9.0e18;
    const double milliseconds = std::isnan(seconds) ? 0.0 : std::clamp(seconds * 1000.0, -limit, limit);
    return referenceDate.addMSecs(qint64(milliseconds)).toLocalTime();
}

} // namespace Conventions
