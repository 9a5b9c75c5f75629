#pragma once

#include "platform/AudioServerProbe.h"

#include <QCoroTask>
#include <memory>

class AccessibilityStatus;
class InputAccess;
class SettingsLauncher;

/// Whether the process may watch keys and touch other applications' text, and whether it
/// may record; opens the desktop's settings for either. Safe on any thread unless noted.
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

/// The platform pieces behind the answers, installed once by the composition root before
/// anything asks. Without them every check answers false and nothing opens.
struct Backends
{
    std::shared_ptr<InputAccess> input;
    std::shared_ptr<AccessibilityStatus> accessibility;
    std::shared_ptr<AudioServerProbe> audio;
    std::shared_ptr<SettingsLauncher> settings;
};
void install(Backends backends);

} // namespace PermissionsManager
