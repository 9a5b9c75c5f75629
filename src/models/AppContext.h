#pragma once

#include <QString>
#include <optional>

/// What is known about the target application for the polishing prompt.
struct AppContext
{
    std::optional<QString> appName;
    std::optional<QString> surroundingText;
    std::optional<QString> selectedText;

    /// True when any of the three is present; an empty string counts as present.
    bool hasContext() const { return appName || surroundingText || selectedText; }

    bool operator==(const AppContext &) const = default;
};
