#include "foundation/RecordingNames.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

namespace RecordingNames {

QString dictation()
{
    return u"murmelquill_"_s + newUuid() + u".wav"_s;
}

QString meetingSegment(double startTime)
{
    const qint64 milliseconds = std::isfinite(startTime) ? std::llround(std::clamp(startTime, 0.0, 1e9) * 1000) : 0;
    return u"meeting_segment_%1_%2.wav"_s.arg(milliseconds, 9, 10, QLatin1Char('0')).arg(newUuid());
}

std::optional<Recognised> recognise(const QString &fileName)
{
    static const QRegularExpression pattern(
        u"^(?:(murmelquill)|(meeting_segment)_(\\d{1,15})|(meeting_segment|transcribe))_"_s
        u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"_s);
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    if (match.hasCaptured(1))
        return Recognised{Kind::dictation, std::nullopt};
    if (match.hasCaptured(2))
        return Recognised{Kind::meetingSegment, double(match.captured(3).toLongLong()) / 1000};
    return Recognised{Kind::earlierMeetingAudio, std::nullopt};
}

QStringList wildcards(Kind kind)
{
    switch (kind) {
    case Kind::dictation:
        return {u"murmelquill_*.wav"_s};
    case Kind::meetingSegment:
        return {u"meeting_segment_*.wav"_s};
    case Kind::earlierMeetingAudio:
        return {u"meeting_segment_*.wav"_s, u"transcribe_*.wav"_s};
    }
    return {};
}

} // namespace RecordingNames
