#include "ui/onboarding/steps/TestRecordingStepView.h"

#include "dictation/AudioRecorder.h"
#include "foundation/FileLogger.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserFacingError.h"
#include "models/ProviderType.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "services/KeychainService.h"
#include "speech/TranscriptionService.h"
#include "ui/common/FocusRing.h"
#include "ui/common/HeldKey.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/onboarding/steps/PressAndHoldButton.h"
#include "ui/onboarding/steps/StepParts.h"
#include "ui/recordingpanel/RecordingPanelView.h"
#include "ui/recordingpanel/WaveformView.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TestRecordingStepView::TestRecordingStepView(AppStateManager &appStateManager, QWidget *parent)
    : StepView(u"waveform"_s, u"Try It Out!"_s,
               u"Press and hold the microphone button to test recording. Release to transcribe."_s, parent),
      m_appStateManager(appStateManager), m_audioRecorder(std::make_unique<AudioRecorder>())
{
    auto *status = StepParts::column(u"status"_s, 0, this);

    // Recording: the level on a dark plate, and the time below it.
    m_recordingBox = StepParts::column(u"recording"_s, 12, status);
    m_levelBox = new QWidget(m_recordingBox);
    m_levelBox->setObjectName(u"levelBox"_s);
    m_levelBox->setAttribute(Qt::WA_StyledBackground);
    m_levelBox->setStyleSheet(u"#levelBox { background: rgba(0, 0, 0, 178); border-radius: 12px; }"_s);
    auto *levelLayout = new QVBoxLayout(m_levelBox);
    levelLayout->setContentsMargins(20, 8, 20, 8);
    m_clock = new QLabel(m_recordingBox);
    m_clock->setObjectName(u"elapsedTime"_s);
    m_clock->setFont(PageStyle::monospacedFont(m_clock->font().pointSizeF()));
    PageStyle::setTextColor(m_clock, PageStyle::secondaryColor());
    StepParts::addCentred(m_recordingBox, {m_levelBox, m_clock});
    // The keyboard waits here while the record control is gone: Space cannot press anything.
    // The focus shows there as anywhere.
    m_recordingBox->setAccessibleName(u"Recording"_s);
    m_recordingBox->layout()->setContentsMargins(FocusRing::room, FocusRing::room, FocusRing::room, FocusRing::room);
    FocusRing::attach(m_recordingBox);

    m_transcribingBox = StepParts::waitingColumn(u"transcribing"_s, u"Transcribing..."_s, status);

    m_resultBox = StepParts::column(u"result"_s, 8, status);
    auto *resultCaption = new QLabel(u"Transcription:"_s, m_resultBox);
    PageStyle::makeCaption(resultCaption);
    resultCaption->setAlignment(Qt::AlignCenter);
    // A long utterance scrolls inside its box instead of pushing the card's bar away.
    m_resultScroller = new QScrollArea(m_resultBox);
    m_resultScroller->setObjectName(u"transcriptionScroller"_s);
    m_resultScroller->setFrameShape(QFrame::NoFrame);
    m_resultScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultScroller->setFocusPolicy(Qt::NoFocus);
    m_resultScroller->setStyleSheet(u"#transcriptionScroller, #transcriptionScroller > QWidget > QWidget "_s
                                    u"{ background: transparent; }"_s);
    m_resultText = new QLabel;
    m_resultText->setObjectName(u"transcriptionText"_s);
    // What was said is shown as it was said, never read as markup.
    m_resultText->setTextFormat(Qt::PlainText);
    m_resultText->setWordWrap(true);
    m_resultText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_resultText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultText->setContentsMargins(12, 12, 12, 12);
    m_resultText->setAutoFillBackground(false);
    m_resultText->setStyleSheet(u"#transcriptionText { background: palette(base); border-radius: 8px; }"_s);
    m_resultScroller->setWidget(m_resultText);
    auto *working = StepParts::successLabel(u"working"_s, u"Everything is working!"_s, m_resultBox);
    StepParts::addCentred(m_resultBox, {resultCaption, m_resultScroller, working});

    // Nothing was said, or the microphone hears nothing: what to look at, with the record
    // control below for another try.
    m_noSpeechBox = StepParts::column(u"noSpeech"_s, 8, status);
    auto *noSpeechTitleLabel = new QLabel(noSpeechTitle, m_noSpeechBox);
    noSpeechTitleLabel->setObjectName(u"noSpeechTitle"_s);
    noSpeechTitleLabel->setTextFormat(Qt::PlainText);
    noSpeechTitleLabel->setFont(PageStyle::headlineFont(noSpeechTitleLabel->font()));
    auto *noSpeechText = new QLabel(noSpeechMessage, m_noSpeechBox);
    noSpeechText->setObjectName(u"noSpeechText"_s);
    noSpeechText->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(noSpeechText, 320);
    StepParts::addCentred(m_noSpeechBox, {noSpeechTitleLabel, noSpeechText});

    m_errorBox = StepParts::column(u"error"_s, 8, status);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setObjectName(u"errorText"_s);
    PageStyle::makeCaption(m_errorText);
    PageStyle::setTextColor(m_errorText, PageStyle::red());
    m_errorText->setAlignment(Qt::AlignCenter);
    StepParts::wrapAt(m_errorText, 320);
    m_retry = StepParts::button(u"retry"_s, u"Retry"_s, m_errorBox);
    StepParts::addCentred(m_errorBox, {m_errorText, m_retry});

    for (QWidget *state : {m_recordingBox, m_transcribingBox, m_resultBox, m_noSpeechBox, m_errorBox})
        status->layout()->addWidget(state);
    addItem(status);

    m_microphone = new PressAndHoldButton(this);
    m_microphone->setObjectName(u"recordButton"_s);
    m_microphone->setAccessibleName(u"Press and hold to record"_s);
    m_microphone->setToolTip(u"Press and hold to record"_s);
    m_microphone->setIconSize(QSize(64, 64));
    m_microphone->setIcon(SymbolIcon::drawn(u"mic.circle.fill"_s, QApplication::palette().color(QPalette::Highlight)));
    addItem(m_microphone);

    connect(&m_space, &HeldKey::letGo, this, &TestRecordingStepView::endPress);
    // The time is read again with every level, and now and then besides, so it runs on while
    // the room is silent (a silent level does not change).
    m_clockTimer.setInterval(100ms);
    connect(&m_clockTimer, &QTimer::timeout, this, &TestRecordingStepView::updateClock);
    connect(m_audioRecorder.get(), &AudioRecorder::averagePowerChanged, this, [this](double power) {
        if (m_waveform)
            m_waveform->setPower(float(power));
        updateClock();
    });
    connect(m_audioRecorder.get(), &AudioRecorder::isRecordingChanged, this, &TestRecordingStepView::refresh);
    connect(m_microphone, &PressAndHoldButton::pressStarted, this, &TestRecordingStepView::beginPress);
    connect(m_microphone, &PressAndHoldButton::keyPressStarted, this, &TestRecordingStepView::beginKeyPress);
    connect(m_retry, &QPushButton::clicked, this, &TestRecordingStepView::retry);
    refresh();
}

