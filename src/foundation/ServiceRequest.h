#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class OneShotUploadDevice;
class RequestAbort;

/// A request to a cloud service through the process's one QNetworkAccessManager (main thread),
/// shared by the chat and speech-to-text calls and the model lists. Each caller judges the
/// reply itself.
namespace ServiceRequest {

struct Reply
{
    std::optional<int> status; ///< nothing when the reply carried no HTTP status
    QByteArray body;
};

/// POSTs `body` with the URL, headers and attributes of `request`. The body is sent at most
/// once: a connection dropped before the reply fails the request rather than resending it
/// (so does a 307 or 308 redirect, which would need the body again: NetworkError::redirected).
/// Throws NetworkError for transport failures, including the whole request running past
/// `deadline` (as a time-out) and `abort` firing while it waits (as offline); returns any HTTP
/// reply whatever its status.
QCoro::Task<Reply> post(QNetworkRequest request, QByteArray body, std::chrono::milliseconds deadline,
                        const RequestAbort *abort = nullptr);

/// The same with a body streamed from `body` (for example a file between a head and a tail).
/// Also throws FileReadError when the body's file could not be read to its end during the upload.
QCoro::Task<Reply> post(QNetworkRequest request, std::unique_ptr<OneShotUploadDevice> body,
                        std::chrono::milliseconds deadline, const RequestAbort *abort = nullptr);

/// A GET of `request`'s URL with its headers, bounded by `deadline` like post(). Throws
/// NetworkError for transport failures; returns any HTTP reply whatever its status.
QCoro::Task<Reply> get(QNetworkRequest request, std::chrono::milliseconds deadline);

/// Whether anything answers at `url` at all: a GET (without credentials) that gets an HTTP reply
/// of any status within `deadline`. Never throws.
QCoro::Task<bool> answers(QUrl url, std::chrono::milliseconds deadline);

/// The body of a failed reply as text for the user: an excerpt() of the service's own message
/// ("error"."message") where the body has one, else of the whole body when it is UTF-8,
/// "Unknown error" when not.
QString errorMessage(const QByteArray &body);

/// In user-perceived characters.
inline constexpr qsizetype maxErrorTextLength = 300;
/// A service's text as it may be shown or logged: stored keys masked, and at most
/// maxErrorTextLength characters, cut at a character boundary and marked with "…".
QString excerpt(const QString &serviceText);

} // namespace ServiceRequest
