#pragma once

#include <QString>
#include <optional>

/// The kind of target application, chosen from its name; selects a polishing level.
/// Used like an enum (`AppCategory::chat`, `switch`) with the classifier beside the cases.
class AppCategory
{
public:
    enum Value { chat, code, document, other };

    constexpr AppCategory(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    /// Plain substring search on the lower-cased name: chat, then code, then document;
    /// no name gives other.
    static AppCategory classify(const std::optional<QString> &appName);

private:
    Value m_value;
};
