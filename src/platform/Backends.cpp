#include "platform/Backends.h"

#include "platform/AccessibilityStatus.h"
#include "platform/AudioServerProbe.h"
#include "platform/FocusedText.h"
#include "platform/FrontmostApplication.h"
#include "platform/HotkeySource.h"
#include "platform/InputAccess.h"
#include "platform/KeySynthesizer.h"
#include "platform/LoginItem.h"
#include "platform/MonotonicClock.h"
#include "platform/Pasteboard.h"
#include "platform/PseudoTerminals.h"
#include "platform/RunningApplications.h"
#include "platform/SecretStore.h"
#include "platform/SettingsLauncher.h"
#include "platform/SystemTray.h"
#include "platform/WhisperEngineLayer.h"

#include <QMutex>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

class NoHotkeySource final : public HotkeySource
{
protected:
    OpenResult open() override { return OpenResult::noDisplay; }
    void close() override {}
};

class NoKeys final : public KeySynthesizer
{
public:
    bool send(SyntheticKey, int) override { return false; }
    QCoro::Task<Typing> type(QString, quint64) override { co_return Typing::noKeys; }
    QCoro::Task<WindowAnswer> ask(quint64, std::chrono::milliseconds) override { co_return WindowAnswer::cannotAsk; }
};

class NoFocusedText final : public FocusedText
{
public:
    std::unique_ptr<FocusedTextElement> focusedElement(qint64) override { return nullptr; }
};

class NoPasteboard final : public Pasteboard
{
public:
    QCoro::Task<std::optional<QList<PasteboardItem>>> read(PasteboardSelection, std::chrono::milliseconds) override
    {
        co_return QList<PasteboardItem>{};
    }
    void clearContents(PasteboardSelection) override {}
    void setItems(PasteboardSelection, const QList<PasteboardItem> &) override {}
    bool sameProcess(quint64, quint64) override { return false; }
};

class NoPseudoTerminals final : public PseudoTerminals
{
public:
    bool holdsMaster(qint64) override { return false; }
};

class NoFrontmost final : public FrontmostApplication
{
public:
    std::optional<RunningApplication> frontmost() override { return std::nullopt; }
    void activate(const RunningApplication &) override {}
};

class NoAudioCapture final : public AudioCapture
{
public:
    void open() override
    {
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"No audio capture backend"_s);
    }
    void start(FramesHandler, FailureHandler) override
    {
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"No audio capture backend"_s);
    }
    void stop() override {}
};

class NoMeetingAudioCapture final : public MeetingAudioCapture
{
public:
    QCoro::Task<void> start(AudioSource source, FramesHandler, FailureHandler) override
    {
        if (source.isMicrophone())
            throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"No audio capture backend"_s);
        throw AudioCaptureError(AudioCaptureError::Kind::notAvailable, u"No application audio capture backend"_s);
        co_return;
    }
    void setPaused(bool) override {}
    void stop() override {}
};

class NoRunningApplications final : public RunningApplications
{
public:
    QList<RunningApplication> runningApplications() override { return {}; }
};

class NoInputAccess final : public InputAccess
{
public:
    bool isAvailable() override { return false; }
};

class NoAccessibilityStatus final : public AccessibilityStatus
{
public:
    bool isEnabled() override { return false; }
    QCoro::Task<bool> refresh() override { co_return false; }
    QCoro::Task<bool> enable() override { co_return false; }
};

class NoAudioServer final : public AudioServerProbe
{
public:
    AudioServerState state() const override
    {
        AudioServerState none;
        none.server = AudioServerState::Server::unreachable;
        none.lastError = u"no sound server support"_s;
        return none;
    }
    void recheck() override {}
};

class NoSettingsLauncher final : public SettingsLauncher
{
public:
    bool open(Panel) override { return false; }
};

class NoSecretStore final : public SecretStore
{
public:
    QCoro::Task<bool> isReachable() override { co_return false; }
    QCoro::Task<std::optional<QString>> read(const QString &) override { co_return std::nullopt; }
    QCoro::Task<void> write(const QString &, const QString &) override
    {
        throw SecretStoreError(u"No secret store is available"_s);
        co_return;
    }
};

