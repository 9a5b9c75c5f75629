#include "speech/SpeechModels.h"

namespace SpeechModels {

QString stored(const SettingKey<QString> &key)
{
    const QString value = Settings::get(key).trimmed();
    return value.isEmpty() ? key.defaultValue : value;
}

QString transcription()
{
    return stored(SettingsKeys::transcriptionModel);
}

QString diarization()
{
    return stored(SettingsKeys::diarizationModel);
}

QString liveTranscription()
{
    return stored(SettingsKeys::liveTranscriptionModel);
}

QString assemblyAI()
{
    return stored(SettingsKeys::assemblyaiSpeechModel);
}

} // namespace SpeechModels
