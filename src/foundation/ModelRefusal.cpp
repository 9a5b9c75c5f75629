#include "foundation/ModelRefusal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ModelRefusal {

namespace {

QJsonObject errorOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().value(u"error"_s).toObject();
}

// Where `text` names `word` as a word of its own, in any case; -1 when it does not.
qsizetype wordAt(const QString &text, const QString &word)
{
    const QRegularExpression pattern(u"(?<![A-Za-z0-9_])"_s + QRegularExpression::escape(word) + u"(?![A-Za-z0-9_])"_s,
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.capturedStart() : -1;
}

// The words by which a service's message names a member: Ollama speaks of "think" for what the
// OpenAI format calls "reasoning_effort", Claude of "effort" inside "output_config".
QStringList wordsFor(const QString &member)
{
    if (member == u"reasoning_effort"_s)
        return {member, u"reasoning effort"_s, u"think"_s, u"thinking"_s};
    if (member == u"output_config"_s)
        return {member, u"effort"_s};
    return {member};
}

} // namespace

bool isModelRefusal(int status, const QByteArray &body)
{
    const QJsonObject error = errorOf(body);
    if (error.isEmpty())
        return false;
    const QString notFound = u"model_not_found"_s;
    if (error.value(u"code"_s).toString() == notFound || error.value(u"type"_s).toString() == notFound)
        return true;
    const QString message = error.value(u"message"_s).toString();
    if (status == 404 && error.value(u"type"_s).toString() == u"not_found_error"_s)
        return wordAt(message, u"model"_s) >= 0;
    if (status == 400 || status == 404) {
        // DeepSeek: "Model Not Exist"; Ollama: "model \"x\" not found, try pulling it first".
        static const QRegularExpression doesNotExist(u"\\bmodel\\b.*\\bnot (exist|found)\\b"_s,
                                                     QRegularExpression::CaseInsensitiveOption);
        return doesNotExist.match(message).hasMatch();
    }
    return false;
}

QString description(const QString &model, int status)
{
    return u"The model \""_s + model + u"\" was not found ("_s + QString::number(status) +
           u"): the service does not offer it, or no longer does. Choose another model on the Provider page."_s;
}

std::optional<QString> refusedParameter(int status, const QByteArray &body, const QStringList &sent)
{
    if ((status != 400 && status != 422) || sent.isEmpty())
        return std::nullopt;
    const QJsonObject error = errorOf(body);
    // "thinking.type" names the member "thinking".
    const QString param = error.value(u"param"_s).toString().section(u'.', 0, 0).section(u'[', 0, 0);
    if (sent.contains(param))
        return param;
    const QString message = error.value(u"message"_s).toString();
    if (message.isEmpty())
        return std::nullopt;
    std::optional<QString> named;
    qsizetype earliest = message.size();
    for (const QString &member : sent) {
        for (const QString &word : wordsFor(member)) {
            const qsizetype at = wordAt(message, word);
            if (at >= 0 && at < earliest) {
                earliest = at;
                named = member;
            }
        }
    }
    return named;
}

} // namespace ModelRefusal
