#include "services/RetiredModelMigration.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "models/ProviderType.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace RetiredModelMigration {

namespace {

/// A default of an earlier release and the day its service stopped serving it.
struct RetiredDefault
{
    /// The speech model setting, or none for "llmModel".
    const SettingKey<QString> *speechSetting;
    /// For "llmModel": the chat service whose default it was.
    std::optional<ProviderType> chatService;
    QString name;
    /// Refused from this day on; invalid: the service never served it.
    QDate retired;
};

const RetiredDefault retiredDefaults[] = {
    {nullptr, ProviderType::openai, u"gpt-4o-mini"_s, QDate(2027, 1, 14)},
    {nullptr, ProviderType::deepseek, u"deepseek-chat"_s, QDate(2026, 7, 24)},
    {nullptr, ProviderType::claude, u"claude-sonnet-4-6-20250514"_s, QDate()},
    {&SettingsKeys::transcriptionModel, std::nullopt, u"gpt-4o-transcribe"_s, QDate(2027, 2, 26)},
    {&SettingsKeys::liveTranscriptionModel, std::nullopt, u"gpt-4o-transcribe"_s, QDate(2027, 2, 26)},
};

} // namespace

void run(const QDate &today)
{
    for (const RetiredDefault &row : retiredDefaults) {
        if (row.retired.isValid() && today < row.retired)
            continue;
        const QString setting =
            row.speechSetting ? row.speechSetting->name.toString() : SettingsKeys::llmModel.name.toString();
        const std::optional<QString> stored = Settings::stringValue(setting);
        if (!stored || stored->trimmed() != row.name)
            continue;
        // A chat model stays unless it was the default of the service it is used with.
        if (row.chatService && ProviderTypes::current() != *row.chatService)
            continue;
        const QString replacement =
            row.speechSetting ? row.speechSetting->defaultValue : ProviderTypes::defaultModel(*row.chatService);
        Settings::setValue(setting, replacement);
        const QString when = row.retired.isValid() ? u"retired on "_s + row.retired.toString(Qt::ISODate)
                                                   : u"never served under that name"_s;
        Log::info(u"[Murmelquill] The model \""_s + *stored + u"\" of \""_s + setting + u"\" is no longer served ("_s +
                  when + u"): now \""_s + replacement + u"\""_s);
    }
}

} // namespace RetiredModelMigration
