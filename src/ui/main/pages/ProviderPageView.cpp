#include "ui/main/pages/ProviderPageView.h"

#include "foundation/FileLogger.h"
#include "foundation/NetworkAccess.h"
#include "foundation/NetworkError.h"
#include "foundation/Settings.h"
#include "polish/StyleLearner.h"
#include "services/KeychainService.h"
#include "speech/StreamingTranscriber.h"
#include "speech/TranscriptionProviderFactory.h"
#include "speech/WhisperModelManager.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/LocalWhisperSettingsView.h"
#include "ui/main/pages/PageStyle.h"
#include "ui/main/pages/SaveKeyButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString storedLiveService()
{
    return RealtimeTranscriptionProviderTypes::rawValue(RealtimeTranscriptionProviderTypes::current());
}

QString keyPlaceholder(ProviderType provider)
{
    return provider == ProviderType::claude ? u"sk-ant-…"_s : u"sk-…"_s;
}

/// What needs the OpenAI key besides the chat service, in the footer of its own section: the
/// cloud engine above all, else the features that are on.
QString openAIKeyFooter(bool cloudSpeech, bool streamingPreview, bool realtimeMeetings)
{
    QStringList needs;
    if (cloudSpeech)
        needs.append(u"cloud speech-to-text (Whisper)"_s);
    if (streamingPreview && !cloudSpeech)
        needs.append(u"the streaming preview"_s);
    if (realtimeMeetings && !cloudSpeech)
        needs.append(u"OpenAI Realtime meeting transcription"_s);
    QString list = needs.value(0);
    for (qsizetype i = 1; i < needs.size(); ++i)
        list += (i + 1 == needs.size() ? u" and "_s : u", "_s) + needs.at(i);
    return u"Required for "_s + list + u". Get a key at https://platform.openai.com/api-keys"_s;
}

const QString engineFooterLocal = u"On-device transcription. No internet or API key required."_s;
const QString engineFooterCloud = u"Cloud transcription via OpenAI Whisper API. Requires an OpenAI API key."_s;
const QString polishingFooter =
    u"Text polishing uses LLM to clean up filler words and rewrite into formal written language. Screen awareness "
    u"adapts output style to the current app. Streaming preview shows real-time text while recording (requires "
    u"OpenAI API key). Style learning adapts the polishing style to match your writing patterns over time."_s;

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

/// The names of an Ollama "/api/tags" reply, in the server's order. Throws std::runtime_error
/// unless it is an object whose "models" is an array of objects that each have a text "name".
QStringList decodeTags(const QByteArray &body)
{
    const std::runtime_error unreadable("The server's reply is not a model list.");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw unreadable;
    const QJsonValue models = document.object().value(u"models"_s);
    if (!models.isArray())
        throw unreadable;
    QStringList names;
    for (const QJsonValue &model : models.toArray()) {
        const QJsonValue name = model.toObject().value(u"name"_s);
        if (!model.isObject() || !name.isString())
            throw unreadable;
        names.append(name.toString());
    }
    return names;
}

QCheckBox *makeSwitch(const QString &text, const QString &name, bool checked, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setAccessibleName(text);
    box->setChecked(checked);
    return box;
}

} // namespace

