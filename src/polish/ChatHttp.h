#pragma once

#include "models/ProviderType.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

/// The HTTP exchange shared by the chat services: a JSON POST with a deadline for the whole
/// request, judged by the chat rules.
namespace ChatHttp {

inline constexpr std::chrono::milliseconds requestTimeout{60'000};

/// Reads the reply text from a status-200 body; throws DecodingError or LLMError.
using Decoder = QString (*)(const QByteArray &body);

/// An absolute http(s) address with a host, or nothing when the text is not one.
std::optional<QUrl> parseUrl(const QString &text);

/// POSTs `request` as compact JSON with exactly the given headers, and with the members that ask
/// `service`'s models for their quickest answer (QuickAnswer), and returns what `decode` reads
/// from a status-200 reply. A refusal of one of those members is remembered for the model and
/// the request sent once more without it; nothing else is sent twice. Throws NetworkError for
/// transport failures (including the deadline, as a time-out), LLMError::invalidResponse when
/// the reply carries no HTTP status, LLMError::fromReply(model, ...) for any other status, and
/// whatever `decode` throws. Redirects are followed only within the same origin, so a key never
/// reaches another host.
QCoro::Task<QString> post(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QJsonObject request,
                          ProviderType service, std::chrono::milliseconds timeout, QString model, Decoder decode);

} // namespace ChatHttp
