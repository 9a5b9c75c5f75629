#include "dictation/AppStateManager.h"

#include "dictation/HotkeyMonitor.h"
#include "dictation/InsertionSpacing.h"
#include "dictation/PreviewFeed.h"
#include "dictation/RecordingPanel.h"
#include "dictation/SelectionLoans.h"
#include "dictation/TextInjector.h"
#include "dictation/UndeliveredTexts.h"
#include "dictation/VoiceCommandDetector.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/UserFacingError.h"
#include "models/ProviderType.h"
#include "models/VoiceCommand.h"
#include "platform/Backends.h"
#include "platform/KeySynthesizer.h"
#include "platform/MonotonicClock.h"
#include "polish/DictionaryManager.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "polish/ProviderFactory.h"
#include "polish/StyleLearner.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "speech/TranscriptionProviderFactory.h"
#include "speech/WhisperModelManager.h"

#include "foundation/NextSignal.h"
#include "foundation/SettingsKeys.h"
#include <QFile>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString stateLogPrefix = u"[AppStateManager] → "_s;

QString describe(const VoiceCommand &command)
{
    const QString name = VoiceCommands::rawValue(command.kind());
    if (command.kind() == VoiceCommand::Kind::selfCorrection)
        return name + u"(correctedText: \""_s + command.correctedText() + u"\")"_s;
    return name;
}

std::optional<QString> currentBundleID()
{
    const auto &target = TextInjector::targetApp();
    return target ? target->bundleIdentifier : std::nullopt;
}

QString chatModel()
{
    if (const std::optional<QString> stored = Settings::get(SettingsKeys::llmModel))
        return *stored;
    return ProviderTypes::defaultModel(ProviderTypes::current());
}

std::chrono::nanoseconds now()
{
    return Backends::installed()->clock->now();
}

} // namespace

AppStateManager::AppStateManager(RecordingPanel *panel, QObject *parent)
    : QObject(parent), m_recordingPanel(panel), m_audioRecorder(std::make_unique<AudioRecorder>()),
      m_hotkeyMonitor(std::make_unique<HotkeyMonitor>()),
      m_streamingTranscriber(std::make_unique<StreamingTranscriber>())
{
    connect(m_audioRecorder.get(), &AudioRecorder::recordingFailed, this, [](const QString &message) {
        Log::error(u"[AppStateManager] Microphone stopped delivering audio: "_s + message);
    });
    // A text that can no longer go in while no dictation runs (the person copied something while
    // the window was not answering) is told at once; one during a dictation at its end.
    QPointer<AppStateManager> self(this);
    SelectionLoans::setOnLost([self] {
        if (!self || self->m_dictation)
            return;
        const QString lost = UndeliveredTexts::takeLost();
        if (!lost.isEmpty())
            self->m_recordingPanel->showError(u"Text Not Inserted"_s, lost, std::nullopt);
    });
}

AppStateManager::~AppStateManager()
{
    SelectionLoans::setOnLost({});
    stopCancelMonitor();
    // The recorder's audio thread feeds the preview: the capture ends before the preview goes.
    m_audioRecorder.reset();
}