ProviderPageView::ProviderPageView(QWidget *parent)
    : FormPage(parent), m_llmEnabled(Settings::boolValue(u"llmEnabled"_s, true)),
      m_llmModel(Settings::stringValue(u"llmModel"_s).value_or(ProviderTypes::defaultModel(ProviderTypes::current()))),
      m_screenAwarenessEnabled(Settings::boolValue(u"screenAwarenessEnabled"_s, true)),
      m_selectedProvider(ProviderTypes::current()),
      m_ollamaEndpoint(Settings::stringValue(u"ollamaEndpoint"_s).value_or(defaultOllamaEndpoint)),
      m_selectedTranscriptionProvider(storedLiveService()),
      m_transcriptionProviderType(TranscriptionProviderFactory::currentType()),
      m_streamingPreviewEnabled(StreamingTranscriber::isEnabled()), m_styleLearningEnabled(StyleLearner::isEnabled())
{
    setObjectName(u"ProviderPageView"_s);

    // 1. Speech-to-text engine.
    m_engineSection = addSection(new FormSection(u"Speech-to-Text"_s));
    m_enginePicker = PageStyle::picker(u"transcriptionProviderType"_s, u"Engine"_s);
    for (const TranscriptionProviderType type : TranscriptionProviderTypes::allCases)
        m_enginePicker->addItem(TranscriptionProviderTypes::displayName(type),
                                TranscriptionProviderTypes::rawValue(type));
    m_enginePicker->setCurrentIndex(
        m_enginePicker->findData(TranscriptionProviderTypes::rawValue(m_transcriptionProviderType)));
    m_engineSection->addRow(u"Engine"_s, m_enginePicker);

    // 3. Chat service (the on-device section, 2, goes in between while it is shown).
    auto *providerSection = addSection(new FormSection(u"LLM Provider"_s));
    m_providerPicker = PageStyle::picker(u"selectedProvider"_s, u"LLM Provider"_s);
    for (const ProviderType type : ProviderTypes::allCases)
        m_providerPicker->addItem(ProviderTypes::displayName(type), ProviderTypes::rawValue(type));
    m_providerPicker->setCurrentIndex(m_providerPicker->findData(ProviderTypes::rawValue(m_selectedProvider)));
    providerSection->addRow(u"Provider"_s, m_providerPicker);

    // 4. The chat service's key.
    m_keySection = addSection(new FormSection);
    // Named after the section's header, which names the service (set with the visibility).
    m_apiKeyField = PageStyle::keyField(u"apiKey"_s, QString());
    m_saveAPIKey = new SaveKeyButton(QString());
    m_saveAPIKey->setObjectName(u"saveAPIKey"_s);
    m_keySection->addRow({m_apiKeyField, m_saveAPIKey});
    m_keySection->addRow(m_saveAPIKey->note());

    // 5. Ollama server.
    m_ollamaSection = addSection(new FormSection(u"Ollama Endpoint"_s));
    m_ollamaSection->setFooter(u"Make sure Ollama is running locally."_s);
    m_endpointField = new QLineEdit(m_ollamaEndpoint);
    m_endpointField->setObjectName(u"ollamaEndpoint"_s);
    m_endpointField->setAccessibleName(u"Ollama endpoint"_s);
    m_endpointField->setPlaceholderText(defaultOllamaEndpoint);
    m_ollamaSection->addRow(m_endpointField);
    m_fetchButton = new QPushButton(u"Fetch Models"_s);
    m_fetchButton->setObjectName(u"fetchOllamaModels"_s);
    m_fetchButton->setAccessibleName(u"Fetch Models"_s);
    m_fetchButton->setAutoDefault(false);
    m_ollamaSection->addRow({m_fetchButton, nullptr});

    // 6. The OpenAI key for cloud speech-to-text when the chat service is another one.
    m_openAIKeySection = addSection(new FormSection(u"OpenAI API Key"_s));
    m_openAIKeyField = PageStyle::keyField(u"openAIKey"_s, u"OpenAI API Key"_s);
    m_openAIKeyField->setPlaceholderText(keyPlaceholder(ProviderType::openai));
    m_saveOpenAIKey = new SaveKeyButton(u"Save OpenAI API Key"_s);
    m_saveOpenAIKey->setObjectName(u"saveOpenAIKey"_s);
    m_openAIKeySection->addRow({m_openAIKeyField, m_saveOpenAIKey});
    m_openAIKeySection->addRow(m_saveOpenAIKey->note());

    // 7. Polishing.
    auto *recognition = addSection(new FormSection(u"Speech Recognition"_s));
    recognition->setFooter(polishingFooter);
    m_llmEnabledSwitch = makeSwitch(u"Text polishing"_s, u"llmEnabled"_s, m_llmEnabled, recognition);
    recognition->addRow(m_llmEnabledSwitch);
    m_modelPicker = PageStyle::picker(u"llmModel"_s, u"Model"_s);
    m_modelPickerRow = recognition->addRow(u"Model"_s, m_modelPicker);
    m_modelField = new QLineEdit(m_llmModel);
    m_modelField->setObjectName(u"llmModelField"_s);
    m_modelField->setAccessibleName(u"Model name"_s);
    m_modelField->setPlaceholderText(u"Model name"_s);
    recognition->addRow(m_modelField);
    m_screenAwarenessSwitch =
        makeSwitch(u"Screen awareness"_s, u"screenAwarenessEnabled"_s, m_screenAwarenessEnabled, recognition);
    recognition->addRow(m_screenAwarenessSwitch);
    m_streamingPreviewSwitch =
        makeSwitch(u"Streaming preview"_s, u"streamingPreviewEnabled"_s, m_streamingPreviewEnabled, recognition);
    recognition->addRow(m_streamingPreviewSwitch);
    m_styleLearningSwitch =
        makeSwitch(u"Style learning"_s, u"styleLearningEnabled"_s, m_styleLearningEnabled, recognition);
    recognition->addRow(m_styleLearningSwitch);

    // 8. The meeting's live service.
    auto *meeting = addSection(new FormSection(u"Meeting Transcription"_s));
    meeting->setFooter(u"Choose the realtime transcription service for meeting recording. AssemblyAI supports "
                       u"English only."_s);
    m_liveServicePicker = PageStyle::picker(u"selectedTranscriptionProvider"_s, u"Meeting transcription provider"_s);
    for (const auto &service : RealtimeTranscriptionProviderTypes::allCases())
        m_liveServicePicker->addItem(service.displayName.toString(), service.rawValue.toString());
    m_liveServicePicker->setCurrentIndex(m_liveServicePicker->findData(m_selectedTranscriptionProvider));
    meeting->addRow(u"Provider"_s, m_liveServicePicker);
    m_assemblyAIKeyField = PageStyle::keyField(u"assemblyAIKey"_s, u"AssemblyAI API Key"_s);
    m_assemblyAIKeyField->setPlaceholderText(u"AssemblyAI API Key"_s);
    m_saveAssemblyAIKey = new SaveKeyButton(u"Save AssemblyAI API Key"_s);
    m_saveAssemblyAIKey->setObjectName(u"saveAssemblyAIKey"_s);
    m_assemblyAIRow = meeting->addRow({m_assemblyAIKeyField, m_saveAssemblyAIKey});
    meeting->addRow(m_saveAssemblyAIKey->note());

    refreshModelControl();
    updateVisibility();

    // Connected only now: building the page stores nothing.
    connect(m_enginePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto type = TranscriptionProviderTypes::fromRawValue(m_enginePicker->itemData(index).toString()))
            setTranscriptionProviderType(*type);
    });
    connect(m_providerPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto provider = ProviderTypes::fromRawValue(m_providerPicker->itemData(index).toString()))
            setSelectedProvider(*provider);
    });
    // Return in a key field saves, as its button does.
    connect(m_saveAPIKey, &QPushButton::clicked, this,
            [this] { saveAPIKey(m_apiKeyField->text(), m_selectedProvider); });
    connect(m_apiKeyField, &QLineEdit::returnPressed, m_saveAPIKey, &QPushButton::click);
    connect(m_openAIKeyField, &QLineEdit::returnPressed, m_saveOpenAIKey, &QPushButton::click);
    connect(m_assemblyAIKeyField, &QLineEdit::returnPressed, m_saveAssemblyAIKey, &QPushButton::click);
    connect(m_endpointField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_ollamaEndpoint = text;
        Settings::setValue(u"ollamaEndpoint"_s, text);
    });
    connect(m_fetchButton, &QPushButton::clicked, this, qOverload<>(&ProviderPageView::fetchOllamaModels));
    connect(m_saveOpenAIKey, &QPushButton::clicked, this, [this] { saveOpenAIKey(m_openAIKeyField->text()); });
    connect(m_llmEnabledSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_llmEnabled = on;
        Settings::setValue(u"llmEnabled"_s, on);
        updateVisibility();
    });
    connect(m_modelPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setLlmModel(m_modelPicker->itemText(index));
    });
    connect(m_modelField, &QLineEdit::textEdited, this, &ProviderPageView::setLlmModel);
    connect(m_screenAwarenessSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_screenAwarenessEnabled = on;
        Settings::setValue(u"screenAwarenessEnabled"_s, on);
    });
    connect(m_streamingPreviewSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_streamingPreviewEnabled = on;
        StreamingTranscriber::setIsEnabled(on);
        updateVisibility();
    });
    connect(m_styleLearningSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_styleLearningEnabled = on;
        StyleLearner::setEnabled(on);
    });
    connect(m_liveServicePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_selectedTranscriptionProvider = m_liveServicePicker->itemData(index).toString();
        Settings::setValue(u"realtimeTranscriptionProvider"_s, m_selectedTranscriptionProvider);
        updateVisibility();
    });
    connect(m_saveAssemblyAIKey, &QPushButton::clicked, this, &ProviderPageView::saveAssemblyAIKey);
}

