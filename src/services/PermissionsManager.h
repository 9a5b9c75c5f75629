#pragma once

#include <QCoroTask>
#include <memory>

class AccessibilityStatus;
class AudioServerProbe;
class InputAccess;
class SettingsLauncher;

/// Whether the process may watch keys and touch other applications' text, and whether it
/// may record; opens the desktop's settings for either. Safe on any thread unless noted.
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