void AppStateManager::setState(const RecordingState &state)
{
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void AppStateManager::wireHotkeyMonitor()
{
    QPointer<AppStateManager> self(this);
    m_hotkeyMonitor->setOnKeyDown([self] {
        if (self)
            self->handleKeyDown();
    });
    m_hotkeyMonitor->setOnKeyUp([self] {
        if (self)
            self->handleKeyUp();
    });
    m_hotkeyMonitor->setOnShortcut([self](bool escape) {
        if (self)
            self->handleShortcut(escape);
    });
    m_hotkeyMonitor->setOnInput([self] {
        if (!self)
            return;
        ++self->m_inputs;
        self->m_caretMemory.forget();
    });
    m_hotkeyMonitor->setOnError([self](const QString &message) {
        if (self && message == u"accessibility"_s)
            self->m_recordingPanel->showError(
                u"Accessibility Not Enabled"_s,
                u"Enable Accessibility for Murmelquill in your desktop's settings to use hotkeys."_s,
                ErrorAction::openAccessibilitySettings);
    });
}

void AppStateManager::start()
{
    wireHotkeyMonitor();
    if (PermissionsManager::isAccessibilityGranted())
        m_hotkeyMonitor->start();
    if (!m_hotkeyObserver)
        m_hotkeyObserver = connect(&NotificationCenter::shared(), &NotificationCenter::hotkeyChanged, this,
                                   &AppStateManager::restartHotkeyMonitor, Qt::QueuedConnection);
}

void AppStateManager::stop()
{
    m_hotkeyMonitor->stop();
    // A key lent to a character of a password would outlive the app in the keymap, where any
    // program can read it: it goes back now, whether or not the window took it.
    Backends::installed()->keySynthesizer->giveBackLentKeys();
    if (m_hotkeyObserver) {
        disconnect(m_hotkeyObserver);
        m_hotkeyObserver = {};
    }
    // A recording still on disk at quit would never be removed by anyone.
    if (m_audioRecorder->isRecording())
        m_audioRecorder->stopRecording();
    if (m_dictation) {
        cleanupFile(m_dictation->file);
        m_dictation->file.reset();
    }
}

void AppStateManager::restartHotkeyMonitor()
{
    m_hotkeyMonitor->stop();
    // Keys pressed while no monitor listened went unseen.
    m_caretMemory.forget();
    m_hotkeyMonitor = std::make_unique<HotkeyMonitor>();
    wireHotkeyMonitor();
    m_hotkeyMonitor->start();
}

std::optional<AppStateManager::Refusal> AppStateManager::checkGate() const
{
    if (TranscriptionProviderFactory::currentType() == TranscriptionProviderType::local) {
        if (WhisperModelManager::shared().downloadState().kind() != WhisperDownloadState::Kind::ready)
            return Refusal{u"[AppStateManager] Local Whisper model not ready"_s, u"Model Not Ready"_s,
                           u"Download and load a Whisper model in Settings → Speech-to-Text."_s,
                           ErrorAction::openAppSettings};
    } else if (!KeychainService::loadOpenAIKey()) {
        return Refusal{u"[AppStateManager] No OpenAI API key for Whisper"_s, u"OpenAI API Key Not Set"_s,
                       u"An OpenAI API key is required for speech-to-text. Set it in Settings."_s,
                       ErrorAction::openAppSettings};
    }

    const ProviderType chatProvider = ProviderFactory::current()->providerType();
    if (ProviderTypes::requiresAPIKey(chatProvider) && !KeychainService::loadAPIKey())
        return Refusal{u"[AppStateManager] No LLM API key configured"_s, u"API Key Not Set"_s,
                       u"Set your "_s + ProviderTypes::displayName(chatProvider) + u" API key in Settings to start."_s,
                       ErrorAction::openAppSettings};

    // What is known of the sound server, at once: the key-down never waits for it.
    const AudioServerState sound = PermissionsManager::microphoneState();
    if (!sound.hasMicrophone()) {
        const MicrophoneProblem problem = PermissionsManager::microphoneProblem(sound);
        return Refusal{u"[AppStateManager] Microphone not authorized"_s, problem.title, problem.message,
                       problem.settingsHelp ? std::optional(ErrorAction::openMicrophoneSettings) : std::nullopt, true};
    }
    return std::nullopt;
}

void AppStateManager::reportRefusal(const Refusal &refusal)
{
    Log::error(refusal.logLine);
    if (refusal.recheckMicrophone) {
        // Asks the server afresh for the next key-down and logs what it found.
        [](QCoro::Task<bool> request) -> QCoro::Task<void> {
            try {
                co_await std::move(request);
            } catch (const std::exception &error) {
                Log::error(u"[AppStateManager] Asking for the microphone failed: "_s +
                           UserFacingError::describe(error));
            } catch (...) {
                Log::error(u"[AppStateManager] Asking for the microphone failed"_s);
            }
        }(PermissionsManager::requestMicrophoneAccess());
    }
    m_recordingPanel->showError(refusal.title, refusal.message, refusal.action);
}

void AppStateManager::handleKeyDown()
{
    if (m_state.kind != RecordingState::Kind::idle || m_dictation)
        return;
    const std::chrono::nanoseconds pressedAt = now();
    m_refusedHold.reset();
    // Whether this hold is a dictation is known only at its release: until then nothing is shown.
    if (std::optional<Refusal> refusal = checkGate()) {
        m_refusedHold = RefusedHold{std::move(*refusal), pressedAt};
        return;
    }

    TextInjector::saveTargetApp();

    // The preview connects when the panel comes up; its buffers wait for it meanwhile.
    std::shared_ptr<PreviewFeed> previewFeed;
    if (StreamingTranscriber::isEnabled()) {
        previewFeed = std::make_shared<PreviewFeed>(m_streamingTranscriber.get());
        // Called on the audio thread; the transcriber lives as long as the recorder.
        m_audioRecorder->setOnAudioBuffer([previewFeed](const AudioBuffer &buffer) { previewFeed->feed(buffer); });
    }

    // Speech starts with the key: the recorder comes before the texts of the target
    // application, whose copy fallback takes a tenth of a second.
    QString file;
    std::optional<QString> failure;
    bool noInputDevice = false;
    try {
        file = m_audioRecorder->startRecording();
    } catch (const AudioRecorder::RecordingError &error) {
        failure = error.errorDescription();
        noInputDevice = error.kind() == AudioRecorder::RecordingError::Kind::noInputDevice;
    } catch (const std::exception &error) {
        failure = UserFacingError::describe(error);
    }
    if (failure) {
        // Nothing is recording, so the buffer handler must not stay behind.
        if (previewFeed)
            m_audioRecorder->setOnAudioBuffer({});
        const QString logLine = u"[AppStateManager] Failed to start recording: "_s + *failure;
        m_refusedHold =
            RefusedHold{noInputDevice ? Refusal{logLine, u"No Microphone Found"_s,
                                                u"No audio input device detected. Check your microphone connection."_s}
                                      : Refusal{logLine, u"Recording Failed"_s, *failure},
                        pressedAt};
        return;
    }

    m_dictation = Dictation{.number = ++m_dictationCount, .file = file, .previewFeed = previewFeed};
    setState(RecordingState::recording());
    showPanelOnceHeld(m_dictation->number);
    Log::info(stateLogPrefix + u"recording"_s);
    startCancelMonitor();
    captureContext(m_dictation->number);
}

void AppStateManager::showPanelOnceHeld(quint64 dictation)
{
    if (m_panelDelay <= std::chrono::milliseconds::zero()) {
        showRecordingPanel(dictation);
        return;
    }
    QTimer::singleShot(m_panelDelay, Qt::PreciseTimer, this, [this, dictation] { showRecordingPanel(dictation); });
}

void AppStateManager::showRecordingPanel(quint64 dictation)
{
    if (!isCurrent(dictation) || m_dictation->accepted || m_dictation->panelShown ||
        m_state.kind != RecordingState::Kind::recording)
        return;
    m_dictation->panelShown = true;
    StreamingTranscriber *preview = nullptr;
    if (const std::shared_ptr<PreviewFeed> feed = m_dictation->previewFeed) {
        m_streamingTranscriber->start(ModeManager::shared().currentLanguage());
        feed->open();
        preview = m_streamingTranscriber.get();
    }
    m_recordingPanel->show(m_audioRecorder.get(), preview);
}

QCoro::Task<void> AppStateManager::captureContext(quint64 dictation)
{
    // One selection read at a time: the copy fallback borrows the clipboard, and a second copy
    // started meanwhile (a quick tap, then the key again) would keep the emptied clipboard as
    // the user's and take the user's clipboard text for a selection.
    while (m_selectionReadRunning)
        co_await NextSignal(this, &AppStateManager::selectionReadFinished);
    if (!isCurrent(dictation))
        co_return;
    // One search of the target's accessibility tree serves all three reads. What the
    // accessibility interface tells is read now; a copy of the selection may have to wait for
    // the release, and then nothing else should.
    const std::shared_ptr<FocusedTextElement> element = TextInjector::targetElement();
    m_dictation->passwordTarget = TextInjector::targetHasPasswordField(element.get());
    const std::optional<QString> surrounding = TextInjector::readSurroundingText(element.get());
    m_dictation->surroundingText = surrounding;
    if (surrounding)
        Log::info(u"[AppStateManager] Screen awareness: "_s + QString::number(Graphemes::count(*surrounding)) +
                  u" chars of surrounding text"_s);
    m_selectionReadRunning = true;
    std::optional<QString> selected;
    try {
        selected =
            co_await TextInjector::readSelectedText(element, [this, dictation] { return mayCopySelection(dictation); });
    } catch (const std::exception &error) {
        Log::error(u"[AppStateManager] Reading the selection failed: "_s + UserFacingError::describe(error));
    }
    m_selectionReadRunning = false;
    Q_EMIT selectionReadFinished();
    if (!isCurrent(dictation))
        co_return;
    m_dictation->selectedText = selected;
    if (selected)
        Log::info(u"[AppStateManager] Edit mode: "_s + QString::number(Graphemes::count(*selected)) +
                  u" chars selected"_s);
    m_dictation->contextPending = false;
    Q_EMIT contextCaptured();
}

QCoro::Task<bool> AppStateManager::mayCopySelection(quint64 dictation)
{
    // The copy borrows the clipboard and sends Ctrl+C: while the hotkey is held it would meet the
    // user's own Ctrl+C or Ctrl+V. It waits until the release has made the hold a dictation.
    while (isCurrent(dictation) && !m_dictation->accepted) {
        m_dictation->copyWaiting = true;
        co_await NextSignal(this, &AppStateManager::holdResolved);
    }
    co_return isCurrent(dictation);
}

void AppStateManager::startCancelMonitor()
{
    m_cancelMonitor = std::make_unique<EscapeMonitor>();
    QPointer<AppStateManager> self(this);
    m_cancelMonitor->setOnEscape([self] {
        // A later turn of the event loop, as the key-down that caused it may still be in flight.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->cancelRecording();
        });
    });
    if (!m_cancelMonitor->start())
        m_cancelMonitor.reset();
}

