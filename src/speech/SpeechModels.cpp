#include "speech/SpeechModels.h"

#include "foundation/Settings.h"

namespace SpeechModels {

QString stored(const QString &key, const QString &fallback)
{
    const QString value = Settings::stringValue(key).value_or(QString()).trimmed();
    return value.isEmpty() ? fallback : value;
}

QString transcription()
{
    return stored(transcriptionKey, defaultTranscription);
}

QString diarization()
{
    return stored(diarizationKey, defaultDiarization);
}

QString liveTranscription()
{
    return stored(liveTranscriptionKey, defaultLiveTranscription);
}

QString assemblyAI()
{
    return stored(assemblyAIKey, defaultAssemblyAI);
}

} // namespace SpeechModels
