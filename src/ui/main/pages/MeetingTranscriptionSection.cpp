#include "ui/main/pages/MeetingTranscriptionSection.h"

#include "foundation/SettingsKeys.h"
#include "speech/SpeechModels.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/main/pages/KeyRow.h"
#include "ui/main/pages/ModelPicker.h"

#include <QComboBox>
#include <QLabel>
#include <algorithm>

using namespace Qt::StringLiterals;

MeetingTranscriptionSection::MeetingTranscriptionSection(const QString &sharedKeyAccount, QWidget *parent)
    : FormSection(u"Meeting Transcription"_s, parent),
      m_service(RealtimeTranscriptionProviderTypes::rawValue(RealtimeTranscriptionProviderTypes::current()))
{
    setFooter(u"Choose the realtime transcription service for meeting recording. AssemblyAI supports "
              u"English only."_s);
    m_servicePicker = PageStyle::picker(u"selectedTranscriptionProvider"_s, u"Meeting transcription provider"_s);
    for (const auto &service : RealtimeTranscriptionProviderTypes::allCases())
        m_servicePicker->addItem(service.displayName.toString(), service.rawValue.toString());
    m_servicePicker->setCurrentIndex(m_servicePicker->findData(m_service));
    addRow(u"Provider"_s, m_servicePicker);
    for (const auto &service : RealtimeTranscriptionProviderTypes::allCases()) {
        const QString account = RealtimeTranscriptionProviderTypes::keyAccount(service.value);
        const bool listed = account == sharedKeyAccount ||
                            std::any_of(m_keys.cbegin(), m_keys.cend(),
                                        [&account](const auto &key) { return key.first->account() == account; });
        if (listed)
            continue;
        auto *key = KeyRow::forService(account, service.displayName.toString(), QString(), this);
        m_keys.append({key, key->addTo(this)});
    }
    m_diarizationModelPicker =
        ModelPicker::addStoring(this, u"Speaker-label model"_s, u"diarizationModel"_s, SettingsKeys::diarizationModel);
    m_liveModelPicker = ModelPicker::addStoring(this, u"Live model (OpenAI)"_s, u"liveTranscriptionModel"_s,
                                                SettingsKeys::liveTranscriptionModel);
    showModels(std::nullopt);
    refresh();

    // Connected only now: building the section stores nothing.
    connect(m_servicePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_service = m_servicePicker->itemData(index).toString();
        Settings::set(SettingsKeys::realtimeTranscriptionProvider, m_service);
        refresh();
        Q_EMIT serviceChanged();
    });
}

QString MeetingTranscriptionSection::keyAccount() const
{
    const auto service = RealtimeTranscriptionProviderTypes::fromRawValue(m_service);
    return service ? RealtimeTranscriptionProviderTypes::keyAccount(*service) : QString();
}

void MeetingTranscriptionSection::showStoredKeys()
{
    for (const auto &[key, row] : std::as_const(m_keys))
        key->showStored();
}

void MeetingTranscriptionSection::showModels(const std::optional<QList<OfferedModel>> &openAIModels)
{
    ModelPicker::fillSpeech(m_diarizationModelPicker, ModelPurpose::diarization, openAIModels,
                            SpeechModels::builtInDiarization, SpeechModels::diarization());
    ModelPicker::fillSpeech(m_liveModelPicker, ModelPurpose::liveTranscription, openAIModels,
                            SpeechModels::builtInLiveTranscription, SpeechModels::liveTranscription());
}

void MeetingTranscriptionSection::refresh()
{
    const QString account = keyAccount();
    for (const auto &[key, row] : std::as_const(m_keys)) {
        const bool chosen = key->account() == account;
        row->setVisible(chosen);
        key->button()->note()->setVisible(chosen && key->button()->isSessionOnly());
    }
}