void AppStateManager::stopCancelMonitor()
{
    if (!m_cancelMonitor)
        return;
    m_cancelMonitor->stop();
    m_cancelMonitor.reset();
}

void AppStateManager::cancelRecording()
{
    if (m_state.kind != RecordingState::Kind::recording)
        return;
    Log::info(u"[AppStateManager] Recording cancelled by user"_s);
    stopRecording();
    endDictation(Outcome::cancelled);
}

AudioRecorder::StopResult AppStateManager::stopRecording()
{
    stopCancelMonitor();
    m_streamingTranscriber->stop();
    return m_audioRecorder->stopRecording();
}

void AppStateManager::handleShortcut(bool escape)
{
    if (m_refusedHold) {
        m_refusedHold->shortcut = true;
        return;
    }
    if (m_state.kind != RecordingState::Kind::recording || !m_audioRecorder->isRecording())
        return;
    // Escape keeps its meaning, a cancel (the cancel monitor, which sees it too, then finds
    // nothing left to do).
    if (escape) {
        cancelRecording();
        return;
    }
    Log::debug(u"[AppStateManager] Another key or button with the hotkey: a shortcut, discarding the recording"_s);
    stopRecording();
    endDictation(Outcome::shortcut);
}

void AppStateManager::handleKeyUp()
{
    if (m_refusedHold) {
        const RefusedHold hold = std::move(*m_refusedHold);
        m_refusedHold.reset();
        const double heldFor = std::chrono::duration<double>(now() - hold.pressedAt).count();
        if (!hold.shortcut && heldFor >= minimumRecordingDuration)
            reportRefusal(hold.refusal);
        return;
    }
    if (m_state.kind != RecordingState::Kind::recording || !m_audioRecorder->isRecording())
        return;
    const AudioRecorder::StopResult result = stopRecording();
    if (result.duration < minimumRecordingDuration || !result.url) {
        Log::debug(u"[AppStateManager] Recording too short ("_s + QString::asprintf("%.1f", result.duration) +
                   u"s), discarding"_s);
        endDictation(Outcome::tooShort);
        return;
    }
    if (!result.speech.heard()) {
        // Nothing was said. A speech service makes words up for silence ("Thank you."), which
        // would be inserted, or replace a selection as the instruction.
        Log::info(u"[AppStateManager] No speech in the recording (loudest "_s +
                  QString::asprintf("%.1f", result.speech.loudestDecibels()) + u" dBFS, "_s +
                  QString::asprintf("%.2f", result.speech.longestSeconds()) + u"s above "_s +
                  QString::number(SpeechActivity::thresholdDecibels) + u" dBFS), discarding"_s);
        endDictation(Outcome::silent);
        return;
    }
    m_dictation->accepted = true;
    if (std::exchange(m_dictation->copyWaiting, false))
        Q_EMIT holdResolved();
    m_recordingPanel->showThinking();
    processRecording(*result.url);
}

