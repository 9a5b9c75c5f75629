#include "app/PlatformBackends.h"

#include "platform/Backends.h"
#include "platform/PlatformEnvironment.h"
#include "platform/atspi/AtspiFocusedText.h"
#include "platform/desktop/ClipboardPasteboard.h"
#include "platform/desktop/DBusAccessibilityStatus.h"
#include "platform/desktop/DesktopSettingsLauncher.h"
#include "platform/desktop/ProcPseudoTerminals.h"
#include "platform/desktop/StatusNotifierSystemTray.h"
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
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePseudoTerminals.h"
#include "platform/fake/FakeRunningApplications.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeSettingsLauncher.h"
#include "platform/fake/FakeSystemTray.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioServerProbe.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseMeetingCapture.h"
#include "platform/pulse/PulseRunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"
#include "platform/whisper/WhisperCppEngineLayer.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11InputAccess.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/XEmbedSystemTray.h"
#include "platform/x11/XInput2HotkeySource.h"
#include "services/KeychainService.h"

namespace PlatformBackends {

Backends create()
{
    Backends backends;
    if (PlatformEnvironment::useFakes()) {
        backends.hotkeySource = std::make_shared<FakeHotkeySource>();
        backends.keySynthesizer = std::make_shared<FakeKeySynthesizer>();
        backends.focusedText = std::make_shared<FakeFocusedText>();
        backends.pasteboard = std::make_shared<FakePasteboard>();
        backends.frontmostApplication = std::make_shared<FakeFrontmostApplication>();
        backends.pseudoTerminals = std::make_shared<FakePseudoTerminals>();
        backends.audioCapture = [] { return std::make_unique<FakeAudioCapture>(); };
        backends.meetingAudioCapture = [] { return std::make_unique<FakeMeetingAudioCapture>(); };
        backends.runningApplications = std::make_shared<FakeRunningApplications>();
        backends.inputAccess = std::make_shared<FakeInputAccess>();
        backends.accessibilityStatus = std::make_shared<FakeAccessibilityStatus>();
        backends.audioServerProbe = std::make_shared<FakeAudioServerProbe>();
        backends.settingsLauncher = std::make_shared<FakeSettingsLauncher>();
        backends.secretStore = std::make_shared<FakeSecretStore>();
        backends.whisperEngineLayer = std::make_shared<FakeWhisperEngineLayer>();
        backends.loginItem = std::make_shared<FakeLoginItem>();
        backends.systemTray = std::make_shared<FakeSystemTray>();
        return backends;
    }
    backends.hotkeySource = std::make_shared<XInput2HotkeySource>();
    backends.keySynthesizer = std::make_shared<X11KeySynthesizer>();
    backends.focusedText = std::make_shared<AtspiFocusedText>();
    backends.pasteboard = std::make_shared<ClipboardPasteboard>();
    backends.frontmostApplication = std::make_shared<X11FrontmostApplication>();
    backends.pseudoTerminals = std::make_shared<ProcPseudoTerminals>();
    // One sound server connection for the process, made in the background from now on.
    const auto pulse = std::make_shared<PulseContext>();
    pulse->start();
    backends.audioCapture = [pulse] { return std::make_unique<PulseAudioCapture>(pulse); };
    // What plays and for whom, followed from now on for the meeting page and the recorder.
    const auto applications = std::make_shared<PulseRunningApplications>(std::make_shared<PulseStreamDirectory>(pulse));
    backends.meetingAudioCapture = [pulse, applications] {
        return std::make_unique<PulseMeetingCapture>(pulse, applications);
    };
    backends.runningApplications = applications;
    backends.inputAccess = std::make_shared<X11InputAccess>();
    backends.accessibilityStatus = std::make_shared<DBusAccessibilityStatus>();
    backends.audioServerProbe = std::make_shared<PulseAudioServerProbe>(pulse);
    backends.settingsLauncher = std::make_shared<DesktopSettingsLauncher>();
    backends.secretStore = std::make_shared<KeyringSecretStore>(QString::fromLatin1(KeychainService::serviceName));
    backends.whisperEngineLayer = std::make_shared<WhisperCppEngineLayer>();
    backends.loginItem = std::make_shared<XdgAutostartLoginItem>();
    // The tray Qt's icon will use: the D-Bus one when a host is registered now, else X11's.
    if (StatusNotifierSystemTray::isHostRegistered())
        backends.systemTray = std::make_shared<StatusNotifierSystemTray>(true);
    else
        backends.systemTray = std::make_shared<XEmbedSystemTray>();
    return backends;
}

} // namespace PlatformBackends
