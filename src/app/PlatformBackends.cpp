#include "app/PlatformBackends.h"

#include "dictation/TextInjector.h"
#include "platform/AudioCapture.h"
#include "platform/HotkeySource.h"
#include "platform/LoginItem.h"
#include "platform/PlatformEnvironment.h"
#include "platform/atspi/AtspiFocusedText.h"
#include "platform/desktop/ClipboardPasteboard.h"
#include "platform/desktop/DBusAccessibilityStatus.h"
#include "platform/desktop/DesktopSettingsLauncher.h"
#include "platform/desktop/XdgAutostartLoginItem.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeFocusedText.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeHotkeySource.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeSettingsLauncher.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioServerProbe.h"
#include "platform/whisper/WhisperCppEngineLayer.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11InputAccess.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/XInput2HotkeySource.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "speech/LocalTranscriptionProvider.h"
#include "speech/TranscriptionProviderFactory.h"
#include "speech/WhisperModelManager.h"

namespace PlatformBackends {

std::shared_ptr<SecretStore> install(QObject *owner)
{
    // The speech factory's on-device branch: a provider over the engine the store holds.
    TranscriptionProviderFactory::setLocalProviderSource([]() -> std::unique_ptr<TranscriptionProvider> {
        return std::make_unique<LocalTranscriptionProvider>(WhisperModelManager::loadedWhisperEngine());
    });
    if (PlatformEnvironment::useFakes()) {
        WhisperModelManager::setSharedEngineLayer(std::make_shared<FakeWhisperEngineLayer>());
        // The injector's backends live until the process ends (released with it, never before).
        TextInjector::setBackends(
            {new FakeFrontmostApplication, new FakeFocusedText, new FakePasteboard, new FakeKeySynthesizer});
        HotkeySource::setShared(new FakeHotkeySource(owner));
        AudioCapture::setFactory([] { return std::make_unique<FakeAudioCapture>(); });
        PermissionsManager::install({std::make_shared<FakeInputAccess>(), std::make_shared<FakeAccessibilityStatus>(),
                                     std::make_shared<FakeAudioServerProbe>(),
                                     std::make_shared<FakeSettingsLauncher>()});
        LoginItem::setShared(std::make_shared<FakeLoginItem>());
        return std::make_shared<FakeSecretStore>();
    }
    WhisperModelManager::setSharedEngineLayer(std::make_shared<WhisperCppEngineLayer>());
    TextInjector::setBackends(
        {new X11FrontmostApplication, new AtspiFocusedText, new ClipboardPasteboard, new X11KeySynthesizer});
    HotkeySource::setShared(new XInput2HotkeySource(owner));
    AudioCapture::setFactory([] { return std::make_unique<PulseAudioCapture>(); });
    PermissionsManager::install({std::make_shared<X11InputAccess>(), std::make_shared<DBusAccessibilityStatus>(),
                                 std::make_shared<PulseAudioServerProbe>(),
                                 std::make_shared<DesktopSettingsLauncher>()});
    LoginItem::setShared(std::make_shared<XdgAutostartLoginItem>());
    return std::make_shared<KeyringSecretStore>(QString::fromLatin1(KeychainService::serviceName));
}

} // namespace PlatformBackends