QCoro::Task<void> AppStateManager::processRecording(QString fileURL)
{
    // The top of a detached task: nothing may escape it.
    try {
        co_await runPipeline(fileURL);
    } catch (const std::exception &error) {
        const QString description = UserFacingError::describe(error);
        Log::error(u"[AppStateManager] Dictation failed: "_s + description);
        endDictation(Outcome::failed, description);
    } catch (...) {
        Log::error(u"[AppStateManager] Dictation failed"_s);
        endDictation(Outcome::failed);
    }
}

void AppStateManager::endDictation(Outcome outcome, const QString &errorDescription)
{
    if (!m_dictation)
        return; // already ended
    const std::optional<QString> file = m_dictation->file;
    const bool panelShown = m_dictation->panelShown;
    const bool copyWaiting = m_dictation->copyWaiting;
    // Not busy any more; a selection read still under way is dropped with the dictation.
    m_dictation.reset();
    if (copyWaiting)
        Q_EMIT holdResolved();
    setState(RecordingState::idle());
    const bool delivered = outcome == Outcome::inserted || outcome == Outcome::insertionFailed ||
                           outcome == Outcome::leftOnClipboard || outcome == Outcome::pending ||
                           outcome == Outcome::notTyped || outcome == Outcome::notTypedNoKey ||
                           outcome == Outcome::partlyTyped;
    if (delivered)
        Log::info(stateLogPrefix + u"idle"_s);
    const QString handedOver = std::exchange(m_handedOver, QString());
    // Earlier texts that can no longer go in are named after what a dictation that handed a text
    // over or acted on one did; one that ended before keeps them for the next.
    const bool handedOverText = delivered || outcome == Outcome::command || outcome == Outcome::refused;
    const QString lost = handedOverText ? UndeliveredTexts::takeLost() : QString();
    const auto withLost = [&lost](const QString &message) { return lost.isEmpty() ? message : message + u' ' + lost; };

    switch (outcome) {
    // Before the panel came up nothing was on screen, and nothing is now.
    case Outcome::cancelled:
        if (panelShown)
            m_recordingPanel->showCancelled();
        break;
    case Outcome::tooShort:
    case Outcome::silent:
    case Outcome::shortcut:
        if (panelShown)
            m_recordingPanel->hide();
        break;
    case Outcome::command:
    case Outcome::inserted:
        if (lost.isEmpty())
            m_recordingPanel->hide();
        else
            m_recordingPanel->showError(
                u"Text Not Inserted"_s,
                lost + (outcome == Outcome::command ? u" The command acted on what the window received."_s : QString()),
                std::nullopt);
        break;
    case Outcome::noSpeech:
        m_recordingPanel->showError(
            u"No Speech Detected"_s,
            u"Could not detect any speech in the recording. Try speaking louder or closer to the microphone."_s,
            std::nullopt);
        break;
    case Outcome::transcriptionFailed:
    case Outcome::failed:
        // An exception without a text must not leave the panel thinking.
        m_recordingPanel->showError(u"Transcription Failed"_s,
                                    errorDescription.isEmpty() ? u"An unexpected error occurred."_s : errorDescription,
                                    std::nullopt);
        break;
    case Outcome::editFailed:
        m_recordingPanel->showError(u"Edit Failed"_s, errorDescription, std::nullopt);
        break;
    case Outcome::insertionFailed:
        m_recordingPanel->showError(u"Text Injection Failed"_s,
                                    withLost(u"Could not paste text. Try toggling Accessibility permission off and on "
                                             u"in your desktop's settings, then restart Murmelquill."_s),
                                    ErrorAction::openAccessibilitySettings);
        break;
    case Outcome::pending:
        m_recordingPanel->showError(u"Not Inserted Yet"_s, withLost(UndeliveredTexts::pending(handedOver)),
                                    std::nullopt);
        break;
    case Outcome::leftOnClipboard:
        m_recordingPanel->showError(u"Text Injection Failed"_s, withLost(UndeliveredTexts::leftOnClipboard(handedOver)),
                                    std::nullopt);
        break;
    case Outcome::notTyped:
        m_recordingPanel->showError(u"Text Injection Failed"_s,
                                    withLost(u"The password could not be typed: it holds a control character (a line "
                                             u"break or a tab), which a key would act on. Nothing was inserted, and it "
                                             u"was not put on the clipboard."_s),
                                    std::nullopt);
        break;
    case Outcome::notTypedNoKey:
        m_recordingPanel->showError(u"Text Injection Failed"_s,
                                    withLost(u"The password could not be typed: it holds a character that no key of "
                                             u"this keyboard makes, and no spare key is left to lend it. Nothing was "
                                             u"inserted, and it was not put on the clipboard."_s),
                                    std::nullopt);
        break;
    case Outcome::partlyTyped:
        m_recordingPanel->showError(u"Text Injection Failed"_s,
                                    withLost(u"Only the beginning of the password was typed: the window stopped "
                                             u"taking keys meanwhile. Check the field. Nothing was put on the "
                                             u"clipboard."_s),
                                    std::nullopt);
        break;
    case Outcome::refused:
        m_recordingPanel->showError(u"Nothing Undone"_s,
                                    withLost(u"The last text has not reached the application yet: it is not "
                                             u"answering. Nothing was deleted; try again once the text is there."_s),
                                    std::nullopt);
        break;
    }
    cleanupFile(file);
}

