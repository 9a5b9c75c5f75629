#include "TestMain.h"

#include "PageDriver.h"
#include "Screenshot.h"
#include "WizardRig.h"
#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "services/OnboardingManager.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/main/MainView.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/steps/APIKeyStepView.h"
#include "ui/onboarding/steps/AccessibilityStepView.h"
#include "ui/onboarding/steps/MicrophoneStepView.h"
#include "ui/onboarding/steps/ProviderStepView.h"
#include "ui/onboarding/steps/TestRecordingStepView.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

using Steps = QList<OnboardingStep>;

Q_DECLARE_METATYPE(AudioServerState)

/// Catches the addresses the app hands to the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

/// The step area of the card, for steps shown on their own.
const QSize stepSize(OnboardingView::cardWidth, 390);

template <typename Step> std::unique_ptr<Step> shown(std::unique_ptr<Step> step)
{
    PageDriver::show(step.get(), stepSize);
    return step;
}

bool visible(QWidget *root, const QString &name)
{
    return PageDriver::shown(root, name);
}

AudioServerState serverState(AudioServerState::Server server, const QString &source = {}, bool monitor = false)
{
    AudioServerState state;
    state.server = server;
    state.defaultSource = source;
    state.defaultSourceIsMonitor = monitor;
    return state;
}

/// The key store's writes as "account=value" lines.
QStringList writesOf(const FakeSecretStore &store)
{
    QStringList lines;
    for (const auto &[account, value] : store.writes)
        lines.append(account + u"="_s + value);
    return lines;
}

