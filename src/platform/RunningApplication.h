#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

/// An application as the desktop shows it: the owner of a top-level window.
struct RunningApplication
{
    /// The application id: the matching .desktop file name without ".desktop", else the
    /// window's WM_CLASS class in lower case; none when the window names no class.
    std::optional<QString> bundleIdentifier;
    /// The .desktop Name in the user's language, else the WM_CLASS class.
    std::optional<QString> localizedName;
    qint64 processIdentifier = 0; ///< 0 when the window does not say
    quint64 window = 0;           ///< the top-level window that was active

    bool operator==(const RunningApplication &) const = default;
};
