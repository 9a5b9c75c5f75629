#pragma once

#include <QByteArray>
#include <QCoroTask>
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

struct Reply
{
    int status = 0;
    QByteArray body;
};

/// An absolute http(s) address with a host, or nothing when the text is not one.
std::optional<QUrl> parseUrl(const QString &text);

/// POSTs `body` once with exactly the given headers. Returns status and body of any HTTP reply.
/// Throws NetworkError for transport failures (including the deadline, as a time-out) and
/// LLMError::invalidResponse when the reply carries no HTTP status.
/// Redirects are followed only within the same origin, so a key never reaches another host.
QCoro::Task<Reply> post(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                        std::chrono::milliseconds timeout);

} // namespace ChatHttp
