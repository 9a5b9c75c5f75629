#include "services/PermissionsManager.h"

#include "foundation/FileLogger.h"
#include "platform/AccessibilityStatus.h"
#include "platform/AudioServerProbe.h"
#include "platform/InputAccess.h"
#include "platform/SettingsLauncher.h"

#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

QMutex backendsMutex;

PermissionsManager::Backends &installed()
{
    static PermissionsManager::Backends backends;
    return backends;
}

PermissionsManager::Backends current()
{
    QMutexLocker lock(&backendsMutex);
    return installed();
}

void open(SettingsLauncher::Panel panel, const QString &what)
{
    const auto settings = current().settings;
    if (!settings || !settings->open(panel))
        Log::info(u"[PermissionsManager] No settings tool for %1 is installed"_s.arg(what));
}

} // namespace

namespace PermissionsManager {

void install(Backends backends)
{
    QMutexLocker lock(&backendsMutex);
    installed() = std::move(backends);
}

bool isAccessibilityGranted()
{
    const Backends backends = current();
    return backends.input && backends.accessibility && backends.input->isAvailable() &&
           backends.accessibility->isEnabled();
}

AudioServerState microphoneState()
{
    const auto audio = current().audio;
    if (audio)
        return audio->state();
    AudioServerState none;
    none.server = AudioServerState::Server::unreachable;
    none.lastError = u"no sound server support"_s;
    return none;
}

bool isMicrophoneAuthorized()
{
    return microphoneState().hasMicrophone();
}

QCoro::Task<bool> requestMicrophoneAccess()
{
    if (const auto audio = current().audio)
        audio->recheck();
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
    const auto accessibility = current().accessibility;
    const bool enabled = accessibility && accessibility->enable();
    if (enabled)
        Log::info(u"[PermissionsManager] Accessibility switched on"_s);
    else
        Log::error(u"[PermissionsManager] Could not switch accessibility on"_s);
    return enabled;
}

} // namespace PermissionsManager
