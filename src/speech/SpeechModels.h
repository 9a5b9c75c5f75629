#pragma once

#include "foundation/SettingsKeys.h"

#include <QString>
#include <QStringList>

/// The models the speech services are asked for, each a setting whose default is the model
/// the app was built with; the Provider page chooses them from the service's own list. Read
/// at each use, so a choice takes effect at the next request or session. Any thread.
namespace SpeechModels {

/// Offered when OpenAI's own list cannot be had.
inline const QStringList builtInTranscription{QStringLiteral("gpt-4o-transcribe"),
                                              QStringLiteral("gpt-4o-mini-transcribe"), QStringLiteral("whisper-1")};
inline const QStringList builtInDiarization{QStringLiteral("gpt-4o-transcribe-diarize")};
inline const QStringList builtInLiveTranscription{QStringLiteral("gpt-4o-transcribe"),
                                                  QStringLiteral("gpt-4o-mini-transcribe")};

/// The file transcription model (dictation and the set-up wizard's test).
QString transcription();
/// The speaker-labelling model of batch meetings.
QString diarization();
/// The OpenAI live transcription model (live meetings and the streaming preview).
QString liveTranscription();
/// AssemblyAI's "speech_model" for live meetings.
QString assemblyAI();

} // namespace SpeechModels
