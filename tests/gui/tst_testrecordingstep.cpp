#include "TestMain.h"

#include "DictationRig.h"
#include "MockHttpServer.h"
#include "MultipartParser.h"
#include "PageDriver.h"
#include "Screenshot.h"
#include "TestSounds.h"
#include "WavPlayback.h"
#include "WizardRig.h"
#include "foundation/Settings.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "ui/common/FocusRing.h"
#include "ui/main/MainView.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/steps/TestRecordingStepView.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cmath>
#include <numbers>
#include <random>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(MockResponse)

namespace {

using State = TestRecordingStepView::DisplayState;

const QByteArray transcriptionPath = "/v1/audio/transcriptions";
const QByteArray chatPath = "/v1/chat/completions";

QString toneFile(double seconds)
{
    const QString path = QDir(QDir::tempPath()).filePath(u"tone-%1.wav"_s.arg(seconds));
    if (!QFileInfo::exists(path))
        WavPlayback::writeTone(path, seconds);
    return path;
}

QPoint buttonCentre(QWidget *step)
{
    auto *button = step->findChild<QWidget *>(u"recordButton"_s);
    return button->mapTo(step->window(), button->rect().center());
}

/// The chat request's messages as "role: content" lines.
QStringList chatMessages(const MockRequest &request)
{
    QStringList lines;
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray();
    for (const QJsonValue &message : messages)
        lines.append(message[u"role"_s].toString() + u": "_s + message[u"content"_s].toString());
    return lines;
}

/// The text fields of the upload, and whether it carried the recorded audio.
QMap<QString, QString> uploadFields(const MockRequest &request, qsizetype *audioBytes = nullptr)
{
    const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
    QMap<QString, QString> fields;
    for (const auto &[name, value] : body.fields())
        fields.insert(name, value);
    for (const MultipartPart &part : body.parts) {
        if (part.filename && audioBytes)
            *audioBytes = part.body.size();
    }
    return fields;
}

} // namespace

class TestTestRecordingStep : public QObject
{
    Q_OBJECT
    WizardRig m_rig;
    MockHttpServer *m_server = nullptr;
    MockResponse m_transcription;
    MockResponse m_chat;

    std::unique_ptr<TestRecordingStepView> openStep()
    {
        auto step = std::make_unique<TestRecordingStepView>(m_rig.appStateManager());
        step->resize(OnboardingView::cardWidth, 390);
        step->show();
        if (!QTest::qWaitForWindowExposed(step.get()))
            return nullptr;
        return step;
    }

    /// The step with the keyboard on its record control, reached as with Tab; nothing when the
    /// step did not come up active.
    std::unique_ptr<TestRecordingStepView> openStepOnItsRecordControl()
    {
        auto step = openStep();
        if (!step || !QTest::qWaitForWindowActive(step.get()))
            return nullptr;
        step->findChild<QWidget *>(u"recordButton"_s)->setFocus(Qt::TabFocusReason);
        return step;
    }

    /// Presses the microphone button as a person would: through the window, on the button.
    static void press(QWidget *step)
    {
        QTest::mousePress(step->window()->windowHandle(), Qt::LeftButton, {}, buttonCentre(step));
    }
    /// Releases through the window; the button is gone by then.
    static void release(QWidget *step, const QPoint &at)
    {
        QTest::mouseRelease(step->window()->windowHandle(), Qt::LeftButton, {}, at);
    }

