#pragma once

#include "foundation/SettingsKeys.h"

#include <QString>
#include <QStringList>
#include <QStringView>

/// The models the speech services are asked for, each a setting whose default is the model
/// the app was built with; the Provider page chooses them from the service's own list. Read
/// at each use, so a choice takes effect at the next request or session. Any thread.
namespace SpeechModels {

/// Offered when OpenAI's own list cannot be had: none whose shutdown is announced, but the
/// speaker-labelling model, which has no successor.
inline const QStringList builtInTranscription{QStringLiteral("gpt-transcribe")};
inline const QStringList builtInDiarization{QStringLiteral("gpt-4o-transcribe-diarize")};
inline const QStringList builtInLiveTranscription{QStringLiteral("gpt-live-transcribe")};

/// The file transcription model (dictation and the set-up wizard's test).
QString transcription();
/// The speaker-labelling model of batch meetings.
QString diarization();
/// The OpenAI live transcription model (live meetings and the streaming preview).
QString liveTranscription();
/// AssemblyAI's "speech_model" for live meetings.
QString assemblyAI();

/// What a model takes. The generations differ: the older models take one "language" and
/// detect turns themselves; their successors take a list, "languages", and leave ending a
/// turn to the client.
struct Row
{
    QStringView model;
    bool languageList;
    bool serverTurnDetection;
};

inline constexpr Row table[] = {
    {u"whisper-1", false, true},
    {u"gpt-4o-transcribe", false, true},
    {u"gpt-4o-mini-transcribe", false, true},
    {u"gpt-4o-transcribe-diarize", false, true},
    {u"gpt-transcribe", true, false},
    {u"gpt-live-transcribe", true, false},
};

/// The model's row; a name not in the table is a newer one and takes what the newest take.
Row traits(const QString &model);

} // namespace SpeechModels
