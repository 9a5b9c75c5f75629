#pragma once

#include "platform/AudioServerProbe.h"

#include <QCoroTask>
#include <QString>

/// Why nothing can be recorded, in the words the dictation and the setup wizard both use.
struct MicrophoneProblem
{
    QString title;
    QString message;
    /// The desktop's sound settings can mend it (a microphone to choose); a missing server cannot.
    bool settingsHelp = false;
};

/// Whether the process may watch keys and touch other applications' text, and whether it
/// may record; opens the desktop's settings for either. Asks the installed Backends at every
/// call. Main thread; nothing here waits for the session bus or the sound server.
namespace PermissionsManager {

/// An X11 display with XInput2 and XTest is reachable and AT-SPI is enabled on the session bus,
/// as the bus last answered (it is asked afresh in the background).
bool isAccessibilityGranted();
/// The same, with a fresh answer from the bus (awaited, never blocking).
QCoro::Task<bool> checkAccessibility();
/// What is known of the sound server and its default source at this moment; never waits for
/// the server.
AudioServerState microphoneState();
/// A PulseAudio/PipeWire server is reachable and its default source is a microphone. Never
/// waits for the server.
bool isMicrophoneAuthorized();
/// What stands in the way of recording in `state`; the title and message are the ones the
/// dictation shows. A server that has not answered yet counts as none.
MicrophoneProblem microphoneProblem(const AudioServerState &state);
/// Asks the sound server afresh in the background; a later check sees the answer.
void recheckMicrophone();
/// There is no prompt on this desktop: asks the sound server afresh in the background (an
/// answer for the next check), logs what is missing, and returns the state known now.
QCoro::Task<bool> requestMicrophoneAccess();
/// Start the desktop's own settings tool for accessibility or sound, with fixed arguments;
/// false when no such tool is installed or it could not start.
bool openAccessibilitySettings();
bool openMicrophoneSettings();
/// Switches the desktop's accessibility (AT-SPI) on; true when it took.
QCoro::Task<bool> enableAccessibility();

} // namespace PermissionsManager
