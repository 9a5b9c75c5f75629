#pragma once

#include "foundation/UserFacingError.h"

#include <QNetworkReply>
#include <QString>

/// A request that failed below HTTP: no connection, connection lost, time-out, cancellation.
/// Service replies with an error status are not network errors.
class NetworkError : public UserFacingError
{
public:
    /// `detail` is Qt's own text for the failure, used when the code has no text of ours.
    NetworkError(QNetworkReply::NetworkError code, const QString &detail);
    static NetworkError timedOut() { return NetworkError(QNetworkReply::TimeoutError, {}); }
    /// Nothing answers at all: the request was given up on, the network seems gone.
    static NetworkError offline() { return NetworkError(QNetworkReply::TemporaryNetworkFailureError, {}); }
    /// A 307/308 redirect that would have needed the request's body sent again.
    static NetworkError redirected();

    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};
