#include "dictation/AppStateManager.h"

#include "dictation/HotkeyMonitor.h"
#include "dictation/RecordingPanel.h"
#include "dictation/TextInjector.h"
#include "dictation/VoiceCommandDetector.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "models/ProviderType.h"
#include "polish/DictionaryManager.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "polish/ProviderFactory.h"
#include "polish/StyleLearner.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "speech/TranscriptionProviderFactory.h"
#include "speech/WhisperModelManager.h"

#include <QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString stateLogPrefix = u"[AppStateManager] → "_s;

QString describe(const VoiceCommand &command)
{
    switch (command.kind()) {
    case VoiceCommand::Kind::selfCorrection:
        return u"selfCorrection(correctedText: \""_s + command.correctedText() + u"\")"_s;
    case VoiceCommand::Kind::undo:
        return u"undo"_s;
    case VoiceCommand::Kind::newLine:
        return u"newLine"_s;
    case VoiceCommand::Kind::newParagraph:
        return u"newParagraph"_s;
    case VoiceCommand::Kind::period:
        return u"period"_s;
    case VoiceCommand::Kind::comma:
        return u"comma"_s;
    case VoiceCommand::Kind::questionMark:
        return u"questionMark"_s;
    case VoiceCommand::Kind::exclamationMark:
        return u"exclamationMark"_s;
    case VoiceCommand::Kind::colon:
        return u"colon"_s;
    case VoiceCommand::Kind::semicolon:
        return u"semicolon"_s;
    }
    return {};
}

/// The user-readable text of whatever a provider threw.
QString describe(const std::exception &error)
{
    if (const auto *transcription = dynamic_cast<const TranscriptionError *>(&error))
        return transcription->errorDescription();
    if (const auto *chat = dynamic_cast<const LLMStructurer::LLMError *>(&error))
        return chat->errorDescription();
    return QString::fromUtf8(error.what());
}

std::optional<QString> currentBundleID()
{
    const auto &target = TextInjector::targetApp();
    return target ? target->bundleIdentifier : std::nullopt;
}

QString chatModel()
{
    if (const std::optional<QString> stored = Settings::stringValue(u"llmModel"_s))
        return *stored;
    return ProviderTypes::defaultModel(ProviderTypes::current());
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
}

