#pragma once

#include "foundation/Settings.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <type_traits>

/// A setting with a default: reading it gives the default when nothing of type T is stored.
template <typename T> struct SettingKey
{
    QStringView name;
    T defaultValue;
};

/// A setting without a default of its own: reading it gives nothing when nothing of type T is
/// stored, and the caller decides (often from another setting or a type table).
template <typename T> struct OptionalSettingKey
{
    QStringView name;
};

/// Every key the app keeps in the settings file, each spelled once. The names and stored types
/// are the file format: never rename one.
namespace SettingsKeys {

// Dictation and the app
inline const SettingKey<QString> hotkey{u"hotkey", QStringLiteral("control")};
inline const SettingKey<bool> llmEnabled{u"llmEnabled", true};
inline const SettingKey<bool> screenAwarenessEnabled{u"screenAwarenessEnabled", true};
inline const SettingKey<bool> streamingPreviewEnabled{u"streamingPreviewEnabled", false};
inline const SettingKey<bool> styleLearningEnabled{u"styleLearningEnabled", false};
inline const SettingKey<bool> windowCloseNoticeShown{u"windowCloseNoticeShown", false};
inline const SettingKey<bool> automaticallyChecksForUpdates{u"automaticallyChecksForUpdates", false};
/// Raw values of the set-up wizard's steps the user has passed.
inline const SettingKey<QStringList> setupStepsPassed{u"setupStepsPassed", {}};
/// Both default to a build-time address, which only the services library knows.
inline const OptionalSettingKey<QString> updateFeedURL{u"updateFeedURL"};
inline const OptionalSettingKey<QString> crashReportEndpoint{u"crashReportEndpoint"};

// Services chosen; each type table's current() falls back to its own first service.
inline const OptionalSettingKey<QString> llmProvider{u"llmProvider"};
/// Without one, the chosen chat service's default model.
inline const OptionalSettingKey<QString> llmModel{u"llmModel"};
inline const OptionalSettingKey<QString> transcriptionProvider{u"transcriptionProvider"};
inline const OptionalSettingKey<QString> realtimeTranscriptionProvider{u"realtimeTranscriptionProvider"};

// Service addresses, each default the real service's; a blank one counts as absent
// (NetworkAccess::serviceBaseUrl). The chat services' rows (ProviderType) point at theirs.
inline const SettingKey<QString> openaiBaseURL{u"openaiBaseURL", QStringLiteral("https://api.openai.com")};
inline const SettingKey<QString> deepseekBaseURL{u"deepseekBaseURL", QStringLiteral("https://api.deepseek.com")};
inline const SettingKey<QString> claudeBaseURL{u"claudeBaseURL", QStringLiteral("https://api.anthropic.com")};
inline const SettingKey<QString> assemblyaiStreamingURL{u"assemblyaiStreamingURL",
                                                        QStringLiteral("wss://streaming.assemblyai.com")};
inline const SettingKey<QString> ollamaEndpoint{u"ollamaEndpoint", QStringLiteral("http://localhost:11434")};
inline const SettingKey<QString> whisperModelHubURL{
    u"whisperModelHubURL", QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main")};

// Speech models; a blank one counts as absent (SpeechModels).
inline const SettingKey<QString> transcriptionModel{u"transcriptionModel", QStringLiteral("gpt-transcribe")};
/// No successor has been announced; once it is refused, batch meetings go without speaker labels.
inline const SettingKey<QString> diarizationModel{u"diarizationModel", QStringLiteral("gpt-4o-transcribe-diarize")};
inline const SettingKey<QString> liveTranscriptionModel{u"liveTranscriptionModel",
                                                        QStringLiteral("gpt-live-transcribe")};
/// AssemblyAI streams English only with it, as the Provider page says.
inline const SettingKey<QString> assemblyaiSpeechModel{u"assemblyaiSpeechModel",
                                                       QStringLiteral("universal-streaming-english")};

// Local Whisper
inline const SettingKey<QString> whisperModelSize{u"whisperModelSize", QStringLiteral("base")};
inline const SettingKey<QStringList> downloadedWhisperModels{u"downloadedWhisperModels", {}};

// Polish: the older language setting only seeds the mode selection.
inline const SettingKey<QString> language{u"language", QStringLiteral("auto")};
inline const OptionalSettingKey<QString> selectedModeId{u"selectedModeId"};
/// Lists stored whole as JSON data (StoredList).
inline const OptionalSettingKey<QByteArray> customModes{u"customModes"};
inline const OptionalSettingKey<QByteArray> personalDictionary{u"personalDictionary"};
inline const OptionalSettingKey<QByteArray> styleLearnerSamples{u"styleLearnerSamples"};

// Meetings
inline const OptionalSettingKey<QString> meetingPromptHint{u"meetingPromptHint"};
/// "mic" or "system".
inline const OptionalSettingKey<QString> meetingAudioSource{u"meetingAudioSource"};
inline const OptionalSettingKey<QString> meetingAudioSourceBundleID{u"meetingAudioSourceBundleID"};

} // namespace SettingsKeys

/// Typed access through the table, on the stored-type rules of the readers above.
namespace Settings {

bool get(const SettingKey<bool> &key);
QString get(const SettingKey<QString> &key);
/// The stored text trimmed, or the key's default when that is blank (addresses, model names).
QString nonBlank(const SettingKey<QString> &key);
QStringList get(const SettingKey<QStringList> &key);
std::optional<QString> get(const OptionalSettingKey<QString> &key);
std::optional<QByteArray> get(const OptionalSettingKey<QByteArray> &key);

/// Writes the file at once, as setValue does.
template <typename T> void set(const SettingKey<T> &key, const std::type_identity_t<T> &value)
{
    setValue(key.name.toString(), QVariant::fromValue(value));
}

template <typename T> void set(const OptionalSettingKey<T> &key, const std::type_identity_t<T> &value)
{
    setValue(key.name.toString(), QVariant::fromValue(value));
}

template <typename T> void remove(const SettingKey<T> &key)
{
    remove(key.name.toString());
}

template <typename T> void remove(const OptionalSettingKey<T> &key)
{
    remove(key.name.toString());
}

} // namespace Settings
