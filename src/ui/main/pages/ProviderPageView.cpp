#include "ui/main/pages/ProviderPageView.h"

#include "foundation/DecodingError.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "foundation/UserFacingError.h"
#include "polish/StyleLearner.h"
#include "services/KeychainService.h"
#include "speech/SpeechModels.h"
#include "speech/StreamingTranscriber.h"
#include "speech/TranscriptionProviderFactory.h"
#include "speech/WhisperModelManager.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/LocalWhisperSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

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

/// One entry of a model picker: the text shown and the model's name as its data.
struct ModelEntry
{
    QString text;
    QString id;
};

QString shutdownMark(const QString &date)
{
    if (date.isEmpty())
        return u" (shutdown announced)"_s;
    const QDate day = QDate::fromString(date, Qt::ISODate);
    if (day.isValid() && day <= QDate::currentDate())
        return u" (shut down "_s + date + u")"_s;
    return u" (shuts down "_s + date + u")"_s;
}

QList<OfferedModel> unmarked(const QStringList &names)
{
    QList<OfferedModel> models;
    for (const QString &name : names)
        models.append({name, std::nullopt});
    return models;
}

/// `models` with their shutdown marks. `chosen` when the list lacks it: with `service` (the list
/// is the service's own) first and marked as no longer offered; else first and unmarked when
/// `keepUnlisted`, or left out (the picker then shows no entry).
QList<ModelEntry> modelEntries(const QList<OfferedModel> &models, const QString &chosen,
                               const std::optional<QString> &service, bool keepUnlisted)
{
    QList<ModelEntry> entries;
    bool listed = false;
    for (const OfferedModel &model : models) {
        entries.append({model.id + (model.shutdownDate ? shutdownMark(*model.shutdownDate) : QString()), model.id});
        listed = listed || model.id == chosen;
    }
    if (!listed && !chosen.isEmpty()) {
        if (service)
            entries.prepend({chosen + u" (no longer offered by "_s + *service + u")"_s, chosen});
        else if (keepUnlisted)
            entries.prepend({chosen, chosen});
    }
    return entries;
}

/// Shows `entries` with `chosen` selected, without signalling; rebuilt only when they changed.
void fillPicker(QComboBox *picker, const QList<ModelEntry> &entries, const QString &chosen)
{
    const QSignalBlocker blocker(picker);
    bool same = picker->count() == entries.size();
    for (int i = 0; same && i < picker->count(); ++i)
        same = picker->itemText(i) == entries.at(i).text && picker->itemData(i).toString() == entries.at(i).id;
    if (!same) {
        picker->clear();
        for (const ModelEntry &entry : entries)
            picker->addItem(entry.text, entry.id);
    }
    picker->setCurrentIndex(picker->findData(chosen));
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
    m_transcriptionModelPicker = addSpeechModelPicker(m_engineSection, u"Transcription model"_s,
                                                      u"transcriptionModel"_s, SpeechModels::transcriptionKey);
    m_transcriptionModelRow = m_transcriptionModelPicker->parentWidget();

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
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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
    m_diarizationModelPicker =
        addSpeechModelPicker(meeting, u"Speaker-label model"_s, u"diarizationModel"_s, SpeechModels::diarizationKey);
    m_liveModelPicker = addSpeechModelPicker(meeting, u"Live model (OpenAI)"_s, u"liveTranscriptionModel"_s,
                                             SpeechModels::liveTranscriptionKey);
    refreshSpeechModelPickers();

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
            setLlmModel(m_modelPicker->itemData(index).toString());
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
    fetchServiceModels();
    fetchSpeechModels();
}

QComboBox *ProviderPageView::addSpeechModelPicker(FormSection *section, const QString &label, const QString &objectName,
                                                  const QString &settingKey)
{
    QComboBox *picker = PageStyle::picker(objectName, label);
    // Wide enough for a shutdown mark, which names a date.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    section->addRow(label, picker);
    connect(picker, &QComboBox::currentIndexChanged, this, [picker, settingKey](int index) {
        if (index >= 0)
            Settings::setValue(settingKey, picker->itemData(index).toString());
    });
    return picker;
}

void ProviderPageView::refreshSpeechModelPickers()
{
    const std::optional<QString> service =
        m_speechModels ? std::optional(ProviderTypes::displayName(ProviderType::openai)) : std::nullopt;
    const auto fill = [&](QComboBox *picker, ModelPurpose purpose, const QStringList &fallback, const QString &chosen) {
        QList<OfferedModel> models;
        if (m_speechModels)
            models = ModelListFetcher::suitedTo(purpose, ProviderType::openai, *m_speechModels);
        fillPicker(picker, modelEntries(m_speechModels ? models : unmarked(fallback), chosen, service, true), chosen);
    };
    fill(m_transcriptionModelPicker, ModelPurpose::transcription, SpeechModels::builtInTranscription,
         SpeechModels::transcription());
    fill(m_diarizationModelPicker, ModelPurpose::diarization, SpeechModels::builtInDiarization,
         SpeechModels::diarization());
    fill(m_liveModelPicker, ModelPurpose::liveTranscription, SpeechModels::builtInLiveTranscription,
         SpeechModels::liveTranscription());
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
    m_serviceModels.clear();
    refreshModelControl();
    updateVisibility();
    if (provider == ProviderType::ollama)
        fetchOllamaModels();
    else
        fetchServiceModels();
}