AppStateManager::~AppStateManager()
{
    stopCancelMonitor();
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
    m_hotkeyMonitor->setOnError([self](const QString &message) {
        if (self && message == u"accessibility"_s)
            self->m_recordingPanel->showError(
                u"Accessibility Not Enabled"_s,
                u"Enable Accessibility for Murmelquill in System Settings to use hotkeys."_s,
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
    if (m_hotkeyObserver) {
        disconnect(m_hotkeyObserver);
        m_hotkeyObserver = {};
    }
    // A recording still on disk at quit would never be removed by anyone.
    if (m_audioRecorder->isRecording())
        m_currentFile = m_audioRecorder->stopRecording().url;
    cleanupFile(m_currentFile);
    m_currentFile.reset();
}

void AppStateManager::restartHotkeyMonitor()
{
    m_hotkeyMonitor->stop();
    m_hotkeyMonitor = std::make_unique<HotkeyMonitor>();
    wireHotkeyMonitor();
    m_hotkeyMonitor->start();
}

bool AppStateManager::passesGate()
{
    if (TranscriptionProviderFactory::currentType() == TranscriptionProviderType::local) {
        if (WhisperModelManager::shared().downloadState().kind() != WhisperDownloadState::Kind::ready) {
            Log::error(u"[AppStateManager] Local Whisper model not ready"_s);
            m_recordingPanel->showError(u"Model Not Ready"_s,
                                        u"Download and load a Whisper model in Settings → Speech-to-Text."_s,
                                        ErrorAction::openAppSettings);
            return false;
        }
    } else if (!KeychainService::loadOpenAIKey()) {
        Log::error(u"[AppStateManager] No OpenAI API key for Whisper"_s);
        m_recordingPanel->showError(u"OpenAI API Key Not Set"_s,
                                    u"An OpenAI API key is required for speech-to-text. Set it in Settings."_s,
                                    ErrorAction::openAppSettings);
        return false;
    }

    const ProviderType chatProvider = ProviderFactory::current()->providerType();
    if (ProviderTypes::requiresAPIKey(chatProvider) && !KeychainService::loadAPIKey()) {
        Log::error(u"[AppStateManager] No LLM API key configured"_s);
        m_recordingPanel->showError(u"API Key Not Set"_s,
                                    u"Set your "_s + ProviderTypes::displayName(chatProvider) +
                                        u" API key in Settings to start."_s,
                                    ErrorAction::openAppSettings);
        return false;
    }

    if (!PermissionsManager::isMicrophoneAuthorized()) {
        Log::error(u"[AppStateManager] Microphone not authorized"_s);
        [](QCoro::Task<bool> request) -> QCoro::Task<void> {
            try {
                co_await std::move(request);
            } catch (...) {
            }
        }(PermissionsManager::requestMicrophoneAccess());
        m_recordingPanel->showError(u"Microphone Not Authorized"_s,
                                    u"Allow microphone access in System Settings → Privacy & Security."_s,
                                    ErrorAction::openMicrophoneSettings);
        return false;
    }
    return true;
}

void AppStateManager::handleKeyDown()
{
    if (m_state.kind != RecordingState::Kind::idle || m_busy)
        return;
    if (!passesGate())
        return;

    TextInjector::saveTargetApp();
    const quint64 dictation = ++m_dictation;
    m_selectedText.reset();
    m_surroundingText.reset();
    m_passwordTarget = false;

    const bool preview = StreamingTranscriber::isEnabled();
    if (preview) {
        m_streamingTranscriber->start(ModeManager::shared().currentLanguage());
        StreamingTranscriber *transcriber = m_streamingTranscriber.get();
        // Called on the audio thread; the transcriber lives as long as the recorder.
        m_audioRecorder->setOnAudioBuffer(
            [transcriber](const AudioBuffer &buffer) { transcriber->feedAudioBuffer(buffer.samples); });
    }

    // Speech starts with the key: the recorder comes before the texts of the target
    // application, whose copy fallback takes a tenth of a second.
    try {
        m_currentFile = m_audioRecorder->startRecording();
    } catch (const std::exception &error) {
        const QString description = describe(error);
        Log::error(u"[AppStateManager] Failed to start recording: "_s + description);
        // Nothing is recording, so the preview and its buffer handler must not stay behind.
        if (preview) {
            m_streamingTranscriber->stop();
            m_audioRecorder->setOnAudioBuffer({});
        }
        const auto *recording = dynamic_cast<const AudioRecorder::RecordingError *>(&error);
        if (recording && recording->kind() == AudioRecorder::RecordingError::Kind::noInputDevice)
            m_recordingPanel->showError(u"No Microphone Found"_s,
                                        u"No audio input device detected. Check your microphone connection."_s,
                                        std::nullopt);
        else
            m_recordingPanel->showError(u"Recording Failed"_s, description, std::nullopt);
        return;
    }

    m_busy = true;
    setState(RecordingState::recording());
    m_recordingPanel->show(m_audioRecorder.get(),
                           StreamingTranscriber::isEnabled() ? m_streamingTranscriber.get() : nullptr);
    Log::info(stateLogPrefix + u"recording"_s);
    startCancelMonitor();

    m_contextPending = true;
    captureContext(dictation);
}

QCoro::Task<void> AppStateManager::captureContext(quint64 dictation)
{
    // One selection read at a time: the copy fallback borrows the clipboard, and a second copy
    // started meanwhile (a quick tap, then the key again) would keep the emptied clipboard as
    // the user's and take the user's clipboard text for a selection.
    while (m_selectionReadRunning)
        co_await qCoro(this, &AppStateManager::selectionReadFinished);
    if (dictation != m_dictation)
        co_return;
    m_selectionReadRunning = true;
    std::optional<QString> selected;
    try {
        selected = co_await TextInjector::readSelectedText();
    } catch (const std::exception &error) {
        Log::error(u"[AppStateManager] Reading the selection failed: "_s + describe(error));
    }
    m_selectionReadRunning = false;
    Q_EMIT selectionReadFinished();
    if (dictation != m_dictation)
        co_return;
    m_selectedText = selected;
    if (m_selectedText)
        Log::info(u"[AppStateManager] Edit mode: "_s + QString::number(Graphemes::count(*m_selectedText)) +
                  u" chars selected"_s);
    m_passwordTarget = TextInjector::targetHasPasswordField();
    m_surroundingText = TextInjector::readSurroundingText();
    if (m_surroundingText)
        Log::info(u"[AppStateManager] Screen awareness: "_s + QString::number(Graphemes::count(*m_surroundingText)) +
                  u" chars of surrounding text"_s);
    m_contextPending = false;
    Q_EMIT contextCaptured();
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
    stopCancelMonitor();
    m_streamingTranscriber->stop();
    cleanupFile(m_audioRecorder->stopRecording().url);
    m_currentFile.reset();
    ++m_dictation; // a selection read still under way is dropped
    m_contextPending = false;
    m_busy = false;
    setState(RecordingState::idle());
    m_selectedText.reset();
    m_surroundingText.reset();
    m_recordingPanel->showCancelled();
}

void AppStateManager::handleKeyUp()
{
    if (m_state.kind != RecordingState::Kind::recording || !m_audioRecorder->isRecording())
        return;
    stopCancelMonitor();
    m_streamingTranscriber->stop();
    const AudioRecorder::StopResult result = m_audioRecorder->stopRecording();
    if (result.duration >= minimumRecordingDuration && result.url) {
        m_recordingPanel->showThinking();
        processRecording(*result.url, m_dictation);
        return;
    }
    Log::debug(u"[AppStateManager] Recording too short ("_s + QString::asprintf("%.1f", result.duration) +
               u"s), discarding"_s);
    ++m_dictation;
    m_contextPending = false;
    m_busy = false;
    setState(RecordingState::idle());
    m_recordingPanel->hide();
    cleanupFile(result.url);
    m_currentFile.reset();
}

QCoro::Task<void> AppStateManager::processRecording(QString fileURL, quint64 dictation)
{
    // The top of a detached task: nothing may escape it.
    try {
        co_await runPipeline(fileURL, dictation);
    } catch (const std::exception &error) {
        Log::error(u"[AppStateManager] Dictation failed: "_s + describe(error));
        m_recordingPanel->showError(u"Transcription Failed"_s, describe(error), std::nullopt);
        cleanupFile(fileURL);
        finishDictation();
    } catch (...) {
        Log::error(u"[AppStateManager] Dictation failed"_s);
        cleanupFile(fileURL);
        finishDictation();
    }
}

void AppStateManager::finishDictation()
{
    m_currentFile.reset();
    m_busy = false;
    if (m_state.kind != RecordingState::Kind::idle)
        setState(RecordingState::idle());
}

QCoro::Task<void> AppStateManager::runPipeline(QString fileURL, quint64 dictation)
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
        Log::error(u"[AppStateManager] Transcription failed: "_s + describe(error));
        m_busy = false;
        setState(RecordingState::idle());
        m_recordingPanel->showError(u"Transcription Failed"_s, describe(error), std::nullopt);
        cleanupFile(fileURL);
        m_currentFile.reset();
        co_return;
    }
    // The target's texts are read while the user speaks; a quick release can come first. Before
    // the transcript is logged: what is said into a password field must not be.
    if (m_contextPending && dictation == m_dictation)
        co_await qCoro(this, &AppStateManager::contextCaptured);
    const bool password = m_passwordTarget;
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
        m_busy = false;
        setState(RecordingState::idle());
        m_recordingPanel->showError(
            u"No Speech Detected"_s,
            u"Could not detect any speech in the recording. Try speaking louder or closer to the microphone."_s,
            std::nullopt);
        cleanupFile(fileURL);
        m_currentFile.reset();
        co_return;
    }

    if (password) {
        // A password goes in as it was heard: no command, no chat service, no style sample.
        co_await insertionEnding(text, fileURL, true);
        co_return;
    }

    if (!m_selectedText) {
        const CommandDetectionResult detection = VoiceCommandDetector::detect(text);
        if (detection.kind() == CommandDetectionResult::Kind::command) {
            Log::info(u"[AppStateManager] Voice command detected: "_s + describe(detection.command()));
            co_await executeCommand(detection.command(), effectiveLanguage);
            m_busy = false;
            setState(RecordingState::idle());
            m_recordingPanel->hide();
            cleanupFile(fileURL);
            m_currentFile.reset();
            co_return;
        }
        if (detection.kind() == CommandDetectionResult::Kind::inlineCorrection) {
            Log::info(u"[AppStateManager] Inline correction: '"_s + text + u"' → '"_s + detection.text() + u"'"_s);
            text = detection.text();
        }
    }

    std::optional<AppContext> context;
    if (Settings::boolValue(u"screenAwarenessEnabled"_s, true)) {
        const auto &target = TextInjector::targetApp();
        context = AppContext{target ? target->localizedName : std::nullopt, m_surroundingText, std::nullopt};
    }

    if (m_selectedText) {
        setState(RecordingState::structuring());
        Log::info(u"[AppStateManager] → editing selected text"_s);
        QString edited;
        try {
            edited = co_await LLMStructurer::edit(*m_selectedText, text, apiKey, chatModel(),
                                                  ModeManager::shared().resolveEditPrompt(effectiveLanguage),
                                                  effectiveLanguage, context, dictionaryRules);
        } catch (const std::exception &error) {
            Log::error(u"[AppStateManager] Edit failed: "_s + describe(error));
            m_recordingPanel->showError(u"Edit Failed"_s, describe(error), std::nullopt);
            m_selectedText.reset();
            cleanupFile(fileURL);
            m_currentFile.reset();
            m_busy = false;
            setState(RecordingState::idle());
            co_return;
        }
        Log::info(u"[AppStateManager] Edited: "_s + edited);
        co_await insertionEnding(edited, fileURL);
        co_return;
    }

    if (!Settings::boolValue(u"llmEnabled"_s, true)) {
        co_await insertionEnding(text, fileURL);
        co_return;
    }

    setState(RecordingState::structuring());
    Log::info(stateLogPrefix + u"structuring"_s);
    std::optional<QString> polished;
    try {
        polished = co_await LLMStructurer::structure(text, apiKey, chatModel(),
                                                     ModeManager::shared().resolvePrompt(effectiveLanguage), context,
                                                     dictionaryRules, styleExamples);
    } catch (const std::exception &error) {
        Log::error(u"[AppStateManager] LLM structuring failed: "_s + describe(error));
        m_recordingPanel->showError(u"Polishing Failed"_s, u"Using raw transcription instead."_s, std::nullopt);
    }
    if (polished) {
        Log::info(u"[AppStateManager] Structured: "_s + *polished);
        if (StyleLearner::isEnabled())
            StyleLearner::shared().recordSample(text, *polished);
        co_await insertionEnding(*polished, fileURL);
    } else {
        co_await insertionEnding(text, fileURL);
    }
}