/// Tells the user rather than crashing.
class NoWhisperEngineLayer final : public WhisperEngineLayer
{
public:
    QCoro::Task<std::shared_ptr<WhisperEngine>> createEngine(QString) override
    {
        throw std::runtime_error("The on-device engine is not available in this build.");
        co_return std::shared_ptr<WhisperEngine>();
    }
    QCoro::Task<QString> downloadModel(QString, QString, ProgressHandler) override
    {
        throw std::runtime_error("The on-device engine is not available in this build.");
        co_return QString();
    }
};

class NoLoginItem final : public LoginItem
{
public:
    Status status() override { return Status::notRegistered; }
    void registerItem() override { throw LoginItemError(u"Launching at login is not available here."_s); }
    void unregisterItem() override {}
};

class NoSystemTray final : public SystemTray
{
public:
    bool isAvailable() const override { return false; }
};

class SteadyClock final : public MonotonicClock
{
public:
    std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
};

template <typename Interface, typename StandIn> void fill(std::shared_ptr<Interface> &member)
{
    if (!member)
        member = std::make_shared<StandIn>();
}

std::shared_ptr<const Backends> complete(Backends backends)
{
    fill<HotkeySource, NoHotkeySource>(backends.hotkeySource);
    fill<KeySynthesizer, NoKeys>(backends.keySynthesizer);
    fill<FocusedText, NoFocusedText>(backends.focusedText);
    fill<Pasteboard, NoPasteboard>(backends.pasteboard);
    fill<FrontmostApplication, NoFrontmost>(backends.frontmostApplication);
    fill<PseudoTerminals, NoPseudoTerminals>(backends.pseudoTerminals);
    fill<RunningApplications, NoRunningApplications>(backends.runningApplications);
    fill<InputAccess, NoInputAccess>(backends.inputAccess);
    fill<AccessibilityStatus, NoAccessibilityStatus>(backends.accessibilityStatus);
    fill<AudioServerProbe, NoAudioServer>(backends.audioServerProbe);
    fill<SettingsLauncher, NoSettingsLauncher>(backends.settingsLauncher);
    fill<SecretStore, NoSecretStore>(backends.secretStore);
    fill<WhisperEngineLayer, NoWhisperEngineLayer>(backends.whisperEngineLayer);
    fill<LoginItem, NoLoginItem>(backends.loginItem);
    fill<SystemTray, NoSystemTray>(backends.systemTray);
    fill<MonotonicClock, SteadyClock>(backends.clock);
    backends.audioCapture = [factory = std::move(backends.audioCapture)]() -> std::unique_ptr<AudioCapture> {
        if (factory) {
            if (auto capture = factory())
                return capture;
        }
        return std::make_unique<NoAudioCapture>();
    };
    backends.meetingAudioCapture =
        [factory = std::move(backends.meetingAudioCapture)]() -> std::unique_ptr<MeetingAudioCapture> {
        if (factory) {
            if (auto capture = factory())
                return capture;
        }
        return std::make_unique<NoMeetingAudioCapture>();
    };
    return std::make_shared<const Backends>(std::move(backends));
}

struct Installed
{
    QMutex mutex;
    std::shared_ptr<const Backends> backends;
};

Installed &installedState()
{
    // Never destroyed: a backend may hold display or bus connections that must not be torn
    // down after the application object; the end of the process releases them.
    static auto *state = new Installed;
    return *state;
}

} // namespace

void Backends::install(Backends backends)
{
    std::shared_ptr<const Backends> completed = complete(std::move(backends));
    Installed &state = installedState();
    QMutexLocker lock(&state.mutex);
    // The previous set is released after the lock: a destructor that asks for the set must not deadlock.
    std::swap(state.backends, completed);
    lock.unlock();
}

void Backends::reset()
{
    install({});
}

std::shared_ptr<const Backends> Backends::installed()
{
    Installed &state = installedState();
    QMutexLocker lock(&state.mutex);
    if (!state.backends)
        state.backends = complete({});
    return state.backends;
}
