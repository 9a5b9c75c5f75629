#include "dictation/HotkeyChoice.h"

#include "foundation/SettingsKeys.h"

#include "foundation/EnumTable.h"

#include <QHash>
#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct Row
{
    HotkeyChoice::Value value;
    QStringView rawValue;
    QStringView label;
    /// The left and right key of the pair.
    std::array<WatchedKey, 2> keys;
};

constexpr auto table = makeEnumTable<Row>({
    {HotkeyChoice::control, u"control", u"⌃ Control", {WatchedKey::controlLeft, WatchedKey::controlRight}},
    {HotkeyChoice::option, u"option", u"⌥ Option (Alt)", {WatchedKey::altLeft, WatchedKey::altRight}},
    {HotkeyChoice::globe, u"globe", u"🌐 Globe (Super)", {WatchedKey::superLeft, WatchedKey::superRight}},
});

} // namespace

HotkeyChoice HotkeyChoice::current()
{
    return fromRawValue(Settings::get(SettingsKeys::hotkey)).value_or(control);
}

std::optional<HotkeyChoice> HotkeyChoice::fromRawValue(const QString &rawValue)
{
    if (const auto value = table.fromRawValue(rawValue))
        return HotkeyChoice(*value);
    return std::nullopt;
}

QList<HotkeyChoice> HotkeyChoice::allCases()
{
    QList<HotkeyChoice> choices;
    for (const Value value : table.values())
        choices.append(value);
    return choices;
}

QString HotkeyChoice::rawValue() const
{
    return table.row(m_value).rawValue.toString();
}

QString HotkeyChoice::label() const
{
    return table.row(m_value).label.toString();
}

bool HotkeyChoice::covers(WatchedKey key) const
{
    const auto &keys = table.row(m_value).keys;
    return std::ranges::find(keys, key) != keys.end();
}

size_t qHash(HotkeyChoice choice, size_t seed)
{
    return qHash(choice.rawValue(), seed);
}
