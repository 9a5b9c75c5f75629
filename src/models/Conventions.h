#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

/// Forms shared by every stored list: upper-case 36-character UUIDs and dates as seconds
/// since 2001-01-01 00:00:00 UTC.
namespace Conventions {

QString uuidString(const QUuid &uuid);
QString newUuidString();
/// A UUID read from text, or a null UUID when the text is not one.
QUuid parseUuid(const QString &text);
/// A UUID read from its 36-character text in either case (the all-zero UUID included),
/// or nothing when the text is not one.
std::optional<QUuid> readUuid(const QString &text);

double toReferenceSeconds(const QDateTime &dateTime);
QDateTime fromReferenceSeconds(double seconds);

} // namespace Conventions