QCoro::Task<void> AppStateManager::insertionEnding(QString text, QString fileURL, bool secret)
{
    setState(RecordingState::injecting());
    Log::info(stateLogPrefix + u"injecting"_s);
    // Awaited into a named local, never inside an if condition: built with g++ 12 that form
    // resumed a freed frame once the insertion finished and crashed the dictation.
    const bool inserted = co_await TextInjector::inject(text, secret);
    if (inserted) {
        // A password is not kept for undo: a later correction would write it to the log.
        if (!secret)
            m_injectionHistory.record(text, currentBundleID());
        m_recordingPanel->hide();
    } else {
        Log::error(u"[AppStateManager] Text injection failed"_s);
        m_recordingPanel->showError(u"Text Injection Failed"_s,
                                    u"Could not paste text. Try toggling Accessibility permission off and on in "_s
                                    u"System Settings, then restart Murmelquill."_s,
                                    ErrorAction::openAccessibilitySettings);
    }
    m_busy = false;
    setState(RecordingState::idle());
    Log::info(stateLogPrefix + u"idle"_s);
    m_selectedText.reset();
    m_surroundingText.reset();
    cleanupFile(fileURL);
    m_currentFile.reset();
}

QCoro::Task<void> AppStateManager::executeCommand(VoiceCommand command, QString language)
{
    const std::optional<QString> bundleID = currentBundleID();
    switch (command.kind()) {
    case VoiceCommand::Kind::undo: {
        const std::optional<InjectionHistory::Entry> entry = m_injectionHistory.popLast();
        if (!entry) {
            Log::info(u"[AppStateManager] Undo: no history"_s);
            co_return;
        }
        if (entry->targetAppBundleID != bundleID) {
            Log::info(u"[AppStateManager] Undo: target app mismatch ("_s + entry->targetAppBundleID.value_or(u"nil"_s) +
                      u" vs "_s + bundleID.value_or(u"nil"_s) + u")"_s);
            co_return;
        }
        const qsizetype length = Graphemes::count(entry->text);
        co_await TextInjector::deleteLastInjection(int(length));
        Log::info(u"[AppStateManager] Undo: deleted "_s + QString::number(length) + u" chars"_s);
        co_return;
    }
    case VoiceCommand::Kind::selfCorrection: {
        const QString corrected = command.correctedText();
        const std::optional<InjectionHistory::Entry> entry = m_injectionHistory.popLast();
        if (!entry || entry->targetAppBundleID != bundleID) {
            // A failed insertion must not enter the history, or a later undo erases the user's own text.
            const bool inserted = co_await TextInjector::inject(corrected);
            if (inserted)
                m_injectionHistory.record(corrected, bundleID);
            co_return;
        }
        const bool replaced =
            co_await TextInjector::replaceLastInjection(int(Graphemes::count(entry->text)), corrected);
        if (replaced)
            m_injectionHistory.record(corrected, bundleID);
        Log::info(u"[AppStateManager] Self-correction: replaced '"_s + entry->text + u"' with '"_s + corrected +
                  u"'"_s);
        co_return;
    }
    default: {
        const std::optional<QString> insertion = command.insertionText(language);
        if (!insertion)
            co_return;
        const bool inserted = co_await TextInjector::inject(*insertion);
        if (inserted)
            m_injectionHistory.record(*insertion, bundleID);
        co_return;
    }
    }
}

void AppStateManager::cleanupFile(const std::optional<QString> &fileURL)
{
    if (fileURL)
        QFile::remove(*fileURL);
}
