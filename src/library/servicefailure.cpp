#include "servicefailure.h"

#include "replybounds.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

QString serviceFailureReason(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QCoreApplication::translate("VuzasController", "the service answered with error %1").arg(status);
    // Qt's own error, or a bounded answer's: one cut short or too large.
    switch (utils::replyError(reply)) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
        return QCoreApplication::translate("VuzasController", "the connection to the service was lost");
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QCoreApplication::translate("VuzasController", "the service did not answer in time");
    case QNetworkReply::UnknownContentError:
        return QCoreApplication::translate("VuzasController", "the service's answer was larger than the program accepts");
    default:
        break;
    }
    // The service answered (a status came), in a way that cannot be used:
    // compressed although it was asked for as it is, say.
    if (status > 0)
        return QCoreApplication::translate("VuzasController", "the service's answer could not be used");
    return QCoreApplication::translate("VuzasController", "the service could not be reached");
}

QString unreadableAnswerReason()
{
    return QCoreApplication::translate("VuzasController", "the service's answer could not be read");
}
