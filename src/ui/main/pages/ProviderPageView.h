#pragma once

#include "models/OfferedModel.h"
#include "models/ProviderType.h"
#include "models/TranscriptionProviderType.h"
#include "polish/ModelListFetcher.h"
#include "ui/main/pages/FormPage.h"

#include <QCoroTask>
#include <QStringList>
#include <chrono>
#include <optional>

class ChatServiceSection;
class FormSection;
class KeyRow;
class LocalWhisperSettingsView;
class MeetingTranscriptionSection;
class OllamaSection;
class PolishingSection;
class SpeechEngineSection;

/// The provider page: speech engine and its model, chat service and model, the API keys, the
/// Ollama server and its model list, the polishing switches, the meeting's live service and
/// the speech models of meetings, each in its section. Choices are stored the moment they
/// change, never when the page is built; keys only by their Save buttons, into the key store.
/// The model pickers offer what the service lists today when a key is stored (the built-in list
/// otherwise), and mark a chosen model the service no longer lists or lists with a shutdown
/// date. Main thread.
class ProviderPageView : public FormPage
{
    Q_OBJECT
public:
    /// How long the Ollama model list may take.
    static constexpr std::chrono::milliseconds ollamaFetchTimeout = ModelListFetcher::ollamaTimeout;

    explicit ProviderPageView(QWidget *parent = nullptr);

    /// Asks the endpoint field's server for its models.
    void fetchOllamaModels();

    ProviderType selectedProvider() const { return m_selectedProvider; }
    TranscriptionProviderType transcriptionProviderType() const;
    QString llmModel() const { return m_llmModel; }
    QStringList ollamaModels() const { return m_ollamaModels; }
    bool isFetchingOllamaModels() const;
    /// Tests shorten the model-list time-out.
    void setOllamaFetchTimeout(std::chrono::milliseconds timeout);
    /// Tests shorten the time-out of the other services' model lists.
    void setModelListTimeout(std::chrono::milliseconds timeout) { m_modelListTimeout = timeout; }

    /// Asks the chosen chat service (not Ollama) for its models, with the stored chat key;
    /// without a key the built-in list stays.
    void fetchServiceModels();
    /// Asks OpenAI for its speech models, with the stored OpenAI key.
    void fetchSpeechModels();

Q_SIGNALS:
    /// A model-list fetch ended, whichever way.
    void ollamaFetchFinished();
    /// A chat-service or speech model list fetch ended, whichever way.
    void serviceModelsFetchFinished();
    void speechModelsFetchFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> fetchServiceModels(ProviderType provider, QString apiKey, quint64 generation);
    QCoro::Task<void> fetchSpeechModels(QString apiKey, quint64 generation);
    void ollamaListed(const QStringList &models);
    void setSelectedProvider(ProviderType provider);
    void setLlmModel(const QString &model);
    void chatKeySaved(const QString &key);
    void refreshModelControl();
    void updateVisibility();

    // View state, read from the store when the page is built.
    QString m_llmModel;
    ProviderType m_selectedProvider;
    QStringList m_ollamaModels;
    bool m_appeared = false;
    std::chrono::milliseconds m_modelListTimeout = ModelListFetcher::defaultTimeout;
    // The chosen chat service's own list; empty while none arrived for it (the built-in list shows).
    QList<OfferedModel> m_serviceModels;
    quint64 m_serviceModelsGeneration = 0; ///< a list of an earlier request is dropped
    // OpenAI's whole list, once it arrived; the speech pickers show their kind of it.
    std::optional<QList<OfferedModel>> m_speechModels;
    quint64 m_speechModelsGeneration = 0;

    SpeechEngineSection *m_engine;
    LocalWhisperSettingsView *m_localSection = nullptr;
    ChatServiceSection *m_chatService;
    FormSection *m_chatKeySection;
    KeyRow *m_chatKey;
    OllamaSection *m_ollama;
    FormSection *m_speechKeySection;
    KeyRow *m_speechKey;
    PolishingSection *m_polishing;
    MeetingTranscriptionSection *m_meeting;
};
