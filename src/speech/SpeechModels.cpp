#include "speech/SpeechModels.h"

#include <algorithm>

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

Row traits(const QString &model)
{
    const auto found =
        std::find_if(std::begin(table), std::end(table), [&](const Row &row) { return row.model == model; });
    if (found != std::end(table))
        return *found;
    return {QStringView(), true, false};
}

} // namespace SpeechModels
