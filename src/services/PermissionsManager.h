#pragma once

#include <QCoroTask>

/// Whether the process may watch keys and touch other applications' text, and whether it
/// may record; opens the desktop's settings for either. Asks the installed Backends at every
/// call. Safe on any thread unless noted.
namespace PermissionsManager {

/// An X11 display with XInput2 and XTest is reachable and AT-SPI is enabled on the session bus.
bool isAccessibilityGranted();
/// A PulseAudio/PipeWire server is reachable and has a default source.
bool isMicrophoneAuthorized();
/// The microphone state, asked afresh (there is no prompt on this desktop).
QCoro::Task<bool> requestMicrophoneAccess();
/// Start the desktop's own settings tool for accessibility or sound, with fixed arguments.
/// Main thread.
void openAccessibilitySettings();
void openMicrophoneSettings();
/// Switches the desktop's accessibility (AT-SPI) on; true when it took.
bool enableAccessibility();

} // namespace PermissionsManager
