#pragma once

#include "models/OfferedModel.h"
#include "models/ProviderType.h"
#include "models/TranscriptionProviderType.h"
#include "polish/ModelListFetcher.h"
#include "ui/main/pages/FormPage.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <chrono>

class FormSection;
class KeyRow;
class LocalWhisperSettingsView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

/// The provider page: speech engine and its model, chat service and model, the three API keys,
/// the Ollama server and its model list, the polishing switches, the meeting's live service and
/// the speech models of meetings. Choices are stored the moment they change, never when the
/// page is built; keys only by their Save buttons, into the key store. The model pickers offer
/// what the service lists today when a key is stored (the built-in list otherwise), and mark a
/// chosen model the service no longer lists or lists with a shutdown date. Main thread.
class ProviderPageView : public FormPage
{
    Q_OBJECT
public:
    /// How long the Ollama model list may take.
    static constexpr std::chrono::milliseconds ollamaFetchTimeout = ModelListFetcher::ollamaTimeout;

    explicit ProviderPageView(QWidget *parent = nullptr);

    /// Asks the endpoint field's server for its models.
    void fetchOllamaModels();
    void fetchOllamaModels(const QString &endpoint);

    ProviderType selectedProvider() const { return m_selectedProvider; }
    TranscriptionProviderType transcriptionProviderType() const { return m_transcriptionProviderType; }
    QString llmModel() const { return m_llmModel; }
    QStringList ollamaModels() const { return m_ollamaModels; }
    bool isFetchingOllamaModels() const { return m_isFetchingOllamaModels; }
    /// Tests shorten the model-list time-out.
    void setOllamaFetchTimeout(std::chrono::milliseconds timeout) { m_ollamaTimeout = timeout; }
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
    QCoro::Task<void> listOllamaModels(QString endpoint);
    QCoro::Task<void> fetchServiceModels(ProviderType provider, QString apiKey, quint64 generation);
    QCoro::Task<void> fetchSpeechModels(QString apiKey, quint64 generation);
    QComboBox *addSpeechModelPicker(FormSection *section, const QString &label, const QString &objectName,
                                    const QString &settingKey);
    void refreshSpeechModelPickers();
    void finishOllamaFetch(const QStringList &models);
    void setFetching(bool fetching);
    void setTranscriptionProviderType(TranscriptionProviderType type);
    void setSelectedProvider(ProviderType provider);
    void setLlmModel(const QString &model);
    void refreshModelControl();
    void updateVisibility();
    void chatKeySaved(const QString &key);

    // View state, read from the store when the page is built.
    bool m_llmEnabled;
    QString m_llmModel;
    bool m_screenAwarenessEnabled;
    ProviderType m_selectedProvider;
    QString m_ollamaEndpoint;
    QStringList m_ollamaModels;
    bool m_isFetchingOllamaModels = false;
    QString m_selectedTranscriptionProvider;
    TranscriptionProviderType m_transcriptionProviderType;
    bool m_streamingPreviewEnabled;
    bool m_styleLearningEnabled;
    bool m_appeared = false;
    std::chrono::milliseconds m_ollamaTimeout = ollamaFetchTimeout;
    std::chrono::milliseconds m_modelListTimeout = ModelListFetcher::defaultTimeout;
    // The chosen chat service's own list; empty while none arrived for it (the built-in list shows).
    QList<OfferedModel> m_serviceModels;
    quint64 m_serviceModelsGeneration = 0; ///< a list of an earlier request is dropped
    // OpenAI's whole list, once it arrived; the speech pickers show their kind of it.
    std::optional<QList<OfferedModel>> m_speechModels;
    quint64 m_speechModelsGeneration = 0;

    FormSection *m_engineSection;
    LocalWhisperSettingsView *m_localSection = nullptr;
    QComboBox *m_enginePicker;
    QWidget *m_transcriptionModelRow;
    QComboBox *m_transcriptionModelPicker;
    QComboBox *m_diarizationModelPicker;
    QComboBox *m_liveModelPicker;
    QComboBox *m_providerPicker;
    FormSection *m_keySection;
    KeyRow *m_chatKey;
    FormSection *m_ollamaSection;
    QLineEdit *m_endpointField;
    QPushButton *m_fetchButton;
    FormSection *m_speechKeySection;
    KeyRow *m_speechKey;
    QCheckBox *m_llmEnabledSwitch;
    QWidget *m_modelPickerRow;
    QComboBox *m_modelPicker;
    QLineEdit *m_modelField;
    QCheckBox *m_screenAwarenessSwitch;
    QCheckBox *m_streamingPreviewSwitch;
    QCheckBox *m_styleLearningSwitch;
    QComboBox *m_liveServicePicker;
    /// The live services' keys that have no section of their own, each with its row.
    QList<std::pair<KeyRow *, QWidget *>> m_liveKeys;
};