TestRecordingStepView::~TestRecordingStepView()
{
    // Leaving mid-recording (the wizard ended, the window switched page): nobody else would
    // ever remove this file.
    disconnect(m_audioRecorder.get(), nullptr, this, nullptr);
    if (m_audioRecorder->isRecording())
        cleanupFile(m_audioRecorder->stopRecording().url);
}

TestRecordingStepView::DisplayState TestRecordingStepView::displayState() const
{
    if (m_audioRecorder->isRecording())
        return DisplayState::recording;
    if (m_isProcessing)
        return DisplayState::transcribing;
    if (m_transcription)
        return DisplayState::result;
    if (m_noSpeech)
        return DisplayState::noSpeech;
    if (m_errorMessage)
        return DisplayState::error;
    return DisplayState::idle;
}

QString TestRecordingStepView::formatDuration(double seconds)
{
    return RecordingPanelView::formatDuration(seconds);
}

void TestRecordingStepView::beginPress(const QPoint &globalPosition)
{
    if (m_pressed)
        return;
    m_pressed = true;
    m_pressPosition = globalPosition;
    // The button hides as the recording starts and would lose the release; the step holds on
    // to the pointer until the press ends.
    grabMouse();
    startRecording();
}

void TestRecordingStepView::beginKeyPress()
{
    if (m_pressed)
        return;
    m_pressed = true;
    m_keyboardPress = true;
    // The control hides as the recording starts and would lose the keyboard with it.
    grabKeyboard();
    startRecording();
}

void TestRecordingStepView::keyPressEvent(QKeyEvent *event)
{
    if (m_pressed && m_keyboardPress && event->key() == Qt::Key_Space) {
        m_space.press(event->isAutoRepeat(), nullptr, event->timestamp());
        event->accept();
        return;
    }
    StepView::keyPressEvent(event);
}