QString settingsFileText()
{
    Settings::sync();
    QFile file(Settings::filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestOnboarding : public QObject
{
    Q_OBJECT
    WizardRig m_rig;

    /// Times the key watch was opened so far.
    int keyWatchStarts() const { return m_rig.keySource->openCount(); }

private Q_SLOTS:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u"Negative sizes"_s));
        m_rig.reset();
    }

    void opensOnTheFirstOpenStep_data()
    {
        QTest::addColumn<QString>("speech"); // stored "transcriptionProvider", "" = absent
        QTest::addColumn<QString>("chat");   // stored "llmProvider", "" = absent
        QTest::addColumn<bool>("keys");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QString>("shot");

        using S = OnboardingStep;
        const Steps all{S::provider, S::apiKey, S::accessibility, S::microphone, S::testRecording};
        // The provider step passes itself as it shows: it is not counted, and not gone back to.
        QTest::newRow("nothing set up: past the provider step to the key")
            << QString() << QString() << false << false << false << all << u"Step 1 of 4"_s
            << u"Enter Your OpenAI API Key"_s << QStringList{u"next-"_s} << u"wizard-apikey"_s;
        QTest::newRow("keys stored, no accessibility")
            << QString() << QString() << true << false << true << Steps{S::accessibility, S::testRecording}
            << u"Step 1 of 2"_s << u"Enable Accessibility"_s << QStringList{u"next-"_s} << u"wizard-accessibility"_s;
        QTest::newRow("keys stored, no microphone")
            << QString() << QString() << true << true << false << Steps{S::microphone, S::testRecording}
            << u"Step 1 of 2"_s << u"Allow Microphone Access"_s << QStringList{u"next-"_s}
            << u"wizard-microphone-denied"_s;
        QTest::newRow("on the device with Ollama, both permissions missing")
            << u"local"_s << u"ollama"_s << false << false << false
            << Steps{S::accessibility, S::microphone, S::testRecording} << u"Step 1 of 3"_s << u"Enable Accessibility"_s
            << QStringList{u"next-"_s} << QString();
        QTest::newRow("on the device with Claude and no chat key")
            << u"local"_s << u"claude"_s << false << true << true << Steps{S::provider, S::apiKey, S::testRecording}
            << u"Step 1 of 2"_s << u"Enter Your OpenAI API Key"_s << QStringList{u"next-"_s} << QString();
        QTest::newRow("everything in place: no wizard") << QString() << QString() << true << true << true << Steps{}
                                                        << QString() << QString() << QStringList() << QString();
    }

    void opensOnTheFirstOpenStep()
    {
        QFETCH(QString, speech);
        QFETCH(QString, chat);
        QFETCH(bool, keys);
        QFETCH(bool, accessibility);
        QFETCH(bool, microphone);
        QFETCH(Steps, steps);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QFETCH(QStringList, bar);
        QFETCH(QString, shot);
        if (!speech.isEmpty())
            Settings::setValue(u"transcriptionProvider"_s, speech);
        if (!chat.isEmpty())
            Settings::setValue(u"llmProvider"_s, chat);
        if (keys)
            m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_rig.accessibility->enabled = accessibility;
        m_rig.audio->available = microphone;

        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        QCOMPARE(m_rig.controller().mainView()->showsOnboarding(), !steps.isEmpty());
        if (steps.isEmpty()) {
            QVERIFY(!wizard);
            return;
        }
        QVERIFY(wizard && wizard->isVisible());
        QCOMPARE(wizard->size(), QSize(520, 440));
        QCOMPARE(wizard->steps(), steps);
        QTRY_COMPARE(WizardRig::caption(wizard), caption);
        QCOMPARE(wizard->stepView()->title(), title);
        QCOMPARE(WizardRig::bar(wizard), bar);
        if (!shot.isEmpty())
            Screenshot::save(m_rig.window(), shot);
    }

    void walksForwardAndBack()
    {
        m_rig.accessibility->enabled = false;
        m_rig.audio->available = false;
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        // Steps left behind are deleted later: controls are looked up in the step shown.
        const auto typeAndSave = [&](const QString &key) {
            PageDriver::act(wizard->stepView(), u"type|openAIKey|"_s + key);
            PageDriver::act(wizard->stepView(), u"click|saveOpenAIKey"_s);
        };

        // The first step a person sees offers no Back: before it lies only the provider step,
        // which would pass itself again at once.
        QCOMPARE(WizardRig::caption(wizard), u"Step 1 of 4"_s);
        QCOMPARE(WizardRig::bar(wizard), QStringList{u"next-"_s});

        // Saving passes the key step at once; Back returns to the key step showing the key saved,
        // with Next enabled; a key saved over it passes the step again.
        typeAndSave(u"sk-first"_s);
        QCOMPARE(wizard->currentStep(), OnboardingStep::accessibility);
        QCOMPARE(WizardRig::caption(wizard), u"Step 2 of 4"_s);
        QCOMPARE(WizardRig::bar(wizard), (QStringList{u"back"_s, u"next-"_s}));
        PageDriver::act(wizard, u"click|back"_s);
        QCOMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        auto *again = qobject_cast<APIKeyStepView *>(wizard->stepView());
        QVERIFY(again && again->isSaved());
        QCOMPARE(again->findChild<QLineEdit *>(u"openAIKey"_s)->text(), u"sk-first"_s);
        QTRY_COMPARE(WizardRig::bar(wizard), QStringList{u"next"_s});
        QCOMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        typeAndSave(u"sk-second"_s);
        QCOMPARE(wizard->currentStep(), OnboardingStep::accessibility);
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional(u"sk-second"_s));

        // Granting access passes the accessibility step within its poll, and the key watch starts.
        const int starts = keyWatchStarts();
        PageDriver::act(wizard->stepView(), u"click|grantAccess"_s);
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::microphone);
        QCOMPARE(keyWatchStarts(), starts + 1);

        // A microphone set up in the desktop's settings passes the microphone step.
        m_rig.audio->available = true;
        PageDriver::act(wizard->stepView(), u"click|openSettings"_s);
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        QCOMPARE(WizardRig::caption(wizard), u"Step 4 of 4"_s);
        QCOMPARE(WizardRig::bar(wizard), (QStringList{u"back"_s, u"skip"_s, u"done"_s}));
        Screenshot::save(m_rig.window(), u"wizard-test-recording"_s);

        // Back goes back and stays: each step that is done waits with Next enabled, down to the
        // key step, which shows its key as saved and, the first step seen, offers no Back.
        for (const auto &[step, caption] : {std::pair{OnboardingStep::microphone, u"Step 3 of 4"_s},
                                            std::pair{OnboardingStep::accessibility, u"Step 2 of 4"_s},
                                            std::pair{OnboardingStep::apiKey, u"Step 1 of 4"_s}}) {
            PageDriver::act(wizard, u"click|back"_s);
            QCOMPARE(wizard->currentStep(), step);
            QTRY_COMPARE(WizardRig::bar(wizard),
                         step == OnboardingStep::apiKey ? QStringList{u"next"_s} : (QStringList{u"back"_s, u"next"_s}));
            QTest::qWait(50);
            QCOMPARE(wizard->currentStep(), step);
            QCOMPARE(WizardRig::caption(wizard), caption);
        }
        auto *saved = qobject_cast<APIKeyStepView *>(wizard->stepView());
        QVERIFY(saved && saved->isSaved());
        QCOMPARE(saved->findChild<QLineEdit *>(u"openAIKey"_s)->text(), u"sk-second"_s);
        QCOMPARE(saved->findChild<QLineEdit *>(u"openAIKey"_s)->echoMode(), QLineEdit::Password);
        QVERIFY(saved->findChild<SaveKeyButton *>(u"saveOpenAIKey"_s)->showsSaved());
        Screenshot::save(m_rig.window(), u"wizard-apikey-back-saved"_s);
        // Going forward, steps that are done pass themselves again.
        PageDriver::act(wizard, u"click|next"_s);
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
    }

    void skipAndDoneEndTheWizardAlike_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Skip") << u"skip"_s;
        QTest::newRow("Done") << u"done"_s;
    }

    void skipAndDoneEndTheWizardAlike()
    {
        QFETCH(QString, button);
        m_rig.audio->available = false;
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        m_rig.audio->available = true;
        PageDriver::act(wizard->stepView(), u"click|openSettings"_s);
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        const QVariantMap before = PageDriver::storedSettings();

        QPointer<OnboardingView> gone = wizard;
        PageDriver::act(wizard, u"click|"_s + button);
        QVERIFY(!m_rig.controller().mainView()->showsOnboarding());
        QVERIFY(!m_rig.window()->findChild<QWidget *>(u"onboardingOverlay"_s) ||
                !m_rig.window()->findChild<QWidget *>(u"onboardingOverlay"_s)->isVisible());
        QTRY_VERIFY(!gone);
        // Nothing records the ending.
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
    }

    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("missing"); // what this desktop lacks: "key", "accessibility" or "microphone"
        QTest::addColumn<int>("step");        // where the button is pressed
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("after"); // the step shown afterwards; -1: the wizard ended
        const int test = int(OnboardingStep::testRecording);
        const int microphone = int(OnboardingStep::microphone);
        QTest::newRow("Return on Done ends the wizard")
            << u"microphone"_s << test << u"done"_s << int(Qt::Key_Return) << -1;
        QTest::newRow("Enter on the keypad on Done ends it alike")
            << u"microphone"_s << test << u"done"_s << int(Qt::Key_Enter) << -1;
        QTest::newRow("Return on Skip ends the wizard")
            << u"microphone"_s << test << u"skip"_s << int(Qt::Key_Return) << -1;
        QTest::newRow("Return on Back goes back a step")
            << u"microphone"_s << test << u"back"_s << int(Qt::Key_Return) << microphone;
        QTest::newRow("Return on Continue without a microphone goes on")
            << u"microphone"_s << microphone << u"continueWithout"_s << int(Qt::Key_Return) << test;
        QTest::newRow("Return on Continue without accessibility goes on")
            << u"accessibility"_s << int(OnboardingStep::accessibility) << u"continueWithout"_s << int(Qt::Key_Return)
            << test;
        QTest::newRow("Return on Set up later goes on")
            << u"key"_s << int(OnboardingStep::apiKey) << u"setUpLater"_s << int(Qt::Key_Return) << test;
        QTest::newRow("Return on Save saves the key typed and goes on")
            << u"key"_s << int(OnboardingStep::apiKey) << u"saveOpenAIKey"_s << int(Qt::Key_Return) << test;
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, missing);
        QFETCH(int, step);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, after);
        if (missing != u"key"_s)
            m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_rig.accessibility->enabled = missing != u"accessibility"_s;
        m_rig.accessibility->accepting = missing != u"accessibility"_s;
        m_rig.audio->available = missing != u"microphone"_s;
        m_rig.openWindow();
        QWidget *window = m_rig.window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        OnboardingView *wizard = m_rig.wizard();
        QSignalSpy ended(wizard, &OnboardingView::completed);
        if (OnboardingStep(step) == OnboardingStep::testRecording) {
            m_rig.audio->available = true;
            PageDriver::act(wizard->stepView(), u"click|openSettings"_s);
        }
        QTRY_COMPARE(int(wizard->currentStep()), step);
        if (button == u"saveOpenAIKey"_s)
            PageDriver::act(wizard->stepView(), u"type|openAIKey|sk-returned"_s);

        auto *pressed = wizard->findChild<QPushButton *>(button);
        QVERIFY(pressed && pressed->isVisible());
        pressed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pressed->hasFocus());
        // Keys go to the window, as the desktop's do.
        PageDriver::pressKey(window, key);
        if (after < 0) {
            QCOMPARE(ended.count(), 1);
            return;
        }
        QCOMPARE(ended.count(), 0);
        QCOMPARE(int(wizard->currentStep()), after);
        if (button == u"saveOpenAIKey"_s)
            QCOMPARE(KeychainService::loadOpenAIKey(), std::optional(u"sk-returned"_s));
    }

    // Return held on Back, as the X server reports a held key: after the first press, pairs of
    // release and press that Qt does not mark as repeats. Back goes back one step; the keyboard
    // lands on a button of that step, which the repeats do not press.
    void aHeldReturnPressesAWizardButtonOnce()
    {
        m_rig.storeKeys(u"sk-o"_s, u"sk-c"_s);
        m_rig.audio->available = false;
        m_rig.openWindow();
        QWidget *window = m_rig.window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        OnboardingView *wizard = m_rig.wizard();
        m_rig.audio->available = true;
        PageDriver::act(wizard->stepView(), u"click|openSettings"_s);
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        // Back on the microphone step, it stays there: the server has no microphone, and the
        // keyboard lands on the way to the settings.
        m_rig.audio->current = serverState(AudioServerState::Server::ready, u"speakers.monitor"_s, true);
        m_rig.launcher->opened.clear();
        auto *back = wizard->findChild<QPushButton *>(u"back"_s);
        back->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(back->hasFocus());

        QTest::keyPress(window->windowHandle(), Qt::Key_Return);
        QCOMPARE(wizard->currentStep(), OnboardingStep::microphone);
        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY2(focused && wizard->isAncestorOf(focused), "the keyboard is on a button of the wizard");
        for (int repeat = 0; repeat < 10; ++repeat) {
            QTest::qWait(30);
            QTest::keyRelease(window->windowHandle(), Qt::Key_Return);
            QTest::keyPress(window->windowHandle(), Qt::Key_Return);
        }
        QTest::keyRelease(window->windowHandle(), Qt::Key_Return);
        QCOMPARE(wizard->currentStep(), OnboardingStep::microphone);
        QCOMPARE(m_rig.launcher->opened.size(), 0);
        QCOMPARE(QApplication::focusWidget(), focused);
    }

    void aHeldSpaceThatMovesTheWizardOnRecordsNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<PageDriver::Pace>("pace");
        QTest::newRow("Save") << u"saveOpenAIKey"_s << PageDriver::Pace::steady;
        QTest::newRow("Set up later") << u"setUpLater"_s << PageDriver::Pace::steady;
        QTest::newRow("Next, back on the key step with the key saved") << u"next"_s << PageDriver::Pace::steady;
        QTest::newRow("Next, each repeat late") << u"next"_s << PageDriver::Pace::late;
        QTest::newRow("Set up later, each repeat late") << u"setUpLater"_s << PageDriver::Pace::late;
        QTest::newRow("Save, the repeats before the step shows") << u"saveOpenAIKey"_s << PageDriver::Pace::busy;
    }

    // Space held on a button that moves the wizard on to the test step, as the X server reports a
    // held key: the keyboard lands on the record control while the key is still down, and the
    // repeats of a key that went down elsewhere record nothing, however late the app handles
    // them. A press that begins there records.
    void aHeldSpaceThatMovesTheWizardOnRecordsNothing()
    {
        QFETCH(QString, button);
        QFETCH(PageDriver::Pace, pace);
        m_rig.openWindow();
        QWidget *window = m_rig.window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        if (button != u"setUpLater"_s)
            PageDriver::act(wizard->stepView(), u"type|openAIKey|sk-held"_s);
        if (button == u"next"_s) {
            PageDriver::act(wizard->stepView(), u"click|saveOpenAIKey"_s);
            QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
            PageDriver::act(wizard, u"click|back"_s);
            QTRY_VERIFY(wizard->findChild<QPushButton *>(u"next"_s)->isEnabled());
        }
        auto *pressed = wizard->findChild<QPushButton *>(button);
        QVERIFY(pressed && pressed->isVisible());
        pressed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pressed->hasFocus());

        const int startsBefore = m_rig.microphone->starts;
        PageDriver::holdKey(window, Qt::Key_Space, pace == PageDriver::Pace::late ? 4 : 20, {}, pace);
        QCOMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        // Not even a recording too short to keep.
        QCOMPARE(m_rig.microphone->starts, startsBefore);
        auto *step = qobject_cast<TestRecordingStepView *>(wizard->stepView());
        QVERIFY(step);
        QCOMPARE(QApplication::focusWidget(), step->findChild<QWidget *>(u"recordButton"_s));
        QCOMPARE(step->displayState(), TestRecordingStepView::DisplayState::idle);
        QCOMPARE(step->errorMessage(), std::nullopt);

        QTest::keyPress(window->windowHandle(), Qt::Key_Space);
        QCOMPARE(step->displayState(), TestRecordingStepView::DisplayState::recording);
        QCOMPARE(m_rig.microphone->starts, startsBefore + 1);
        QTest::keyRelease(window->windowHandle(), Qt::Key_Space);
        QTRY_VERIFY(step->displayState() != TestRecordingStepView::DisplayState::recording);
        QCOMPARE(WizardRig::recordingsLeft(), QStringList());
    }

    void aLastStepOtherThanTheTestWaitsForDone()
    {
        m_rig.audio->current = serverState(AudioServerState::Server::connecting);
        OnboardingView wizard({OnboardingStep::microphone}, m_rig.appStateManager());
        QSignalSpy ended(&wizard, &OnboardingView::completed);
        wizard.show();
        QCoreApplication::processEvents();
        QCOMPARE(WizardRig::caption(&wizard), u"Step 1 of 1"_s);
        QCOMPARE(WizardRig::bar(&wizard), QStringList{u"done-"_s});
        Screenshot::save(&wizard, u"wizard-microphone-allow"_s);

        m_rig.audio->current = serverState(AudioServerState::Server::ready, u"mic"_s);
        PageDriver::act(wizard.stepView(), u"click|allowMicrophone"_s);
        QCOMPARE(wizard.currentIndex(), 0);
        QVERIFY(wizard.stepCompleted());
        QCOMPARE(WizardRig::bar(&wizard), QStringList{u"done"_s});
        QCOMPARE(ended.count(), 0);
        PageDriver::act(&wizard, u"click|done"_s);
        QCOMPARE(ended.count(), 1);
    }

    void aStepBuiltWithItsPermissionHeldReportsOnce_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("keyWatchRestarts");
        QTest::newRow("accessibility: reports and starts the key watch")
            << int(OnboardingStep::accessibility) << u"granted"_s << 1;
        QTest::newRow("microphone: reports") << int(OnboardingStep::microphone) << u"authorized"_s << 0;
    }

    void aStepBuiltWithItsPermissionHeldReportsOnce()
    {
        QFETCH(int, step);
        QFETCH(QString, label);
        QFETCH(int, keyWatchRestarts);
        const int starts = keyWatchStarts();
        std::unique_ptr<StepView> view;
        if (OnboardingStep(step) == OnboardingStep::accessibility)
            view = std::make_unique<AccessibilityStepView>(m_rig.appStateManager());
        else
            view = std::make_unique<MicrophoneStepView>();
        QSignalSpy reports(view.get(), &StepView::completed);
        view = shown(std::move(view));
        QTRY_COMPARE(reports.count(), 1);
        QVERIFY(visible(view.get(), label));
        QCOMPARE(keyWatchStarts(), starts + keyWatchRestarts);
        Screenshot::save(view.get(), u"wizard-step-"_s + label);

        // Once per step: coming on screen again (the window reopened) reports nothing more.
        view->hide();
        view->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(reports.count(), 1);
        QCOMPARE(keyWatchStarts(), starts + keyWatchRestarts);
    }

    void permissionsHeldMeanwhileNeverTrapTheWizard()
    {
        // The list was made while both were missing; both are there by the time the steps show.
        m_rig.accessibility->enabled = false;
        m_rig.audio->available = false;
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        m_rig.accessibility->enabled = true;
        m_rig.audio->available = true;
        const int starts = keyWatchStarts();
        PageDriver::act(wizard->stepView(), u"type|openAIKey|sk-1"_s);
        PageDriver::act(wizard->stepView(), u"click|saveOpenAIKey"_s);
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        QCOMPARE(keyWatchStarts(), starts + 1);
    }

    void providerStepStoresItsChoiceOnAppearing_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("model");
        QTest::newRow("nothing stored: OpenAI") << QVariantMap{} << u"openai"_s << u"gpt-6-luna"_s;
        QTest::newRow("Claude with a model picked on the provider page: Claude's default model")
            << QVariantMap{{u"llmProvider"_s, u"claude"_s}, {u"llmModel"_s, u"claude-opus-4-6"_s}} << u"claude"_s
            << u"claude-sonnet-4-6"_s;
        QTest::newRow("a name of no service: OpenAI, stored over it")
            << QVariantMap{{u"llmProvider"_s, u"Gemini"_s}} << u"openai"_s << u"gpt-6-luna"_s;
    }

    void providerStepStoresItsChoiceOnAppearing()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, chosen);
        QFETCH(QString, model);
        PageDriver::applySettings(stored);
        auto step = std::make_unique<ProviderStepView>();
        QSignalSpy reports(step.get(), &StepView::completed);
        QCOMPARE(Settings::value(u"llmModel"_s), stored.value(u"llmModel"_s)); // nothing before it shows
        step = shown(std::move(step));
        QVERIFY(step->findChild<QRadioButton *>(u"provider-"_s + chosen)->isChecked());
        QCOMPARE(Settings::stringValue(u"llmProvider"_s), std::optional(chosen));
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(model));
        QTRY_COMPARE(reports.count(), 1);
        if (chosen == u"claude"_s)
            Screenshot::save(step.get(), u"wizard-step-provider"_s);

        // A new choice is stored with its default model; it does not report again.
        PageDriver::act(step.get(), u"click|provider-deepseek"_s);
        QCOMPARE(Settings::stringValue(u"llmProvider"_s), std::optional(u"deepseek"_s));
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(u"deepseek-flash"_s));
        QCoreApplication::processEvents();
        QCOMPARE(reports.count(), 1);
    }

    void keyStepStoresInTheKeyStoreOnly_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("written"); // account=value, in order
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("shot");
        QTest::newRow("OpenAI: both keys, trimmed")
            << QVariantMap{} << u"  sk-live-123 \t"_s
            << QStringList{u"openai-api-key=sk-live-123"_s, u"api-key=sk-live-123"_s}
            << u"Used for both speech-to-text and text polishing."_s << u"wizard-step-apikey-saved"_s;
        QTest::newRow("Claude: the OpenAI key only")
            << QVariantMap{{u"llmProvider"_s, u"claude"_s}} << u"sk-o-1"_s << QStringList{u"openai-api-key=sk-o-1"_s}
            << u"Required for speech-to-text (Whisper). You can set your Claude key in Settings."_s
            << u"wizard-step-apikey-claude"_s;
        QTest::newRow("Ollama with the cloud engine: the OpenAI key only")
            << QVariantMap{{u"llmProvider"_s, u"ollama"_s}} << u"sk-o-2"_s << QStringList{u"openai-api-key=sk-o-2"_s}
            << u"Required for speech-to-text (Whisper). You can set your Ollama key in Settings."_s << QString();
        QTest::newRow("blanks only: nothing, Save stays disabled")
            << QVariantMap{} << u"   "_s << QStringList{} << u"Used for both speech-to-text and text polishing."_s
            << QString();
    }

    void keyStepStoresInTheKeyStoreOnly()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, typed);
        QFETCH(QStringList, written);
        QFETCH(QString, explanation);
        QFETCH(QString, shot);
        PageDriver::applySettings(stored);
        KeychainService::saveAPIKey(u"sk-stored-earlier"_s);
        m_rig.secrets->writes.clear();
        auto step = shown(std::make_unique<APIKeyStepView>());
        QSignalSpy reports(step.get(), &StepView::completed);
        QCOMPARE(step->explanation(), explanation);
        auto *field = step->findChild<QLineEdit *>(u"openAIKey"_s);
        QCOMPARE(field->text(), QString()); // a stored key is not shown
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        auto *save = step->findChild<SaveKeyButton *>(u"saveOpenAIKey"_s);
        QVERIFY(!save->isEnabled());

        const QVariantMap before = PageDriver::storedSettings();
        field->setText(typed);
        QCOMPARE(save->isEnabled(), !written.isEmpty());
        step->saveKey();
        QCOMPARE(reports.count(), written.isEmpty() ? 0 : 1);
        QCOMPARE(step->isSaved(), !written.isEmpty());
        QCOMPARE(save->showsSaved(), !written.isEmpty());
        QTRY_COMPARE(writesOf(*m_rig.secrets), written);
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        if (!written.isEmpty())
            QVERIFY(!settingsFileText().contains(typed.trimmed()));
        if (!shot.isEmpty())
            Screenshot::save(step.get(), shot);
        // The check mark stays while the step is shown (unlike on the provider page).
        if (QTest::currentDataTag() == QByteArray("OpenAI: both keys, trimmed")) {
            QTest::qWait(SaveKeyButton::savedMilliseconds + 200);
            QVERIFY(save->showsSaved());
        }
    }

    void getAPIKeyOpensTheKeysPage()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        auto step = shown(std::make_unique<APIKeyStepView>());
        PageDriver::act(step.get(), u"click|getAPIKey"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(u"https://platform.openai.com/api-keys"_s)});
    }

    void accessibilityStepPollsFromTheStart()
    {
        m_rig.accessibility->enabled = false;
        const int starts = keyWatchStarts();
        auto step = shown(std::make_unique<AccessibilityStepView>(m_rig.appStateManager()));
        QSignalSpy reports(step.get(), &StepView::completed);
        QVERIFY(step->isPolling());
        QVERIFY(visible(step.get(), u"grantAccess"_s));
        QVERIFY(!visible(step.get(), u"granted"_s));
        Screenshot::save(step.get(), u"wizard-step-accessibility"_s);

        // Switched on in the desktop's settings, without a press: passed within the poll.
        m_rig.accessibility->enabled = true;
        QTRY_COMPARE(reports.count(), 1);
        QVERIFY(step->isGranted());
        QVERIFY(visible(step.get(), u"granted"_s));
        QVERIFY(!step->isPolling());
        QCOMPARE(keyWatchStarts(), starts + 1);
        QVERIFY(m_rig.launcher->opened.isEmpty());
    }

    void grantAccessSwitchesAccessibilityOn_data()
    {
        QTest::addColumn<bool>("accepting");
        QTest::newRow("the bus takes the switch") << true;
        QTest::newRow("the bus refuses: waiting for the desktop's settings") << false;
    }

    void grantAccessSwitchesAccessibilityOn()
    {
        QFETCH(bool, accepting);
        m_rig.accessibility->enabled = false;
        m_rig.accessibility->accepting = accepting;
        const int starts = keyWatchStarts();
        auto step = shown(std::make_unique<AccessibilityStepView>(m_rig.appStateManager()));
        QSignalSpy reports(step.get(), &StepView::completed);
        PageDriver::act(step.get(), u"click|grantAccess"_s);
        QCOMPARE(m_rig.launcher->opened, QList{SettingsLauncher::Panel::accessibility});
        QCOMPARE(m_rig.accessibility->enabled, accepting);
        QVERIFY(step->isRequested());
        QVERIFY(step->isPolling());
        QVERIFY(visible(step.get(), u"waiting"_s));
        QCOMPARE(step->findChild<QLabel *>(u"waitingText"_s)->text(),
                 u"Waiting for permission to be granted in your desktop's settings..."_s);
        if (!accepting) {
            Screenshot::save(step.get(), u"wizard-step-accessibility-waiting"_s);
            m_rig.accessibility->enabled = true;
        }
        QTRY_COMPARE(reports.count(), 1);
        QVERIFY(visible(step.get(), u"granted"_s));
        QCOMPARE(keyWatchStarts(), starts + 1);
    }

    void leavingTheScreenStopsThePoll()
    {
        m_rig.accessibility->enabled = false;
        m_rig.audio->available = false;
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        wizard->stepView()->findChild<QLineEdit *>(u"openAIKey"_s)->setText(u"sk-1"_s);
        PageDriver::act(wizard->stepView(), u"click|saveOpenAIKey"_s);
        auto *accessibility = qobject_cast<AccessibilityStepView *>(wizard->stepView());
        QVERIFY(accessibility && accessibility->isPolling());
        // The window closes: the step is off screen, its poll stops; back on screen, it runs again.
        m_rig.window()->close();
        QVERIFY(!accessibility->isPolling());
        m_rig.openWindow();
        QVERIFY(accessibility->isPolling());
        QCOMPARE(wizard->currentStep(), OnboardingStep::accessibility);
        // Back: the step is gone and its poll with it.
        QPointer<AccessibilityStepView> left = accessibility;
        PageDriver::act(wizard, u"click|back"_s);
        QVERIFY(!left || !left->isPolling());
    }

    void microphoneStepSaysWhatIsWrong_data()
    {
        QTest::addColumn<AudioServerState>("state");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("openSettings");
        QTest::addColumn<QString>("shot");
        using Server = AudioServerState::Server;
        QTest::newRow("no answer from the server yet: Allow Microphone")
            << serverState(Server::connecting) << u"allowMicrophone"_s << QString() << QString() << false << QString();
        QTest::newRow("no sound server: nothing the settings can mend")
            << serverState(Server::unreachable) << u"denied"_s << u"No Sound Server"_s
            << u"No sound server is running or answering. Start PulseAudio or PipeWire, then try again."_s << false
            << u"wizard-step-microphone-no-server"_s;
        QTest::newRow("only a monitor of the speakers: no microphone, the settings can choose one")
            << serverState(Server::ready, u"speakers.monitor"_s, true) << u"denied"_s << u"No Microphone Found"_s
            << u"The sound server has no microphone to record from. Connect one, or choose it as the input in your "
               u"desktop's settings."_s
            << true << u"wizard-step-microphone-denied"_s;
    }

    void microphoneStepSaysWhatIsWrong()
    {
        QFETCH(AudioServerState, state);
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, openSettings);
        QFETCH(QString, shot);
        m_rig.audio->current = state;
        auto step = shown(std::make_unique<MicrophoneStepView>());
        for (const QString &name : {u"authorized"_s, u"denied"_s, u"waiting"_s, u"allowMicrophone"_s})
            QCOMPARE(visible(step.get(), name), name == row);
        // Nothing was denied: the cause is named in the dictation's own words.
        if (row == u"denied"_s) {
            QCOMPARE(step->findChild<QLabel *>(u"deniedTitle"_s)->text(), title);
            QCOMPARE(step->findChild<QLabel *>(u"deniedText"_s)->text(), message);
        }
        QCOMPARE(visible(step.get(), u"openSettings"_s), openSettings);
        QVERIFY(visible(step.get(), u"continueWithout"_s));
        // Watched from the start while it is on screen.
        QVERIFY(step->isPolling());
        if (!shot.isEmpty())
            Screenshot::save(step.get(), shot);
    }

    void microphoneStepKeepsWatchingWhileShown()
    {
        m_rig.audio->current = serverState(AudioServerState::Server::unreachable);
        m_rig.audio->rechecks = 0;
        auto step = shown(std::make_unique<MicrophoneStepView>());
        QSignalSpy reports(step.get(), &StepView::completed);
        // A server that is not there is looked for again with the poll.
        QTRY_VERIFY(m_rig.audio->rechecks > 0);
        // Hidden (the window closed) and shown again: it still watches.
        step->hide();
        QVERIFY(!step->isPolling());
        step->show();
        QVERIFY(step->isPolling());
        // The server comes, without a microphone: the step says so, with the settings to open.
        m_rig.audio->current = serverState(AudioServerState::Server::ready, u"speakers.monitor"_s, true);
        QTRY_COMPARE(step->findChild<QLabel *>(u"deniedTitle"_s)->text(), u"No Microphone Found"_s);
        QVERIFY(visible(step.get(), u"openSettings"_s));
        // A microphone plugged in: passed without a click.
        m_rig.audio->current = serverState(AudioServerState::Server::ready, u"usb-mic"_s);
        QTRY_COMPARE(reports.count(), 1);
        QVERIFY(visible(step.get(), u"authorized"_s));
        QVERIFY(!visible(step.get(), u"continueWithout"_s));
        QVERIFY(!step->isPolling());
    }

    void allowMicrophone_data()
    {
        QTest::addColumn<bool>("foundAtOnce");
        QTest::newRow("the server has a microphone now: passed without a poll") << true;
        QTest::newRow("none yet: refused, then passed by the poll") << false;
    }

    void allowMicrophone()
    {
        QFETCH(bool, foundAtOnce);
        m_rig.audio->current = serverState(AudioServerState::Server::connecting);
        auto step = shown(std::make_unique<MicrophoneStepView>());
        QSignalSpy reports(step.get(), &StepView::completed);
        if (foundAtOnce)
            m_rig.audio->current = serverState(AudioServerState::Server::ready, u"mic"_s);
        PageDriver::act(step.get(), u"click|allowMicrophone"_s);
        QCOMPARE(m_rig.audio->rechecks, 1); // asked afresh
        QCOMPARE(reports.count(), foundAtOnce ? 1 : 0);
        QCOMPARE(step->isPolling(), !foundAtOnce);
        if (!foundAtOnce) {
            QVERIFY(step->isDenied());
            QVERIFY(visible(step.get(), u"denied"_s));
            m_rig.audio->current = serverState(AudioServerState::Server::ready, u"mic"_s);
            QTRY_COMPARE(reports.count(), 1);
            QVERIFY(!step->isPolling());
        }
        QVERIFY(step->isAuthorized());
        QVERIFY(visible(step.get(), u"authorized"_s));
        if (!foundAtOnce)
            Screenshot::save(step.get(), u"wizard-step-microphone-enabled"_s);
    }

    // A permission's button gives way to what the step shows next, and so does the keyboard: Qt
    // would hand it on to "Continue without …", which a second press would choose.
    void aPermissionsButtonHandsTheKeyboardToWhatTakesItsPlace_data()
    {
        QTest::addColumn<bool>("microphone"); // else accessibility
        QTest::addColumn<QString>("button");
        QTest::addColumn<AudioServerState>("answer"); // what the sound server answers meanwhile
        QTest::addColumn<QString>("then");
        const AudioServerState monitorOnly = serverState(AudioServerState::Server::ready, u"speakers.monitor"_s, true);
        QTest::newRow("Grant Access: the waiting note") << false << u"grantAccess"_s << monitorOnly << u"waiting"_s;
        QTest::newRow("Allow Microphone, none found: the way to the settings")
            << true << u"allowMicrophone"_s << monitorOnly << u"openSettings"_s;
        QTest::newRow("Allow Microphone, no sound server: the note that says so")
            << true << u"allowMicrophone"_s << serverState(AudioServerState::Server::unreachable) << u"denied"_s;
    }

    void aPermissionsButtonHandsTheKeyboardToWhatTakesItsPlace()
    {
        QFETCH(bool, microphone);
        QFETCH(QString, button);
        QFETCH(AudioServerState, answer);
        QFETCH(QString, then);
        m_rig.accessibility->enabled = false;
        m_rig.accessibility->accepting = false;
        m_rig.audio->current = serverState(AudioServerState::Server::connecting);
        std::unique_ptr<StepView> step;
        if (microphone)
            step = shown(std::make_unique<MicrophoneStepView>());
        else
            step = shown(std::make_unique<AccessibilityStepView>(m_rig.appStateManager()));
        QSignalSpy reports(step.get(), &StepView::completed);
        m_rig.audio->current = answer;
        step->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(step.get()));
        auto *pressed = step->findChild<QWidget *>(button);
        pressed->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(step.get(), Qt::Key_Space);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), then);
        QVERIFY(!PageDriver::accessibleName(focused).isEmpty());
        PageDriver::pressKey(step.get(), Qt::Key_Space);
        QCOMPARE(reports.count(), 0);
        QVERIFY(visible(step.get(), u"continueWithout"_s));
        Screenshot::save(step.get(), u"wizard-step-keyboard-after-"_s + button + u"-on-"_s + then);
    }

    // No sound server from the start, the usual case on a machine that has none: the step shows
    // the note at once, and the keyboard lands on it as on the way through Allow Microphone. The
    // note is a Tab stop named after its title; only a press on "Continue without a microphone"
    // passes the step.
    void noSoundServerFromTheStartPutsTheKeyboardOnTheNote()
    {
        m_rig.audio->available = false;
        m_rig.openWindow();
        QWidget *window = m_rig.window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        auto *later = wizard->findChild<QPushButton *>(u"setUpLater"_s);
        later->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(later->hasFocus());
        PageDriver::pressKey(window, Qt::Key_Space);
        QCOMPARE(wizard->currentStep(), OnboardingStep::microphone);
        QVERIFY(visible(wizard->stepView(), u"denied"_s));
        QWidget *note = wizard->stepView()->findChild<QWidget *>(u"denied"_s);
        QTRY_COMPARE(QApplication::focusWidget(), note);
        QVERIFY(PageDriver::accessibleName(note).contains(u"No Sound Server"_s));
        PageDriver::pressKey(window, Qt::Key_Space);
        QCOMPARE(wizard->currentStep(), OnboardingStep::microphone);

        // Tab goes round the card and comes back to the note.
        QStringList stops;
        for (int i = 0; i < 8 && !stops.contains(u"denied"_s); ++i) {
            PageDriver::pressKey(window, Qt::Key_Tab);
            stops.append(QApplication::focusWidget()->objectName());
        }
        QVERIFY2(stops.contains(u"denied"_s), qPrintable(stops.join(u", "_s)));
        QVERIFY2(stops.contains(u"continueWithout"_s), qPrintable(stops.join(u", "_s)));
        QCOMPARE(wizard->currentStep(), OnboardingStep::microphone);
        while (QApplication::focusWidget()->objectName() != u"continueWithout"_s)
            PageDriver::pressKey(window, Qt::Key_Tab);
        PageDriver::pressKey(window, Qt::Key_Space);
        QCOMPARE(wizard->currentStep(), OnboardingStep::testRecording);
    }

    void openSettingsFromTheRefusedRow()
    {
        m_rig.audio->current = serverState(AudioServerState::Server::ready, u"speakers.monitor"_s, true);
        auto step = shown(std::make_unique<MicrophoneStepView>());
        QSignalSpy reports(step.get(), &StepView::completed);
        PageDriver::act(step.get(), u"click|openSettings"_s);
        PageDriver::act(step.get(), u"click|openSettings"_s);
        QCOMPARE(m_rig.launcher->opened, (QList{SettingsLauncher::Panel::sound, SettingsLauncher::Panel::sound}));
        QVERIFY(step->isPolling());
        QVERIFY(!visible(step.get(), u"noSettingsTool"_s));
        QCOMPARE(reports.count(), 0);
        // No settings program on this desktop: the step says so, not only the log.
        m_rig.launcher->installed = false;
        PageDriver::act(step.get(), u"click|openSettings"_s);
        QVERIFY(visible(step.get(), u"noSettingsTool"_s));
        QCOMPARE(step->findChild<QLabel *>(u"noSettingsTool"_s)->text(),
                 u"No sound settings program is installed here (GNOME Settings, KDE System Settings or "_s
                 u"pavucontrol)."_s);
        Screenshot::save(step.get(), u"wizard-step-microphone-no-settings-tool"_s);
        m_rig.audio->current.reset();
        QTRY_COMPARE(reports.count(), 1);
    }

    void everyStepThatIsNotDoneCanBeLeft_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shot");
        QTest::newRow("no key: set up later")
            << int(OnboardingStep::apiKey) << u"setUpLater"_s << u"Set up later"_s << u"wizard-apikey-later"_s;
        QTest::newRow("no accessibility") << int(OnboardingStep::accessibility) << u"continueWithout"_s
                                          << u"Continue without accessibility"_s << u"wizard-accessibility-without"_s;
        QTest::newRow("no microphone") << int(OnboardingStep::microphone) << u"continueWithout"_s
                                       << u"Continue without a microphone"_s << u"wizard-microphone-without"_s;
    }

    void everyStepThatIsNotDoneCanBeLeft()
    {
        QFETCH(int, step);
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, shot);
        const auto left = OnboardingStep(step);
        // Nothing to be had on this desktop: no key, no accessibility, no sound server.
        m_rig.accessibility->enabled = false;
        m_rig.accessibility->accepting = false;
        m_rig.launcher->installed = false;
        m_rig.audio->available = false;
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        const QList<OnboardingStep> before = wizard->steps();
        // Walk to the step by going on without the ones before it.
        while (wizard->currentStep() != left) {
            QTRY_VERIFY(wizard->stepView()->findChild<QPushButton *>(
                wizard->currentStep() == OnboardingStep::apiKey ? u"setUpLater"_s : u"continueWithout"_s));
            PageDriver::act(wizard->stepView(), wizard->currentStep() == OnboardingStep::apiKey
                                                    ? u"click|setUpLater"_s
                                                    : u"click|continueWithout"_s);
        }
        QCOMPARE(wizard->stepView()->findChild<QPushButton *>(button)->text(), text);
        Screenshot::save(m_rig.window(), shot);
        PageDriver::act(wizard->stepView(), u"click|"_s + button);
        QVERIFY(wizard->currentIndex() > int(before.indexOf(left)));
        QVERIFY(OnboardingManager::isPassed(left));

        // The wizard no longer comes back for it by itself; the other steps still come.
        PageDriver::act(wizard, u"click|skip"_s);
        m_rig.openWindow(SidebarItem::modes);
        const QList<OnboardingStep> after = m_rig.controller().mainView()->onboardingSteps();
        QVERIFY(!after.contains(left));
        if (left == OnboardingStep::apiKey)
            QVERIFY(!after.contains(OnboardingStep::provider));
        QVERIFY(after.contains(OnboardingStep::microphone) == (left != OnboardingStep::microphone));
    }

    void aKeyKeptForTheSessionOnlySaysSoAndWaits()
    {
        // No Secret Service reached: the key store is the app's memory.
        KeychainService::clearCache();
        m_rig.openWindow();
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        auto *field = wizard->stepView()->findChild<QLineEdit *>(u"openAIKey"_s);
        field->setText(u"sk-memory"_s);
        // Return in the field saves, as the button does.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional(u"sk-memory"_s));
        auto *note = wizard->stepView()->findChild<QLabel *>(u"sessionOnlyNote"_s);
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), SaveKeyButton::sessionOnlyText);
        QCOMPARE(wizard->stepView()->findChild<SaveKeyButton *>(u"saveOpenAIKey"_s)->accessibleDescription(),
                 u"Saved for this session only"_s);
        // The note is read before the step goes: Next waits.
        QCOMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        QCOMPARE(WizardRig::bar(wizard), QStringList{u"next"_s});
        Screenshot::save(m_rig.window(), u"wizard-apikey-session-only"_s);
        PageDriver::act(wizard, u"click|next"_s);
        QCOMPARE(wizard->currentStep(), OnboardingStep::testRecording);
    }

    void theCardHoldsTheKeyboard()
    {
        m_rig.audio->available = false;
        m_rig.openWindow();
        QWidget *window = m_rig.window();
        window->activateWindow();
        OnboardingView *wizard = m_rig.wizard();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        const auto inCard = [&] {
            QWidget *focused = QApplication::focusWidget();
            return focused && wizard->isAncestorOf(focused) && focused->isVisible();
        };
        // Focus starts in the card, on the key field.
        QTRY_VERIFY(inCard());
        QCOMPARE(QApplication::focusWidget()->objectName(), u"openAIKey"_s);
        // Tab cycles inside the card; arrows and typing reach nothing under it.
        const SidebarItem page = m_rig.controller().mainView()->selectedItem();
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(inCard(), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                      : u"nothing"_s));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        }
        QCOMPARE(m_rig.controller().mainView()->selectedItem(), page);
        QVERIFY(!m_rig.controller().mainView()->detailPage()->isEnabled() ||
                !m_rig.controller().mainView()->detailPage()->isEnabledTo(window));
        // After Save the keyboard is in the next step.
        auto *field = wizard->stepView()->findChild<QLineEdit *>(u"openAIKey"_s);
        field->setFocus();
        QTest::keyClicks(field, u"sk-typed"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(wizard->currentStep(), OnboardingStep::microphone);
        QTRY_VERIFY(inCard());
        QVERIFY(wizard->stepView()->isAncestorOf(QApplication::focusWidget()));
    }
};

MQ_TEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
