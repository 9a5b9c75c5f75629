#pragma once

#include "platform/AudioServerProbe.h"

#include <QCoroTask>

/// Whether the process may watch keys and touch other applications' text, and whether it
/// may record; opens the desktop's settings for either. Asks the installed Backends at every
/// call. Safe on any thread unless noted.
namespace PermissionsManager {

/// An X11 display with XInput2 and XTest is reachable and AT-SPI is enabled on the session bus.
bool isAccessibilityGranted();
/// What is known of the sound server and its default source at this moment; never waits for
/// the server.
AudioServerState microphoneState();
/// A PulseAudio/PipeWire server is reachable and its default source is a microphone. Never
/// waits for the server.
bool isMicrophoneAuthorized();
/// There is no prompt on this desktop: asks the sound server afresh in the background (an
/// answer for the next check), logs what is missing, and returns the state known now.
QCoro::Task<bool> requestMicrophoneAccess();
/// Start the desktop's own settings tool for accessibility or sound, with fixed arguments.
/// Main thread.
void openAccessibilitySettings();
void openMicrophoneSettings();
/// Switches the desktop's accessibility (AT-SPI) on; true when it took.
bool enableAccessibility();

} // namespace PermissionsManager
