/*
 * Captures why a network reply failed and words it for users and for the log. NetError::of copies
 * the error code, the HTTP status and any message in the body, so the other methods work without
 * the reply. They use the status first and fall back on the network code when there was no HTTP
 * error. isPassing tells failures that may go away by themselves from those that would come back.
 */
#include "neterror.h"

#include "apierror.h"
#include "replybounds.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace VelquorAPI {

namespace {

QString httpStatusText(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("The service did not accept the sign-in (HTTP 401). Please sign in again.");
    case 403:
        return QStringLiteral("The service refused the request (HTTP 403).");
    case 404:
    case 410:
        return QStringLiteral("The service does not have what was asked for (HTTP %1).").arg(status);
    case 408:
    case 504:
        return QStringLiteral("The service did not answer in time (HTTP %1). Please try again.").arg(status);
    case 429:
        return QStringLiteral("The service is receiving too many requests (HTTP 429). Please try again later.");
    default:
        break;
    }
    // Reached by server errors without a text of their own, such as 500 or 503; 504 was answered
    // above.
    if (status >= 500)
        return QStringLiteral("The service ran into an error (HTTP %1). Please try again later.").arg(status);
    return QStringLiteral("The service refused the request (HTTP %1).").arg(status);
}

} // namespace

NetError NetError::of(QNetworkReply* reply)
{
    NetError failure;
    failure.code = int(utils::replyError(reply));
    // A reply without an error leaves the other fields at their defaults.
    if (failure.code == QNetworkReply::NoError)
        return failure;
    failure.text = utils::replyErrorString(reply);
    // Reads as 0 when no HTTP answer came, which the later comparisons with 400 treat as a pure
    // network failure.
    failure.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    failure.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // An aborted reply is closed and has no body left to look at.
    if (reply->isOpen()) {
        // Peeking leaves the body in the reply for whoever reads it next. A body that is not JSON
        // gives an empty object and so no service message.
        const QJsonObject object = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
        const QVector<ApiError> errors = parseApiErrors(object);
        const QJsonValue message = object.value(QLatin1String("message"));
        if (!errors.isEmpty())
            failure.serviceMessage = errors.first().message;
        else if (message.isString())
            failure.serviceMessage = message.toString();
    }
    return failure;
}

bool NetError::isTimeout() const
{
    // Cancelling counts too, since Qt ends a transfer that outlasts its timeout with this code.
    return code == QNetworkReply::TimeoutError || code == QNetworkReply::OperationCanceledError;
}

bool NetError::isPassing() const
{
    // Tested first, so a 4xx answer is never passing, whatever the network code: 404 gives false,
    // and so does 429.
    if (!isError() || (status >= 400 && status < 500))
        return false;
    if (status >= 500 || isTimeout())
        return true;
    // Here no HTTP error came. A connection cut during a 200 answer is passing; a host name that
    // was not found is not.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QString NetError::userText() const
{
    // The most specific text wins: a failure on this machine, then the service's own words, then
    // the HTTP status, and last the network code.
    if (!localFailure.isEmpty())
        return localFailure;
    if (!serviceMessage.trimmed().isEmpty())
        return serviceMessage.trimmed();
    if (status >= 400)
        return httpStatusText(status);
    switch (code) {
    case QNetworkReply::NoError:
        return QString();
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Could not reach the service. Please check your network connection and try again.");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The service did not answer in time. Please try again.");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request was cancelled before the service answered.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The connection was cut before the service's whole answer arrived. Please try again.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("A secure connection to the service could not be made.");
    case QNetworkReply::UnknownContentError:
        return QStringLiteral("The service's answer was larger than the program accepts.");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("The service named an address the program does not fetch from.");
    default:
        break;
    }
    // Relies on Qt numbering its proxy errors in one run, so codes between the two ends are
    // covered as well.
    if (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::UnknownProxyError)
        return QStringLiteral("Could not reach the service through the proxy. Please check your network settings.");
    return QStringLiteral("The service's answer could not be used (%1).").arg(text);
}

QString NetError::logText() const
{
    if (status < 400)
        return text;
    // Status 503 with reason "Service Unavailable" and message "busy" gives "HTTP 503 Service
    // Unavailable: busy"; blank parts are left out.
    QString line = QStringLiteral("HTTP %1").arg(status);
    if (!reason.trimmed().isEmpty())
        line += QLatin1Char(' ') + reason.trimmed();
    if (!serviceMessage.trimmed().isEmpty())
        line += QStringLiteral(": ") + serviceMessage.trimmed();
    return line;
}

QString NetError::logLine(const QString& summary) const
{
    // The summary needs two placeholders, the lower for the code and the higher for the text.
    if (status < 400)
        return summary.arg(code).arg(text);
    // Both placeholders are filled in one call, so a "%1" inside the service's message is not
    // replaced. "Failed: %1 %2" becomes "Failed: HTTP 503", the gap left by the empty second part
    // being trimmed.
    return summary.arg(logText(), QString()).trimmed();
}

} // namespace VelquorAPI
