#include "services/KeychainService.h"

#include "core/FileLogger.h"
#include "core/Settings.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

QHash<QString, QString> &cache()
{
    static QHash<QString, QString> values;
    return values;
}

std::optional<QString> load(const QString &account)
{
    const auto it = cache().constFind(account);
    if (it == cache().constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

bool save(const QString &account, const QString &key)
{
    cache().insert(account, key);
    return true;
}

} // namespace

namespace KeychainService {

std::optional<QString> loadAPIKey()
{
    return load(QString::fromLatin1(apiKeyAccount));
}

std::optional<QString> loadOpenAIKey()
{
    return load(QString::fromLatin1(openAIKeyAccount));
}

std::optional<QString> loadAssemblyAIKey()
{
    return load(QString::fromLatin1(assemblyAIKeyAccount));
}

bool saveAPIKey(const QString &key)
{
    return save(QString::fromLatin1(apiKeyAccount), key);
}

bool saveOpenAIKey(const QString &key)
{
    return save(QString::fromLatin1(openAIKeyAccount), key);
}

bool saveAssemblyAIKey(const QString &key)
{
    return save(QString::fromLatin1(assemblyAIKeyAccount), key);
}

void migrateIfNeeded()
{
    if (Settings::stringValue(u"llmProvider"_s))
        return;
    const std::optional<QString> openAIKey = loadOpenAIKey();
    if (!openAIKey)
        return;
    saveAPIKey(*openAIKey);
    Settings::setValue(u"llmProvider"_s, u"openai"_s);
    Log::info(u"[KeychainService] Migrated legacy API key to new format"_s);
}

std::optional<QString> cachedValue(const QString &account)
{
    return load(account);
}

void setCachedValue(const QString &account, const QString &value)
{
    cache().insert(account, value);
}

void clearCache()
{
    cache().clear();
}

} // namespace KeychainService
