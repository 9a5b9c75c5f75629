#pragma once

#include <QString>

/// How the meeting views write recorded times. Negative or non-finite input counts as 0.
namespace MeetingTimeText {

/// Whole minutes and whole seconds modulo 60 as "%02d:%02d"; minutes are not wrapped into
/// hours (3725 s read "62:05", 6000 s "100:00").
QString clock(double seconds);
/// The same split as "%dm %ds" (3725 s read "62m 5s").
QString duration(double seconds);

} // namespace MeetingTimeText