void ProviderPageView::showEvent(QShowEvent *event)
{
    FormPage::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    if (const auto key = KeychainService::loadAPIKey())
        m_apiKeyField->setText(*key);
    if (const auto key = KeychainService::loadOpenAIKey())
        m_openAIKeyField->setText(*key);
    if (const auto key = KeychainService::loadAssemblyAIKey())
        m_assemblyAIKeyField->setText(*key);
}

void ProviderPageView::setTranscriptionProviderType(TranscriptionProviderType type)
{
    m_transcriptionProviderType = type;
    Settings::setValue(u"transcriptionProvider"_s, TranscriptionProviderTypes::rawValue(type));
    updateVisibility();
}

void ProviderPageView::setSelectedProvider(ProviderType provider)
{
    m_selectedProvider = provider;
    Settings::setValue(u"llmProvider"_s, ProviderTypes::rawValue(provider));
    m_llmModel = ProviderTypes::defaultModel(provider);
    Settings::setValue(u"llmModel"_s, m_llmModel);
    refreshModelControl();
    updateVisibility();
    if (provider == ProviderType::ollama)
        fetchOllamaModels();
}

void ProviderPageView::setLlmModel(const QString &model)
{
    m_llmModel = model;
    Settings::setValue(u"llmModel"_s, model);
}

