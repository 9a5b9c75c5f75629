#include "ui/main/pages/SpeechEngineSection.h"

#include "foundation/SettingsKeys.h"
#include "speech/SpeechModels.h"
#include "speech/TranscriptionProviderFactory.h"
#include "ui/common/PageStyle.h"
#include "ui/main/pages/ModelPicker.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

namespace {

const QString footerLocal = u"On-device transcription. No internet or API key required."_s;
const QString footerCloud = u"Cloud transcription via OpenAI Whisper API. Requires an OpenAI API key."_s;

} // namespace

SpeechEngineSection::SpeechEngineSection(QWidget *parent)
    : FormSection(u"Speech-to-Text"_s, parent), m_type(TranscriptionProviderFactory::currentType())
{
    m_enginePicker = PageStyle::picker(u"transcriptionProviderType"_s, u"Engine"_s);
    for (const TranscriptionProviderType type : TranscriptionProviderTypes::allCases)
        m_enginePicker->addItem(TranscriptionProviderTypes::displayName(type),
                                TranscriptionProviderTypes::rawValue(type));
    m_enginePicker->setCurrentIndex(m_enginePicker->findData(TranscriptionProviderTypes::rawValue(m_type)));
    addRow(u"Engine"_s, m_enginePicker);
    m_modelPicker = ModelPicker::addStoring(this, u"Transcription model"_s, u"transcriptionModel"_s,
                                            SettingsKeys::transcriptionModel);
    m_modelRow = m_modelPicker->parentWidget();
    showModels(std::nullopt);
    refresh();

    // Connected only now: building the section stores nothing.
    connect(m_enginePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto type = TranscriptionProviderTypes::fromRawValue(m_enginePicker->itemData(index).toString());
        if (!type)
            return;
        m_type = *type;
        Settings::set(SettingsKeys::transcriptionProvider, TranscriptionProviderTypes::rawValue(m_type));
        refresh();
        Q_EMIT typeChanged(m_type);
    });
}

void SpeechEngineSection::showModels(const std::optional<QList<OfferedModel>> &openAIModels)
{
    ModelPicker::fillSpeech(m_modelPicker, ModelPurpose::transcription, openAIModels,
                            SpeechModels::builtInTranscription, SpeechModels::transcription());
}

void SpeechEngineSection::refresh()
{
    const bool local = m_type == TranscriptionProviderType::local;
    setFooter(local ? footerLocal : footerCloud);
    m_modelRow->setVisible(!local);
}
