#include "app/PlatformBackends.h"

#include "core/LocalTranscriptionProvider.h"
#include "core/TranscriptionProviderFactory.h"
#include "core/WhisperModelManager.h"
#include "platform/AudioCapture.h"
#include "platform/HotkeySource.h"
#include "platform/PlatformEnvironment.h"
#include "platform/desktop/DBusAccessibilityStatus.h"
#include "platform/desktop/DesktopSettingsLauncher.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeHotkeySource.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeSettingsLauncher.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioServerProbe.h"
#include "platform/whisper/WhisperCppEngineLayer.h"
#include "platform/x11/X11InputAccess.h"
#include "platform/x11/XInput2HotkeySource.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"

namespace PlatformBackends {

std::shared_ptr<SecretStore> install(QObject *owner)
{
    // The speech factory's on-device branch: a provider over the engine the store holds.
    TranscriptionProviderFactory::setLocalProviderSource([]() -> std::unique_ptr<TranscriptionProvider> {
        return std::make_unique<LocalTranscriptionProvider>(WhisperModelManager::loadedWhisperEngine());
    });
    if (PlatformEnvironment::useFakes()) {
        WhisperModelManager::setSharedEngineLayer(std::make_shared<FakeWhisperEngineLayer>());
        HotkeySource::setShared(new FakeHotkeySource(owner));
        AudioCapture::setFactory([] { return std::make_unique<FakeAudioCapture>(); });
        PermissionsManager::install({std::make_shared<FakeInputAccess>(), std::make_shared<FakeAccessibilityStatus>(),
                                     std::make_shared<FakeAudioServerProbe>(),
                                     std::make_shared<FakeSettingsLauncher>()});
        return std::make_shared<FakeSecretStore>();
    }
    WhisperModelManager::setSharedEngineLayer(std::make_shared<WhisperCppEngineLayer>());
    HotkeySource::setShared(new XInput2HotkeySource(owner));
    AudioCapture::setFactory([] { return std::make_unique<PulseAudioCapture>(); });
    PermissionsManager::install({std::make_shared<X11InputAccess>(), std::make_shared<DBusAccessibilityStatus>(),
                                 std::make_shared<PulseAudioServerProbe>(),
                                 std::make_shared<DesktopSettingsLauncher>()});
    return std::make_shared<KeyringSecretStore>(QString::fromLatin1(KeychainService::serviceName));
}

} // namespace PlatformBackends
