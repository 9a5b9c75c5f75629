#include "dictation/HotkeyChoice.h"

#include "foundation/Settings.h"

#include <QHash>

using namespace Qt::StringLiterals;

HotkeyChoice HotkeyChoice::current()
{
    if (const auto stored = Settings::stringValue(settingsKey)) {
        if (const auto choice = fromRawValue(*stored))
            return *choice;
    }
    return control;
}

std::optional<HotkeyChoice> HotkeyChoice::fromRawValue(const QString &rawValue)
{
    for (const HotkeyChoice choice : allCases()) {
        if (choice.rawValue() == rawValue)
            return choice;
    }
    return std::nullopt;
}

QList<HotkeyChoice> HotkeyChoice::allCases()
{
    return {control, option, globe};
}

QString HotkeyChoice::rawValue() const
{
    switch (m_value) {
    case control:
        return u"control"_s;
    case option:
        return u"option"_s;
    case globe:
        return u"globe"_s;
    }
    return {};
}

QString HotkeyChoice::label() const
{
    switch (m_value) {
    case control:
        return u"⌃ Control"_s;
    case option:
        return u"⌥ Option (Alt)"_s;
    case globe:
        return u"🌐 Globe (Super)"_s;
    }
    return {};
}

bool HotkeyChoice::covers(WatchedKey key) const
{
    switch (m_value) {
    case control:
        return key == WatchedKey::controlLeft || key == WatchedKey::controlRight;
    case option:
        return key == WatchedKey::altLeft || key == WatchedKey::altRight;
    case globe:
        return key == WatchedKey::superLeft || key == WatchedKey::superRight;
    }
    return false;
}

size_t qHash(HotkeyChoice choice, size_t seed)
{
    return qHash(choice.rawValue(), seed);
}
