#include "services/PermissionsManager.h"

#include "foundation/FileLogger.h"
#include "platform/AccessibilityStatus.h"
#include "platform/AudioServerProbe.h"
#include "platform/Backends.h"
#include "platform/InputAccess.h"
#include "platform/SettingsLauncher.h"

using namespace Qt::StringLiterals;

namespace {

void open(SettingsLauncher::Panel panel, const QString &what)
{
    if (!Backends::installed()->settingsLauncher->open(panel))
        Log::info(u"[PermissionsManager] No settings tool for %1 is installed"_s.arg(what));
}

} // namespace

namespace PermissionsManager {

bool isAccessibilityGranted()
{
    const auto backends = Backends::installed();
    return backends->inputAccess->isAvailable() && backends->accessibilityStatus->isEnabled();
}

AudioServerState microphoneState()
{
    return Backends::installed()->audioServerProbe->state();
}

bool isMicrophoneAuthorized()
{
    return microphoneState().hasMicrophone();
}

QCoro::Task<bool> requestMicrophoneAccess()
{
    Backends::installed()->audioServerProbe->recheck();
    const AudioServerState state = microphoneState();
    if (!state.hasMicrophone())
        Log::info(u"[PermissionsManager] No microphone: "_s + state.summary());
    co_return state.hasMicrophone();
}

void openAccessibilitySettings()
{
    open(SettingsLauncher::Panel::accessibility, u"accessibility"_s);
}

void openMicrophoneSettings()
{
    open(SettingsLauncher::Panel::sound, u"sound"_s);
}

bool enableAccessibility()
{
    const bool enabled = Backends::installed()->accessibilityStatus->enable();
    if (enabled)
        Log::info(u"[PermissionsManager] Accessibility switched on"_s);
    else
        Log::error(u"[PermissionsManager] Could not switch accessibility on"_s);
    return enabled;
}

} // namespace PermissionsManager