QCoro::Task<void> AppStateManager::runPipeline(QString fileURL)
{
    const std::optional<QString> apiKey = KeychainService::loadAPIKey();
    setState(RecordingState::transcribing());
    Log::info(stateLogPrefix + u"transcribing"_s);

    const QString language = ModeManager::shared().currentLanguage();
    const std::optional<QString> promptHint = DictionaryManager::shared().whisperPromptHint();
    const std::optional<QString> dictionaryRules = DictionaryManager::shared().llmCorrectionRules();
    const std::optional<QString> styleExamples =
        StyleLearner::isEnabled() ? StyleLearner::shared().styleExamplesPrompt() : std::nullopt;

    QString text;
    try {
        std::unique_ptr<TranscriptionProvider> provider = TranscriptionProviderFactory::current();
        text = co_await provider->transcribe(fileURL, language, promptHint);
    } catch (const std::exception &error) {
        const QString description = UserFacingError::describe(error);
        Log::error(u"[AppStateManager] Transcription failed: "_s + description);
        endDictation(Outcome::transcriptionFailed, description);
        co_return;
    }
    // The target's texts are read while the user speaks; a quick release can come first. Before
    // the transcript is logged: what is said into a password field must not be.
    if (m_dictation && m_dictation->contextPending)
        co_await NextSignal(this, &AppStateManager::contextCaptured);
    const bool password = m_dictation && m_dictation->passwordTarget;
    if (password)
        Log::info(u"[AppStateManager] Transcription for a password field: "_s +
                  QString::number(Graphemes::count(text)) + u" chars"_s);
    else
        Log::info(u"[AppStateManager] Transcription: "_s + text);

    QString effectiveLanguage = language;
    if (language == u"auto"_s) {
        effectiveLanguage = LLMStructurer::detectLanguageFromText(text);
        Log::info(u"[AppStateManager] Auto-detected language: "_s + effectiveLanguage);
    }

    if (text.trimmed().isEmpty()) {
        Log::debug(u"[AppStateManager] Empty transcription, skipping"_s);
        endDictation(Outcome::noSpeech);
        co_return;
    }

    if (password) {
        // A password goes in as it was heard: no command, no chat service, no style sample.
        co_await insertionEnding(text, InsertionKind::password);
        co_return;
    }

    const std::optional<QString> selectedText = m_dictation ? m_dictation->selectedText : std::nullopt;
    const std::optional<QString> surroundingText = m_dictation ? m_dictation->surroundingText : std::nullopt;

    if (!selectedText) {
        const CommandDetectionResult detection = VoiceCommandDetector::detect(text);
        if (detection.kind() == CommandDetectionResult::Kind::command) {
            Log::info(u"[AppStateManager] Voice command detected: "_s + describe(detection.command()));
            const Outcome outcome = co_await executeCommand(detection.command(), effectiveLanguage);
            endDictation(outcome);
            co_return;
        }
        if (detection.kind() == CommandDetectionResult::Kind::inlineCorrection) {
            Log::info(u"[AppStateManager] Inline correction: '"_s + text + u"' → '"_s + detection.text() + u"'"_s);
            text = detection.text();
        }
    }

    std::optional<AppContext> context;
    if (Settings::get(SettingsKeys::screenAwarenessEnabled)) {
        const auto &target = TextInjector::targetApp();
        context = AppContext{target ? target->localizedName : std::nullopt, surroundingText, std::nullopt};
    }

    if (selectedText) {
        // An instruction without a word ("...", "♪") is what a service makes of noise or silence:
        // the selection is not handed to the chat service to be replaced by its guess.
        const QList<uint> characters = text.toUcs4();
        if (std::none_of(characters.cbegin(), characters.cend(),
                         [](uint character) { return QChar::isLetterOrNumber(char32_t(character)); })) {
            Log::info(u"[AppStateManager] The edit instruction holds no words; the selection stays as it is"_s);
            endDictation(Outcome::noSpeech);
            co_return;
        }
        setState(RecordingState::structuring());
        Log::info(u"[AppStateManager] → editing selected text"_s);
        // Both requests are named locals: built as braced temporaries inside the co_await,
        // g++ 12 freed texts they shared while the dictation still used them.
        EditRequest request{
            .text = *selectedText,
            .instruction = text,
            .apiKey = apiKey,
            .model = chatModel(),
            .systemPrompt = ModeManager::shared().resolveEditPrompt(effectiveLanguage),
            .language = effectiveLanguage,
            .appContext = context,
            .dictionaryRules = dictionaryRules,
        };
        QString edited;
        try {
            edited = co_await LLMStructurer::edit(std::move(request));
        } catch (const std::exception &error) {
            const QString description = UserFacingError::describe(error);
            Log::error(u"[AppStateManager] Edit failed: "_s + description);
            endDictation(Outcome::editFailed, description);
            co_return;
        }
        Log::info(u"[AppStateManager] Edited: "_s + edited);
        co_await insertionEnding(edited, InsertionKind::edit);
        co_return;
    }

    if (!Settings::get(SettingsKeys::llmEnabled)) {
        co_await insertionEnding(text);
        co_return;
    }

    setState(RecordingState::structuring());
    Log::info(stateLogPrefix + u"structuring"_s);
    PolishRequest request{
        .text = text,
        .apiKey = apiKey,
        .model = chatModel(),
        .systemPrompt = ModeManager::shared().resolvePrompt(effectiveLanguage),
        .appContext = context,
        .dictionaryRules = dictionaryRules,
        .styleExamples = styleExamples,
    };
    std::optional<QString> polished;
    try {
        polished = co_await LLMStructurer::structure(std::move(request));
    } catch (const std::exception &error) {
        Log::error(u"[AppStateManager] LLM structuring failed: "_s + UserFacingError::describe(error));
        m_recordingPanel->showError(u"Polishing Failed"_s, u"Using raw transcription instead."_s, std::nullopt);
    }
    if (polished) {
        Log::info(u"[AppStateManager] Structured: "_s + *polished);
        if (StyleLearner::isEnabled())
            StyleLearner::shared().recordSample(text, *polished);
        co_await insertionEnding(*polished);
    } else {
        co_await insertionEnding(text);
    }
}

