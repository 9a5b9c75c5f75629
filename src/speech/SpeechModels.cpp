#include "speech/SpeechModels.h"

namespace SpeechModels {

QString transcription()
{
    return Settings::nonBlank(SettingsKeys::transcriptionModel);
}

QString diarization()
{
    return Settings::nonBlank(SettingsKeys::diarizationModel);
}

QString liveTranscription()
{
    return Settings::nonBlank(SettingsKeys::liveTranscriptionModel);
}

QString assemblyAI()
{
    return Settings::nonBlank(SettingsKeys::assemblyaiSpeechModel);
}

} // namespace SpeechModels
