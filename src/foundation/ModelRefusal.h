#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

/// A service's refusal of what a request names: the model (it does not exist, or the service
/// retired it), or a parameter the model does not take. Such a reply is told to the person as
/// that, with the model's name and where to choose another, rather than as a bare status and
/// body. Any thread.
namespace ModelRefusal {

/// Whether a failed reply refuses the requested model, in the words of each service: the code
/// (or type) "model_not_found" (OpenAI), a 404 "not_found_error" about the model (Anthropic), or
/// a message that the model does not exist or was not found (DeepSeek answers so with a 400,
/// Ollama with a 404). A 404 of another
/// kind (a wrong address or proxy path) is not one.
bool isModelRefusal(int status, const QByteArray &body);

/// What the person reads: the model, the status, and that another one is chosen on the
/// Provider page.
QString description(const QString &model, int status);

/// Which of `sent` (top-level members of the request body) a refused request was refused for:
/// the error's "param", or the member its message names. Nothing when the reply is no refusal
/// of the request (only a 400 or 422 is) or names none of them.
std::optional<QString> refusedParameter(int status, const QByteArray &body, const QStringList &sent);

} // namespace ModelRefusal