void ProviderPageView::setLlmModel(const QString &model)
{
    m_llmModel = model;
    Settings::setValue(u"llmModel"_s, model);
}

void ProviderPageView::refreshModelControl()
{
    // A stored model that the list lacks stays the value: marked when the service's own list
    // lacks it, else the picker shows none.
    QList<ModelEntry> entries;
    if (m_selectedProvider == ProviderType::ollama)
        entries = modelEntries(unmarked(m_ollamaModels), m_llmModel, std::nullopt, false);
    else if (!m_serviceModels.isEmpty())
        entries = modelEntries(m_serviceModels, m_llmModel, ProviderTypes::displayName(m_selectedProvider), false);
    else
        entries =
            modelEntries(unmarked(ProviderTypes::availableModels(m_selectedProvider)), m_llmModel, std::nullopt, false);
    fillPicker(m_modelPicker, entries, m_llmModel);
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
    m_transcriptionModelRow->setVisible(!local);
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
    // A new key may see other models.
    fetchServiceModels();
    if (provider == ProviderType::openai)
        fetchSpeechModels();
}

void ProviderPageView::saveOpenAIKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return;
    KeychainService::saveOpenAIKey(trimmed);
    m_saveOpenAIKey->showSaved();
    fetchSpeechModels();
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
    const std::optional<QUrl> url = ModelListFetcher::ollamaTagsUrl(endpoint);
    if (!url) {
        setFetching(false);
        Q_EMIT ollamaFetchFinished();
        return;
    }
    fetchOllamaModels(*url);
}

QCoro::Task<void> ProviderPageView::fetchOllamaModels(QUrl url)
{
    const QPointer<ProviderPageView> self(this);
    QStringList models;
    QString failure;
    try {
        models = co_await ModelListFetcher::ollamaModels(url, m_ollamaTimeout);
    } catch (const DecodingError &) {
        failure = u"The server's reply is not a model list."_s;
    } catch (const std::exception &error) {
        failure = UserFacingError::describe(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        setFetching(false);
        Log::error(u"[Settings] Failed to fetch Ollama models: "_s + failure);
        Q_EMIT ollamaFetchFinished();
        co_return;
    }
    finishOllamaFetch(models);
}

void ProviderPageView::fetchServiceModels()
{
    // A list still on its way belongs to an earlier choice.
    const quint64 generation = ++m_serviceModelsGeneration;
    if (m_selectedProvider == ProviderType::ollama)
        return;
    const std::optional<QString> key = KeychainService::loadAPIKey();
    if (!key)
        return;
    fetchServiceModels(m_selectedProvider, *key, generation);
}

QCoro::Task<void> ProviderPageView::fetchServiceModels(ProviderType provider, QString apiKey, quint64 generation)
{
    const QPointer<ProviderPageView> self(this);
    QList<OfferedModel> models;
    try {
        models = co_await ModelListFetcher::serviceModels(provider, std::move(apiKey), m_modelListTimeout);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Log::error(u"[Settings] Failed to fetch "_s + ProviderTypes::displayName(provider) + u" models: "_s +
                   UserFacingError::describe(error));
        Q_EMIT serviceModelsFetchFinished();
        co_return;
    }
    if (!self)
        co_return;
    // Only the list of the service still chosen shows; it never changes the chosen model.
    if (generation == m_serviceModelsGeneration && provider == m_selectedProvider) {
        m_serviceModels = ModelListFetcher::suitedTo(ModelPurpose::chat, provider, models);
        refreshModelControl();
    }
    Q_EMIT serviceModelsFetchFinished();
}

void ProviderPageView::fetchSpeechModels()
{
    const quint64 generation = ++m_speechModelsGeneration;
    const std::optional<QString> key = KeychainService::loadOpenAIKey();
    if (!key)
        return;
    fetchSpeechModels(*key, generation);
}

QCoro::Task<void> ProviderPageView::fetchSpeechModels(QString apiKey, quint64 generation)
{
    const QPointer<ProviderPageView> self(this);
    QList<OfferedModel> models;
    try {
        models = co_await ModelListFetcher::serviceModels(ProviderType::openai, std::move(apiKey), m_modelListTimeout);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Log::error(u"[Settings] Failed to fetch OpenAI speech models: "_s + UserFacingError::describe(error));
        Q_EMIT speechModelsFetchFinished();
        co_return;
    }
    if (!self)
        co_return;
    if (generation == m_speechModelsGeneration) {
        m_speechModels = models;
        refreshSpeechModelPickers();
    }
    Q_EMIT speechModelsFetchFinished();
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
