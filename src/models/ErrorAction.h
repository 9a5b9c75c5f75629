#pragma once

#include <QHashFunctions>

/// The remedy an error panel can offer under its "Open Settings" button.
enum class ErrorAction { openAppSettings, openMicrophoneSettings, openAccessibilitySettings };

inline size_t qHash(ErrorAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(action), seed);
}