    /// The settings window with the wizard on its test step (passed the microphone step).
    OnboardingView *openWizardOnTheTestStep()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_rig.audio->available = false;
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        m_rig.audio->available = true;
        PageDriver::act(wizard->stepView(), u"click|openSettings"_s);
        return wizard;
    }

    QList<QByteArray> requestedPaths() const
    {
        QList<QByteArray> paths;
        for (const MockRequest &request : m_server->requests())
            paths.append(request.path);
        return paths;
    }

    /// Press, speak the tone for `seconds`, release; waits for the outcome.
    void record(TestRecordingStepView &step, double seconds)
    {
        const QPoint at = buttonCentre(&step);
        press(&step);
        QCOMPARE(step.displayState(), State::recording);
        QVERIFY(!PageDriver::shown(&step, u"recordButton"_s));
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(seconds)));
        release(&step, at);
        QVERIFY(!m_rig.microphone->isRunning());
        QTRY_VERIFY(step.displayState() != State::transcribing);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Made at launch in the app, long before any step; it stores the selection then.
        ModeManager::shared();
        m_server = new MockHttpServer(this);
        m_server->setHandler(
            [this](const MockRequest &request) { return request.path == chatPath ? m_chat : m_transcription; });
    }

    void init()
    {
        // A label without text once asked for a height of -1.
        QTest::failOnWarning(QRegularExpression(u"Negative sizes"_s));
        m_rig.reset();
        m_server->clearRequests();
        Settings::setValue(u"openaiBaseURL"_s, m_server->url().toString());
        Settings::setValue(u"ollamaEndpoint"_s, m_server->url().toString());
        m_transcription = DictationRig::transcriptionReply(u"hello world"_s);
        m_chat = DictationRig::chatReply(u"Hello, world."_s);
    }

    void cleanup() { QCOMPARE(WizardRig::recordingsLeft(), QStringList()); }

    void outcomes_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("openAIKey");
        QTest::addColumn<QString>("chatKey");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<MockResponse>("transcription");
        QTest::addColumn<MockResponse>("chat");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QByteArray>("chatAuthorization");
        QTest::addColumn<QString>("shot");

        const MockResponse heard = DictationRig::transcriptionReply(u"hello world"_s);
        const MockResponse polished = DictationRig::chatReply(u"Hello, world."_s);
        const QList<QByteArray> both{transcriptionPath, chatPath};
        const QList<QByteArray> speechOnly{transcriptionPath};
        QTest::newRow("a 0.2 s press is too short")
            << QVariantMap{} << u"sk-o"_s << u"sk-c"_s << 0.2 << heard << polished << int(State::error)
            << TestRecordingStepView::tooShortMessage << QList<QByteArray>{} << QByteArray() << u"test-too-short"_s;
        QTest::newRow("a 0.5 s press is transcribed and polished")
            << QVariantMap{} << u"sk-o"_s << u"sk-c"_s << 0.5 << heard << polished << int(State::result)
            << u"Hello, world."_s << both << QByteArray("Bearer sk-c") << u"test-result"_s;
        QTest::newRow("no OpenAI key, on-device engine chosen: no upload")
            << QVariantMap{{u"transcriptionProvider"_s, u"local"_s}} << QString() << u"sk-c"_s << 0.5 << heard
            << polished << int(State::error) << TestRecordingStepView::noKeyMessage << QList<QByteArray>{}
            << QByteArray() << u"test-no-key"_s;
        QTest::newRow("the speech service answers 500")
            << QVariantMap{} << u"sk-o"_s << u"sk-c"_s << 0.5 << MockResponse::text(500, "upstream exploded")
            << polished << int(State::error)
            << u"Transcription failed: Transcription API error (500): upstream exploded"_s << speechOnly << QByteArray()
            << u"test-transcription-failed"_s;
        QTest::newRow("the chat service fails: the raw text, no message")
            << QVariantMap{} << u"sk-o"_s << u"sk-c"_s << 0.5 << heard << MockResponse::text(500, "down")
            << int(State::result) << u"hello world"_s << both << QByteArray("Bearer sk-c") << u"test-result-raw"_s;
        QTest::newRow("polishing off: the raw text, no chat call")
            << QVariantMap{{u"llmEnabled"_s, false}} << u"sk-o"_s << u"sk-c"_s << 0.5 << heard << polished
            << int(State::result) << u"hello world"_s << speechOnly << QByteArray() << QString();
        QTest::newRow("polishing stored as text counts as on")
            << QVariantMap{{u"llmEnabled"_s, u"false"_s}} << u"sk-o"_s << u"sk-c"_s << 0.5 << heard << polished
            << int(State::result) << u"Hello, world."_s << both << QByteArray("Bearer sk-c") << QString();
        QTest::newRow("DeepSeek without a chat key: the raw text, no chat call")
            << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}} << u"sk-o"_s << QString() << 0.5 << heard << polished
            << int(State::result) << u"hello world"_s << speechOnly << QByteArray() << QString();
        QTest::newRow("Ollama without a key: polished, no key sent")
            << QVariantMap{{u"llmProvider"_s, u"ollama"_s}} << u"sk-o"_s << QString() << 0.5 << heard << polished
            << int(State::result) << u"Hello, world."_s << both << QByteArray() << QString();
        QTest::newRow("a sound the service hears no words in: no speech heard, nothing polished")
            << QVariantMap{} << u"sk-o"_s << u"sk-c"_s << 0.5 << DictationRig::transcriptionReply(u" \n"_s) << polished
            << int(State::noSpeech) << QString() << speechOnly << QByteArray() << u"test-no-words"_s;
    }

    void outcomes()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, openAIKey);
        QFETCH(QString, chatKey);
        QFETCH(double, seconds);
        QFETCH(MockResponse, transcription);
        QFETCH(MockResponse, chat);
        QFETCH(int, state);
        QFETCH(QString, shown);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QByteArray, chatAuthorization);
        QFETCH(QString, shot);
        PageDriver::applySettings(settings);
        m_rig.storeKeys(openAIKey, chatKey);
        m_transcription = transcription;
        m_chat = chat;
        const QVariantMap before = PageDriver::storedSettings();

        auto step = openStep();
        QVERIFY(step);
        QCOMPARE(step->displayState(), State::idle);
        record(*step, seconds);

        QCOMPARE(int(step->displayState()), state);
        QCOMPARE(requestedPaths(), requests);
        if (State(state) == State::result) {
            QCOMPARE(step->transcription(), std::optional(shown));
            QCOMPARE(step->findChild<QLabel *>(u"transcriptionText"_s)->text(), shown);
            QVERIFY(PageDriver::shown(step.get(), u"working"_s));
            QCOMPARE(step->errorMessage(), std::nullopt);
        } else if (State(state) == State::noSpeech) {
            QVERIFY(PageDriver::shown(step.get(), u"noSpeech"_s));
            QVERIFY(!PageDriver::shown(step.get(), u"working"_s));
            QCOMPARE(step->transcription(), std::nullopt);
            QCOMPARE(step->errorMessage(), std::nullopt);
        } else {
            QCOMPARE(step->errorMessage(), std::optional(shown));
            QCOMPARE(step->findChild<QLabel *>(u"errorText"_s)->text(), shown);
            QVERIFY(PageDriver::shown(step.get(), u"retry"_s));
        }
        // Another try can be made at once, but after an error, which has its Retry.
        QCOMPARE(PageDriver::shown(step.get(), u"recordButton"_s), State(state) != State::error);
        if (requests.contains(chatPath))
            QCOMPARE(m_server->requests().last().header("Authorization"), chatAuthorization);
        if (!requests.isEmpty()) {
            qsizetype audioBytes = 0;
            uploadFields(m_server->requests().first(), &audioBytes);
            QVERIFY2(audioBytes > 44 + 0.4 * 16000 * 4, qPrintable(QString::number(audioBytes)));
        }
        QCOMPARE(WizardRig::recordingsLeft(), QStringList());
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        if (!shot.isEmpty())
            Screenshot::save(step.get(), shot);
    }

    void polishesWithTheSelectedModePrompt_data()
    {
        QTest::addColumn<QString>("modeLanguage");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("promptLanguage");
        QTest::addColumn<QString>("languageField"); // "" = none sent
        QTest::newRow("Auto mode, English speech") << u"auto"_s << u"hello there"_s << u"en-US"_s << QString();
        QTest::newRow("Auto mode, Chinese speech") << u"auto"_s << u"你好世界"_s << u"zh"_s << QString();
        QTest::newRow("British mode") << u"en-GB"_s << u"colour me happy"_s << u"en-GB"_s << u"en"_s;
    }

    void polishesWithTheSelectedModePrompt()
    {
        QFETCH(QString, modeLanguage);
        QFETCH(QString, heard);
        QFETCH(QString, promptLanguage);
        QFETCH(QString, languageField);
        ModeManager &modes = ModeManager::shared();
        for (const Mode &mode : ModeManager::builtinModes()) {
            if (mode.language == modeLanguage)
                modes.selectMode(mode.id);
        }
        QCOMPARE(modes.currentLanguage(), modeLanguage);
        Settings::setValue(u"llmModel"_s, u"gpt-5.2"_s);
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_transcription = DictationRig::transcriptionReply(heard);

        auto step = openStep();
        QVERIFY(step);
        record(*step, 0.5);
        QCOMPARE(step->transcription(), std::optional(u"Hello, world."_s));
        QCOMPARE(requestedPaths(), (QList<QByteArray>{transcriptionPath, chatPath}));

        const QMap<QString, QString> fields = uploadFields(m_server->requests().first());
        // Today's model takes its language as a list.
        QCOMPARE(fields.value(u"languages[]"_s), languageField);
        QCOMPARE(fields.contains(u"languages[]"_s), !languageField.isEmpty());
        const MockRequest polish = m_server->requests().last();
        QCOMPARE(QJsonDocument::fromJson(polish.body).object().value(u"model"_s).toString(), u"gpt-5.2"_s);
        // The mode's prompt alone: no dictionary rules, style examples or application context.
        const QString system = LLMStructurer::buildSystemPrompt(LLMStructurer::detectLanguageFromText(heard),
                                                                modes.resolvePrompt(promptLanguage), std::nullopt,
                                                                std::nullopt, std::nullopt);
        QCOMPARE(chatMessages(polish), (QStringList{u"system: "_s + system, u"user: "_s + heard}));
        modes.selectMode(ModeManager::builtinModes().first().id);
    }

    void recordingShowsTheLevelAndTheClock()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        auto step = openStep();
        QVERIFY(step);
        Screenshot::save(step.get(), u"test-idle"_s);
        QCOMPARE(step->findChild<QWidget *>(u"recordButton"_s)->toolTip(), u"Press and hold to record"_s);
        const QPoint at = buttonCentre(step.get());
        press(step.get());
        QVERIFY(PageDriver::shown(step.get(), u"waveform"_s));
        auto *clock = step->findChild<QLabel *>(u"elapsedTime"_s);
        QCOMPARE(clock->text(), u"0:00"_s);

        // A minute and five seconds in: the level moves the bars and the clock carries minutes.
        m_rig.clock->advance(65s);
        for (const float level : {0.02f, 0.3f, 0.08f, 0.6f, 0.15f, 0.9f, 0.05f, 0.4f})
            QVERIFY(m_rig.microphone->deliver(std::vector<float>(1600, level)));
        QTRY_COMPARE(clock->text(), u"1:05"_s);
        QTRY_VERIFY(step->audioRecorder().averagePower() > 0);
        QTest::qWait(150); // the bars' slide, for the picture
        Screenshot::save(step.get(), u"test-recording"_s);

        // Released: transcribing at once.
        m_transcription.delayMs = 300;
        release(step.get(), at);
        QCOMPARE(step->displayState(), State::transcribing);
        QVERIFY(PageDriver::shown(step.get(), u"transcribing"_s));
        QVERIFY(!PageDriver::shown(step.get(), u"waveform"_s));
        Screenshot::save(step.get(), u"test-transcribing"_s);
        QTRY_COMPARE(step->displayState(), State::result);
    }

    void clockCarriesMinutes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing yet") << 0.0 << u"0:00"_s;
        QTest::newRow("7.9 s: whole seconds only") << 7.9 << u"0:07"_s;
        QTest::newRow("59.99 s") << 59.99 << u"0:59"_s;
        QTest::newRow("65 s: a minute carried") << 65.0 << u"1:05"_s;
        QTest::newRow("ten minutes") << 600.0 << u"10:00"_s;
    }

    void clockCarriesMinutes()
    {
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        auto step = openStep();
        QVERIFY(step);
        press(step.get());
        m_rig.clock->advance(std::chrono::nanoseconds(qint64(seconds * 1e9)));
        // A silent room: the level stays put, the clock runs on.
        QVERIFY(m_rig.microphone->deliver(std::vector<float>(1600, 0.0f)));
        QTRY_COMPARE(step->findChild<QLabel *>(u"elapsedTime"_s)->text(), shown);
        // Left mid-recording: the recording goes with the step (cleanup() looks).
    }

    void spaceHeldOnTheRecordControlRecordsUntilReleased()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        auto step = openStepOnItsRecordControl();
        QVERIFY(step);
        // Reached with Tab, as any control is.
        auto *button = step->findChild<QWidget *>(u"recordButton"_s);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QVERIFY(button->hasFocus());
        Screenshot::save(step.get(), u"test-idle-focused"_s);

        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(step->displayState(), State::recording);
        // A held key repeats; the repeats neither start nor stop anything.
        QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s, true);
        QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s, true);
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(0.5)));
        QApplication::sendEvent(step.get(), &repeatRelease);
        QApplication::sendEvent(step.get(), &repeatPress);
        QCOMPARE(step->displayState(), State::recording);
        // The control is gone while recording; the release still ends the press.
        QTest::keyRelease(step.get(), Qt::Key_Space);
        QTRY_COMPARE(step->displayState(), State::result);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void holdingSpaceInTheWizardRecordsAndLeavesItsBarAlone()
    {
        OnboardingView *wizard = openWizardOnTheTestStep();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        QWidget *window = m_rig.window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *step = qobject_cast<TestRecordingStepView *>(wizard->stepView());
        QVERIFY(step);
        // The keyboard arrives on the record control.
        QTRY_COMPARE(QApplication::focusWidget(), step->findChild<QWidget *>(u"recordButton"_s));
        const auto keyboardInStep = [step] {
            QWidget *focused = QApplication::focusWidget();
            return focused && step->isAncestorOf(focused) && focused->isVisible();
        };

        // Space held, as the X server reports a held key: after the first press, pairs of release
        // and press that Qt does not mark as repeats. Keys go to the window, as the desktop's do.
        QTest::keyPress(window->windowHandle(), Qt::Key_Space);
        QCOMPARE(step->displayState(), State::recording);
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(0.5)));
        for (int repeat = 0; repeat < 6; ++repeat) {
            QVERIFY2(keyboardInStep(), qPrintable(QApplication::focusWidget()->objectName()));
            QTest::keyRelease(window->windowHandle(), Qt::Key_Space);
            QTest::keyPress(window->windowHandle(), Qt::Key_Space);
        }
        QCOMPARE(step->displayState(), State::recording);
        QCOMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        // Where the keyboard waits, it shows.
        auto *ring = QApplication::focusWidget()->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY2(ring && ring->isVisible(), qPrintable(QApplication::focusWidget()->objectName()));
        Screenshot::save(window, u"wizard-test-space-held"_s);

        // Let go: transcribed; the keyboard stays on the record control, there for another try.
        QTest::keyRelease(window->windowHandle(), Qt::Key_Space);
        QTRY_COMPARE(step->displayState(), State::result);
        QCOMPARE(step->transcription(), std::optional(u"Hello, world."_s));
        QCOMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        QCOMPARE(QApplication::focusWidget(), step->findChild<QWidget *>(u"recordButton"_s));
        qsizetype audioBytes = 0;
        uploadFields(m_server->requests().first(), &audioBytes);
        QVERIFY2(audioBytes > 44 + 0.4 * 16000 * 4, qPrintable(QString::number(audioBytes)));
    }

    void aShortKeyboardPressLeavesTheKeyboardOnRetry()
    {
        auto step = openStepOnItsRecordControl();
        QVERIFY(step);
        auto *button = step->findChild<QWidget *>(u"recordButton"_s);
        QTest::keyPress(button, Qt::Key_Space);
        QTest::keyRelease(step.get(), Qt::Key_Space);
        QTRY_COMPARE(step->displayState(), State::error);
        auto *retry = step->findChild<QPushButton *>(u"retry"_s);
        QVERIFY(retry->hasFocus());
        QTest::keyClick(retry, Qt::Key_Space);
        QCOMPARE(step->displayState(), State::idle);
        QVERIFY(button->hasFocus());
    }

    void pressEndsOnTravelAsOnRelease()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        auto step = openStep();
        QVERIFY(step);
        const QPoint at = buttonCentre(step.get());
        press(step.get());
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(0.5)));
        QTest::mouseMove(step->windowHandle(), at + QPoint(6, 6)); // 8.5 px: still held
        QCOMPARE(step->displayState(), State::recording);
        QTest::mouseMove(step->windowHandle(), at + QPoint(8, 8)); // 11.3 px: ended
        QCOMPARE(step->displayState(), State::transcribing);
        QTRY_COMPARE(step->displayState(), State::result);
        // The release that follows changes nothing.
        release(step.get(), at + QPoint(8, 8));
        QCOMPARE(step->displayState(), State::result);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void aRecorderThatCannotStart()
    {
        m_rig.microphone->openError = AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"no source"_s);
        auto step = openStep();
        QVERIFY(step);
        const QPoint at = buttonCentre(step.get());
        press(step.get());
        const QString message =
            u"Failed to start recording: No audio input device available — check the sound server's input source"_s;
        QCOMPARE(step->errorMessage(), std::optional(message));
        release(step.get(), at); // changes nothing
        QCOMPARE(step->errorMessage(), std::optional(message));
        QCOMPARE(step->displayState(), State::error);
        Screenshot::save(step.get(), u"test-cannot-start"_s);
        QVERIFY(m_server->requests().isEmpty());

        // Retry: idle, and the next press records.
        m_rig.microphone->openError.reset();
        PageDriver::act(step.get(), u"click|retry"_s);
        QCOMPARE(step->displayState(), State::idle);
        QVERIFY(PageDriver::shown(step.get(), u"recordButton"_s));
        press(step.get());
        QCOMPARE(step->displayState(), State::recording);
        QCOMPARE(step->errorMessage(), std::nullopt);
        release(step.get(), at);
        QCOMPARE(step->errorMessage(), std::optional(TestRecordingStepView::tooShortMessage));
    }

    void aResultLeavesTheRecordControlForAnotherTry()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        auto step = openStep();
        QVERIFY(step);
        record(*step, 0.5);
        QCOMPARE(step->displayState(), State::result);
        QVERIFY(PageDriver::shown(step.get(), u"recordButton"_s));
        QVERIFY(!PageDriver::shown(step.get(), u"retry"_s));
        Screenshot::save(step.get(), u"test-result-again"_s);

        // Again, with other words: the new result replaces the first.
        m_transcription = DictationRig::transcriptionReply(u"second try"_s);
        m_chat = DictationRig::chatReply(u"Second try."_s);
        record(*step, 0.5);
        QCOMPARE(step->displayState(), State::result);
        QCOMPARE(step->transcription(), std::optional(u"Second try."_s));
        QCOMPARE(m_server->requests().size(), 4);
    }

    void aLongResultLeavesTheRecordControlInView()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_chat = DictationRig::chatReply(u"This is a long test sentence that goes on and on, "_s.repeated(8));
        OnboardingView *wizard = openWizardOnTheTestStep();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        QVERIFY(QTest::qWaitForWindowExposed(m_rig.window()));
        auto *step = qobject_cast<TestRecordingStepView *>(wizard->stepView());
        QVERIFY(step);
        record(*step, 0.5);
        QCOMPARE(step->displayState(), State::result);
        // Everything shown lies inside the card's step area, one part below the other, once
        // the layout has taken the new text in (it does so a moment after the state changes).
        const auto misplaced = [step] {
            QRect above;
            for (const QString &name :
                 {u"title"_s, u"explanation"_s, u"transcriptionScroller"_s, u"working"_s, u"recordButton"_s}) {
                auto *part = step->findChild<QWidget *>(name);
                const QRect at(part->mapTo(step, QPoint()), part->size());
                if (!step->rect().contains(at) || at.top() <= above.bottom())
                    return name;
                above = at;
            }
            return QString();
        };
        QTRY_COMPARE(misplaced(), QString());
        Screenshot::save(wizard, u"test-result-long"_s);
    }

    // The test hears speech by the dictation's rule: what a dictation would drop unsent is not
    // sent here either, and the step says that no speech was heard, with the record control
    // there for another try. Levels are RMS in dBFS.
    void aRecordingWithoutSpeechIsNotSent_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<bool>("sent");
        QTest::newRow("silence, as from a muted microphone: not sent") << u"silence"_s << false;
        QTest::newRow("a room's steady noise at -50 dBFS: not sent") << u"room"_s << false;
        QTest::newRow("a key click in a silent room: not sent") << u"click"_s << false;
        QTest::newRow("a sound as loud as a quiet talker (-35 dBFS): sent") << u"quiet"_s << true;
    }

    void aRecordingWithoutSpeechIsNotSent()
    {
        QFETCH(QString, sound);
        QFETCH(bool, sent);
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        std::mt19937 random(39);
        const double seconds = 1.5;
        TestSounds::Samples samples(size_t(seconds * 16000), 0.f);
        if (sound == u"room"_s) {
            samples = TestSounds::noise(u"pink"_s, seconds, -50, random);
        } else if (sound == u"click"_s) {
            const TestSounds::Samples click = TestSounds::noise(u"white"_s, 0.008, -10, random);
            std::copy(click.begin(), click.end(), samples.begin() + 8000);
        } else if (sound == u"quiet"_s) {
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(std::sin(2 * std::numbers::pi * 220 * double(i) / 16000));
            TestSounds::scaleTo(samples, -35);
        }
        const QString played = QDir(QDir::tempPath()).filePath(u"held-%1.wav"_s.arg(sound));
        QVERIFY(TestSounds::write(played, samples));

        auto step = openStepOnItsRecordControl();
        QVERIFY(step);
        auto *button = step->findChild<QWidget *>(u"recordButton"_s);
        QTest::keyPress(button, Qt::Key_Space);
        QCOMPARE(step->displayState(), State::recording);
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, played));
        QTest::keyRelease(step.get(), Qt::Key_Space);
        QTRY_VERIFY(step->displayState() != State::recording && step->displayState() != State::transcribing);

        QCOMPARE(step->displayState(), sent ? State::result : State::noSpeech);
        QCOMPARE(m_server->requests().size(), sent ? 2 : 0);
        QCOMPARE(PageDriver::shown(step.get(), u"working"_s), sent);
        QCOMPARE(PageDriver::shown(step.get(), u"noSpeech"_s), !sent);
        QCOMPARE(step->findChild<QLabel *>(u"noSpeechText"_s)->text(), TestRecordingStepView::noSpeechMessage);
        // The keyboard stays on the record control, and Space there tries again.
        QVERIFY(button->isVisible());
        QVERIFY(button->hasFocus());
        if (!sent)
            Screenshot::save(step.get(), u"test-no-speech-"_s + sound);
        QTest::keyPress(button, Qt::Key_Space);
        QCOMPARE(step->displayState(), State::recording);
        QVERIFY(!step->heardNoSpeech());
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(0.5)));
        QTest::keyRelease(step.get(), Qt::Key_Space);
        QTRY_COMPARE(step->displayState(), State::result);
        QCOMPARE(step->transcription(), std::optional(u"Hello, world."_s));
        QCOMPARE(m_server->requests().size(), sent ? 4 : 2);
    }

    void leavingMidRecordingLeavesNoFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the step is destroyed") << u"destroy"_s;
        QTest::newRow("the wizard is skipped") << u"skip"_s;
        QTest::newRow("the window switches to a page") << u"page"_s;
    }

    void leavingMidRecordingLeavesNoFile()
    {
        QFETCH(QString, how);
        OnboardingView *wizard = openWizardOnTheTestStep();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        QPointer<StepView> step = wizard->stepView();
        QVERIFY(QTest::qWaitForWindowExposed(m_rig.window()));
        press(step);
        QCOMPARE(WizardRig::recordingsLeft().size(), 1);
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(0.5)));

        if (how == u"destroy"_s)
            delete step.data();
        else if (how == u"skip"_s)
            wizard->findChild<QPushButton *>(u"skip"_s)->click();
        else
            m_rig.openWindow(SidebarItem::general);
        QTRY_VERIFY(!step);
        QVERIFY(!m_rig.microphone->isRunning());
        QCOMPARE(WizardRig::recordingsLeft(), QStringList());
        QVERIFY(m_server->requests().isEmpty());
    }

    void aTranscriptionOutlivingTheStepWritesIntoNothing()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_transcription.delayMs = 300;
        auto step = openStep();
        QVERIFY(step);
        const QPoint at = buttonCentre(step.get());
        press(step.get());
        QVERIFY(WavPlayback::play(*m_rig.microphone, *m_rig.clock, toneFile(0.5)));
        release(step.get(), at);
        QCOMPARE(step->displayState(), State::transcribing);
        QVERIFY(m_server->waitForRequests(1));
        step.reset();
        // The task runs to its end: the chat call is made and the recording deleted.
        QVERIFY(m_server->waitForRequests(2));
        QTRY_COMPARE(WizardRig::recordingsLeft(), QStringList());
    }
};

MQ_TEST_MAIN(TestTestRecordingStep)
#include "tst_testrecordingstep.moc"
