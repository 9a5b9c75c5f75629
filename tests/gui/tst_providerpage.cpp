#include "TestMain.h"

#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "PageDriver.h"
#include "Screenshot.h"
#include "ServiceDoubles.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/fake/FakeSecretStore.h"
#include "services/KeychainService.h"
#include "speech/WhisperModelManager.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/ProviderPageView.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(MockResponse)

namespace {

const QStringList pageKeys{u"transcriptionProvider"_s,   u"llmProvider"_s,          u"llmModel"_s,
                           u"ollamaEndpoint"_s,          u"llmEnabled"_s,           u"screenAwarenessEnabled"_s,
                           u"streamingPreviewEnabled"_s, u"styleLearningEnabled"_s, u"realtimeTranscriptionProvider"_s,
                           u"whisperModelSize"_s,        u"transcriptionModel"_s,   u"diarizationModel"_s,
                           u"liveTranscriptionModel"_s};

/// The mark of a model with a shutdown date, as of today.
QString shutdown(const QString &date)
{
    return QDate::fromString(date, Qt::ISODate) <= QDate::currentDate() ? u" (shut down "_s + date + u")"_s
                                                                        : u" (shuts down "_s + date + u")"_s;
}

QStringList entries(QComboBox *picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    return texts;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The visible sections' headers, top to bottom.
QStringList sectionHeaders(ProviderPageView &page)
{
    QStringList headers;
    QList<FormSection *> sections = page.findChildren<FormSection *>();
    std::sort(sections.begin(), sections.end(), [](FormSection *a, FormSection *b) { return a->y() < b->y(); });
    for (FormSection *section : sections) {
        if (section->isVisibleTo(&page))
            headers.append(section->header());
    }
    return headers;
}

/// The form section that holds `widget`.
FormSection *sectionOf(QWidget *widget)
{
    while (widget && !qobject_cast<FormSection *>(widget))
        widget = widget->parentWidget();
    return qobject_cast<FormSection *>(widget);
}

/// A port on the loopback interface that nobody listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class TestProviderPage : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeSecretStore> m_keys;
    std::unique_ptr<ProviderPageView> m_page;
    // OpenAI, DeepSeek and Claude, as they answer today: the page asks them for their models.
    MockHttpServer *m_services = nullptr;

    ProviderPageView &openPage()
    {
        m_page = std::make_unique<ProviderPageView>();
        PageDriver::show(m_page.get(), QSize(620, 1100));
        return *m_page;
    }

    /// Opens the page and waits until the model list it asks for on appearing has come
    /// (`finished` of that list). False when it did not.
    bool openPageAwaiting(void (ProviderPageView::*finished)(), int height = 1100)
    {
        m_page = std::make_unique<ProviderPageView>();
        QSignalSpy fetched(m_page.get(), finished);
        PageDriver::show(m_page.get(), QSize(620, height));
        return fetched.count() == 1 || fetched.wait(10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        // The model store is made at launch, long before any page; it records its list then.
        WhisperModelManager::shared();
        m_services = new MockHttpServer(this);
    }

    void init()
    {
        for (const QString &key : pageKeys)
            Settings::remove(key);
        KeychainService::clearCache();
        m_keys = std::make_shared<FakeSecretStore>();
        awaitTask(KeychainService::loadFromStore(m_keys, 5s));
        QVERIFY(KeychainService::isPersistent());
        FileLogger::shared().clearLog();
        for (const QString &key : {u"openaiBaseURL"_s, u"deepseekBaseURL"_s, u"claudeBaseURL"_s})
            Settings::setValue(key, m_services->url().toString());
        m_services->setServesAsToday(true);
        m_services->setHandler({});
        m_services->clearRequests();
    }

    void cleanup() { m_page.reset(); }

    void showsTheStoredChoicesAndWritesNothing_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("modelControl");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QString>("shot");
        const QStringList cloudOpenAI{u"Speech-to-Text"_s, u"LLM Provider"_s, u"OpenAI API Key"_s,
                                      u"Speech Recognition"_s, u"Meeting Transcription"_s};
        QTest::newRow("nothing stored: OpenAI with its default model")
            << QVariantMap{} << u"OpenAI"_s << u"gpt-4o-mini"_s << u"llmModel"_s << cloudOpenAI << u"cloud-openai"_s;
        QTest::newRow("Claude without a model: Claude's default")
            << QVariantMap{{u"llmProvider"_s, u"claude"_s}} << u"Claude"_s << u"claude-sonnet-4-6"_s << u"llmModel"_s
            << QStringList{u"Speech-to-Text"_s, u"LLM Provider"_s,       u"Claude API Key"_s,
                           u"OpenAI API Key"_s, u"Speech Recognition"_s, u"Meeting Transcription"_s}
            << u"claude"_s;
        QTest::newRow("an unknown service name: OpenAI")
            << QVariantMap{{u"llmProvider"_s, u"Gemini"_s}} << u"OpenAI"_s << u"gpt-4o-mini"_s << u"llmModel"_s
            << cloudOpenAI << QString();
        QTest::newRow("a model the service does not offer stays, with no entry picked")
            << QVariantMap{{u"llmModel"_s, u"my-own-model"_s}} << u"OpenAI"_s << u"my-own-model"_s << u"llmModel"_s
            << cloudOpenAI << u"unknown-model"_s;
        QTest::newRow("Ollama on the device: endpoint, model name field, the OpenAI key for meetings only")
            << QVariantMap{{u"llmProvider"_s, u"ollama"_s}, {u"transcriptionProvider"_s, u"local"_s}} << u"Ollama"_s
            << u"qwen3:8b"_s << u"llmModelField"_s
            << QStringList{u"Speech-to-Text"_s,       u"Local Whisper Model"_s, u"LLM Provider"_s,
                           u"Ollama Endpoint"_s,      u"OpenAI API Key"_s,      u"Speech Recognition"_s,
                           u"Meeting Transcription"_s}
            << u"local-ollama"_s;
        QTest::newRow("polishing off hides the model")
            << QVariantMap{{u"llmEnabled"_s, false}} << u"OpenAI"_s << u"gpt-4o-mini"_s << QString() << cloudOpenAI
            << u"polishing-off"_s;
        QTest::newRow("a non-Boolean switch value counts as absent")
            << QVariantMap{{u"llmEnabled"_s, u"false"_s}} << u"OpenAI"_s << u"gpt-4o-mini"_s << u"llmModel"_s
            << cloudOpenAI << QString();
    }

    void showsTheStoredChoicesAndWritesNothing()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, modelControl);
        QFETCH(QStringList, sections);
        QFETCH(QString, shot);
        PageDriver::applySettings(stored);
        const QVariantMap before = PageDriver::storedSettings();

