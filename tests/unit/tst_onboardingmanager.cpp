#include "TestMain.h"

#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"
#include "services/KeychainService.h"
#include "services/OnboardingManager.h"

using namespace Qt::StringLiterals;

using Steps = QList<OnboardingStep>;

class TestOnboardingManager : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeInputAccess> m_input = std::make_shared<FakeInputAccess>();
    std::shared_ptr<FakeAccessibilityStatus> m_accessibility = std::make_shared<FakeAccessibilityStatus>();
    std::shared_ptr<FakeAudioServerProbe> m_audio = std::make_shared<FakeAudioServerProbe>();

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        Backends::install(
            {.inputAccess = m_input, .accessibilityStatus = m_accessibility, .audioServerProbe = m_audio});
    }

    void neededSteps_data()
    {
        QTest::addColumn<QString>("speech");    // stored "transcriptionProvider", "" = absent
        QTest::addColumn<QString>("chat");      // stored "llmProvider", "" = absent
        QTest::addColumn<QString>("openAIKey"); // "" = empty / none
        QTest::addColumn<QString>("chatKey");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<Steps>("expected");

        using S = OnboardingStep;
        const Steps none;
        QTest::newRow("all set up") << u"openai"_s << u"deepseek"_s << u"sk-o"_s << u"sk-c"_s << true << true << none;
        QTest::newRow("defaults with both keys")
            << QString() << QString() << u"sk-o"_s << u"sk-c"_s << true << true << none;
        QTest::newRow("microphone only") << u"openai"_s << u"deepseek"_s << u"sk-o"_s << u"sk-c"_s << true << false
                                         << Steps{S::microphone, S::testRecording};
        QTest::newRow("accessibility only") << u"openai"_s << u"claude"_s << u"sk-o"_s << u"sk-c"_s << false << true
                                            << Steps{S::accessibility, S::testRecording};
        QTest::newRow("missing speech key alone brings both key steps")
            << u"openai"_s << u"ollama"_s << QString() << QString() << true << true
            << Steps{S::provider, S::apiKey, S::testRecording};
        QTest::newRow("missing chat key alone") << u"openai"_s << u"claude"_s << u"sk-o"_s << QString() << true << true
                                                << Steps{S::provider, S::apiKey, S::testRecording};
        QTest::newRow("on-device and ollama need no key")
            << u"local"_s << u"ollama"_s << QString() << QString() << true << true << none;
        QTest::newRow("on-device with a keyed chat service")
            << u"local"_s << u"openai"_s << QString() << QString() << true << true
            << Steps{S::provider, S::apiKey, S::testRecording};
        QTest::newRow("unknown chat provider means openai")
            << u"local"_s << u"mistral"_s << QString() << QString() << true << true
            << Steps{S::provider, S::apiKey, S::testRecording};
        QTest::newRow("unknown speech engine means cloud")
            << u"whisper"_s << u"ollama"_s << QString() << QString() << true << true
            << Steps{S::provider, S::apiKey, S::testRecording};
        QTest::newRow("everything missing")
            << u"openai"_s << u"openai"_s << QString() << QString() << false << false
            << Steps{S::provider, S::apiKey, S::accessibility, S::microphone, S::testRecording};
    }

    void neededSteps()
    {
        QFETCH(QString, speech);
        QFETCH(QString, chat);
        QFETCH(QString, openAIKey);
        QFETCH(QString, chatKey);
        QFETCH(bool, accessibility);
        QFETCH(bool, microphone);
        QFETCH(Steps, expected);

        Settings::store().clear();
        if (!speech.isEmpty())
            Settings::setValue(u"transcriptionProvider"_s, speech);
        if (!chat.isEmpty())
            Settings::setValue(u"llmProvider"_s, chat);
        KeychainService::clearCache();
        KeychainService::saveOpenAIKey(openAIKey); // empty counts as missing
        KeychainService::saveAPIKey(chatKey);
        m_input->available = true;
        m_accessibility->enabled = accessibility;
        m_audio->available = microphone;

        QCOMPARE(OnboardingManager::neededSteps(), expected);
        // Nothing is stored: asking again gives the same.
        QCOMPARE(OnboardingManager::neededSteps(), expected);
    }

    void stepsPassedByChoiceStayAway_data()
    {
        QTest::addColumn<Steps>("passed");
        QTest::addColumn<QStringList>("stored"); // "setupStepsPassed"
        QTest::addColumn<Steps>("expected");
        using S = OnboardingStep;
        QTest::newRow("nothing passed: every missing step")
            << Steps{} << QStringList{}
            << Steps{S::provider, S::apiKey, S::accessibility, S::microphone, S::testRecording};
        QTest::newRow("the key left for later takes the provider step with it")
            << Steps{S::apiKey} << QStringList{u"apiKey"_s} << Steps{S::accessibility, S::microphone, S::testRecording};
        QTest::newRow("no microphone by choice, twice")
            << Steps{S::microphone, S::microphone} << QStringList{u"microphone"_s}
            << Steps{S::provider, S::apiKey, S::accessibility, S::testRecording};
        QTest::newRow("everything passed: no wizard")
            << Steps{S::microphone, S::accessibility, S::apiKey}
            << QStringList{u"microphone"_s, u"accessibility"_s, u"apiKey"_s} << Steps{};
    }

    void stepsPassedByChoiceStayAway()
    {
        QFETCH(Steps, passed);
        QFETCH(QStringList, stored);
        QFETCH(Steps, expected);
        Settings::store().clear();
        KeychainService::clearCache();
        m_input->available = true;
        m_accessibility->enabled = false;
        m_audio->available = false;
        for (const OnboardingStep step : passed)
            OnboardingManager::passStep(step);
        QCOMPARE(OnboardingManager::neededSteps(), expected);
        // Kept in the settings, so a later start sees it too.
        QCOMPARE(Settings::stringArray(u"setupStepsPassed"_s).value_or(QStringList()), stored);
        m_audio->available = true;
    }

    void chatKeyOfAnotherProviderCounts()
    {
        Settings::store().clear();
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmProvider"_s, u"claude"_s);
        KeychainService::clearCache();
        KeychainService::saveAPIKey(u"key entered while deepseek was chosen"_s);
        m_accessibility->enabled = true;
        m_audio->available = true;
        QCOMPARE(OnboardingManager::neededSteps(), Steps{});
    }

    void accessibilityNeedsInputExtensionsToo()
    {
        Settings::store().clear();
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmProvider"_s, u"ollama"_s);
        m_accessibility->enabled = true;
        m_audio->available = true;
        m_input->available = false;
        QCOMPARE(OnboardingManager::neededSteps(),
                 (Steps{OnboardingStep::accessibility, OnboardingStep::testRecording}));
        m_input->available = true;
    }
};

MQ_TEST_MAIN(TestOnboardingManager)
#include "tst_onboardingmanager.moc"
