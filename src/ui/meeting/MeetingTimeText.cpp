#include "ui/meeting/MeetingTimeText.h"

#include <cmath>

namespace {

qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return qint64(std::trunc(seconds));
}

} // namespace

namespace MeetingTimeText {

QString clock(double seconds)
{
    const qint64 whole = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

QString duration(double seconds)
{
    const qint64 whole = wholeSeconds(seconds);
    return QString::asprintf("%lldm %llds", whole / 60, whole % 60);
}

} // namespace MeetingTimeText