QCoro::Task<void> AppStateManager::insertionEnding(QString text, InsertionKind kind)
{
    setState(RecordingState::injecting());
    Log::info(stateLogPrefix + u"injecting"_s);
    // Awaited into a named local, never inside an if condition: built with g++ 12 that form
    // resumed a freed frame once the insertion finished and crashed the dictation.
    const TextInjector::Delivery delivery = co_await insert(text, kind);
    endDictation(outcomeOf(delivery, Outcome::inserted));
}

AppStateManager::Outcome AppStateManager::outcomeOf(TextInjector::Delivery delivery, Outcome success)
{
    switch (delivery) {
    case TextInjector::Delivery::inserted:
        break;
    case TextInjector::Delivery::failed:
        Log::error(u"[AppStateManager] Text injection failed"_s);
        return Outcome::insertionFailed;
    case TextInjector::Delivery::pending:
        Log::error(u"[AppStateManager] Text injection failed: the text was left on the clipboard; the window is "
                   u"not answering, and it goes in when it takes it"_s);
        return Outcome::pending;
    case TextInjector::Delivery::leftOnClipboard:
        Log::error(u"[AppStateManager] Text injection failed: the text was left on the clipboard"_s);
        return Outcome::leftOnClipboard;
    case TextInjector::Delivery::notTyped:
        Log::error(u"[AppStateManager] Text injection failed: the password could not be typed (a control "
                   u"character)"_s);
        return Outcome::notTyped;
    case TextInjector::Delivery::notTypedNoKey:
        Log::error(u"[AppStateManager] Text injection failed: the password could not be typed (no key)"_s);
        return Outcome::notTypedNoKey;
    case TextInjector::Delivery::partlyTyped:
        Log::error(u"[AppStateManager] Text injection failed: the password was typed in part"_s);
        return Outcome::partlyTyped;
    }
    return success;
}

