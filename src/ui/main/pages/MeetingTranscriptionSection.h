#pragma once

#include "models/OfferedModel.h"
#include "ui/main/pages/FormSection.h"

#include <QList>
#include <optional>
#include <utility>

class KeyRow;
class QComboBox;

/// The Provider page's "Meeting Transcription" section: the live service (stored in
/// "realtimeTranscriptionProvider" when picked), the key of each live service whose key has no
/// section of its own (shown while that service is chosen), and the speech models of meetings.
/// Main thread.
class MeetingTranscriptionSection : public FormSection
{
    Q_OBJECT
public:
    /// `sharedKeyAccount` is the key that has a section of its own on the page.
    explicit MeetingTranscriptionSection(const QString &sharedKeyAccount, QWidget *parent = nullptr);

    /// The key store account the chosen live service needs.
    QString keyAccount() const;
    /// Fills the key fields with the stored keys.
    void showStoredKeys();
    /// The model pickers offer OpenAI's models once `openAIModels` arrived.
    void showModels(const std::optional<QList<OfferedModel>> &openAIModels);

Q_SIGNALS:
    void serviceChanged();

private:
    void refresh();

    QString m_service; ///< the chosen service's raw value
    QComboBox *m_servicePicker;
    /// Each key with its row.
    QList<std::pair<KeyRow *, QWidget *>> m_keys;
    QComboBox *m_diarizationModelPicker;
    QComboBox *m_liveModelPicker;
};
