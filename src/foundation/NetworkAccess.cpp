#include "foundation/NetworkAccess.h"

#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace NetworkAccess {

QNetworkAccessManager &manager()
{
    // A child of the application: its network thread then ends with the application instead of
    // outliving it, where an event still reaching that thread crashed the process at exit.
    static QPointer<QNetworkAccessManager> instance;
    if (!instance)
        instance = new QNetworkAccessManager(QCoreApplication::instance());
    return *instance;
}

QUrl serviceBaseUrl(const QString &settingKey)
{
    static const QHash<QString, QString> defaults{
        {u"openaiBaseURL"_s, u"https://api.openai.com"_s},
        {u"deepseekBaseURL"_s, u"https://api.deepseek.com"_s},
        {u"claudeBaseURL"_s, u"https://api.anthropic.com"_s},
        {u"assemblyaiStreamingURL"_s, u"wss://streaming.assemblyai.com"_s},
        {u"ollamaEndpoint"_s, u"http://localhost:11434"_s},
        {u"whisperModelHubURL"_s, u"https://huggingface.co/ggerganov/whisper.cpp/resolve/main"_s},
    };
    const std::optional<QString> stored = Settings::stringValue(settingKey);
    if (stored && !stored->trimmed().isEmpty())
        return QUrl(stored->trimmed());
    return QUrl(defaults.value(settingKey));
}

QUrl join(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    QString tail = path;
    QString query;
    const qsizetype q = tail.indexOf(u'?');
    if (q >= 0) {
        query = tail.mid(q + 1);
        tail = tail.left(q);
    }
    if (!tail.startsWith(u'/'))
        tail.prepend(u'/');
    url.setPath(basePath + tail);
    if (q >= 0)
        url.setQuery(query);
    return url;
}

QNetworkRequest request(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

} // namespace NetworkAccess
