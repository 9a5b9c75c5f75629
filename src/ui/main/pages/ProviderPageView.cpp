#include "ui/main/pages/ProviderPageView.h"

#include "foundation/FileLogger.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserFacingError.h"
#include "services/KeychainService.h"
#include "speech/WhisperModelManager.h"
#include "ui/main/pages/ChatServiceSection.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/KeyRow.h"
#include "ui/main/pages/LocalWhisperSettingsView.h"
#include "ui/main/pages/MeetingTranscriptionSection.h"
#include "ui/main/pages/ModelPicker.h"
#include "ui/main/pages/OllamaSection.h"
#include "ui/main/pages/PolishingSection.h"
#include "ui/main/pages/SpeechEngineSection.h"

#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The cloud engine is OpenAI's; so is its key, which the OpenAI chat service shares.
constexpr ProviderType speechService = ProviderType::openai;
constexpr const char *speechKeyAccount = KeychainService::openAIKeyAccount;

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

} // namespace

ProviderPageView::ProviderPageView(QWidget *parent)
    : FormPage(parent),
      m_llmModel(Settings::get(SettingsKeys::llmModel).value_or(ProviderTypes::defaultModel(ProviderTypes::current()))),
      m_selectedProvider(ProviderTypes::current())
{
    setObjectName(u"ProviderPageView"_s);

    // 1. Speech-to-text engine (the on-device section, 2, goes below it while it is shown).
    m_engine = new SpeechEngineSection;
    addSection(m_engine);
    // 3. Chat service.
    m_chatService = new ChatServiceSection(m_selectedProvider);
    addSection(m_chatService);
    // 4. The chat service's key, named after the service (set with the visibility).
    m_chatKeySection = addSection(new FormSection);
    m_chatKey = new KeyRow(QString::fromLatin1(KeychainService::apiKeyAccount), u"apiKey"_s, u"saveAPIKey"_s, this);
    m_chatKey->addTo(m_chatKeySection);
    // 5. Ollama server.
    m_ollama = new OllamaSection;
    addSection(m_ollama);
    // 6. The cloud engine's key when the chat service is another one.
    m_speechKey = KeyRow::forService(QString::fromLatin1(speechKeyAccount), ProviderTypes::displayName(speechService),
                                     ProviderTypes::keyPlaceholder(speechService), this);
    m_speechKeySection = addSection(new FormSection(m_speechKey->heading()));
    m_speechKey->addTo(m_speechKeySection);
    // 7. Polishing.
    m_polishing = new PolishingSection(m_llmModel);
    addSection(m_polishing);
    // 8. The meeting's live service.
    m_meeting = new MeetingTranscriptionSection(m_speechKey->account());
    addSection(m_meeting);

    refreshModelControl();
    updateVisibility();

    connect(m_engine, &SpeechEngineSection::typeChanged, this, &ProviderPageView::updateVisibility);
    connect(m_chatService, &ChatServiceSection::providerPicked, this, &ProviderPageView::setSelectedProvider);
    connect(m_chatKey, &KeyRow::saved, this, &ProviderPageView::chatKeySaved);
    // A new key may see other models.
    connect(m_speechKey, &KeyRow::saved, this, [this] { fetchSpeechModels(); });
    connect(m_ollama, &OllamaSection::listed, this, &ProviderPageView::ollamaListed);
    connect(m_ollama, &OllamaSection::fetchFinished, this, &ProviderPageView::ollamaFetchFinished);
    connect(m_polishing, &PolishingSection::modelChosen, this, &ProviderPageView::setLlmModel);
    connect(m_polishing, &PolishingSection::switched, this, &ProviderPageView::updateVisibility);
    connect(m_meeting, &MeetingTranscriptionSection::serviceChanged, this, &ProviderPageView::updateVisibility);
}

TranscriptionProviderType ProviderPageView::transcriptionProviderType() const
{
    return m_engine->type();
}

bool ProviderPageView::isFetchingOllamaModels() const
{
    return m_ollama->isFetching();
}

void ProviderPageView::setOllamaFetchTimeout(std::chrono::milliseconds timeout)
{
    m_ollama->setTimeout(timeout);
}