        ProviderPageView &page = openPage();
        QCOMPARE(page.findChild<QComboBox *>(u"selectedProvider"_s)->currentText(), provider);
        QCOMPARE(page.llmModel(), model);
        QCOMPARE(sectionHeaders(page), sections);
        auto *picker = page.findChild<QComboBox *>(u"llmModel"_s);
        QCOMPARE(PageDriver::shown(&page, u"llmModel"_s), modelControl == u"llmModel"_s);
        QCOMPARE(PageDriver::shown(&page, u"llmModelField"_s), modelControl == u"llmModelField"_s);
        QCOMPARE(PageDriver::shown(&page, u"screenAwarenessEnabled"_s), !modelControl.isEmpty());
        if (modelControl == u"llmModel"_s)
            QCOMPARE(picker->currentText(), picker->findText(model) >= 0 ? model : QString());
        if (modelControl == u"llmModelField"_s)
            QCOMPARE(page.findChild<QLineEdit *>(u"llmModelField"_s)->text(), model);
        if (!shot.isEmpty())
            Screenshot::save(&page, u"page-provider-"_s + shot);

        m_page.reset();
        QCoreApplication::processEvents();
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
    }

    void eachChoiceStoresItsKey_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("engine picker: the raw value")
            << QVariantMap{} << u"pick|transcriptionProviderType|Local (On-Device)"_s
            << QVariantMap{{u"transcriptionProvider"_s, u"local"_s}};
        QTest::newRow("chat service picker: the service and its default model")
            << QVariantMap{{u"llmModel"_s, u"gpt-5"_s}} << u"pick|selectedProvider|DeepSeek"_s
            << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}, {u"llmModel"_s, u"deepseek-chat"_s}};
        QTest::newRow("model picker: the model")
            << QVariantMap{} << u"pick|llmModel|o4-mini"_s << QVariantMap{{u"llmModel"_s, u"o4-mini"_s}};
        QTest::newRow("transcription model picker: the model")
            << QVariantMap{} << u"pick|transcriptionModel|whisper-1"_s
            << QVariantMap{{u"transcriptionModel"_s, u"whisper-1"_s}};
        QTest::newRow("live model picker: the model")
            << QVariantMap{} << u"pick|liveTranscriptionModel|gpt-4o-mini-transcribe"_s
            << QVariantMap{{u"liveTranscriptionModel"_s, u"gpt-4o-mini-transcribe"_s}};
        QTest::newRow("text polishing: a Boolean")
            << QVariantMap{} << u"click|llmEnabled"_s << QVariantMap{{u"llmEnabled"_s, false}};
        QTest::newRow("screen awareness: a Boolean")
            << QVariantMap{} << u"click|screenAwarenessEnabled"_s << QVariantMap{{u"screenAwarenessEnabled"_s, false}};
        QTest::newRow("streaming preview: a Boolean")
            << QVariantMap{} << u"click|streamingPreviewEnabled"_s << QVariantMap{{u"streamingPreviewEnabled"_s, true}};
        QTest::newRow("style learning: a Boolean")
            << QVariantMap{} << u"click|styleLearningEnabled"_s << QVariantMap{{u"styleLearningEnabled"_s, true}};
        QTest::newRow("meeting service picker: the raw value")
            << QVariantMap{} << u"pick|selectedTranscriptionProvider|AssemblyAI"_s
            << QVariantMap{{u"realtimeTranscriptionProvider"_s, u"assemblyai"_s}};
        QTest::newRow("endpoint field: every edit, untrimmed")
            << QVariantMap{{u"llmProvider"_s, u"ollama"_s}} << u"type|ollamaEndpoint| http://10.0.0.2:11434 "_s
            << QVariantMap{{u"ollamaEndpoint"_s, u" http://10.0.0.2:11434 "_s}};
        QTest::newRow("model name field: the typed name")
            << QVariantMap{{u"llmProvider"_s, u"ollama"_s}} << u"type|llmModelField|llama3.2"_s
            << QVariantMap{{u"llmModel"_s, u"llama3.2"_s}};
        QTest::newRow("model section: the picked size")
            << QVariantMap{{u"transcriptionProvider"_s, u"local"_s}} << u"pick|selectedSize|large-v3"_s
            << QVariantMap{{u"whisperModelSize"_s, u"large-v3"_s}};
    }

    void eachChoiceStoresItsKey()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, step);
        QFETCH(QVariantMap, expected);
        PageDriver::applySettings(stored);
        ProviderPageView &page = openPage();
        const QVariantMap before = PageDriver::storedSettings();
        PageDriver::act(&page, step);
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), expected);
    }

    void visibilityFollowsTheChoices()
    {
        ProviderPageView &page = openPage();
        // Cloud engine, OpenAI: its key in section 4, no second OpenAI key.
        QCOMPARE(sectionHeaders(page).filter(u"API Key"_s), QStringList{u"OpenAI API Key"_s});
        PageDriver::act(&page, u"pick|selectedProvider|DeepSeek"_s);
        QCOMPARE(sectionHeaders(page).filter(u"API Key"_s), (QStringList{u"DeepSeek API Key"_s, u"OpenAI API Key"_s}));
        QVERIFY(PageDriver::shown(&page, u"openAIKey"_s));
        // On the device with another service: the OpenAI key for the meetings' live service.
        QVERIFY(PageDriver::shown(&page, u"transcriptionModel"_s));
        PageDriver::act(&page, u"pick|transcriptionProviderType|local"_s);
        QVERIFY(PageDriver::shown(&page, u"openAIKey"_s));
        QVERIFY(!PageDriver::shown(&page, u"transcriptionModel"_s));
        // Meetings use OpenAI's speech models whatever the dictation's engine.
        QVERIFY(PageDriver::shown(&page, u"diarizationModel"_s));
        QVERIFY(PageDriver::shown(&page, u"liveTranscriptionModel"_s));
        QVERIFY(PageDriver::shown(&page, u"selectedSize"_s));
        QCOMPARE(page.findChild<FormSection *>(u"LocalWhisperSettingsView"_s)->footer(),
                 u"On-device transcription. No internet required after model download."_s);
        PageDriver::act(&page, u"pick|transcriptionProviderType|openai"_s);
        QTRY_VERIFY(!page.findChild<FormSection *>(u"LocalWhisperSettingsView"_s));
        // Polishing off hides the model and screen awareness and keeps what is stored.
        Settings::setValue(u"screenAwarenessEnabled"_s, false);
        PageDriver::act(&page, u"click|llmEnabled"_s);
        QVERIFY(!PageDriver::shown(&page, u"llmModel"_s));
        QVERIFY(!PageDriver::shown(&page, u"screenAwarenessEnabled"_s));
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(u"deepseek-chat"_s));
        QCOMPARE(Settings::value(u"screenAwarenessEnabled"_s), QVariant(false));
        // The AssemblyAI key row only with AssemblyAI.
        QVERIFY(!PageDriver::shown(&page, u"assemblyAIKey"_s));
        PageDriver::act(&page, u"pick|selectedTranscriptionProvider|assemblyai"_s);
        QVERIFY(PageDriver::shown(&page, u"assemblyAIKey"_s));
        // Switching services keeps the typed key text.
        page.findChild<QLineEdit *>(u"apiKey"_s)->setText(u"sk-typed"_s);
        PageDriver::act(&page, u"pick|selectedProvider|Claude"_s);
        QCOMPARE(page.findChild<QLineEdit *>(u"apiKey"_s)->text(), u"sk-typed"_s);
        QCOMPARE(page.findChild<QLineEdit *>(u"apiKey"_s)->placeholderText(), u"sk-ant-…"_s);
    }

    void theOpenAIKeyShowsWhereverAFeatureThatIsOnNeedsIt_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("footer"); // empty: no OpenAI key section of its own
        const QString getKey = u" Get a key at https://platform.openai.com/api-keys"_s;
        const QVariantMap local{{u"transcriptionProvider"_s, u"local"_s}, {u"llmProvider"_s, u"ollama"_s}};
        QVariantMap localAssemblyAI = local;
        localAssemblyAI.insert(u"realtimeTranscriptionProvider"_s, u"assemblyai"_s);
        QVariantMap localPreview = localAssemblyAI;
        localPreview.insert(u"streamingPreviewEnabled"_s, true);
        QVariantMap localBoth = local;
        localBoth.insert(u"streamingPreviewEnabled"_s, true);
        QTest::newRow("OpenAI chat: its key is the chat key") << QVariantMap{} << QString();
        QTest::newRow("cloud speech with Claude") << QVariantMap{{u"llmProvider"_s, u"claude"_s}}
                                                  << u"Required for cloud speech-to-text (Whisper)."_s + getKey;
        QTest::newRow("on the device with Ollama and OpenAI Realtime meetings")
            << local << u"Required for OpenAI Realtime meeting transcription."_s + getKey;
        QTest::newRow("on the device with Ollama, AssemblyAI meetings, no preview") << localAssemblyAI << QString();
        QTest::newRow("on the device with Ollama and the streaming preview")
            << localPreview << u"Required for the streaming preview."_s + getKey;
        QTest::newRow("on the device with both")
            << localBoth << u"Required for the streaming preview and OpenAI Realtime meeting transcription."_s + getKey;
    }

    void theOpenAIKeyShowsWhereverAFeatureThatIsOnNeedsIt()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, footer);
        PageDriver::applySettings(stored);
        ProviderPageView &page = openPage();
        QCOMPARE(PageDriver::shown(&page, u"openAIKey"_s), !footer.isEmpty());
        if (!footer.isEmpty())
            QCOMPARE(sectionOf(page.findChild<QLineEdit *>(u"openAIKey"_s))->footer(), footer);
        if (QTest::currentDataTag() == QByteArray("on the device with Ollama and OpenAI Realtime meetings"))
            Screenshot::save(&page, u"page-provider-openai-key-for-meetings"_s);
        // Switching the preview shows or hides it at once.
        if (stored.value(u"transcriptionProvider"_s) == u"local"_s &&
            stored.value(u"realtimeTranscriptionProvider"_s) == u"assemblyai"_s) {
            PageDriver::act(&page, u"click|streamingPreviewEnabled"_s);
            QCOMPARE(PageDriver::shown(&page, u"openAIKey"_s), footer.isEmpty());
        }
    }

    void aKeyKeptForTheSessionOnlySaysSo_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::newRow("the chat key") << QVariantMap{} << u"apiKey"_s << u"saveAPIKey"_s;
        QTest::newRow("the OpenAI key") << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}} << u"openAIKey"_s
                                        << u"saveOpenAIKey"_s;
        QTest::newRow("the AssemblyAI key") << QVariantMap{{u"realtimeTranscriptionProvider"_s, u"assemblyai"_s}}
                                            << u"assemblyAIKey"_s << u"saveAssemblyAIKey"_s;
    }

    void aKeyKeptForTheSessionOnlySaysSo()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, field);
        QFETCH(QString, button);
        PageDriver::applySettings(stored);
        // No Secret Service reached at start-up: keys live in memory.
        KeychainService::clearCache();
        QVERIFY(!KeychainService::isPersistent());
        ProviderPageView &page = openPage();
        auto *save = page.findChild<SaveKeyButton *>(button);
        QVERIFY(!save->note()->isVisible());
        auto *edit = page.findChild<QLineEdit *>(field);
        edit->setText(u"sk-session"_s);
        // Return in the field saves, as the button does.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(save->showsSaved());
        QVERIFY(save->note()->isVisible());
        QCOMPARE(save->note()->text(), SaveKeyButton::sessionOnlyText);
        QCOMPARE(save->accessibleDescription(), u"Saved for this session only"_s);
        if (field == u"apiKey"_s)
            Screenshot::save(&page, u"page-provider-key-session-only"_s);
        // The checkmark goes; what the key store is does not change with it.
        QTRY_VERIFY_WITH_TIMEOUT(!save->showsSaved(), 10000);
        QVERIFY(save->note()->isVisible());
    }

    void keyFieldsAreNamedAfterTheirHeadings_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("heading");
        QTest::newRow("OpenAI") << u"openai"_s << u"OpenAI API Key"_s;
        QTest::newRow("DeepSeek") << u"deepseek"_s << u"DeepSeek API Key"_s;
        QTest::newRow("Claude") << u"claude"_s << u"Claude API Key"_s;
    }

    void keyFieldsAreNamedAfterTheirHeadings()
    {
        QFETCH(QString, provider);
        QFETCH(QString, heading);
        ProviderPageView &page = openPage();
        PageDriver::act(&page, u"pick|selectedProvider|"_s + provider);
        QVERIFY(sectionHeaders(page).contains(heading));
        QCOMPARE(PageDriver::accessibleName(page.findChild<QLineEdit *>(u"apiKey"_s)), heading);
        QCOMPARE(PageDriver::accessibleName(page.findChild<SaveKeyButton *>(u"saveAPIKey"_s)), u"Save "_s + heading);
    }

    void savingKeys_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("written"); // account=value
        QTest::newRow("chat key with blanks while OpenAI is chosen: both accounts, trimmed")
            << QVariantMap{} << u"apiKey"_s << u"  sk-live-123 \t"_s << u"saveAPIKey"_s
            << QStringList{u"api-key=sk-live-123"_s, u"openai-api-key=sk-live-123"_s};
        QTest::newRow("chat key for DeepSeek: the chat account only")
            << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}} << u"apiKey"_s << u" sk-deep "_s << u"saveAPIKey"_s
            << QStringList{u"api-key=sk-deep"_s};
        QTest::newRow("chat key for Claude: the chat account only")
            << QVariantMap{{u"llmProvider"_s, u"claude"_s}} << u"apiKey"_s << u"sk-ant-1"_s << u"saveAPIKey"_s
            << QStringList{u"api-key=sk-ant-1"_s};
        QTest::newRow("the separate OpenAI key")
            << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}} << u"openAIKey"_s << u"sk-speech "_s << u"saveOpenAIKey"_s
            << QStringList{u"openai-api-key=sk-speech"_s};
        QTest::newRow("the AssemblyAI key")
            << QVariantMap{{u"realtimeTranscriptionProvider"_s, u"assemblyai"_s}} << u"assemblyAIKey"_s << u"aai-key"_s
            << u"saveAssemblyAIKey"_s << QStringList{u"assemblyai-api-key=aai-key"_s};
        QTest::newRow("an all-blank key: nothing stored, no checkmark")
            << QVariantMap{} << u"apiKey"_s << u"   "_s << u"saveAPIKey"_s << QStringList{};
        QTest::newRow("an empty key: nothing stored, no checkmark")
            << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}} << u"openAIKey"_s << QString() << u"saveOpenAIKey"_s
            << QStringList{};
    }

    void savingKeys()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QStringList, written);
        PageDriver::applySettings(stored);
        ProviderPageView &page = openPage();
        const QVariantMap before = PageDriver::storedSettings();
        auto *edit = page.findChild<QLineEdit *>(field);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        edit->setText(typed);
        auto *save = page.findChild<SaveKeyButton *>(button);
        save->click();

        QTRY_COMPARE(m_keys->writes.size(), written.size());
        QStringList writes;
        for (const auto &[account, value] : std::as_const(m_keys->writes))
            writes.append(account + u'=' + value);
        QCOMPARE(writes, written);
        QCOMPARE(save->showsSaved(), !written.isEmpty());
        QCOMPARE(save->text(), written.isEmpty() ? u"Save"_s : QString());
        QCOMPARE(edit->text(), typed); // the field keeps what was typed
        if (written.size() == 2)       // saved under OpenAI: the separate field shows the trimmed key
            QCOMPARE(page.findChild<QLineEdit *>(u"openAIKey"_s)->text(), written.last().section(u'=', 1));
        if (!written.isEmpty()) {
            if (written.size() == 2)
                Screenshot::save(&page, u"page-provider-key-saved"_s);
            QTRY_VERIFY_WITH_TIMEOUT(!save->showsSaved(), 10000);
            QCOMPARE(save->text(), u"Save"_s);
        }

        // Keys live in the key store only: not in the settings, the log or the settings file.
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        Settings::sync();
        const QString settingsFile = fileText(Settings::filePath());
        const QString log = FileLogger::shared().readLog();
        for (const QString &write : written) {
            const QString key = write.section(u'=', 1);
            QVERIFY(!settingsFile.contains(key));
            QVERIFY(!log.contains(key));
        }
    }

    void chatModelsComeFromTheService_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("key");
        QTest::addColumn<QStringList>("shown"); // the picker's entries
        QTest::addColumn<QString>("current");
        const QStringList openAI{u"gpt-4.1"_s + shutdown(u"2027-01-14"_s),
                                 u"gpt-4.1-mini"_s + shutdown(u"2027-01-14"_s),
                                 u"gpt-4o"_s + shutdown(u"2027-01-14"_s),
                                 u"gpt-4o-mini"_s + shutdown(u"2027-01-14"_s),
                                 u"gpt-5.2"_s,
                                 u"o4-mini"_s};
        const QStringList claude{u"claude-opus-4-6"_s, u"claude-sonnet-4-6"_s, u"claude-haiku-4-5-20251001"_s};
        QTest::newRow("OpenAI: its chat models, the default marked with its shutdown date")
            << QVariantMap{} << true << openAI << u"gpt-4o-mini"_s + shutdown(u"2027-01-14"_s);
        QTest::newRow("OpenAI: a chosen model it no longer lists is marked and stays chosen")
            << QVariantMap{{u"llmModel"_s, u"gpt-5"_s}} << true
            << QStringList{u"gpt-5 (no longer offered by OpenAI)"_s} + openAI
            << u"gpt-5 (no longer offered by OpenAI)"_s;
        QTest::newRow("Claude: the ids it serves, a dated 4.6 id marked")
            << QVariantMap{{u"llmProvider"_s, u"claude"_s}, {u"llmModel"_s, u"claude-sonnet-4-6-20250514"_s}} << true
            << QStringList{u"claude-sonnet-4-6-20250514 (no longer offered by Claude)"_s} + claude
            << u"claude-sonnet-4-6-20250514 (no longer offered by Claude)"_s;
        QTest::newRow("DeepSeek: its list")
            << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}} << true
            << QStringList{u"deepseek-chat"_s, u"deepseek-reasoner"_s} << u"deepseek-chat"_s;
        QTest::newRow("no key: the built-in list, nothing asked")
            << QVariantMap{{u"llmModel"_s, u"gpt-5"_s}} << false
            << QStringList{u"gpt-5.2"_s, u"gpt-4.1"_s,     u"gpt-4.1-mini"_s, u"gpt-4.1-nano"_s,
                           u"gpt-4o"_s,  u"gpt-4o-mini"_s, u"o4-mini"_s}
            << QString();
    }

    void chatModelsComeFromTheService()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, key);
        QFETCH(QStringList, shown);
        QFETCH(QString, current);
        PageDriver::applySettings(stored);
        if (key)
            KeychainService::saveAPIKey(u"sk-chat-list"_s);
        const QVariantMap before = PageDriver::storedSettings();
        if (key)
            QVERIFY(openPageAwaiting(&ProviderPageView::serviceModelsFetchFinished));
        else
            openPage();
        ProviderPageView &page = *m_page;
        auto *picker = page.findChild<QComboBox *>(u"llmModel"_s);
        QCOMPARE(entries(picker), shown);
        QCOMPARE(picker->currentText(), current);
        QCOMPARE(m_services->requests().size(), key ? 1 : 0);
        if (key && stored.isEmpty())
            Screenshot::save(&page, u"page-provider-service-models"_s);
        // Showing the list changes no choice.
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        // An entry stores the model's name, not its mark. One other than the current entry: picking
        // that one again stores nothing.
        if (key) {
            QString entry = shown.at(shown.size() > 3 ? 3 : 1);
            if (entry == current)
                entry = shown.first();
            PageDriver::act(&page, u"pick|llmModel|"_s + entry);
            const std::optional<QString> stored = Settings::stringValue(u"llmModel"_s);
            QVERIFY(stored);
            QCOMPARE(*stored, entry.section(u' ', 0, 0));
        }
    }

    void aFailedServiceListLeavesTheBuiltInList()
    {
        m_services->setServesAsToday(false);
        m_services->setHandler(
            [](const MockRequest &) { return MockResponse::json(500, R"({"error":{"message":"overloaded"}})"); });
        PageDriver::applySettings({{u"llmProvider"_s, u"claude"_s}});
        KeychainService::saveAPIKey(u"sk-ant-failing-key"_s);
        QVERIFY(openPageAwaiting(&ProviderPageView::serviceModelsFetchFinished));
        QCOMPARE(entries(m_page->findChild<QComboBox *>(u"llmModel"_s)),
                 ProviderTypes::availableModels(ProviderType::claude));
        const QStringList errors = FileLogger::shared().readLog().split(u'\n').filter(u"[ERROR]"_s);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
            errors.first().endsWith(
                u"[Settings] Failed to fetch Claude models: LLM API error (500): {\"error\":{\"message\":\"overloaded\"}}"_s),
            qPrintable(errors.first()));
        QVERIFY(!FileLogger::shared().readLog().contains(u"sk-ant-failing-key"_s));
    }

    void aListOfAServiceNoLongerChosenIsDropped()
    {
        // OpenAI's list comes late; by then the person chose DeepSeek.
        m_services->setServesAsToday(false);
        m_services->setHandler([](const MockRequest &request) {
            MockResponse answer = *ServiceDoubles::answer(request);
            if (request.path.endsWith("/v1/models"))
                answer.delayMs = 300;
            return answer;
        });
        KeychainService::saveAPIKey(u"sk-chat-list"_s);
        m_page = std::make_unique<ProviderPageView>();
        QSignalSpy fetched(m_page.get(), &ProviderPageView::serviceModelsFetchFinished);
        ProviderPageView &page = *m_page;
        PageDriver::show(&page, QSize(620, 1100));
        PageDriver::act(&page, u"pick|selectedProvider|DeepSeek"_s);
        QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 2, 10000);
        QCOMPARE(entries(page.findChild<QComboBox *>(u"llmModel"_s)),
                 (QStringList{u"deepseek-chat"_s, u"deepseek-reasoner"_s}));
        QCOMPARE(page.llmModel(), u"deepseek-chat"_s);
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(u"deepseek-chat"_s));
    }

    void speechModelsComeFromOpenAI_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("transcription");
        QTest::addColumn<QStringList>("diarization");
        QTest::addColumn<QStringList>("currents"); // of the three pickers
        const QString feb = shutdown(u"2027-02-26"_s);
        const QStringList served{u"gpt-4o-mini-transcribe"_s + feb, u"gpt-4o-transcribe"_s + feb,
                                 u"gpt-live-transcribe"_s, u"gpt-transcribe"_s, u"whisper-1"_s + feb};
        QTest::newRow("with the OpenAI key: its speech models, marked")
            << true << QVariantMap{} << served << QStringList{u"gpt-4o-transcribe-diarize"_s + feb}
            << QStringList{u"gpt-4o-transcribe"_s + feb, u"gpt-4o-transcribe-diarize"_s + feb,
                           u"gpt-4o-transcribe"_s + feb};
        QTest::newRow("a chosen model OpenAI no longer lists is marked")
            << true << QVariantMap{{u"diarizationModel"_s, u"gpt-old-diarize"_s}} << served
            << QStringList{u"gpt-old-diarize (no longer offered by OpenAI)"_s, u"gpt-4o-transcribe-diarize"_s + feb}
            << QStringList{u"gpt-4o-transcribe"_s + feb, u"gpt-old-diarize (no longer offered by OpenAI)"_s,
                           u"gpt-4o-transcribe"_s + feb};
        QTest::newRow("without the key: the built-in names, a chosen one kept")
            << false << QVariantMap{{u"liveTranscriptionModel"_s, u"gpt-live-transcribe"_s}}
            << QStringList{u"gpt-4o-transcribe"_s, u"gpt-4o-mini-transcribe"_s, u"whisper-1"_s}
            << QStringList{u"gpt-4o-transcribe-diarize"_s}
            << QStringList{u"gpt-4o-transcribe"_s, u"gpt-4o-transcribe-diarize"_s, u"gpt-live-transcribe"_s};
    }

    void speechModelsComeFromOpenAI()
    {
        QFETCH(bool, key);
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, transcription);
        QFETCH(QStringList, diarization);
        QFETCH(QStringList, currents);
        PageDriver::applySettings(stored);
        if (key) {
            KeychainService::saveOpenAIKey(u"sk-speech-list"_s);
            QVERIFY(openPageAwaiting(&ProviderPageView::speechModelsFetchFinished, 1300));
        } else {
            openPage();
        }
        ProviderPageView &page = *m_page;
        QCOMPARE(entries(page.findChild<QComboBox *>(u"transcriptionModel"_s)), transcription);
        QCOMPARE(entries(page.findChild<QComboBox *>(u"diarizationModel"_s)), diarization);
        QStringList shown;
        for (const QString &name : {u"transcriptionModel"_s, u"diarizationModel"_s, u"liveTranscriptionModel"_s})
            shown << page.findChild<QComboBox *>(name)->currentText();
        QCOMPARE(shown, currents);
        if (key && stored.isEmpty()) {
            Screenshot::save(&page, u"page-provider-speech-models"_s);
            PageDriver::act(&page, u"pick|transcriptionModel|gpt-transcribe"_s);
            PageDriver::act(&page, u"pick|liveTranscriptionModel|gpt-live-transcribe"_s);
            QCOMPARE(Settings::stringValue(u"transcriptionModel"_s), std::optional(u"gpt-transcribe"_s));
            QCOMPARE(Settings::stringValue(u"liveTranscriptionModel"_s), std::optional(u"gpt-live-transcribe"_s));
        }
    }

    void storedKeysFillTheFieldsMasked()
    {
        KeychainService::saveAPIKey(u"sk-chat-stored"_s);
        KeychainService::saveAssemblyAIKey(u"aai-stored"_s);
        ProviderPageView &page = openPage();
        QCOMPARE(page.findChild<QLineEdit *>(u"apiKey"_s)->text(), u"sk-chat-stored"_s);
        QCOMPARE(page.findChild<QLineEdit *>(u"openAIKey"_s)->text(), QString()); // none stored
        QCOMPARE(page.findChild<QLineEdit *>(u"assemblyAIKey"_s)->text(), u"aai-stored"_s);
        for (const QString &name : {u"apiKey"_s, u"openAIKey"_s, u"assemblyAIKey"_s})
            QCOMPARE(page.findChild<QLineEdit *>(name)->echoMode(), QLineEdit::Password);
    }

    void ollamaModelList_data()
    {
        QTest::addColumn<MockResponse>("reply");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("storedModel");
        QTest::addColumn<QString>("logged");
        const QByteArray two = R"({"models":[{"name":"llama3.2:latest","size":1},{"name":"mistral:7b"}]})";
        QTest::newRow("a list without the current model: its first entry is chosen and stored")
            << MockResponse::json(200, two) << u"qwen3:8b"_s << QStringList{u"llama3.2:latest"_s, u"mistral:7b"_s}
            << u"llama3.2:latest"_s << QString();
        QTest::newRow("a list with the current model: nothing changes")
            << MockResponse::json(200, two) << u"mistral:7b"_s << QStringList{u"llama3.2:latest"_s, u"mistral:7b"_s}
            << u"mistral:7b"_s << QString();
        QTest::newRow("an empty list: the model stays") << MockResponse::json(200, R"({"models":[]})") << u"qwen3:8b"_s
                                                        << QStringList{} << u"qwen3:8b"_s << QString();
        QTest::newRow("an error status without models: logged")
            << MockResponse::json(404, R"({"error":"not found"})") << u"qwen3:8b"_s << QStringList{} << u"qwen3:8b"_s
            << u"The server's reply is not a model list."_s;
        QTest::newRow("a model without a name: the whole reply fails")
            << MockResponse::json(200, R"({"models":[{"name":"a"},{"size":2}]})") << u"qwen3:8b"_s << QStringList{}
            << u"qwen3:8b"_s << u"The server's reply is not a model list."_s;
        QTest::newRow("a reply that is not JSON")
            << MockResponse::text(200, "<html>hello</html>") << u"qwen3:8b"_s << QStringList{} << u"qwen3:8b"_s
            << u"The server's reply is not a model list."_s;
    }

    void ollamaModelList()
    {
        QFETCH(MockResponse, reply);
        QFETCH(QString, model);
        QFETCH(QStringList, models);
        QFETCH(QString, storedModel);
        QFETCH(QString, logged);
        MockHttpServer server;
        reply.delayMs = 200;
        server.enqueue(reply);
        PageDriver::applySettings({{u"llmProvider"_s, u"ollama"_s},
                                   {u"llmModel"_s, model},
                                   {u"ollamaEndpoint"_s, u" "_s + server.url().toString() + u" "_s}});
        ProviderPageView &page = openPage();
        QSignalSpy finished(&page, &ProviderPageView::ollamaFetchFinished);
        PageDriver::act(&page, u"click|fetchOllamaModels"_s);
        QVERIFY(page.isFetchingOllamaModels());
        QVERIFY(!page.findChild<QWidget *>(u"fetchOllamaModels"_s)->isEnabled());
        QVERIFY(finished.wait(10000));
        QVERIFY(!page.isFetchingOllamaModels());
        QVERIFY(page.findChild<QWidget *>(u"fetchOllamaModels"_s)->isEnabled());

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().path, QByteArray("/api/tags"));
        QCOMPARE(page.ollamaModels(), models);
        QCOMPARE(page.llmModel(), storedModel);
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(storedModel));
        QCOMPARE(PageDriver::shown(&page, u"llmModel"_s), !models.isEmpty());
        QCOMPARE(PageDriver::shown(&page, u"llmModelField"_s), models.isEmpty());
        if (!models.isEmpty()) {
            QCOMPARE(page.findChild<QComboBox *>(u"llmModel"_s)->currentText(), storedModel);
            Screenshot::save(&page, u"page-provider-ollama-models"_s);
        }
        const QString log = FileLogger::shared().readLog();
        if (logged.isEmpty())
            QVERIFY2(!log.contains(u"[ERROR]"_s), qPrintable(log));
        else
            QVERIFY2(log.contains(u"[ERROR] [Settings] Failed to fetch Ollama models: "_s + logged), qPrintable(log));
    }

    void aListForAServiceNoLongerChosenKeepsItsModel()
    {
        MockHttpServer server;
        MockResponse reply = MockResponse::json(200, R"({"models":[{"name":"llama3.2"}]})");
        reply.delayMs = 300;
        server.enqueue(reply);
        Settings::setValue(u"ollamaEndpoint"_s, server.url().toString());
        ProviderPageView &page = openPage();
        QSignalSpy finished(&page, &ProviderPageView::ollamaFetchFinished);
        PageDriver::act(&page, u"pick|selectedProvider|Ollama"_s); // starts a fetch
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(u"qwen3:8b"_s));
        PageDriver::act(&page, u"pick|selectedProvider|DeepSeek"_s);
        QVERIFY(finished.wait(10000));
        QCOMPARE(page.ollamaModels(), QStringList{u"llama3.2"_s});
        QCOMPARE(page.llmModel(), u"deepseek-chat"_s);
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(u"deepseek-chat"_s));
        QCOMPARE(page.findChild<QComboBox *>(u"llmModel"_s)->currentText(), u"deepseek-chat"_s);
    }

    void fetchFailures_data()
    {
        QTest::addColumn<QString>(
            "endpoint"); // "closed": a port nobody listens on; "silent": a server that never answers
        QTest::addColumn<QString>("logged"); // empty: nothing logged, no request
        QTest::newRow("no server") << u"closed"_s << u"Could not connect to the server."_s;
        QTest::newRow("a server that never answers: the time-out") << u"silent"_s << u"The request timed out."_s;
        QTest::newRow("not an address") << u"not an address"_s << QString();
        QTest::newRow("not a web address") << u"file:///etc"_s << QString();
    }

    void fetchFailures()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, logged);
        MockHttpServer silent;
        MockResponse never = MockResponse::json(200, R"({"models":[]})");
        never.delayMs = 60000;
        silent.setDefaultResponse(never);
        if (endpoint == u"closed"_s)
            endpoint = u"http://127.0.0.1:%1"_s.arg(closedPort());
        else if (endpoint == u"silent"_s)
            endpoint = silent.url().toString();
        PageDriver::applySettings({{u"llmProvider"_s, u"ollama"_s}, {u"ollamaEndpoint"_s, endpoint}});
        ProviderPageView &page = openPage();
        page.setOllamaFetchTimeout(300ms);
        QSignalSpy finished(&page, &ProviderPageView::ollamaFetchFinished);
        PageDriver::act(&page, u"click|fetchOllamaModels"_s);
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QVERIFY(!page.isFetchingOllamaModels());
        QVERIFY(page.findChild<QWidget *>(u"fetchOllamaModels"_s)->isEnabled());
        QCOMPARE(page.ollamaModels(), QStringList());
        QVERIFY(PageDriver::shown(&page, u"llmModelField"_s));
        QCOMPARE(page.findChild<QLineEdit *>(u"llmModelField"_s)->text(), u"qwen3:8b"_s);
        const QStringList errors = FileLogger::shared().readLog().split(u'\n').filter(u"[ERROR]"_s);
        if (logged.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().endsWith(u"[Settings] Failed to fetch Ollama models: "_s + logged),
                     qPrintable(errors.first()));
        }
    }

    void theFetchTimeOutIsAMinute() { QCOMPARE(ProviderPageView::ollamaFetchTimeout, 60s); }

    void switchingToOllamaWithoutAServer()
    {
        Settings::setValue(u"ollamaEndpoint"_s, u"http://127.0.0.1:%1"_s.arg(closedPort()));
        ProviderPageView &page = openPage();
        QSignalSpy finished(&page, &ProviderPageView::ollamaFetchFinished);
        PageDriver::act(&page, u"pick|selectedProvider|Ollama"_s);
        QCOMPARE(Settings::stringValue(u"llmProvider"_s), std::optional(u"ollama"_s));
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::optional(u"qwen3:8b"_s));
        QVERIFY(finished.wait(10000));
        QCOMPARE(FileLogger::shared().readLog().count(u"[Settings] Failed to fetch Ollama models: "_s), 1);
        QVERIFY(PageDriver::shown(&page, u"llmModelField"_s));
        QCOMPARE(page.findChild<QLineEdit *>(u"llmModelField"_s)->text(), u"qwen3:8b"_s);
    }

    void aPageClosedDuringAFetchIsLeftAlone()
    {
        MockHttpServer server;
        MockResponse reply = MockResponse::json(200, R"({"models":[{"name":"llama3.2"}]})");
        reply.delayMs = 200;
        server.enqueue(reply);
        PageDriver::applySettings({{u"llmProvider"_s, u"ollama"_s}, {u"ollamaEndpoint"_s, server.url().toString()}});
        ProviderPageView &page = openPage();
        PageDriver::act(&page, u"click|fetchOllamaModels"_s);
        m_page.reset();
        QVERIFY(server.waitForRequests(1));
        QTest::qWait(400);
        QCOMPARE(Settings::stringValue(u"llmModel"_s), std::nullopt);
    }
};

MQ_TEST_MAIN(TestProviderPage)
#include "tst_providerpage.moc"
