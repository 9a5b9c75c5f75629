#include "foundation/StoredList.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

StoredList::StoredList(const OptionalSettingKey<QByteArray> &key, QString owner)
    : m_key(key.name.toString()), m_owner(std::move(owner))
{
}

StoredList::Loaded StoredList::load()
{
    m_unreadable.reset();
    Loaded result;
    if (!Settings::contains(m_key))
        return result;
    const std::optional<QByteArray> data = Settings::dataValue(m_key);
    if (!data) {
        // Not a data value at all: read as nothing stored, but still not ours to erase.
        m_unreadable = Settings::value(m_key);
        return result;
    }
    result.present = true;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        result.error = u"The data is not valid JSON: "_s + parseError.errorString();
    else if (!document.isArray())
        result.error = u"The data is not a JSON array"_s;
    else
        result.array = document.array();
    if (!result.array)
        m_unreadable = Settings::value(m_key);
    return result;
}

void StoredList::markUnreadable()
{
    if (Settings::contains(m_key))
        m_unreadable = Settings::value(m_key);
}

void StoredList::save(const QJsonArray &array)
{
    if (m_unreadable) {
        QString sideKey = m_key + u".unreadable"_s;
        for (int n = 2; Settings::contains(sideKey); ++n)
            sideKey = m_key + u".unreadable-"_s + QString::number(n);
        Settings::setValue(sideKey, *m_unreadable);
        Log::error(u"["_s + m_owner + u"] Stored "_s + m_key + u" could not be read; kept it under "_s + sideKey +
                   u" before writing the current list"_s);
        m_unreadable.reset();
    }
    Settings::setValue(m_key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}