void ProviderPageView::refreshModelControl()
{
    const QStringList models = m_selectedProvider == ProviderType::ollama
                                   ? m_ollamaModels
                                   : ProviderTypes::availableModels(m_selectedProvider);
    const QSignalBlocker pickerBlocker(m_modelPicker);
    QStringList shown;
    for (int i = 0; i < m_modelPicker->count(); ++i)
        shown.append(m_modelPicker->itemText(i));
    if (shown != models) {
        m_modelPicker->clear();
        m_modelPicker->addItems(models);
    }
    // A stored model the service does not offer stays the value; the picker then shows none.
    m_modelPicker->setCurrentIndex(int(models.indexOf(m_llmModel)));
    if (m_modelField->text() != m_llmModel) {
        const QSignalBlocker fieldBlocker(m_modelField);
        m_modelField->setText(m_llmModel);
    }
}

void ProviderPageView::updateVisibility()
{
    const bool local = m_transcriptionProviderType == TranscriptionProviderType::local;
    m_engineSection->setFooter(local ? engineFooterLocal : engineFooterCloud);
    if (local && !m_localSection) {
        // Built afresh each time it is shown, reading its size from the store.
        m_localSection = new LocalWhisperSettingsView(WhisperModelManager::shared());
        insertSection(1, m_localSection);
        m_localSection->show();
    } else if (!local && m_localSection) {
        m_localSection->hide();
        m_localSection->deleteLater();
        m_localSection = nullptr;
    }

    const bool needsKey = ProviderTypes::requiresAPIKey(m_selectedProvider);
    const QString keyHeader = ProviderTypes::displayName(m_selectedProvider) + u" API Key"_s;
    m_keySection->setVisible(needsKey);
    m_keySection->setHeader(keyHeader);
    m_apiKeyField->setAccessibleName(keyHeader);
    m_saveAPIKey->setAccessibleName(u"Save "_s + keyHeader);
    m_apiKeyField->setPlaceholderText(keyPlaceholder(m_selectedProvider));
    m_ollamaSection->setVisible(m_selectedProvider == ProviderType::ollama);
    // Its own field wherever a feature that is on needs it and the chat key is not that key.
    const bool realtimeMeetings = m_selectedTranscriptionProvider == u"openai"_s;
    m_openAIKeySection->setVisible(m_selectedProvider != ProviderType::openai &&
                                   (!local || m_streamingPreviewEnabled || realtimeMeetings));
    m_openAIKeySection->setFooter(openAIKeyFooter(!local, m_streamingPreviewEnabled, realtimeMeetings));

    const bool modelField = m_selectedProvider == ProviderType::ollama && m_ollamaModels.isEmpty();
    m_modelPickerRow->setVisible(m_llmEnabled && !modelField);
    m_modelField->setVisible(m_llmEnabled && modelField);
    m_screenAwarenessSwitch->setVisible(m_llmEnabled);
    const bool assemblyAI = m_selectedTranscriptionProvider == u"assemblyai"_s;
    m_assemblyAIRow->setVisible(assemblyAI);
    m_saveAssemblyAIKey->note()->setVisible(assemblyAI && m_saveAssemblyAIKey->isSessionOnly());
}

