#pragma once

#include "models/OfferedModel.h"
#include "models/TranscriptionProviderType.h"
#include "ui/main/pages/FormSection.h"

#include <QList>
#include <optional>

class QComboBox;

/// The Provider page's "Speech-to-Text" section: the engine (stored in "transcriptionProvider"
/// when picked) and, for the cloud engine, its model. Main thread.
class SpeechEngineSection : public FormSection
{
    Q_OBJECT
public:
    explicit SpeechEngineSection(QWidget *parent = nullptr);

    TranscriptionProviderType type() const { return m_type; }
    /// The model picker offers OpenAI's transcription models once `openAIModels` arrived.
    void showModels(const std::optional<QList<OfferedModel>> &openAIModels);

Q_SIGNALS:
    void typeChanged(TranscriptionProviderType type);

private:
    void refresh();

    TranscriptionProviderType m_type;
    QComboBox *m_enginePicker;
    QComboBox *m_modelPicker;
    QWidget *m_modelRow;
};
