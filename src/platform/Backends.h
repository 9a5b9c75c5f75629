#pragma once

#include "platform/AudioCapture.h"
#include "platform/MeetingAudioCapture.h"

#include <chrono>
#include <memory>

class AccessibilityStatus;
class AudioServerProbe;
class FocusedText;
class FrontmostApplication;
class HotkeySource;
class InputAccess;
class KeySynthesizer;
class LoginItem;
class MonotonicClock;
class Pasteboard;
class PseudoTerminals;
class RunningApplications;
class SecretStore;
class SettingsLauncher;
class SystemTray;
class WhisperEngineLayer;

/// How long the text injection gives the desktop to catch up. The defaults are the real
/// waits; unit tests install zeros so that nothing waits on the wall clock.
struct InjectionTiming
{
    /// After asking the window manager to bring the target application back.
    std::chrono::milliseconds afterActivation{200};
    /// Between a clipboard change and the synthetic keys that use it.
    std::chrono::milliseconds aroundClipboard{50};
    /// For the focused application to answer a synthetic copy.
    std::chrono::milliseconds afterCopy{100};
    /// Before the user's clipboard comes back, once the target fetched the paste.
    std::chrono::milliseconds clipboardRestore{500};
    /// How long the target may take to fetch a paste: a busy machine or a large application
    /// takes a second or more to answer the keys.
    std::chrono::milliseconds pasteFetch{5000};
    /// How long the owner of a selection may take to hand its contents over before a paste
    /// borrows the selection. Often it is the target itself, busy, which could not take the paste
    /// any sooner; meanwhile the event loop runs on.
    std::chrono::milliseconds selectionRead{5000};
    /// How long a window asked whether it is at work (a paste it did not take) may take to answer;
    /// one that does not is busy or stopped.
    std::chrono::milliseconds windowAnswer{1000};
    /// After a window answered: a fetch of the paste it made before may still be on its way.
    std::chrono::milliseconds afterAnswer{300};
};

/// Every platform service the app uses, as one value: the composition root builds the real
/// or the fake set and installs it before anything asks; a test installs its fakes the same
/// way. A member left empty gets a stand-in that behaves like a desktop without it (no
/// display to watch, nothing in front, an empty clipboard, no terminals, keys that cannot be sent, no
/// microphone or application audio, no running applications, no settings tool, an unreachable
/// key store, no on-device engine, no launching at login, no system tray); the clock
/// defaults to the system's steady clock.
struct Backends
{
    // `{}` on every member: an installer names only the members it has.
    std::shared_ptr<HotkeySource> hotkeySource{};
    std::shared_ptr<KeySynthesizer> keySynthesizer{};
    std::shared_ptr<FocusedText> focusedText{};
    std::shared_ptr<Pasteboard> pasteboard{};
    std::shared_ptr<FrontmostApplication> frontmostApplication{};
    std::shared_ptr<PseudoTerminals> pseudoTerminals{};
    /// Makes a new capture for each recorder; a null result counts as no microphone.
    AudioCapture::Factory audioCapture{};
    /// Makes a new capture for each meeting recorder; a null result counts as no sound server.
    MeetingAudioCapture::Factory meetingAudioCapture{};
    std::shared_ptr<RunningApplications> runningApplications{};
    std::shared_ptr<InputAccess> inputAccess{};
    std::shared_ptr<AccessibilityStatus> accessibilityStatus{};
    std::shared_ptr<AudioServerProbe> audioServerProbe{};
    std::shared_ptr<SettingsLauncher> settingsLauncher{};
    std::shared_ptr<SecretStore> secretStore{};
    std::shared_ptr<WhisperEngineLayer> whisperEngineLayer{};
    std::shared_ptr<LoginItem> loginItem{};
    std::shared_ptr<SystemTray> systemTray{};
    std::shared_ptr<MonotonicClock> clock{};
    InjectionTiming injectionTiming{};

    /// Replaces the whole installed set. Any thread; main-thread services (key source,
    /// injector) are only used on the main thread.
    static void install(Backends backends);
    /// Back to the stand-ins and the real timing (tests).
    static void reset();
    /// The installed set, every member present. Any thread; the value stays valid while held.
    static std::shared_ptr<const Backends> installed();
};