void TestRecordingStepView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_pressed && m_keyboardPress && event->key() == Qt::Key_Space) {
        event->accept();
        // The press ends once the key is let go, not at the first half of a repeat.
        m_space.release(event->isAutoRepeat(), event->timestamp());
        return;
    }
    StepView::keyReleaseEvent(event);
}

void TestRecordingStepView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && !m_keyboardPress && QLineF(event->globalPosition(), m_pressPosition).length() > maximumTravel) {
        endPress();
        return;
    }
    StepView::mouseMoveEvent(event);
}

void TestRecordingStepView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && !m_keyboardPress && event->button() == Qt::LeftButton) {
        endPress();
        return;
    }
    StepView::mouseReleaseEvent(event);
}

void TestRecordingStepView::endPress()
{
    m_space.forget();
    m_pressed = false;
    if (std::exchange(m_keyboardPress, false))
        releaseKeyboard();
    else
        releaseMouse();
    stopAndTranscribe();
}

void TestRecordingStepView::startRecording()
{
    m_errorMessage.reset();
    m_transcription.reset();
    m_noSpeech = false;
    try {
        m_audioRecorder->startRecording();
    } catch (const std::exception &error) {
        m_errorMessage = u"Failed to start recording: "_s + UserFacingError::describe(error);
    }
    refresh();
}

void TestRecordingStepView::stopAndTranscribe()
{
    if (!m_audioRecorder->isRecording())
        return;
    const AudioRecorder::StopResult stopped = m_audioRecorder->stopRecording();
    if (stopped.duration >= minimumDuration && stopped.url && !stopped.speech.heard()) {
        // The dictation's rule: a recording without speech is never sent (a speech service makes
        // words up for silence, and "Everything is working!" would hide a dead microphone).
        Log::info(u"[Onboarding] The test recording held no speech (loudest "_s +
                  QString::asprintf("%.1f", stopped.speech.loudestDecibels()) + u" dBFS); nothing sent"_s);
        m_noSpeech = true;
        cleanupFile(stopped.url);
        refresh();
        return;
    }
    if (stopped.duration >= minimumDuration && stopped.url) {
        m_isProcessing = true;
        refresh();
        transcribe(this, *stopped.url);
        return;
    }
    m_errorMessage = tooShortMessage;
    cleanupFile(stopped.url);
    refresh();
}

QCoro::Task<void> TestRecordingStepView::transcribe(QPointer<TestRecordingStepView> step, QString file)
{
    Outcome outcome;
    try {
        outcome = co_await speechPath(file);
    } catch (const std::exception &error) {
        outcome.errorMessage = UserFacingError::describe(error);
    } catch (...) {
        outcome.errorMessage = u"The test failed."_s;
    }
    cleanupFile(file);
    // The step may have left the wizard while the services answered.
    if (step)
        step->finishProcessing(outcome);
}

QCoro::Task<TestRecordingStepView::Outcome> TestRecordingStepView::speechPath(QString file)
{
    const std::optional<QString> openAIKey = KeychainService::loadOpenAIKey();
    if (!openAIKey)
        co_return Outcome{.errorMessage = noKeyMessage};
    const QString language = ModeManager::shared().currentLanguage();

    QString raw;
    std::optional<QString> failure;
    try {
        raw = co_await TranscriptionService::transcribe(file, *openAIKey, language);
    } catch (const std::exception &error) {
        failure = u"Transcription failed: "_s + UserFacingError::describe(error);
    }
    if (failure)
        co_return Outcome{.errorMessage = failure};
    // As in a dictation: a service that heard no words heard no speech.
    if (raw.trimmed().isEmpty())
        co_return Outcome{.noSpeech = true};

    const ProviderType provider = ProviderTypes::current();
    const std::optional<QString> chatKey = KeychainService::loadAPIKey();
    if (!Settings::get(SettingsKeys::llmEnabled) || (ProviderTypes::requiresAPIKey(provider) && !chatKey))
        co_return Outcome{.transcription = raw};

    const QString promptLanguage = language == u"auto"_s ? LLMStructurer::detectLanguageFromText(raw) : language;
    PolishRequest request{
        .text = raw,
        .apiKey = chatKey,
        .model = Settings::get(SettingsKeys::llmModel).value_or(ProviderTypes::defaultModel(provider)),
        .systemPrompt = ModeManager::shared().resolvePrompt(promptLanguage),
    };
    std::optional<QString> polished;
    try {
        polished = co_await LLMStructurer::structure(std::move(request));
    } catch (const std::exception &) {
        // The raw text stands in; the test says nothing of the chat service.
    }
    co_return Outcome{.transcription = polished.value_or(raw)};
}

