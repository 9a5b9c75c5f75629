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

bool isMicrophoneAuthorized()
{
    return Backends::installed()->audioServerProbe->hasDefaultSource();
}

QCoro::Task<bool> requestMicrophoneAccess()
{
    co_return isMicrophoneAuthorized();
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
