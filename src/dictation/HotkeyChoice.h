#pragma once

#include "platform/HotkeySource.h"

#include <QList>
#include <QString>
#include <optional>

/// The modifier that drives dictation, stored as text under "hotkey".
/// control = Control_L/R, option = Alt_L/R, globe = Super_L/R (the Fn key never reaches X11).
class HotkeyChoice
{
public:
    enum Value { control, option, globe };

    constexpr HotkeyChoice(Value value) : m_value(value) {}

    /// The stored choice, read afresh at every call; "control" when absent or unknown.
    static HotkeyChoice current();
    /// Nothing for any text but the three raw values.
    static std::optional<HotkeyChoice> fromRawValue(const QString &rawValue);
    /// In the order the settings picker shows them.
    static QList<HotkeyChoice> allCases();

    Value value() const { return m_value; }
    QString rawValue() const;
    QString label() const;
    /// Whether `key` is one of this choice's pair (left or right).
    bool covers(WatchedKey key) const;

    friend bool operator==(HotkeyChoice a, HotkeyChoice b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

size_t qHash(HotkeyChoice choice, size_t seed = 0);