void ProviderPageView::saveAPIKey(const QString &key, ProviderType provider)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return;
    KeychainService::saveAPIKey(trimmed);
    if (provider == ProviderType::openai) {
        KeychainService::saveOpenAIKey(trimmed);
        m_openAIKeyField->setText(trimmed);
    }
    m_saveAPIKey->showSaved();
}

void ProviderPageView::saveOpenAIKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return;
    KeychainService::saveOpenAIKey(trimmed);
    m_saveOpenAIKey->showSaved();
}

void ProviderPageView::saveAssemblyAIKey()
{
    const QString trimmed = m_assemblyAIKeyField->text().trimmed();
    if (trimmed.isEmpty())
        return;
    KeychainService::saveAssemblyAIKey(trimmed);
    m_saveAssemblyAIKey->showSaved();
}

void ProviderPageView::fetchOllamaModels()
{
    fetchOllamaModels(m_endpointField->text());
}

void ProviderPageView::fetchOllamaModels(const QString &endpoint)
{
    setFetching(true);
    const QUrl url(endpoint.trimmed() + u"/api/tags"_s, QUrl::StrictMode);
    // Only a web address can be an Ollama server; anything else (a file, a bare word) ends here.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        setFetching(false);
        Q_EMIT ollamaFetchFinished();
        return;
    }
    fetchOllamaModels(url);
}

QCoro::Task<void> ProviderPageView::fetchOllamaModels(QUrl url)
{
    const QPointer<ProviderPageView> self(this);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        NetworkAccess::manager().get(NetworkAccess::request(url, m_ollamaTimeout)));
    if (!reply->isFinished())
        co_await reply.get();
    if (!self)
        co_return;
    QStringList models;
    try {
        const QNetworkReply::NetworkError code = reply->error();
        // A reply with any HTTP status is decoded; only a missing reply is a network failure.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && code != QNetworkReply::NoError) {
            // The transfer time-out aborts the request; nothing else cancels it.
            if (code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError)
                throw NetworkError::timedOut();
            throw NetworkError(code, reply->errorString());
        }
        models = decodeTags(reply->readAll());
    } catch (const std::exception &error) {
        setFetching(false);
        Log::error(u"[Settings] Failed to fetch Ollama models: "_s + QString::fromUtf8(error.what()));
        Q_EMIT ollamaFetchFinished();
        co_return;
    }
    finishOllamaFetch(models);
}

void ProviderPageView::finishOllamaFetch(const QStringList &models)
{
    m_ollamaModels = models;
    setFetching(false);
    // A list that arrives after the user chose another service must not change that service's model.
    if (m_selectedProvider == ProviderType::ollama && !models.isEmpty() && !models.contains(m_llmModel)) {
        m_llmModel = models.first();
        Settings::setValue(u"llmModel"_s, m_llmModel);
    }
    refreshModelControl();
    updateVisibility();
    Q_EMIT ollamaFetchFinished();
}

void ProviderPageView::setFetching(bool fetching)
{
    m_isFetchingOllamaModels = fetching;
    m_fetchButton->setEnabled(!fetching);
}