void ProviderPageView::showEvent(QShowEvent *event)
{
    FormPage::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_chatKey->showStored();
    m_speechKey->showStored();
    m_meeting->showStoredKeys();
    fetchServiceModels();
    fetchSpeechModels();
}

void ProviderPageView::setSelectedProvider(ProviderType provider)
{
    m_selectedProvider = provider;
    Settings::set(SettingsKeys::llmProvider, ProviderTypes::rawValue(provider));
    m_llmModel = ProviderTypes::defaultModel(provider);
    Settings::set(SettingsKeys::llmModel, m_llmModel);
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
    Settings::set(SettingsKeys::llmModel, model);
}

void ProviderPageView::refreshModelControl()
{
    // A stored model that the list lacks stays the value: marked when the service's own list
    // lacks it (retired, or a name of the person's own), else the picker shows none.
    QList<ModelPicker::Entry> entries;
    if (m_selectedProvider == ProviderType::ollama)
        entries = ModelPicker::entries(ModelPicker::unmarked(m_ollamaModels), m_llmModel, std::nullopt, false);
    else if (!m_serviceModels.isEmpty())
        entries = ModelPicker::entries(m_serviceModels, m_llmModel,
                                       ModelPicker::ListingService{ProviderTypes::displayName(m_selectedProvider),
                                                                   ProviderTypes::shippedModels(m_selectedProvider)},
                                       false);
    else
        entries = ModelPicker::entries(ModelPicker::unmarked(ProviderTypes::availableModels(m_selectedProvider)),
                                       m_llmModel, std::nullopt, false);
    m_polishing->showModels(entries, m_llmModel);
}

void ProviderPageView::updateVisibility()
{
    const bool local = m_engine->type() == TranscriptionProviderType::local;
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

    m_chatKey->setService(ProviderTypes::displayName(m_selectedProvider),
                          ProviderTypes::keyPlaceholder(m_selectedProvider));
    m_chatKeySection->setVisible(ProviderTypes::requiresAPIKey(m_selectedProvider));
    m_chatKeySection->setHeader(m_chatKey->heading());
    m_ollama->setVisible(m_selectedProvider == ProviderType::ollama);
    // Its own field wherever a feature that is on needs it and the chat key is not that key.
    const bool preview = m_polishing->streamingPreviewEnabled();
    const bool realtimeMeetings = m_meeting->keyAccount() == m_speechKey->account();
    m_speechKeySection->setVisible(m_selectedProvider != speechService && (!local || preview || realtimeMeetings));
    m_speechKeySection->setFooter(openAIKeyFooter(!local, preview, realtimeMeetings));
    m_polishing->setNameField(m_selectedProvider == ProviderType::ollama && m_ollamaModels.isEmpty());
}

void ProviderPageView::chatKeySaved(const QString &key)
{
    // The engine's service takes one key for both.
    const bool speech = m_selectedProvider == speechService;
    if (speech) {
        KeychainService::save(m_speechKey->account(), key);
        m_speechKey->field()->setText(key);
    }
    // A new key may see other models.
    fetchServiceModels();
    if (speech)
        fetchSpeechModels();
}

void ProviderPageView::fetchOllamaModels()
{
    m_ollama->fetch();
}

void ProviderPageView::ollamaListed(const QStringList &models)
{
    m_ollamaModels = models;
    // A list that arrives after the user chose another service must not change that service's model.
    if (m_selectedProvider == ProviderType::ollama && !models.isEmpty() && !models.contains(m_llmModel)) {
        m_llmModel = models.first();
        Settings::set(SettingsKeys::llmModel, m_llmModel);
    }
    refreshModelControl();
    updateVisibility();
}

void ProviderPageView::fetchServiceModels()
{
    // A list still on its way belongs to an earlier choice.
    const quint64 generation = ++m_serviceModelsGeneration;
    if (m_selectedProvider == ProviderType::ollama)
        return;
    const std::optional<QString> key = KeychainService::load(m_chatKey->account());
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
    const std::optional<QString> key = KeychainService::load(m_speechKey->account());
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
        m_engine->showModels(m_speechModels);
        m_meeting->showModels(m_speechModels);
    }
    Q_EMIT speechModelsFetchFinished();
}
