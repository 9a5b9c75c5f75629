#include "services/PermissionsManager.h"

#include "foundation/FileLogger.h"
#include "platform/AccessibilityStatus.h"
#include "platform/AudioServerProbe.h"
#include "platform/Backends.h"
#include "platform/InputAccess.h"
#include "platform/SettingsLauncher.h"

using namespace Qt::StringLiterals;

namespace {

bool open(SettingsLauncher::Panel panel, const QString &what)
{
    const bool opened = Backends::installed()->settingsLauncher->open(panel);
    if (!opened)
        Log::info(u"[PermissionsManager] No settings tool for %1 is installed"_s.arg(what));
    return opened;
}

} // namespace

namespace PermissionsManager {

bool isAccessibilityGranted()
{
    const auto backends = Backends::installed();
    return backends->inputAccess->isAvailable() && backends->accessibilityStatus->isEnabled();
}

QCoro::Task<bool> checkAccessibility()
{
    // Held for the whole call: the set may be replaced meanwhile.
    const std::shared_ptr<const Backends> backends = Backends::installed();
    const bool enabled = co_await backends->accessibilityStatus->refresh();
    co_return enabled && backends->inputAccess->isAvailable();
}

AudioServerState microphoneState()
{
    return Backends::installed()->audioServerProbe->state();
}

bool isMicrophoneAuthorized()
{
    return microphoneState().hasMicrophone();
}

MicrophoneProblem microphoneProblem(const AudioServerState &state)
{
    if (state.reachable())
        return {u"No Microphone Found"_s,
                u"The sound server has no microphone to record from. Connect one, or choose it as the input in "_s
                u"your desktop's settings."_s,
                true};
    return {u"No Sound Server"_s,
            u"No sound server is running or answering. Start PulseAudio or PipeWire, then try again."_s, false};
}

void recheckMicrophone()
{
    Backends::installed()->audioServerProbe->recheck();
}

QCoro::Task<bool> requestMicrophoneAccess()
{
    recheckMicrophone();
    const AudioServerState state = microphoneState();
    if (!state.hasMicrophone())
        Log::info(u"[PermissionsManager] No microphone: "_s + state.summary());
    co_return state.hasMicrophone();
}

bool openAccessibilitySettings()
{
    return open(SettingsLauncher::Panel::accessibility, u"accessibility"_s);
}

bool openMicrophoneSettings()
{
    return open(SettingsLauncher::Panel::sound, u"sound"_s);
}

QCoro::Task<bool> enableAccessibility()
{
    const std::shared_ptr<const Backends> backends = Backends::installed();
    const bool enabled = co_await backends->accessibilityStatus->enable();
    if (enabled)
        Log::info(u"[PermissionsManager] Accessibility switched on"_s);
    else
        Log::error(u"[PermissionsManager] Could not switch accessibility on"_s);
    co_return enabled;
}

} // namespace PermissionsManager