QCoro::Task<TextInjector::Delivery> AppStateManager::insert(QString text, InsertionKind kind)
{
    if (kind == InsertionKind::dictation) {
        const TextInjector::Delivery delivery = co_await insertDictated(text);
        co_return delivery;
    }
    // A selection replaced, or a field whose text is never read: what stands before the caret
    // afterwards is not known.
    m_caretMemory.forget();
    const std::optional<QString> bundleID = currentBundleID();
    const TextInjector::Delivery delivery = co_await TextInjector::inject(text, kind == InsertionKind::password);
    // A password is not kept for undo: a later correction would write it to the log.
    if (kind == InsertionKind::edit)
        m_handedOver = text;
    if (kind == InsertionKind::edit && delivery == TextInjector::Delivery::inserted)
        record({.text = text, .targetAppBundleID = bundleID});
    else if (kind == InsertionKind::edit && delivery == TextInjector::Delivery::pending)
        m_lateInsertions.follow(TextInjector::lastPaste(), {.text = text, .targetAppBundleID = bundleID});
    co_return delivery;
}

void AppStateManager::record(const InjectionHistory::Entry &entry)
{
    m_lateInsertions.recordTaken(m_injectionHistory);
    m_injectionHistory.record(entry.text, entry.targetAppBundleID, entry.textBefore, entry.textAfter);
}

void AppStateManager::rememberCaret(const std::optional<RunningApplication> &target, const QString &textBefore,
                                    quint64 inputsBefore)
{
    // A key or a click of the person's while the text went in may have moved the caret: it wins.
    if (m_inputs != inputsBefore)
        m_caretMemory.forget();
    else
        m_caretMemory.remember(target, textBefore);
}

QCoro::Task<TextInjector::Delivery> AppStateManager::insertDictated(QString text)
{
    const std::optional<RunningApplication> target = TextInjector::targetApp();
    const std::optional<QString> bundleID = currentBundleID();
    const quint64 inputsBefore = m_inputs;
    // Where the target's text cannot be read, the end of what this app left there stands in, as
    // long as the key watch has seen no key or click since.
    auto assumedBefore = [this, target]() -> std::optional<QString> {
        if (!m_hotkeyMonitor->isListening())
            return std::nullopt;
        return m_caretMemory.textBefore(target);
    };
    const TextInjector::Insertion insertion = co_await TextInjector::insertDictation(text, std::move(assumedBefore));
    m_handedOver = insertion.text;
    if (insertion.delivery == TextInjector::Delivery::pending) {
        // Not in the history before the target takes it; the next text into this window goes in
        // behind it, and meets it.
        m_lateInsertions.follow(TextInjector::lastPaste(), {.text = insertion.text,
                                                            .targetAppBundleID = bundleID,
                                                            .textBefore = insertion.before,
                                                            .textAfter = insertion.after});
        rememberCaret(target, insertion.before.value_or(QString()) + insertion.text, inputsBefore);
        co_return insertion.delivery;
    }
    if (insertion.delivery != TextInjector::Delivery::inserted) {
        // A failed insertion must not enter the history, or a later undo erases the user's own text.
        m_caretMemory.forget();
        co_return insertion.delivery;
    }
    record({.text = insertion.text,
            .targetAppBundleID = bundleID,
            .textBefore = insertion.before,
            .textAfter = insertion.after});
    rememberCaret(target, insertion.before.value_or(QString()) + insertion.text, inputsBefore);
    co_return insertion.delivery;
}