void TestRecordingStepView::finishProcessing(const Outcome &outcome)
{
    m_isProcessing = false;
    m_transcription = outcome.transcription;
    m_errorMessage = outcome.errorMessage;
    m_noSpeech = outcome.noSpeech;
    refresh();
    Q_EMIT processingFinished();
}

void TestRecordingStepView::cleanupFile(const std::optional<QString> &file)
{
    if (file)
        QFile::remove(*file);
}

void TestRecordingStepView::retry()
{
    m_errorMessage.reset();
    refresh();
}

void TestRecordingStepView::refresh()
{
    const DisplayState state = displayState();
    // The keyboard stays in the step as the states come and go, never passing to the bar's
    // Back while Space may still be held.
    const QWidget *focused = QApplication::focusWidget();
    const bool follow = m_followFocus || (focused && (focused == m_microphone || focused == m_retry ||
                                                      focused == m_recordingBox || focused == m_transcribingBox));
    const bool recording = state == DisplayState::recording;
    if (recording && !m_waveform) {
        // The bars' history starts afresh with each recording.
        m_waveform = new WaveformView(float(m_audioRecorder->averagePower()), m_levelBox);
        m_waveform->setObjectName(u"waveform"_s);
        m_levelBox->layout()->addWidget(m_waveform);
    } else if (!recording && m_waveform) {
        m_waveform->hide();
        m_waveform->deleteLater();
        m_waveform = nullptr;
    }
    if (recording) {
        updateClock();
        m_clockTimer.start();
    } else {
        m_clockTimer.stop();
    }
    setResultText(m_transcription.value_or(QString()));
    StepParts::setWrappedText(m_errorText, m_errorMessage.value_or(QString()));
    // The record control stays for another try beside whatever the last try gave, except an
    // error, whose Retry brings it back.
    const bool recordable =
        state == DisplayState::idle || state == DisplayState::result || state == DisplayState::noSpeech;
    const std::pair<QWidget *, bool> parts[] = {
        {m_recordingBox, state == DisplayState::recording}, {m_transcribingBox, state == DisplayState::transcribing},
        {m_resultBox, state == DisplayState::result},       {m_noSpeechBox, state == DisplayState::noSpeech},
        {m_errorBox, state == DisplayState::error},         {m_microphone, recordable}};
    // The new parts show before the old ones hide, so the keyboard can move straight across.
    for (const auto &[part, shown] : parts) {
        if (shown)
            part->setVisible(true);
    }
    if (follow && state == DisplayState::error)
        m_retry->setFocus(Qt::OtherFocusReason);
    else if (follow && recordable)
        m_microphone->setFocus(Qt::OtherFocusReason);
    else if (follow && state == DisplayState::recording)
        m_recordingBox->setFocus(Qt::OtherFocusReason);
    else if (follow)
        m_transcribingBox->setFocus(Qt::OtherFocusReason);
    for (const auto &[part, shown] : parts) {
        if (!shown)
            part->setVisible(false);
    }
    // A result or the notice above the record control takes the room of the step's symbol.
    setSymbolShown(!recordable || state == DisplayState::idle);
    m_followFocus = follow && (state == DisplayState::recording || state == DisplayState::transcribing);
}

void TestRecordingStepView::setResultText(const QString &text)
{
    m_resultText->setText(text);
    // As wide as the text needs, up to the column's width; as high as its lines, up to a few.
    const QMargins margins = m_resultText->contentsMargins();
    const int padding = margins.left() + margins.right() + 2;
    const int needed = m_resultText->fontMetrics().boundingRect(QRect(0, 0, 10000, 1000), 0, text).width();
    const int width = std::clamp(needed + padding, 2 * padding, textWidth);
    // An empty result still shows its (empty) box.
    const int lineHeight = m_resultText->fontMetrics().height() + margins.top() + margins.bottom();
    m_resultText->setFixedSize(width, std::max(m_resultText->heightForWidth(width), lineHeight));
    m_resultScroller->setFixedSize(width + (m_resultText->height() > maximumResultHeight
                                                ? m_resultScroller->verticalScrollBar()->sizeHint().width()
                                                : 0),
                                   std::min(m_resultText->height(), maximumResultHeight));
}

void TestRecordingStepView::updateClock()
{
    m_clock->setText(formatDuration(m_audioRecorder->recordingDuration()));
}
