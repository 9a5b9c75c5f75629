#include "foundation/NetworkError.h"

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(QNetworkReply::NetworkError code, const QString &detail)
{
    switch (code) {
    case QNetworkReply::TimeoutError:
        return u"The request timed out."_s;
    case QNetworkReply::ConnectionRefusedError:
        return u"Could not connect to the server."_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"The network connection was lost."_s;
    case QNetworkReply::HostNotFoundError:
        return u"A server with the specified hostname could not be found."_s;
    case QNetworkReply::OperationCanceledError:
        return u"The request was cancelled."_s;
    case QNetworkReply::ContentReSendError:
        return u"The service redirected the request to another address; it was not sent again."_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"A secure connection to the server could not be made."_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return u"The Internet connection appears to be offline."_s;
    default:
        break;
    }
    if (detail.isEmpty())
        return u"A network error occurred."_s;
    return u"A network error occurred: "_s + detail;
}

} // namespace

NetworkError NetworkError::redirected()
{
    return NetworkError(QNetworkReply::ContentReSendError, {});
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, const QString &detail)
    : UserFacingError(descriptionOf(code, detail)), m_code(code)
{
}