QCoro::Task<AppStateManager::Outcome> AppStateManager::executeCommand(VoiceCommand command, QString language)
{
    const std::optional<QString> bundleID = currentBundleID();
    const std::optional<RunningApplication> target = TextInjector::targetApp();
    const quint64 inputsBefore = m_inputs;
    // The newest entry was inserted at this caret when the memory still knows this window.
    const bool caretUnmoved = m_caretMemory.textBefore(target).has_value();
    // A busy window takes what is sent to it in order: keys sent now would act after the paste it
    // has not taken yet, on the text that paste brings. A paste that can no longer arrive (the
    // clipboard holds something else, or the window answers now without having taken it) holds
    // nothing back: the command acts on what the window received.
    const bool pasteAwaited = co_await SelectionLoans::settle(target);
    m_lateInsertions.recordTaken(m_injectionHistory);
    switch (command.kind()) {
    case VoiceCommand::Kind::undo: {
        if (m_injectionHistory.entries().isEmpty())
            Log::info(u"[AppStateManager] Undo: no history"_s);
        if (pasteAwaited) {
            Log::info(u"[AppStateManager] Undo refused: a paste into this window has not been taken yet"_s);
            co_return Outcome::refused;
        }
        const std::optional<InjectionHistory::Entry> entry = m_injectionHistory.popLast();
        if (!entry)
            co_return Outcome::command;
        if (entry->targetAppBundleID != bundleID) {
            Log::info(u"[AppStateManager] Undo: target app mismatch ("_s + entry->targetAppBundleID.value_or(u"nil"_s) +
                      u" vs "_s + bundleID.value_or(u"nil"_s) + u")"_s);
            co_return Outcome::command;
        }
        // The spaces put around the text go with it.
        const qsizetype length = Graphemes::count(entry->text);
        const bool deleted = co_await TextInjector::deleteLastInjection(int(length));
        if (deleted && caretUnmoved && entry->textBefore)
            rememberCaret(target, *entry->textBefore, inputsBefore);
        else
            m_caretMemory.forget();
        Log::info(u"[AppStateManager] Undo: deleted "_s + QString::number(length) + u" chars"_s);
        co_return Outcome::command;
    }
    case VoiceCommand::Kind::selfCorrection: {
        const QString corrected = command.correctedText();
        const std::optional<InjectionHistory::Entry> entry = m_injectionHistory.popLast();
        if (!entry || entry->targetAppBundleID != bundleID) {
            const TextInjector::Delivery delivery = co_await insertDictated(corrected);
            co_return outcomeOf(delivery, Outcome::command);
        }
        if (pasteAwaited) {
            m_injectionHistory.record(entry->text, entry->targetAppBundleID, entry->textBefore, entry->textAfter);
            Log::info(u"[AppStateManager] Correction refused: a paste into this window has not been taken yet"_s);
            co_return Outcome::refused;
        }
        // The correction meets what the replaced text met: the spaces around it are replaced too.
        const QString replacement =
            InsertionSpacing::separator(entry->textBefore, corrected) + corrected +
            (entry->textAfter ? InsertionSpacing::separator(corrected, *entry->textAfter) : QString());
        const TextInjector::Delivery delivery =
            co_await TextInjector::replaceLastInjection(int(Graphemes::count(entry->text)), replacement);
        const InjectionHistory::Entry replaced{.text = replacement,
                                               .targetAppBundleID = bundleID,
                                               .textBefore = entry->textBefore,
                                               .textAfter = entry->textAfter};
        m_handedOver = replacement;
        if (delivery == TextInjector::Delivery::inserted) {
            record(replaced);
            rememberCaret(target, (caretUnmoved ? entry->textBefore.value_or(QString()) : QString()) + replacement,
                          inputsBefore);
        } else {
            m_caretMemory.forget();
            if (delivery == TextInjector::Delivery::pending)
                m_lateInsertions.follow(TextInjector::lastPaste(), replaced);
        }
        Log::info(u"[AppStateManager] Self-correction: replaced '"_s + entry->text + u"' with '"_s + replacement +
                  u"'"_s);
        co_return outcomeOf(delivery, Outcome::command);
    }
    default: {
        const std::optional<QString> insertion = command.insertionText(language);
        if (!insertion)
            co_return Outcome::command;
        const TextInjector::Delivery delivery = co_await insertDictated(*insertion);
        co_return outcomeOf(delivery, Outcome::command);
    }
    }
}

void AppStateManager::cleanupFile(const std::optional<QString> &fileURL)
{
    if (fileURL)
        QFile::remove(*fileURL);
}
